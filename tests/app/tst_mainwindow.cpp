#include "app/AboutBox.h"
#include "app/AppShell.h"
#include "app/MainWindow.h"
#include "app/SplashForm.h"
#include "app/Startup.h"
#include "catalog/DM1.h"
#include "net/DialogParts.h"
#include "net/DownloadDialog.h"
#include "net/UpdateDialog.h"
#include "platform/reports/ReportEngine.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/DBLookupListBox.h"
#include "platform/widgets/DBPos.h"
#include "platform/widgets/DBText.h"
#include "platform/widgets/DecorativeControls.h"
#include "platform/widgets/DirectoryEdit.h"
#include "platform/widgets/FormStorage.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/RxDBLookupCombo.h"
#include "platform/widgets/SpeedBar.h"
#include "report/CatalogReport.h"
#include "sample/SampleCatalog.h"
#include "tests/app/CatalogHome.h"
#include "tests/net/TransferDialogRun.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/PdfTools.h"
#include "tests/support/RecordingMessageBoxes.h"
#include "tests/support/RecordingShell.h"
#include "tests/support/ZipFixture.h"
#include "tools/DBSortit.h"
#include "tools/FormFind.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace Qt::StringLiterals;
using Shown = qb::RecordingMessageBoxes::Shown;
using namespace qbtest;

namespace {

// A demo archive site on loopback: the catalog archive (built from a demo catalog of
// its own, with any extra entries) and the ftp tree of its files.
struct ArchiveSite
{
    QTemporaryDir dir;
    qb::sample::SampleSummary summary;
    LoopbackHttpServer server;

    QString base() const { return server.url(u"/delphi/"_s).toString(); }
    QString sourceDb() const { return dir.filePath(u"source-db"_s); }
};

std::unique_ptr<ArchiveSite> makeSite(int files, const QList<ZipFixtureEntry> &extra = {})
{
    auto site = std::make_unique<ArchiveSite>();
    qb::sample::SampleOptions options;
    options.files = files;
    options.seed = 77; // another catalog than the home's
    options.collectSiteFiles = true;
    auto summary = qb::sample::writeSampleCatalog(site->sourceDb(), options);
    if (!summary.ok())
        qFatal("demo catalog: %s", qPrintable(summary.error().message));
    site->summary = *summary;
    const QString folder = site->dir.filePath(u"site"_s);
    if (auto written = qb::sample::writeSampleSite(site->sourceDb(), site->summary, folder);
        !written.ok())
        qFatal("demo site: %s", qPrintable(written.error().message));
    QList<ZipFixtureEntry> entries;
    for (const QString &name : site->summary.tableFiles) {
        ZipFixtureEntry e;
        e.name = name.toUtf8();
        e.data = readFile(QDir(site->sourceDb()).filePath(name));
        entries << e;
    }
    entries << extra;
    if (!site->server.listen())
        qFatal("loopback server: %s", qPrintable(site->server.errorString()));
    site->server.serveFolder(folder);
    site->server.addDocument(u"/delphi/off-line/dsp_db.zip"_s, makeZip(entries));
    return site;
}

// The records of a table file with the given value in a field, read on their own.
int countWhere(const QString &db, const QString &table, const QString &field, const QString &value)
{
    TTable t;
    t.setDatabaseName(db);
    t.setTableName(table);
    t.setFilter(field + u" = '"_s + QString(value).replace(u"'"_s, u"''"_s) + u"'"_s);
    t.setFiltered(true);
    t.Open();
    return t.RecordCount();
}

} // namespace

// The main window on real catalogs written by the demo generator, started through
// the program's own start-up sequence, with the message boxes and the desktop shell
// answered by recording seams.
namespace {

// What the file grid's first paint finds.
struct FirstPaint
{
    bool painted = false;
    int rows = -1; // the grid's rows
    int scrollMaximum = -1; // of its vertical scroll bar
    bool othersClosed = false; // the tables opened after the first paint
};

// Shows the main window of a program started without its rest, and waits until the
// rest is done (queued from the grid's first paint; the caller checks that it is);
// returns what that paint found.
FirstPaint showUntilTheStartIsDone(const Program &program)
{
    struct Watch : QObject
    {
        FirstPaint found;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint && !found.painted) {
                found.painted = true;
                found.rows = Form1->DBGrid1->model()->rowCount();
                found.scrollMaximum = Form1->DBGrid1->verticalScrollBar()->maximum();
                found.othersClosed = !DM1->Table2->Active() && !DM1->Table5->Active()
                    && !DM1->Table7->Active() && !DM1->Table8->Active();
            }
            return false;
        }
    } watch;
    Form1->DBGrid1->viewport()->installEventFilter(&watch);
    Form1->show();
    if (QTest::qWaitForWindowExposed(Form1))
        (void)QTest::qWaitFor([&program] { return program.startFinished(); }, 10000);
    Form1->DBGrid1->viewport()->removeEventFilter(&watch);
    return watch.found;
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsOnTheCatalog();
    void otherTablesOpenOnceTheFirstRowsArePainted();
    void gridGetsTheRowsBeyondAScreenAfterItsFirstPaint();
    void findBeforeTheStartIsDone();
    void missingCatalogSaysSoBeforeTheWindow();
    void aFailingSecondaryTableIsReported_data();
    void aFailingSecondaryTableIsReported();
    void aDamagedFilesTableGivesTheReason();
    void withoutACatalogMoreInfoAndMirrorSaySo();
    void settingsFileAfterCloseAndRestore();
    void hostileSettingsKeepTheLayout();
    void placementLargerThanTheScreenIsCutToIt();
    void directoryAndCategoryRestriction();
    void restrictionListsShowAllAndEscape();
    void categoryListShowsAllWhenItsConditionIsDropped();
    void gaugeWithoutAPositionShowsNoneOfNone();
    void linksGoThroughTheShell_data();
    void linksGoThroughTheShell();
    void refusedAddressSaysSoInTheStatusBar();
    void otherFilesOfTheAuthor();
    void otherFileHiddenByTheFilterLeavesTheGrid();
    void siteChoice();
    void downloadWithoutSelection();
    void detailsFollowTheFile();
    void aboutBox();
    void sortWhileMoreInfoShowsAndIndexesDroppedAtClose();
    void commandsAreWired();
    void sortThenUpdateThenMoreInfo_data();
    void sortThenUpdateThenMoreInfo();
    void aRestrictionFollowsTheNewCatalog();
    void aFailedSortGivesTheTableBack_data();
    void aFailedSortGivesTheTableBack();
    void firstStartWithoutDbThenUpdateThenDownload();
    void saveAsPdfFromTheFileMenu();

private:
    // Modal runners that work the dialogs as the user does.
    void sortBy(const QStringList &fields, const std::function<void(TDBSortform &)> &after = {});
    void updateAndDownloadOnStart();
    // Runs the start-up; with `finish`, its rest too at once (else it waits for the
    // file grid's first paint).
    std::unique_ptr<Program> start(
        const CatalogHome &home, const QString &primarySite = {}, bool finish = true);
    TTable *files() const { return DM1->Table1; }
    qb::RecordingMessageBoxes m_boxes;
    qb::RecordingShell m_shell;
    QStringList m_modals; // "ClassName: window title" of each modal dialog shown
};

void TestMainWindow::init()
{
    m_boxes.shown.clear();
    m_boxes.onShown = nullptr;
    m_shell.clear();
    m_modals.clear();
    qb::setMessageBoxes(&m_boxes);
    setAppShellBackend(&m_shell);
    // Modal dialogs are noted and closed at once.
    qb::setModalRunner([this](QDialog *d) {
        m_modals << QString::fromLatin1(d->metaObject()->className()) + u": "_s + d->windowTitle();
        return int(QDialog::Rejected);
    });
}

void TestMainWindow::cleanup()
{
    qb::setMessageBoxes(nullptr);
    setAppShellBackend(nullptr);
    qb::setModalRunner({});
}

std::unique_ptr<Program> TestMainWindow::start(
    const CatalogHome &home, const QString &primarySite, bool finish)
{
    StartupOptions o;
    o.home = home.path();
    o.primarySite = primarySite;
    auto program = std::make_unique<Program>(o);
    program->start();
    if (finish)
        program->finishStart();
    return program;
}

void TestMainWindow::startsOnTheCatalog()
{
    CatalogHome home;
    auto program = start(home);
    QVERIFY(Form1);
    QVERIFY(DM1);
    QVERIFY(!Splashform); // hidden and freed before the message loop
    // The application's title is its message boxes' title; Qt's display name stays
    // unset, so that no window's caption gets it appended.
    QCOMPARE(qb::applicationTitle(), u"Quillbase 1.2"_s);
    QVERIFY(QApplication::applicationDisplayName() != u"Quillbase 1.2"_s);
    QCOMPARE(Form1->windowTitle(), u"Quillbase 1.2 (Tarnwick-Mervale)"_s);
    QCOMPARE(
        ExePath, QDir::toNativeSeparators(QDir(home.path()).absolutePath()) + QDir::separator());
    QCOMPARE(Form1->FormStorage1->IniFileName(), ExePath + u"Qb.ini"_s);
    QVERIFY(SelectedFiles.isEmpty());
    for (TTable *t : DM1->updatedTables())
        QVERIFY2(t->Active(), qPrintable(t->objectName()));
    QVERIFY(!DM1->Table6->Active());
    QCOMPARE(m_boxes.shown.size(), 0);

    Form1->show();
    QCOMPARE(Form1->PageControl1->currentWidget(), Form1->TabSheet1);
    QCOMPARE(Form1->DBPos1->MaxValue(), 40);
    QCOMPARE(Form1->DBPos1->Progress(), 1);
    QCOMPARE(Form1->DBGrid1->model()->rowCount(), 40);
    QCOMPARE(Form1->DBGrid1->model()->columnCount(), 19);
    QCOMPARE(Form1->centralWidget()->size().width(), 535);

    // Opening "More info" opens the author's other files; another page closes them.
    Form1->PageControl1->setCurrentWidget(Form1->TabSheet2);
    QVERIFY(DM1->Table6->Active());
    Form1->PageControl1->setCurrentWidget(Form1->TabSheet3);
    QVERIFY(!DM1->Table6->Active());
}

// The start opens the files table and shows the window; the other tables (the details,
// the mirrors, the two lists) open once the grid has painted its first rows, before
// the user can reach what they feed.
void TestMainWindow::otherTablesOpenOnceTheFirstRowsArePainted()
{
    CatalogHome home;
    auto program = start(home, {}, false);
    QVERIFY(DM1->Table1->Active());
    for (TTable *t : {DM1->Table2, DM1->Table3, DM1->Table4, DM1->Table5, DM1->Table7, DM1->Table8})
        QVERIFY2(!t->Active(), qPrintable(t->objectName()));
    QVERIFY(!program->startFinished());
    QVERIFY(!FormFind); // made with the rest

    const FirstPaint firstPaint = showUntilTheStartIsDone(*program);
    QVERIFY(program->startFinished());
    QVERIFY(firstPaint.painted);
    QCOMPARE(firstPaint.rows, 40);
    QVERIFY(firstPaint.othersClosed);

    for (TTable *t : DM1->updatedTables())
        QVERIFY2(t->Active(), qPrintable(t->objectName()));
    QVERIFY(!DM1->Table6->Active());
    QCOMPARE(m_boxes.shown.size(), 0);
    // The lists and the mirror grid are filled, the details follow the current file.
    QVERIFY(Form1->RxDBLookupCombo2->count() > 0);
    QVERIFY(Form1->RxDBLookupCombo1->count() > 0);
    QVERIFY(Form1->DBGrid2->model()->rowCount() > 0);
    QCOMPARE(Form1->BWCCRadioButton2->Caption(), u"Mirror"_s);
    QCOMPARE(DM1->Table2->FieldByName(u"AuthorName"_s)->AsString(),
        files()->FieldByName(u"AuthorName"_s)->AsString());
    QCOMPARE(Form1->DBText1->text(), DM1->Table2->FieldByName(u"AuthorName"_s)->AsString());
    // The find dialog is there, the main window's, with its texts and fields.
    QVERIFY(FormFind);
    TFormFind *find = FormFind;
    QCOMPARE(find->parentWidget(), Form1);
    QCOMPARE(find->windowTitle(), u"Find"_s);
    QVERIFY(!find->isVisible());
    // Done once: a later call changes nothing.
    program->finishStart();
    QCOMPARE(FormFind, find);
    QCOMPARE(m_boxes.shown.size(), 0);
    Form1->Find1->trigger();
    QCOMPARE(FormFind, find);
    QVERIFY(find->isVisible());
    QVERIFY(find->CBwhere->count() > 1); // "(All columns)" and the files table's fields
    QCOMPARE(find->CBwhere->itemText(0), TFormFind::AllColumns);
    find->hide();
}

// Find asked for before the rest of the start has run makes the dialog then.
// A catalog longer than a screen: the grid paints its first rows before it is given
// the rest, with its scroll bar as it will be, and has every row before the first key.
void TestMainWindow::gridGetsTheRowsBeyondAScreenAfterItsFirstPaint()
{
    CatalogHome home(400);
    auto program = start(home, {}, false);
    const FirstPaint firstPaint = showUntilTheStartIsDone(*program);
    QVERIFY(program->startFinished());
    QVERIFY(firstPaint.painted);
    QVERIFY2(firstPaint.rows > Form1->DBGrid1->pageRows() && firstPaint.rows < 400,
        qPrintable(QString::number(firstPaint.rows)));
    QCOMPARE(Form1->DBGrid1->model()->rowCount(), 400);
    QCOMPARE(firstPaint.scrollMaximum, Form1->DBGrid1->verticalScrollBar()->maximum());

    Form1->DBGrid1->setFocus();
    QTest::keyClick(Form1->DBGrid1, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(files()->currentRow(), 399);
    QCOMPARE(Form1->DBGrid1->currentIndex().row(), 399);
}

void TestMainWindow::findBeforeTheStartIsDone()
{
    CatalogHome home;
    auto program = start(home, {}, false);
    QVERIFY(!FormFind);
    Form1->Find1->trigger();
    QVERIFY(FormFind);
    TFormFind *find = FormFind;
    QCOMPARE(find->parentWidget(), Form1);
    QVERIFY(find->isVisible());
    QCOMPARE(find->CBwhere->itemText(0), TFormFind::AllColumns);
    program->finishStart(); // keeps the dialog that is there
    QCOMPARE(FormFind, find);
    QVERIFY(find->isVisible());
    find->hide();
}

void TestMainWindow::missingCatalogSaysSoBeforeTheWindow()
{
    CatalogHome home = CatalogHome::empty();
    bool splashHidden = false, windowHidden = false;
    m_boxes.onShown = [&](const qb::RecordingMessageBoxes::Shown &) {
        splashHidden = Splashform && !Splashform->isVisible();
        windowHidden = Form1 && !Form1->isVisible();
    };
    auto program = start(home);
    QCOMPARE(m_boxes.texts(qb::RecordingMessageBoxes::Shown::Message),
        QStringList {u"You don`t have DSP files in your DB directory. Download them!"_s});
    QVERIFY(splashHidden);
    QVERIFY(windowHidden);
    // Then the update dialog, at once; cancelling it leaves the tables closed.
    QCOMPARE(m_modals.size(), 1);
    QVERIFY(m_modals.first().startsWith(u"TForm4: "_s));
    for (TTable *t : DM1->updatedTables())
        QVERIFY(!t->Active());
    Form1->show(); // the program goes on with the grid empty
    QCOMPARE(Form1->DBGrid1->model()->rowCount(), 0);
}

void TestMainWindow::aFailingSecondaryTableIsReported_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("damaged"); // else missing
    QTest::addColumn<QStringList>("unavailable");

    QTest::newRow("damaged SITES.DB")
        << u"SITES.DB"_s << true << QStringList {u"the author details"_s};
    QTest::newRow("missing CAT.DB")
        << u"CAT.DB"_s << false << QStringList {u"the category on"_s, u"the category list"_s};
    QTest::newRow("damaged MIRRORS.DB")
        << u"MIRRORS.DB"_s << true << QStringList {u"the mirrors"_s};
}

void TestMainWindow::aFailingSecondaryTableIsReported()
{
    QFETCH(QString, table);
    QFETCH(bool, damaged);
    QFETCH(QStringList, unavailable);
    CatalogHome home;
    const QString path = home.db() + u'/' + table;
    if (damaged) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(3000, '\x5a'));
    } else {
        QVERIFY(QFile::remove(path));
    }
    auto program = start(home, {}, false);
    QCOMPARE(m_boxes.shown.size(), 0); // the files table opened
    Form1->show();
    // Said once the window has painted its first rows.
    QTRY_VERIFY(program->startFinished());
    QVERIFY(Form1->isVisible());
    // Each table on its own: only the ones over the failed file stay closed.
    QVERIFY(DM1->Table1->Active());
    for (TTable *t : {DM1->Table2, DM1->Table3, DM1->Table4, DM1->Table5, DM1->Table7, DM1->Table8})
        QCOMPARE(t->Active(), t->TableName() != table);
    // Said once, naming the table, the engine's reason and what is not there.
    const QStringList texts = m_boxes.texts(Shown::Message);
    QCOMPARE(texts.size(), 1);
    QVERIFY2(texts[0].startsWith(table + u" cannot be opened: "_s), qPrintable(texts[0]));
    for (const QString &what : unavailable)
        QVERIFY2(texts[0].contains(what), qPrintable(texts[0]));
    QCOMPARE(texts[0].count(u"cannot be opened"_s), 1);
    QCOMPARE(m_boxes.texts(Shown::Error), QStringList());
    QCOMPARE(Form1->DBGrid1->model()->rowCount(), 40); // the file grid works
    QTest::keyClick(Form1->DBGrid1, Qt::Key_Down);
    QCOMPARE(files()->RecNo(), 2);
    // The lists and the mirror grid that do not need the failed table are filled.
    QCOMPARE(Form1->RxDBLookupCombo2->count() > 0, table != u"DIR.DB"_s);
    QCOMPARE(Form1->DBGrid2->model()->rowCount() > 0, table != u"MIRRORS.DB"_s);

    // What needs the failed table names it, not a field the engine cannot find.
    m_boxes.shown.clear();
    const QString notOpen = table + u" could not be opened, so this is not available.\n"_s;
    if (table == u"SITES.DB"_s) {
        Form1->PageControl1->setCurrentWidget(Form1->TabSheet2);
        QTest::mouseClick(Form1->DBText2, Qt::LeftButton);
        QCOMPARE(m_boxes.texts(Shown::Message).size(), 1);
        QVERIFY(m_boxes.texts(Shown::Message)[0].startsWith(notOpen));
    } else if (table == u"MIRRORS.DB"_s) {
        Form1->PageControl1->setCurrentWidget(Form1->TabSheet3);
        QTest::mouseClick(Form1->BWCCRadioButton2, Qt::LeftButton, {}, QPoint(8, 8));
        QCOMPARE(m_boxes.texts(Shown::Message).size(), 1);
        QVERIFY(m_boxes.texts(Shown::Message)[0].startsWith(notOpen));
        QVERIFY(Form1->BWCCRadioButton1->isChecked());
    }
    QCOMPARE(m_boxes.texts(Shown::Error), QStringList());
}

void TestMainWindow::aDamagedFilesTableGivesTheReason()
{
    CatalogHome home;
    {
        QFile file(home.db() + u"/FILES.DB"_s);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(5000, '\x01'));
    }
    auto program = start(home);
    const QStringList texts = m_boxes.texts(Shown::Message);
    QCOMPARE(texts.size(), 1);
    const QString offer
        = u"You don`t have usable DSP files in your DB directory. Download them!\n\n"
          u"FILES.DB: "_s;
    QVERIFY2(texts[0].startsWith(offer), qPrintable(texts[0]));
    QVERIFY(texts[0].size() > offer.size() + 5); // the engine's reason follows
    QVERIFY(!texts[0].contains(u"Table does not exist"_s));
    // The update is offered all the same.
    QCOMPARE(m_modals.size(), 1);
    QVERIFY(m_modals.first().startsWith(u"TForm4: "_s));
    QCOMPARE(m_boxes.texts(Shown::Error), QStringList());
}

void TestMainWindow::withoutACatalogMoreInfoAndMirrorSaySo()
{
    CatalogHome home = CatalogHome::empty();
    auto program = start(home);
    Form1->show();
    m_boxes.shown.clear();
    const QString notInstalled = u"The catalog is not installed yet.\n"
                                 u"Choose Update DB in the File menu to download it."_s;

    Form1->PageControl1->setCurrentWidget(Form1->TabSheet2);
    QCOMPARE(m_boxes.texts(Shown::Message), QStringList {notInstalled});
    QTest::mouseClick(Form1->DBText2, Qt::LeftButton);
    QCOMPARE(m_boxes.texts(Shown::Message), QStringList(2, notInstalled));
    QCOMPARE(m_shell.requests().size(), 0);

    Form1->PageControl1->setCurrentWidget(Form1->TabSheet3);
    QTest::mouseClick(Form1->BWCCRadioButton2, Qt::LeftButton, {}, QPoint(8, 8));
    QCOMPARE(m_boxes.texts(Shown::Message), QStringList(3, notInstalled));
    // No mirror to choose from: the primary site stays the choice.
    QVERIFY(Form1->BWCCRadioButton1->isChecked());
    QCOMPARE(Form1->BWCCRadioButton2->Caption(), u"Mirror"_s);
    QCOMPARE(m_boxes.texts(Shown::Error), QStringList());
}

void TestMainWindow::settingsFileAfterCloseAndRestore()
{
    // A user without a download folder: the download folder starts as the home folder.
    QTemporaryDir user;
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(user.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(user.filePath(u".config"_s)));
    const auto restoreHome = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        if (oldConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig);
    });
    CatalogHome home;
    QString mirrorUrl;
    QString folder = QDir::toNativeSeparators(home.path() + u"/downloads"_s);
    QDir().mkpath(folder);
    {
        auto program = start(home);
        Form1->show();
        QCOMPARE(Form1->DownDir->Text(), QDir::toNativeSeparators(QDir::homePath()));
        DM1->Table5->Next();
        mirrorUrl = DM1->Table5->FieldByName(u"URL"_s)->AsString();
        QTest::mouseClick(Form1->BWCCRadioButton2, Qt::LeftButton, {}, QPoint(8, 8));
        QVERIFY(Form1->BWCCRadioButton2->isChecked());
        QCOMPARE(Form1->BWCCRadioButton2->Caption(), mirrorUrl);
        Form1->DownDir->setText(u"  "_s + folder + u" "_s); // blanks are trimmed
        const QRect g = Form1->normalGeometry();
        Form1->close();
        QFile ini(home.ini());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray expected = "[TForm1]\n"
                                    "Flags=0\n"
                                    "ShowCmd=1\n"
                                    "MinMaxPos=-1,-1,-1,-1\n"
                                    "NormPos="
            + QByteArray::number(g.left()) + ',' + QByteArray::number(g.top()) + ','
            + QByteArray::number(g.right() + 1) + ',' + QByteArray::number(g.bottom() + 1)
            + "\n"
              "BWCCRadioButton1_Checked=False\n"
              "BWCCRadioButton2_Checked=True\n"
              "DownDir_Text="
            + folder.toUtf8()
            + "\n"
              "BWCCRadioButton2_Caption="
            + mirrorUrl.toUtf8() + "\n";
        QCOMPARE(ini.readAll(), expected);
    }
    // The next run shows the mirror, its URL and the folder again, while the mirror
    // grid starts on its first row. The mirror table opens after the window has shown
    // (and restored the choice): the stored address stays.
    auto program = start(home, {}, false);
    Form1->show();
    QTRY_VERIFY(program->startFinished());
    QVERIFY(DM1->Table5->Active());
    QVERIFY(Form1->BWCCRadioButton2->isChecked());
    QVERIFY(!Form1->BWCCRadioButton1->isChecked());
    QCOMPARE(Form1->BWCCRadioButton2->Caption(), mirrorUrl);
    QCOMPARE(Form1->DownDir->Text(), folder);
    QCOMPARE(DM1->Table5->RecNo(), 1);
    Form1->odrediti();
    QCOMPARE(SiteBaseURL, mirrorUrl);
}

void TestMainWindow::hostileSettingsKeepTheLayout()
{
    CatalogHome home;
    QFile ini(home.ini());
    QVERIFY(ini.open(QIODevice::WriteOnly));
    static const char hostile[]
        = "[Site]\nPrimarySite=http://primary.example/delphi/\n[TForm1]\nShowCmd=77\n"
          "NormPos=a,b\nBWCCRadioButton2_Checked=Maybe\nDownDir_Text=/tmp/a\x01b\n"
          "\0\0junk\n[Other]\nKeep=1\n";
    ini.write(hostile, sizeof hostile - 1);
    ini.close();
    auto program = start(home);
    Form1->show();
    QVERIFY(Form1->BWCCRadioButton1->isChecked());
    QCOMPARE(Form1->BWCCRadioButton2->Caption(), u"Mirror"_s);
    for (QChar c : Form1->DownDir->Text())
        QVERIFY(c.unicode() >= 0x20); // no control character reaches the folder box
    Form1->odrediti();
    QCOMPARE(SiteBaseURL, u"http://primary.example/delphi/"_s);
    Form1->close();
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray after = ini.readAll();
    QVERIFY(after.contains("[Other]\nKeep=1\n")); // keys the program does not manage stay
    QVERIFY(after.contains("PrimarySite=http://primary.example/delphi/")); // read, never written
    QVERIFY(after.contains("BWCCRadioButton1_Checked=True"));
}

// A stored placement of 32767 pixels a side gives a window no larger than the screen
// it lands on.
void TestMainWindow::placementLargerThanTheScreenIsCutToIt()
{
    CatalogHome home;
    QFile ini(home.ini());
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[TForm1]\nFlags=0\nShowCmd=1\nNormPos=0,0,32767,32767\n");
    ini.close();
    auto program = start(home);
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    const QRect room = Form1->screen()->availableGeometry();
    // The whole window, its frame included, lies within the screen's available area,
    // and as large as that (not the layout's size).
    QCOMPARE(Form1->frameGeometry().intersected(room), Form1->frameGeometry());
    QVERIFY(Form1->frameGeometry().width() >= room.width() - 4);
    QVERIFY(Form1->frameGeometry().height() >= room.height() - 4);
}

void TestMainWindow::directoryAndCategoryRestriction()
{
    CatalogHome home;
    auto program = start(home);
    Form1->show();
    qb::TRxDBLookupCombo *dirs = Form1->RxDBLookupCombo2;
    qb::TRxDBLookupCombo *cats = Form1->RxDBLookupCombo1;
    QVERIFY(!cats->isEnabled());
    QCOMPARE(dirs->DisplayText(), u"All"_s);

    // The first directory that has files, and a category of one of its files.
    TTable counter;
    counter.setDatabaseName(home.db());
    counter.setTableName(u"FILES.DB"_s);
    counter.Open();
    const QString dirId = counter.FieldByName(u"StoredInDir"_s)->AsString();
    const QString catId = counter.FieldByName(u"Category"_s)->AsString();
    int dirIndex = -1, catIndex = -1;
    for (DM1->Table8->First(); !DM1->Table8->Eof(); DM1->Table8->Next()) {
        if (DM1->Table8->FieldByName(u"ID"_s)->AsString() == dirId)
            dirIndex = DM1->Table8->RecNo() - 1;
    }
    for (DM1->Table7->First(); !DM1->Table7->Eof(); DM1->Table7->Next()) {
        if (DM1->Table7->FieldByName(u"ID"_s)->AsString() == catId)
            catIndex = DM1->Table7->RecNo() - 1;
    }
    QVERIFY(dirIndex >= 0 && catIndex >= 0);
    counter.setFilter(u"StoredInDir ='"_s + dirId + u"'"_s);
    counter.setFiltered(true);
    const int inDir = counter.RecordCount();
    counter.setFilter(u"StoredInDir ='"_s + dirId + u"' AND Category ='"_s + catId + u"'"_s);
    const int inBoth = counter.RecordCount();
    counter.setFilter(u"Category ='"_s + catId + u"'"_s);
    const int inCat = counter.RecordCount();

    dirs->setCurrentIndex(dirIndex);
    QCOMPARE(files()->Filter(), u"StoredInDir ='"_s + dirId + u"'"_s);
    QVERIFY(files()->Filtered());
    QCOMPARE(files()->RecordCount(), inDir);
    QCOMPARE(Form1->DBGrid1->model()->rowCount(), inDir);
    QCOMPARE(Form1->DBPos1->MaxValue(), inDir);
    QVERIFY(cats->isEnabled());

    cats->setCurrentIndex(catIndex);
    QCOMPARE(
        files()->Filter(), u"StoredInDir ='"_s + dirId + u"' AND Category ='"_s + catId + u"'"_s);
    QCOMPARE(files()->RecordCount(), inBoth);

    // Another directory: the directory condition alone, and the category list says so.
    const int otherDir = dirIndex == 0 ? 1 : 0;
    dirs->setCurrentIndex(otherDir);
    QVERIFY(files()->Filter().startsWith(u"StoredInDir ='"_s));
    QVERIFY(!files()->Filter().contains(u"Category"_s));
    QCOMPARE(cats->DisplayText(), u"All"_s);
    QVERIFY(cats->isEnabled());

    // Category "All" with a directory chosen keeps the directory restriction.
    dirs->setCurrentIndex(dirIndex);
    cats->ClearValue();
    QCOMPARE(files()->Filter(), u"StoredInDir ='"_s + dirId + u"'"_s);
    QVERIFY(files()->Filtered());

    // Directory "All": everything again, the category list disabled and at "All".
    cats->setCurrentIndex(catIndex);
    QVERIFY(files()->Filter().contains(u"Category"_s));
    dirs->ClearValue();
    QVERIFY(!files()->Filtered());
    QCOMPARE(files()->Filter(), QString());
    QCOMPARE(files()->RecordCount(), 40);
    QVERIFY(!cats->isEnabled());
    QCOMPARE(cats->DisplayText(), u"All"_s);

    // The category list changed while the directory list shows "All".
    cats->ClearValue();
    Form1->setCategoryListEnabled(true);
    cats->setCurrentIndex(catIndex);
    QCOMPARE(files()->Filter(), u"Category ='"_s + catId + u"'"_s);
    QCOMPARE(files()->RecordCount(), inCat);
}

void TestMainWindow::restrictionListsShowAllAndEscape()
{
    CatalogHome home;
    auto program = start(home);
    Form1->show();
    qb::TRxDBLookupCombo *dirs = Form1->RxDBLookupCombo2;
    QCOMPARE(dirs->toolTip(), u"Push ESCAPE for All"_s);
    dirs->setFocus();
    QTest::keyClick(dirs, Qt::Key_Down);
    QVERIFY(files()->Filtered());
    QTest::keyClick(dirs, Qt::Key_Escape);
    QCOMPARE(dirs->DisplayText(), u"All"_s);
    QVERIFY(!files()->Filtered());
    QVERIFY(!Form1->RxDBLookupCombo1->isEnabled());
}

void TestMainWindow::categoryListShowsAllWhenItsConditionIsDropped()
{
    CatalogHome home;
    auto program = start(home);
    Form1->show();
    QVERIFY(QTest::qWaitForWindowActive(Form1));
    qb::TRxDBLookupCombo *dirs = Form1->RxDBLookupCombo2;
    qb::TRxDBLookupCombo *cats = Form1->RxDBLookupCombo1;
    auto visible = [] {
        QStringList out;
        for (int row = 0; row < DM1->Table1->rowCount(); ++row)
            out << DM1->Table1->rowText(row, DM1->Table1->FieldByName(u"Category"_s)->Index());
        out.removeDuplicates();
        return out;
    };
    // The user steps the directory list to a directory of more than one category,
    // then the category list to one of them.
    dirs->setFocus();
    int steps = 0;
    do {
        QTest::keyClick(dirs, Qt::Key_Down);
        QVERIFY(++steps <= dirs->count());
    } while (visible().size() < 2);
    const QString dirText = dirs->DisplayText();
    cats->setFocus();
    steps = 0;
    do {
        QTest::keyClick(cats, Qt::Key_Down);
        QVERIFY(++steps <= cats->count());
    } while (visible().isEmpty());
    const QString catText = cats->DisplayText();
    QVERIFY(catText != u"All"_s);
    QVERIFY(files()->Filter().contains(u" AND Category ='"_s));
    QCOMPARE(visible().size(), 1);

    // Another directory: the grid holds every category of it, and the list says "All".
    dirs->setFocus();
    QTest::keyClick(dirs, Qt::Key_Up);
    QVERIFY(dirs->DisplayText() != dirText);
    QVERIFY(!files()->Filter().contains(u"Category"_s));
    QCOMPARE(cats->DisplayText(), u"All"_s);
    QVERIFY(cats->isEnabled());
    QTRY_COMPARE(cats->DisplayText(), u"All"_s); // no late change brings it back

    // A category chosen again, then Escape in the directory list: no restriction,
    // the category list disabled at "All".
    QTest::keyClick(dirs, Qt::Key_Down);
    QCOMPARE(dirs->DisplayText(), dirText);
    cats->setFocus();
    QTest::keyClick(cats, Qt::Key_Down);
    QVERIFY(cats->DisplayText() != u"All"_s);
    QVERIFY(files()->Filter().contains(u" AND Category ='"_s));
    dirs->setFocus();
    QTest::keyClick(dirs, Qt::Key_Escape);
    QCOMPARE(dirs->DisplayText(), u"All"_s);
    QVERIFY(!files()->Filtered());
    QCOMPARE(Form1->DBGrid1->model()->rowCount(), 40);
    QVERIFY(!cats->isEnabled());
    QCOMPARE(cats->DisplayText(), u"All"_s);
    QCOMPARE(m_boxes.shown.size(), 0);
}

void TestMainWindow::gaugeWithoutAPositionShowsNoneOfNone()
{
    auto redPixels = [] {
        const QImage shot = Form1->DBPos1->grab().toImage();
        int red = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x)
                red += shot.pixelColor(x, y) == QColor(Qt::red);
        }
        return red;
    };
    {
        // No catalog: nothing to count.
        CatalogHome home = CatalogHome::empty();
        auto program = start(home);
        Form1->show();
        QCOMPARE(Form1->DBPos1->text(), u"0/0"_s);
        QCOMPARE(redPixels(), 0);
    }
    m_boxes.shown.clear(); // the missing catalog was said
    CatalogHome home;
    auto program = start(home);
    Form1->show();
    QCOMPARE(Form1->DBPos1->text(), u"1/40"_s);
    files()->Last();
    QCOMPARE(Form1->DBPos1->text(), u"40/40"_s);
    QVERIFY(redPixels() > 0);

    // A directory and a category that have no file in common: an empty grid.
    qb::TRxDBLookupCombo *dirs = Form1->RxDBLookupCombo2;
    qb::TRxDBLookupCombo *cats = Form1->RxDBLookupCombo1;
    bool found = false;
    for (int d = 0; d < dirs->count() && !found; ++d) {
        dirs->setCurrentIndex(d);
        for (int c = 0; c < cats->count() && !found; ++c) {
            cats->setCurrentIndex(c);
            found = files()->RecordCount() == 0;
        }
    }
    QVERIFY(found);
    QCOMPARE(Form1->DBGrid1->model()->rowCount(), 0);
    QCOMPARE(Form1->DBPos1->text(), u"0/0"_s);
    QCOMPARE(Form1->DBPos1->RecordPercent(), 0);
    QCOMPARE(redPixels(), 0);

    // Back to all files: the first of them.
    dirs->setFocus();
    QTest::keyClick(dirs, Qt::Key_Escape);
    QCOMPARE(Form1->DBPos1->text(), u"1/40"_s);
    QCOMPARE(m_boxes.shown.size(), 0);
}

void TestMainWindow::linksGoThroughTheShell_data()
{
    QTest::addColumn<QString>("handler");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QString>("program");

    QTest::newRow("author page") << u"DBText2"_s << u"URL"_s << u"http://author.example/"_s
                                 << u"http://author.example/"_s << QString();
    QTest::newRow("author mail, encoded")
        << u"DBText5"_s << u"Contact-EMAIL"_s << u"a@b.example?bcc=c@d.example"_s
        << u"mailto:a@b.example%3Fbcc%3Dc@d.example"_s << QString();
    QTest::newRow("mirror page") << u"Gotolocation1"_s << u"URL"_s
                                 << u"https://mirror.example/delphi/"_s
                                 << u"https://mirror.example/delphi/"_s << QString();
    QTest::newRow("mirror mail") << u"SendEmail1"_s << u"ContactEMAIL"_s
                                 << u"ftpadmin@mirror.example"_s
                                 << u"mailto:ftpadmin@mirror.example"_s << QString();
}

void TestMainWindow::linksGoThroughTheShell()
{
    QFETCH(QString, handler);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, opened);
    CatalogHome home;
    auto program = start(home);
    Form1->show();
    // The links read the current record of their table; the handlers are given the
    // values through a filter that finds the record holding them... the demo
    // catalog's values differ, so check against what the record holds.
    TTable *table = field == u"URL"_s && handler.startsWith(u"DBText"_s) ? DM1->Table2
        : handler.startsWith(u"DBText"_s)                                ? DM1->Table2
                                                                         : DM1->Table5;
    Q_UNUSED(value);
    const QString actual = table->FieldByName(field)->AsString();
    QVERIFY(!actual.isEmpty());
    if (handler == u"DBText2"_s)
        Form1->DBText2Click();
    else if (handler == u"DBText5"_s)
        Form1->DBText5Click();
    else if (handler == u"Gotolocation1"_s)
        Form1->Gotolocation1Click();
    else
        Form1->SendEmail1Click();
    QCOMPARE(m_shell.requests().size(), 1);
    const QString expected = field.contains(u"EMAIL"_s)
        ? qb::Shell::mailUrlFor(actual).toString(QUrl::FullyEncoded)
        : qb::Shell::webUrlFor(actual).toString(QUrl::FullyEncoded);
    QCOMPARE(m_shell.requests().first().url.toString(QUrl::FullyEncoded), expected);
    QVERIFY(opened.startsWith(expected.left(4)));
    // The checked forms themselves:
    QCOMPARE(
        (field.contains(u"EMAIL"_s) ? qb::Shell::mailUrlFor(value) : qb::Shell::webUrlFor(value))
            .toString(QUrl::FullyEncoded),
        opened);
}

void TestMainWindow::refusedAddressSaysSoInTheStatusBar()
{
    // A catalog address that is not a web address opens nothing.
    QString why;
    QVERIFY(!qb::Shell::webUrlFor(u"javascript:alert(1)"_s, &why).isValid());
    QVERIFY(!qb::Shell::webUrlFor(u"file:///etc/passwd"_s, &why).isValid());
    CatalogHome home;
    auto program = start(home);
    Form1->show();
    // A record without an address: the shell is asked nothing, the status bar says why.
    DM1->Table1->setFilter(u"AuthorID > 100000"_s);
    DM1->Table1->setFiltered(true);
    QCOMPARE(DM1->Table2->RecordCount(), 0);
    Form1->DBText2Click();
    QCOMPARE(m_shell.requests().size(), 0);
    QVERIFY(!Form1->statusBar()->currentMessage().isEmpty());
}

void TestMainWindow::otherFilesOfTheAuthor()
{
    CatalogHome home;
    auto program = start(home);
    Form1->show();
    Form1->PageControl1->setCurrentWidget(Form1->TabSheet2);
    // Find a file whose author has several files.
    for (files()->First(); !files()->Eof() && DM1->Table6->RecordCount() < 2; files()->Next()) { }
    QVERIFY(DM1->Table6->RecordCount() >= 2);
    const QString author = DM1->Table2->FieldByName(u"AuthorName"_s)->AsString();
    const QString current = files()->FieldByName(u"FileName"_s)->AsString();
    for (DM1->Table6->First(); !DM1->Table6->Eof(); DM1->Table6->Next()) {
        QCOMPARE(DM1->Table6->FieldByName(u"AuthorName"_s)->AsString(), author);
        if (DM1->Table6->FieldByName(u"FileName"_s)->AsString() != current)
            break;
    }
    const QString other = DM1->Table6->FieldByName(u"FileName"_s)->AsString();
    QVERIFY(other != current);
    QCOMPARE(Form1->DBLookupListBox1->model()->rowCount(), DM1->Table6->RecordCount());
    Form1->DBLookupListBox1DblClick();
    QCOMPARE(files()->FieldByName(u"FileName"_s)->AsString().toLower(), other.toLower());
    QCOMPARE(Form1->PageControl1->currentWidget(), Form1->TabSheet1);
}

void TestMainWindow::otherFileHiddenByTheFilterLeavesTheGrid()
{
    CatalogHome home;
    auto program = start(home);
    Form1->show();
    Form1->PageControl1->setCurrentWidget(Form1->TabSheet2);
    for (files()->First(); !files()->Eof() && DM1->Table6->RecordCount() < 2; files()->Next()) { }
    const QString current = files()->FieldByName(u"FileName"_s)->AsString();
    // Restrict the grid to the current file alone; its author's other files are hidden.
    files()->setFilter(u"FileName = '"_s + QString(current).replace(u"'"_s, u"''"_s) + u"'"_s);
    files()->setFiltered(true);
    for (DM1->Table6->First(); !DM1->Table6->Eof(); DM1->Table6->Next()) {
        if (DM1->Table6->FieldByName(u"FileName"_s)->AsString() != current)
            break;
    }
    Form1->DBLookupListBox1DblClick();
    QCOMPARE(files()->FieldByName(u"FileName"_s)->AsString(), current);
    QCOMPARE(
        Form1->PageControl1->currentWidget(), Form1->TabSheet1); // the page switches all the same
}

void TestMainWindow::siteChoice()
{
    CatalogHome home;
    auto program = start(home, u"http://127.0.0.1:9/delphi/"_s);
    Form1->show();
    Form1->odrediti();
    QCOMPARE(SiteBaseURL, u"http://127.0.0.1:9/delphi/"_s);

    // "Mirror" checked without choosing a row: the caption is no address; the mirror
    // row current on the Options page is used, and named by the caption from then on.
    Form1->BWCCRadioButton2->setChecked(true);
    QCOMPARE(Form1->BWCCRadioButton2->Caption(), u"Mirror"_s);
    const QString first = DM1->Table5->FieldByName(u"URL"_s)->AsString();
    QVERIFY(!first.isEmpty());
    Form1->odrediti();
    QCOMPARE(SiteBaseURL, first);
    QCOMPARE(Form1->BWCCRadioButton2->Caption(), first);

    // Moving in the mirror grid while "Mirror" is checked takes the row's URL.
    DM1->Table5->Next();
    const QString second = DM1->Table5->FieldByName(u"URL"_s)->AsString();
    QCOMPARE(Form1->BWCCRadioButton2->Caption(), second);
    // "Poland" puts the caption back; moving then leaves it.
    QTest::mouseClick(Form1->BWCCRadioButton1, Qt::LeftButton, {}, QPoint(8, 8));
    QCOMPARE(Form1->BWCCRadioButton2->Caption(), u"Mirror"_s);
    DM1->Table5->Next();
    QCOMPARE(Form1->BWCCRadioButton2->Caption(), u"Mirror"_s);
    // Clicking "Mirror" again takes the row current now.
    QTest::mouseClick(Form1->BWCCRadioButton2, Qt::LeftButton, {}, QPoint(8, 8));
    QCOMPARE(Form1->BWCCRadioButton2->Caption(), DM1->Table5->FieldByName(u"URL"_s)->AsString());
    QVERIFY(Form1->BWCCRadioButton2->Caption() != second);
}

void TestMainWindow::downloadWithoutSelection()
{
    CatalogHome home;
    auto program = start(home);
    Form1->show();
    SelectedFiles = QStringList {u"stale"_s};
    Form1->Download1->trigger();
    QCOMPARE(m_boxes.texts(qb::RecordingMessageBoxes::Shown::Message),
        QStringList {u"Select first file(s) for downloading!"_s});
    QVERIFY(SelectedFiles.isEmpty());
    QVERIFY(m_modals.isEmpty());
}

void TestMainWindow::detailsFollowTheFile()
{
    CatalogHome home;
    auto program = start(home);
    Form1->show();
    for (int i = 0; i < 10; ++i) {
        QTest::keyClick(Form1->DBGrid1, Qt::Key_Down);
        QCOMPARE(files()->RecNo(), i + 2);
        const QString authorId = files()->FieldByName(u"AuthorID"_s)->AsString();
        const QString shown = Form1->DBText1->text();
        if (DM1->Table2->RecordCount() == 1) {
            QCOMPARE(DM1->Table2->FieldByName(u"ID"_s)->AsString(), authorId);
            QCOMPARE(shown, DM1->Table2->FieldByName(u"AuthorName"_s)->AsString());
        } else {
            QCOMPARE(shown, QString()); // an author the catalog does not know: empty details
        }
        QCOMPARE(DM1->Table4->FieldByName(u"ID"_s)->AsString(),
            files()->FieldByName(u"StoredInDir"_s)->AsString());
        QCOMPARE(Form1->DBText6->text(), DM1->Table3->FieldByName(u"Name"_s)->AsString());
        QCOMPARE(Form1->DBPos1->Progress(), i + 2);
    }
}

void TestMainWindow::aboutBox()
{
    CatalogHome home;
    auto program = start(home);
    Form1->show();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    qb::setModalRunner([this](QDialog *d) {
        auto *box = qobject_cast<TAboutBox *>(d);
        d->show(); // shown: the busy cursor turns back into the arrow
        m_modals << QString::fromLatin1(d->metaObject()->className());
        if (box) {
            box->GIFImage1Click();
            box->Label4Click();
            box->Label1Click();
            box->GradButton1Click();
        }
        return d->result();
    });
    Form1->Help1->trigger();
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QCOMPARE(m_modals.size(), 1);
    QVERIFY(!AboutBox); // released and forgotten
    QCOMPARE(m_shell.requests().size(), 3);
    QCOMPARE(m_shell.requests()[0].url, QUrl(AppSettings::defaultMakerPage()));
    QCOMPARE(m_shell.requests()[2].url, qb::Shell::mailUrlFor(AppSettings::defaultMakerEMail()));
}

void TestMainWindow::sortWhileMoreInfoShowsAndIndexesDroppedAtClose()
{
    CatalogHome home;
    auto program = start(home);
    Form1->show();
    Form1->PageControl1->setCurrentWidget(Form1->TabSheet2);
    QVERIFY(DM1->Table6->Active());
    // The sort dialog: choose FileSize and sort.
    qb::setModalRunner([](QDialog *d) {
        auto *form = qobject_cast<TDBSortform *>(d);
        if (!form)
            return int(QDialog::Rejected);
        d->show(); // fills the field list
        const auto items = form->FieldList->findItems(u"FileSize"_s, Qt::MatchExactly);
        if (items.isEmpty())
            return int(QDialog::Rejected);
        form->FieldList->setCurrentItem(items.first());
        form->Button2Click();
        form->Button3Click();
        return d->result();
    });
    Form1->Sort1->trigger();
    QCOMPARE(m_boxes.shown.size(), 0); // no "You can not sort at this moment!"
    QCOMPARE(files()->IndexName(), u"FileSize"_s);
    QVERIFY(DM1->Table6->Active()); // the author's other files are back
    QVERIFY(QFile::exists(home.db() + u"/FILES.QBI"_s));
    QVERIFY(files()->GetIndexNames().contains(u"FileSize"_s));
    // Closing the window (with "More info" still showing) removes the index again.
    Form1->close();
    QVERIFY(!QFile::exists(home.db() + u"/FILES.QBI"_s));
}

void TestMainWindow::commandsAreWired()
{
    CatalogHome home;
    auto program = start(home);
    Form1->show();
    // Every speed-bar button and pop-up item reaches the handler of its menu item:
    // the Download ones show the same message with nothing marked.
    for (QAction *a : Form1->PopupMenu1->actions()) {
        if (a->objectName() == u"Download2"_s)
            a->trigger();
    }
    for (QObject *o : Form1->SpeedBar1->children()) {
        if (o->objectName() == u"SpeedItem7"_s)
            QTest::mouseClick(qobject_cast<QWidget *>(o), Qt::LeftButton);
    }
    QCOMPARE(m_boxes.texts(qb::RecordingMessageBoxes::Shown::Message).size(), 2);
    // Shortcuts.
    QCOMPARE(Form1->Find1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
    QCOMPARE(Form1->Filter1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
    QCOMPARE(Form1->Download1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));
    QCOMPARE(Form1->Update1->shortcut(), QKeySequence(Qt::Key_F5));
    QCOMPARE(Form1->Print1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    // Update DB opens the update dialog; Download with marked rows the download dialog.
    Form1->Update1->trigger();
    QVERIFY(m_modals.last().startsWith(u"TForm4: "_s));
    Form1->DBGrid1->setCurrentRowSelected(true);
    Form1->Download1->trigger();
    QVERIFY(m_modals.last().startsWith(u"TForm8: "_s));
    QCOMPARE(SelectedFiles, QStringList {files()->FieldByName(u"FileName"_s)->AsString()});
    m_modals.clear();
    // Print and Preview run the report of the current file: the printer dialog (here
    // cancelled) and the preview window, each through the menu and the speed bar.
    struct CountingDialogs : qb::ReportDialogs
    {
        int prints = 0, previews = 0;
        bool runPrintDialog(QPrintDialog &) override { return ++prints, false; }
        void runPreview(QPrintPreviewDialog &) override { ++previews; }
    } dialogs;
    setReportDialogs(&dialogs);
    const TBookmark before = files()->GetBookmark();
    Form1->Print1->trigger();
    Form1->Preview1->trigger();
    for (QObject *o : Form1->SpeedBar1->children()) {
        if (o->objectName() == u"SpeedItem2"_s || o->objectName() == u"SpeedItem3"_s)
            QTest::mouseClick(qobject_cast<QWidget *>(o), Qt::LeftButton);
    }
    setReportDialogs(nullptr);
    QCOMPARE(dialogs.prints, 2);
    QCOMPARE(dialogs.previews, 2);
    QCOMPARE(files()->GetBookmark(), before);
    QVERIFY(!files()->Filtered());
    // Find shows the find dialog without making it modal; Filter and Sort run theirs.
    Form1->Find1->trigger();
    QVERIFY(FormFind->isVisible());
    QVERIFY(!FormFind->isModal());
    FormFind->hide();
    m_modals.clear();
    Form1->Filter1->trigger();
    Form1->Sort1->trigger();
    QCOMPARE(m_modals, (QStringList {u"TDBFilterdialog: DBFilter"_s, u"TDBSortform: DBSortit"_s}));
    m_modals.clear();
    // Check filename opens its dialog for the current file.
    const QString current = files()->FieldByName(u"FileName"_s)->AsString();
    for (QAction *a : {Form1->Checkfile1, Form1->PopupMenu1->actions().last()})
        a->trigger();
    QCOMPARE(m_boxes.texts(qb::RecordingMessageBoxes::Shown::Error), QStringList());
    QCOMPARE(m_modals, QStringList(2, u"TForm3: Check file name - "_s + current));
    // Exit closes the window.
    Form1->Exit1->trigger();
    QVERIFY(!Form1->isVisible());
}

void TestMainWindow::sortBy(
    const QStringList &fields, const std::function<void(TDBSortform &)> &after)
{
    qb::setModalRunner([this, fields, after](QDialog *d) {
        m_modals << QString::fromLatin1(d->metaObject()->className()) + u": "_s + d->windowTitle();
        auto *form = qobject_cast<TDBSortform *>(d);
        if (!form)
            return int(QDialog::Rejected);
        d->show(); // fills the field list
        for (const QString &field : fields) {
            const auto items = form->FieldList->findItems(field, Qt::MatchExactly);
            if (items.isEmpty())
                return int(QDialog::Rejected);
            form->FieldList->setCurrentItem(items.first());
            QTest::mouseClick(form->Button2, Qt::LeftButton);
        }
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        if (after)
            after(*form);
        if (form->isVisible())
            QTest::mouseClick(form->Button4, Qt::LeftButton);
        return d->result();
    });
}

// The update dialog: Start, wait for its last box, Close. The download dialog the same.
void TestMainWindow::updateAndDownloadOnStart()
{
    qb::setModalRunner([this](QDialog *d) {
        m_modals << QString::fromLatin1(d->metaObject()->className()) + u": "_s + d->windowTitle();
        if (!runTransferDialog(d, m_boxes))
            return int(QDialog::Rejected);
        return d->result();
    });
}

void TestMainWindow::sortThenUpdateThenMoreInfo_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<bool>("moreInfoShows"); // during the sort and the update
    QTest::addColumn<bool>("archiveHasTheIndex"); // the new catalog brings the sort's index

    QTest::newRow("by FileName") << QStringList {u"FileName"_s} << false << false;
    QTest::newRow("by two fields") << QStringList {u"FileType"_s, u"FileName"_s} << false << false;
    QTest::newRow("while More info shows") << QStringList {u"FileName"_s} << true << false;
    QTest::newRow("no sort, More info shows") << QStringList() << true << false;
    QTest::newRow("the new catalog has the index") << QStringList {u"FileName"_s} << false << true;
}

void TestMainWindow::sortThenUpdateThenMoreInfo()
{
    QFETCH(QStringList, fields);
    QFETCH(bool, moreInfoShows);
    QFETCH(bool, archiveHasTheIndex);
    QList<ZipFixtureEntry> extra;
    if (archiveHasTheIndex) {
        ZipFixtureEntry index;
        index.name = "FILES.QBI";
        index.data = "FileName\tFileName\n";
        extra << index;
    }
    const auto site = makeSite(25, extra);
    CatalogHome home;
    auto program = start(home, site->base());
    Form1->show();
    if (moreInfoShows)
        Form1->PageControl1->setCurrentWidget(Form1->TabSheet2);

    if (!fields.isEmpty()) {
        sortBy(fields);
        Form1->Sort1->trigger();
        const QString sortIndex = fields.size() > 1 ? u"Tovin"_s : fields.first();
        QCOMPARE(files()->IndexName(), sortIndex);
        QCOMPARE(m_boxes.shown.size(), 0);
    }

    updateAndDownloadOnStart();
    Form1->Update1->trigger();
    QCOMPARE(m_boxes.texts(Shown::Message), QStringList {u"Finished!"_s});
    QCOMPARE(m_boxes.texts(Shown::Error), QStringList());

    // The files table in the order the new catalog can give, every view on it.
    QVERIFY(files()->Active());
    QVERIFY(!files()->Exclusive());
    QCOMPARE(files()->IndexName(), archiveHasTheIndex ? u"FileName"_s : QString());
    QCOMPARE(files()->RecordCount(), 25);
    QCOMPARE(Form1->DBGrid1->model()->rowCount(), 25);
    QCOMPARE(Form1->DBPos1->MaxValue(), 25);
    QCOMPARE(Form1->DBPos1->Progress(), files()->RecNo());
    QCOMPARE(DM1->Table8->RecordCount(), site->summary.directories);
    QCOMPARE(DM1->Table7->RecordCount(), site->summary.categories);
    QCOMPARE(Form1->RxDBLookupCombo2->DisplayText(), u"All"_s);
    QVERIFY(!files()->Filtered());
    {
        TTable primary; // closed again before the window closes and drops indexes
        primary.setDatabaseName(home.db());
        primary.setTableName(u"FILES.DB"_s);
        if (archiveHasTheIndex)
            primary.setIndexName(u"FileName"_s);
        primary.Open();
        QCOMPARE(files()->FieldByName(u"FileName"_s)->AsString(),
            primary.FieldByName(u"FileName"_s)->AsString());
    }
    if (moreInfoShows) {
        // The author's other files were opened again with the other tables.
        QVERIFY(DM1->Table6->Active());
        while (!files()->Eof() && DM1->Table2->RecordCount() == 0)
            files()->Next();
        const QString shownAuthor = DM1->Table2->FieldByName(u"AuthorName"_s)->AsString();
        QVERIFY(!shownAuthor.isEmpty());
        QCOMPARE(DM1->Table6->RecordCount(),
            countWhere(home.db(), u"FILES.DB"_s, u"AuthorName"_s, shownAuthor));
        QVERIFY(DM1->Table6->RecordCount() > 0);
    }

    // "More info": the author's other files of the new catalog.
    Form1->PageControl1->setCurrentWidget(Form1->TabSheet1);
    Form1->PageControl1->setCurrentWidget(Form1->TabSheet2);
    if (moreInfoShows)
        QCOMPARE(m_boxes.shown.size(), 1);
    for (files()->First(); !files()->Eof() && DM1->Table6->RecordCount() < 2; files()->Next()) { }
    QVERIFY(DM1->Table6->Active());
    const QString author = DM1->Table2->FieldByName(u"AuthorName"_s)->AsString();
    QVERIFY(!author.isEmpty());
    QCOMPARE(
        DM1->Table6->RecordCount(), countWhere(home.db(), u"FILES.DB"_s, u"AuthorName"_s, author));
    QCOMPARE(Form1->DBLookupListBox1->model()->rowCount(), DM1->Table6->RecordCount());
    QCOMPARE(m_boxes.texts(Shown::Error), QStringList());

    // Closing leaves the new catalog's indexes alone: they were not added by sorting.
    const QByteArray indexes = readFile(home.db() + u"/FILES.QBI"_s);
    QCOMPARE(indexes.contains("FileName\tFileName"), archiveHasTheIndex);
    Form1->close();
    QCOMPARE(readFile(home.db() + u"/FILES.QBI"_s), indexes);
    QCOMPARE(m_boxes.texts(Shown::Error), QStringList());
}

void TestMainWindow::aRestrictionFollowsTheNewCatalog()
{
    const auto site = makeSite(25);
    CatalogHome home;
    auto program = start(home, site->base());
    Form1->show();
    // A directory of the old catalog that the new one has too, under its text.
    int index = -1;
    for (int i = 0; i < Form1->RxDBLookupCombo2->count() && index < 0; ++i) {
        if (countWhere(
                site->sourceDb(), u"DIR.DB"_s, u"Info"_s, Form1->RxDBLookupCombo2->itemText(i))
            == 1)
            index = i;
    }
    QVERIFY(index >= 0);
    Form1->RxDBLookupCombo2->setCurrentIndex(index);
    const QString directory = Form1->RxDBLookupCombo2->DisplayText();
    QVERIFY(files()->Filtered());

    updateAndDownloadOnStart();
    Form1->Update1->trigger();
    QCOMPARE(m_boxes.texts(Shown::Message), QStringList {u"Finished!"_s});
    // The list shows the same directory, and the grid holds its files of the new catalog.
    QCOMPARE(Form1->RxDBLookupCombo2->DisplayText(), directory);
    QTRY_COMPARE(files()->Filter(),
        u"StoredInDir ='"_s + DM1->Table8->FieldByName(u"ID"_s)->AsString() + u"'"_s);
    QCOMPARE(DM1->Table8->FieldByName(u"Info"_s)->AsString(), directory);
    const int expected = countWhere(
        home.db(), u"FILES.DB"_s, u"StoredInDir"_s, DM1->Table8->FieldByName(u"ID"_s)->AsString());
    QCOMPARE(files()->RecordCount(), expected);
    QCOMPARE(Form1->DBGrid1->model()->rowCount(), expected);
    QCOMPARE(Form1->DBPos1->MaxValue(), expected);
    QCOMPARE(m_boxes.texts(Shown::Error), QStringList());
}

void TestMainWindow::aFailedSortGivesTheTableBack_data()
{
    QTest::addColumn<bool>("readOnlyFolder"); // else the index file's name is taken by a folder
    QTest::newRow("index file blocked") << false;
    QTest::newRow("read-only catalog folder") << true;
}

void TestMainWindow::aFailedSortGivesTheTableBack()
{
    QFETCH(bool, readOnlyFolder);
    if (readOnlyFolder && ::geteuid() == 0)
        QSKIP("root writes into a read-only folder; the other row covers the failure");
    CatalogHome home;
    if (!readOnlyFolder)
        QVERIFY(QDir(home.db()).mkdir(u"FILES.QBI"_s));
    auto program = start(home);
    Form1->show();
    files()->setIndexName(u"ByAuthorName"_s); // the former order
    Form1->PageControl1->setCurrentWidget(Form1->TabSheet2);
    QVERIFY(DM1->Table6->Active());
    const QFile::Permissions folderPermissions = QFile::permissions(home.db());
    if (readOnlyFolder)
        QVERIFY(QFile::setPermissions(home.db(), QFile::ReadOwner | QFile::ExeOwner));
    const auto writable = qScopeGuard([&] { QFile::setPermissions(home.db(), folderPermissions); });

    bool sharedAtTheBox = false;
    m_boxes.onShown = [&](const Shown &box) {
        if (box.kind == Shown::Error)
            sharedAtTheBox = files()->Active() && !files()->Exclusive();
    };
    bool dialogStayed = false;
    sortBy({u"FileSize"_s}, [&](TDBSortform &form) { dialogStayed = form.isVisible(); });
    Form1->Sort1->trigger();

    const QStringList errors = m_boxes.texts(Shown::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0].contains(u"index file"_s), qPrintable(errors[0]));
    QVERIFY(sharedAtTheBox); // before the error box
    QVERIFY(dialogStayed);
    QVERIFY(files()->Active());
    QVERIFY(!files()->Exclusive());
    QCOMPARE(files()->IndexName(), u"ByAuthorName"_s);
    QVERIFY(DM1->Table6->Active()); // "More info" has the author's other files again
    QVERIFY(!DM1->Table6->Exclusive());

    // Another program can open the catalog again.
    QProcess other;
    other.start(QCoreApplication::applicationDirPath() + u"/qb_tablelockholder"_s,
        {home.db() + u"/FILES.DB"_s, u"shared"_s});
    QVERIFY(other.waitForReadyRead(10000));
    QCOMPARE(other.readLine().trimmed(), QByteArray("open"));
    other.kill();
    other.waitForFinished(10000);
}

void TestMainWindow::firstStartWithoutDbThenUpdateThenDownload()
{
    const auto site = makeSite(30);
    CatalogHome home = CatalogHome::withoutDb();
    updateAndDownloadOnStart();
    auto program = start(home, site->base());
    // The missing catalog is said, the update runs at once, makes DB and brings it.
    QCOMPARE(m_boxes.texts(Shown::Message),
        (QStringList {
            u"You don`t have DSP files in your DB directory. Download them!"_s, u"Finished!"_s}));
    QCOMPARE(m_boxes.texts(Shown::Error), QStringList());
    QVERIFY(QFileInfo(home.db()).isDir());
    for (TTable *t : DM1->updatedTables())
        QVERIFY2(t->Active(), qPrintable(t->objectName()));
    Form1->show();
    QCOMPARE(Form1->DBGrid1->model()->rowCount(), 30);
    QCOMPARE(Form1->DBPos1->MaxValue(), 30);
    QVERIFY(DM1->Table8->RecordCount() > 0);

    // Download one file of the ftp tree with a plain name.
    const qb::sample::SiteFile *chosen = nullptr;
    for (const auto &f : site->summary.siteFiles) {
        const bool plain = !f.fileName.contains(u' ') && !f.fileName.contains(u'\'');
        if (plain && countWhere(home.db(), u"FILES.DB"_s, u"FileName"_s, f.fileName) == 1) {
            chosen = &f;
            break;
        }
    }
    QVERIFY(chosen);
    QVERIFY(files()->Locate(u"FileName"_s, chosen->fileName));
    Form1->DBGrid1->setCurrentRowSelected(true);
    const QString folder = home.path() + u"/downloads"_s;
    QVERIFY(QDir().mkpath(folder));
    Form1->DownDir->setText(QDir::toNativeSeparators(folder));
    m_boxes.shown.clear();
    Form1->Download1->trigger();
    QCOMPARE(m_modals.last(), u"TForm8: "_s + m_modals.last().section(u": "_s, 1));
    // The demo site serves small stand-ins of the files, so the size check says so.
    const QStringList said = m_boxes.texts(Shown::Message);
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().startsWith(u"Finished!\n"_s)
            && said.first().contains(chosen->fileName + u": size differs from the catalog"_s)
            && said.first().contains(u"(kept)"_s),
        qPrintable(said.first()));
    const QByteArray served = readFile(
        site->dir.filePath(u"site/delphi/ftp/"_s + chosen->directory + u'/' + chosen->fileName));
    QVERIFY(!served.isEmpty());
    QCOMPARE(readFile(folder + u'/' + chosen->fileName), served);
}

void TestMainWindow::saveAsPdfFromTheFileMenu()
{
    CatalogHome home;
    auto program = start(home);
    Form1->show();
    // The File menu offers it after Print, with a letter of its own there.
    QStringList texts;
    QStringList letters;
    for (const QAction *a : Form1->File1->actions()) {
        if (a->isSeparator())
            continue;
        texts << a->text();
        const qsizetype amp = a->text().indexOf(u'&');
        QVERIFY2(amp >= 0 && amp + 1 < a->text().size(), qPrintable(a->text()));
        letters << a->text().mid(amp + 1, 1).toLower();
    }
    QCOMPARE(texts.indexOf(u"Save as P&DF..."_s), texts.indexOf(u"&Print"_s) + 1);
    for (const QString &letter : letters)
        QVERIFY2(letters.count(letter) == 1, qPrintable(letters.join(u' ')));

    // Chosen from the menu: the report dialogs ask for the file, offering the current
    // file's name, and the report of the current file is saved there.
    struct ChoosingDialogs : qb::ReportDialogs
    {
        QString choice;
        QString offered;
        int asked = 0;
        bool runPrintDialog(QPrintDialog &) override { return false; }
        void runPreview(QPrintPreviewDialog &) override { }
        QString choosePdfFile(QWidget *, const QString &suggested) override
        {
            ++asked;
            offered = suggested;
            return choice;
        }
    } dialogs;
    QTemporaryDir out;
    QVERIFY(out.isValid());
    dialogs.choice = out.filePath(u"report.pdf"_s);
    setReportDialogs(&dialogs);
    const QString current = files()->FieldByName(u"FileName"_s)->AsString();
    const TBookmark before = files()->GetBookmark();
    Form1->SavePdf1->trigger();
    QCOMPARE(dialogs.asked, 1);
    QCOMPARE(
        QFileInfo(dialogs.offered).fileName(), QFileInfo(current).completeBaseName() + u".pdf"_s);
    QVERIFY(QFile::exists(dialogs.choice));
    const QStringList pages = qbtest::pdfPages(dialogs.choice);
    QVERIFY(!pages.isEmpty());
    QVERIFY2(pages.first().contains(current), qPrintable(pages.first()));
    QCOMPARE(files()->GetBookmark(), before);

    // Cancelled: nothing is written, nothing is said.
    dialogs.choice.clear();
    QFile::remove(out.filePath(u"report.pdf"_s));
    Form1->SavePdf1->trigger();
    setReportDialogs(nullptr);
    QCOMPARE(dialogs.asked, 2);
    QVERIFY(!QFile::exists(out.filePath(u"report.pdf"_s)));
    QCOMPARE(m_boxes.shown.size(), 0);
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
