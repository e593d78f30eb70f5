#include "app/MainWindow.h"
#include "app/Startup.h"
#include "catalog/DM1.h"
#include "catalog/NewFiles.h"
#include "net/DialogParts.h"
#include "net/UpdateDialog.h"
#include "platform/widgets/MessageBoxes.h"
#include "tests/net/NetFixture.h"
#include "tests/net/TransferDialogRun.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/RecordingMessageBoxes.h"
#include "tests/support/ZipFixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QMenu>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace qbtest;
using Shown = qb::RecordingMessageBoxes::Shown;

namespace {

const QString kArchive = u"/delphi/off-line/dsp_db.zip"_s;

QDate day(int d)
{
    return QDate(2026, 11, d);
}

// The catalog installed before the update: four files, the newest of 2026-11-30.
FixtureCatalog before()
{
    FixtureCatalog c = FixtureCatalog::standard(u"v1"_s);
    c.files = {{u"ALPHA.ZIP"_s, 1, {}}, {u"BETA.ZIP"_s, 1, {}}, {u"GAMMA.ZIP"_s, 2, {}},
        {u"DELTA.ZIP"_s, 2, {}}};
    c.uploads = {{day(20), 100}, {day(30), 200}, {day(25), 300}, {day(10), 400}};
    return c;
}

// The catalog the site serves: ALPHA as it was, BETA of another size, GAMMA removed,
// DELTA of another date, EPSILON and ZETA added, and an ALPHA in the other directory.
FixtureCatalog after()
{
    FixtureCatalog c = FixtureCatalog::standard(u"v2"_s);
    c.files = {{u"ALPHA.ZIP"_s, 1, {}}, {u"BETA.ZIP"_s, 1, {}}, {u"DELTA.ZIP"_s, 2, {}},
        {u"EPSILON.ZIP"_s, 1, {}}, {u"ZETA.ZIP"_s, 2, {}}, {u"ALPHA.ZIP"_s, 2, {}}};
    c.uploads = {{day(20), 100}, {day(30), 250}, {QDate(2026, 12, 2), 400},
        {QDate(2026, 12, 3), 500}, {QDate(2026, 12, 4), 600}, {QDate(2026, 12, 4), 700}};
    return c;
}

} // namespace

// "New files" as a user meets it: the program started on a catalog, Update DB against a
// loopback archive site, then the command in the Tools menu and the grid's pop-up.
class TestNewFiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void updateThenNewFiles();
    void nothingIsNewBeforeAnUpdate();
    void damagedKeyFileIsReported();
    void keysRoundTripAndBounds();
    void updateOnlyWhenChangedAndShiftF5();
    void catalogWithoutDatesIsDatedByItsArchive();
    void nothingIsNewAfterAFirstInstall();

private:
    void startProgram(const FixtureCatalog &catalog);
    QStringList shownFiles() const;

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<LoopbackHttpServer> m_server;
    std::unique_ptr<Program> m_program;
    qb::RecordingMessageBoxes m_boxes;
};

void TestNewFiles::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    m_boxes.shown.clear();
    qb::setMessageBoxes(&m_boxes);
    m_server = std::make_unique<LoopbackHttpServer>();
    QVERIFY2(m_server->listen(), qPrintable(m_server->errorString()));
    m_server->addDocument(kArchive, makeZip(catalogEntries(after())));
    // The update dialog is driven as a user would: Start, wait for the end, Close.
    qb::setModalRunner([this](QDialog *dialog) {
        if (qobject_cast<TForm4 *>(dialog))
            runTransferDialog(dialog, m_boxes);
        return int(QDialog::Rejected);
    });
}

void TestNewFiles::cleanup()
{
    m_program.reset();
    m_server.reset();
    m_home.reset();
    qb::setModalRunner({});
    qb::setMessageBoxes(nullptr);
}

void TestNewFiles::startProgram(const FixtureCatalog &catalog)
{
    QVERIFY(QDir(m_home->path()).mkpath(u"DB"_s));
    writeCatalog(m_home->filePath(u"DB"_s), catalog);
    StartupOptions o;
    o.home = m_home->path();
    o.primarySite = m_server->url(u"/delphi/"_s).toString();
    m_program = std::make_unique<Program>(o);
    m_program->start();
    QVERIFY(Form1);
    Form1->show();
    // The other tables open once the grid has painted.
    QTRY_VERIFY(m_program->startFinished());
}

QStringList TestNewFiles::shownFiles() const
{
    QStringList out;
    TTable *t = DM1->Table1;
    for (int row = 0; row < t->rowCount(); ++row)
        out << t->rowText(row, t->FieldByName(u"FileName"_s)->Index()) + u'/'
                + t->rowText(row, t->FieldByName(u"StoredInDir"_s)->Index());
    return out;
}

void TestNewFiles::updateThenNewFiles()
{
    startProgram(before());
    Form1->Update1->trigger();
    QCOMPARE(m_boxes.texts(Shown::Message), QStringList {u"Finished!"_s});
    QCOMPARE(DM1->Table1->RecordCount(), 6);

    // Tools > New files: exactly the added and the changed files, and how many.
    QCOMPARE(Form1->NewFiles1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
    Form1->NewFiles1->trigger();
    QCOMPARE(shownFiles(),
        (QStringList {u"ALPHA.ZIP/2"_s, u"BETA.ZIP/1"_s, u"DELTA.ZIP/2"_s, u"EPSILON.ZIP/1"_s,
            u"ZETA.ZIP/2"_s}));
    QCOMPARE(Form1->statusBar()->currentMessage(), u"3 new, 2 changed since 2026-11-30"_s);
    QVERIFY(Form1->NewFiles1->isChecked());
    QVERIFY(Form1->NewFiles2->isChecked());

    // With a directory restriction (the expression the directory list writes): both hold.
    DM1->Table1->setFilter(u"StoredInDir ='1'"_s);
    DM1->Table1->setFiltered(true);
    QCOMPARE(shownFiles(), (QStringList {u"BETA.ZIP/1"_s, u"EPSILON.ZIP/1"_s}));
    DM1->Table1->setFiltered(false);
    DM1->Table1->setFilter(QString());

    // The grid's pop-up item goes back to all files.
    QVERIFY(Form1->PopupMenu1->actions().contains(Form1->NewFiles2));
    Form1->NewFiles2->trigger();
    QCOMPARE(DM1->Table1->RecordCount(), 6);
    QVERIFY(!Form1->NewFiles1->isChecked());
    QCOMPARE(Form1->statusBar()->currentMessage(), QString());

    // A second update of the same archive: nothing is new since the one before.
    Form1->NewFiles1->trigger();
    m_boxes.shown.clear();
    Form1->Update1->trigger();
    QCOMPARE(m_boxes.texts(Shown::Message), QStringList {u"Finished!"_s});
    QVERIFY(!Form1->NewFiles1->isChecked()); // the update showed all files again
    QCOMPARE(DM1->Table1->RecordCount(), 6);
    Form1->NewFiles1->trigger();
    QCOMPARE(shownFiles(), QStringList());
    QCOMPARE(Form1->statusBar()->currentMessage(), u"0 new, 0 changed since 2026-12-04"_s);
}

// Before any update (and after a first install) nothing counts as new.
void TestNewFiles::nothingIsNewBeforeAnUpdate()
{
    startProgram(before());
    Form1->NewFiles1->trigger();
    QCOMPARE(DM1->Table1->RecordCount(), 0);
    QCOMPARE(Form1->statusBar()->currentMessage(),
        u"Nothing is new: there is no earlier catalog to compare with."_s);
}

void TestNewFiles::damagedKeyFileIsReported()
{
    startProgram(before());
    QFile keys(qb::catalog::previousKeysPath(DM1->catalogFolder()));
    QVERIFY(keys.open(QIODevice::WriteOnly));
    keys.write(QByteArray("QBKEYS1\n") + QByteArray("\xff\xff\xff\x00", 4) + QByteArray(8, '\0'));
    keys.close();
    Form1->NewFiles1->trigger();
    QCOMPARE(DM1->Table1->RecordCount(), 4); // the grid stays as it was
    QVERIFY(!Form1->NewFiles1->isChecked());
    const QStringList texts = m_boxes.texts(Shown::Message);
    QCOMPARE(texts.size(), 1);
    QVERIFY2(texts.first().contains(u"is damaged"_s), qPrintable(texts.first()));
}

// The key file read back is what was written; every cut of it is refused, not misread.
void TestNewFiles::keysRoundTripAndBounds()
{
    QTemporaryDir dir;
    writeCatalog(dir.path(), before());
    const qb::Result<qb::catalog::FileKeys> keys = qb::catalog::readFileKeys(dir.path());
    QVERIFY(keys.ok());
    QCOMPARE(keys->entries.size(), size_t(4));
    QCOMPARE(keys->newestUpload, day(30));
    QVERIFY(qb::catalog::writePreviousKeys(dir.path(), *keys).ok());
    const auto back = qb::catalog::readPreviousKeys(dir.path());
    QVERIFY(back.ok() && back->has_value());
    QCOMPARE((*back)->entries.size(), size_t(4)); // in the primary key's order
    QCOMPARE((*back)->entries[3].fileName, u"GAMMA.ZIP"_s);
    QCOMPARE((*back)->entries[3].storedInDir, u"2"_s);
    QCOMPARE((*back)->entries[3].fileSize, qint64(300));
    QCOMPARE((*back)->newestUpload, day(30));

    QFile file(qb::catalog::previousKeysPath(dir.path()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    for (qsizetype cut = 0; cut < whole.size(); ++cut) {
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(whole.left(cut));
        file.close();
        QVERIFY2(!qb::catalog::readPreviousKeys(dir.path()).ok(), qPrintable(QString::number(cut)));
    }
}

// F5 asks the site with the installed archive's validators and changes nothing on a
// 304; Shift+F5 fetches and installs even so.
void TestNewFiles::updateOnlyWhenChangedAndShiftF5()
{
    LoopbackHttpServer::Behaviour b;
    b.etag = "\"v2\"";
    b.honourConditional = true;
    m_server->setBehaviour(kArchive, b);
    startProgram(before());
    Form1->Update1->trigger();
    QCOMPARE(m_boxes.texts(Shown::Message), QStringList {u"Finished!"_s});
    m_boxes.shown.clear();
    Form1->Update1->trigger();
    QCOMPARE(m_boxes.texts(Shown::Message), QStringList {u"The catalog is up to date."_s});
    QCOMPARE(m_server->requests().constLast().header("If-None-Match"), QByteArray("\"v2\""));
    QCOMPARE(DM1->Table1->RecordCount(), 6);

    QCOMPARE(Form1->UpdateForced1->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F5));
    QVERIFY(Form1->File1->actions().contains(Form1->UpdateForced1));
    m_boxes.shown.clear();
    Form1->UpdateForced1->trigger();
    QCOMPARE(m_boxes.texts(Shown::Message), QStringList {u"Finished!"_s});
    QVERIFY(m_server->requests().constLast().header("If-None-Match").isEmpty());
    QCOMPARE(m_server->requestCount(kArchive), 3);
}

// When the replaced catalog's files have no UploadDate, its archive's Last-Modified
// dates it.
void TestNewFiles::catalogWithoutDatesIsDatedByItsArchive()
{
    FixtureCatalog undated = FixtureCatalog::standard(u"v2"_s); // no UploadDate field
    m_server->addDocument(kArchive, makeZip(catalogEntries(undated)));
    LoopbackHttpServer::Behaviour b;
    b.lastModified = LoopbackHttpServer::httpDate("Mon, 30 Nov 2026 08:00:00 GMT");
    m_server->setBehaviour(kArchive, b);
    startProgram(before());
    Form1->Update1->trigger();
    QCOMPARE(m_boxes.texts(Shown::Message), QStringList {u"Finished!"_s});

    // The next archive brings one file more.
    FixtureCatalog next = undated;
    next.files.append({u"OMEGA.ZIP"_s, 2, {}});
    m_server->addDocument(kArchive, makeZip(catalogEntries(next)));
    b.lastModified = LoopbackHttpServer::httpDate("Fri, 04 Dec 2026 08:00:00 GMT");
    m_server->setBehaviour(kArchive, b);
    m_boxes.shown.clear();
    Form1->Update1->trigger();
    QCOMPARE(m_boxes.texts(Shown::Message), QStringList {u"Finished!"_s});
    Form1->NewFiles1->trigger();
    QCOMPARE(shownFiles(), QStringList {u"OMEGA.ZIP/2"_s});
    QCOMPARE(Form1->statusBar()->currentMessage(), u"1 new, 0 changed since 2026-11-30"_s);
}

// A first install (the program starts without a catalog and updates at once) leaves
// nothing new, even with the keys of some earlier catalog lying in DB.
void TestNewFiles::nothingIsNewAfterAFirstInstall()
{
    QTemporaryDir elsewhere;
    writeCatalog(elsewhere.path(), before());
    const auto keys = qb::catalog::readFileKeys(elsewhere.path());
    QVERIFY(keys.ok());
    const QString db = m_home->filePath(u"DB"_s);
    QVERIFY(QDir().mkpath(db));
    QVERIFY(qb::catalog::writePreviousKeys(db, *keys).ok());

    StartupOptions o;
    o.home = m_home->path();
    o.primarySite = m_server->url(u"/delphi/"_s).toString();
    m_program = std::make_unique<Program>(o);
    m_program->start(); // no catalog: the update runs at once
    QVERIFY(m_boxes.texts(Shown::Message).contains(u"Finished!"_s));
    QVERIFY(DM1->Table1->Active());
    QCOMPARE(DM1->Table1->RecordCount(), 6);
    Form1->show();
    Form1->NewFiles1->trigger();
    QCOMPARE(DM1->Table1->RecordCount(), 0);
    QCOMPARE(Form1->statusBar()->currentMessage(),
        u"Nothing is new: there is no earlier catalog to compare with."_s);
}

QTEST_MAIN(TestNewFiles)
#include "tst_newfiles.moc"
