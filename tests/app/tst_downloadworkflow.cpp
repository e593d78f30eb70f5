#include "app/MainWindow.h"
#include "app/Startup.h"
#include "catalog/DM1.h"
#include "net/DialogParts.h"
#include "net/DownloadDialog.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/DecorativeControls.h"
#include "platform/widgets/DirectoryEdit.h"
#include "platform/widgets/MessageBoxes.h"
#include "tests/net/NetFixture.h"
#include "tests/net/TransferDialogRun.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/RecordingMessageBoxes.h"
#include "tests/support/ZipFixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace qbtest;
using Shown = qb::RecordingMessageBoxes::Shown;

// The download as a user meets it: the program started on a catalog in its own home,
// files marked in the main window's grid, the Download command, Start in the
// download dialog, against a loopback HTTP server standing for the archive site and
// its mirror.
class TestDownloadWorkflow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void markFilesInTwoDirectoriesAndDownload();
    void mirrorCheckedBeforeChoosingARow();
    void mirrorCheckedWithoutAnyMirror();
    void emptyStoredDownloadFolder();

private:
    void startProgram(const FixtureCatalog &catalog, const QByteArray &ini = {});
    // Ctrl+clicks the grid rows of these files (FileName, StoredInDir).
    void mark(const QList<std::pair<QString, int>> &files);
    QString downloads() const { return m_home->filePath(u"downloads"_s); }
    QByteArray readDownloaded(const QString &name) const;

    std::unique_ptr<QTemporaryDir> m_home; // a fresh program home for each test
    std::unique_ptr<LoopbackHttpServer> m_server;
    std::unique_ptr<Program> m_program;
    qb::RecordingMessageBoxes m_boxes;
    QStringList m_dialogs; // the modal dialogs shown, by class
};

void TestDownloadWorkflow::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    m_boxes.shown.clear();
    m_dialogs.clear();
    qb::setMessageBoxes(&m_boxes);
    m_server = std::make_unique<LoopbackHttpServer>();
    QVERIFY2(m_server->listen(), qPrintable(m_server->errorString()));
    m_server->addDocument(u"/delphi/ftp/delphi30/grids/DUP.ZIP"_s, "DUP of the grids");
    m_server->addDocument(u"/delphi/ftp/delphi20/tools/DUP.ZIP"_s, "DUP of the tools");
    m_server->addDocument(u"/delphi/ftp/delphi30/grids/c#lib.zip"_s, "the C library");
    m_server->addDocument(u"/delphi/ftp/delphi30/grids/c"_s, "another document");
    m_server->addDocument(u"/delphi/ftp/delphi20/tools/TOOLS.ZIP"_s, "tools");
    m_server->addDocument(u"/mirror/ftp/delphi20/tools/TOOLS.ZIP"_s, "tools from the mirror");
    QVERIFY(QDir().mkpath(downloads()));

    // The download dialog is driven as a user would: Start, wait for the end, Close.
    qb::setModalRunner([this](QDialog *dialog) {
        m_dialogs << QString::fromLatin1(dialog->metaObject()->className());
        if (qobject_cast<TForm8 *>(dialog))
            runTransferDialog(dialog, m_boxes);
        return int(QDialog::Rejected);
    });
}

void TestDownloadWorkflow::cleanup()
{
    m_program.reset();
    m_server.reset();
    m_home.reset();
    qb::setModalRunner({});
    qb::setMessageBoxes(nullptr);
}

void TestDownloadWorkflow::startProgram(const FixtureCatalog &catalog, const QByteArray &ini)
{
    QVERIFY(QDir(m_home->path()).mkpath(u"DB"_s));
    writeCatalog(m_home->filePath(u"DB"_s), catalog);
    if (!ini.isEmpty())
        writeFile(m_home->filePath(u"Qb.ini"_s), ini);
    StartupOptions o;
    o.home = m_home->path();
    o.primarySite = m_server->url(u"/delphi/"_s).toString();
    m_program = std::make_unique<Program>(o);
    m_program->start();
    QVERIFY(Form1);
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    // The other tables open once the grid has painted.
    QTRY_VERIFY(m_program->startFinished());
}

void TestDownloadWorkflow::mark(const QList<std::pair<QString, int>> &files)
{
    TTable *table = DM1->Table1;
    const int nameField = table->FieldByName(u"FileName"_s)->Index();
    const int dirField = table->FieldByName(u"StoredInDir"_s)->Index();
    qb::TDBGrid *grid = Form1->DBGrid1;
    for (const auto &[name, directory] : files) {
        int row = -1;
        for (int r = 0; r < table->rowCount(); ++r) {
            if (table->rowText(r, nameField) == name
                && table->rowText(r, dirField) == QString::number(directory))
                row = r;
        }
        QVERIFY2(row >= 0, qPrintable(name));
        const QRect cell = grid->visualRect(grid->model()->index(row, 0));
        QVERIFY(grid->viewport()->rect().contains(cell.center()));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, cell.center());
    }
    QCOMPARE(grid->SelectedRows().size(), files.size());
}

QByteArray TestDownloadWorkflow::readDownloaded(const QString &name) const
{
    return readFile(QDir(downloads()).filePath(name));
}

void TestDownloadWorkflow::markFilesInTwoDirectoriesAndDownload()
{
    FixtureCatalog catalog = FixtureCatalog::standard(u"v1"_s);
    catalog.files << CatalogFile {u"DUP.ZIP"_s, 1, {}} << CatalogFile {u"DUP.ZIP"_s, 2, {}}
                  << CatalogFile {u"c#lib.zip"_s, 1, {}};
    startProgram(catalog);
    Form1->DownDir->setText(downloads());

    mark({{u"DUP.ZIP"_s, 1}, {u"DUP.ZIP"_s, 2}, {u"c#lib.zip"_s, 1}});
    Form1->Download1->trigger();

    QCOMPARE(m_dialogs, QStringList {u"TForm8"_s});
    QCOMPARE(m_boxes.shown.size(), 1);
    const QString text = m_boxes.shown.first().text;
    QVERIFY2(text.startsWith(u"Finished!"_s), qPrintable(text));
    QVERIFY2(text.contains(u"DUP.ZIP of delphi20/tools saved as DUP (delphi20_tools).ZIP"_s)
            || text.contains(u"DUP.ZIP of delphi30/grids saved as DUP (delphi30_grids).ZIP"_s),
        qPrintable(text));
    QVERIFY2(!text.contains(u"Not downloaded"_s), qPrintable(text));

    // Each from its own directory, the name with "#" asked for as it is.
    QCOMPARE(m_server->requestCount(u"/delphi/ftp/delphi30/grids/DUP.ZIP"_s), 1);
    QCOMPARE(m_server->requestCount(u"/delphi/ftp/delphi20/tools/DUP.ZIP"_s), 1);
    QCOMPARE(m_server->requestCount(u"/delphi/ftp/delphi30/grids/c#lib.zip"_s), 1);
    QCOMPARE(m_server->requestCount(u"/delphi/ftp/delphi30/grids/c"_s), 0);
    QCOMPARE(readDownloaded(u"c#lib.zip"_s), QByteArray("the C library"));
    const QStringList names = folderNames(downloads());
    QCOMPARE(names.size(), 3);
    QVERIFY(names.contains(u"DUP.ZIP"_s));
    QVERIFY(names.contains(u"c#lib.zip"_s));
    const QString other = names.contains(u"DUP (delphi20_tools).ZIP"_s)
        ? u"DUP (delphi20_tools).ZIP"_s
        : u"DUP (delphi30_grids).ZIP"_s;
    QVERIFY(names.contains(other));
    QCOMPARE(QSet<QByteArray>({readDownloaded(u"DUP.ZIP"_s), readDownloaded(other)}),
        QSet<QByteArray>({"DUP of the grids", "DUP of the tools"}));
}

void TestDownloadWorkflow::mirrorCheckedBeforeChoosingARow()
{
    FixtureCatalog catalog = FixtureCatalog::standard(u"v1"_s);
    catalog.mirrors = {m_server->url(u"/mirror/"_s).toString()};
    startProgram(catalog);
    Form1->DownDir->setText(downloads());
    Form1->BWCCRadioButton2->setChecked(true);
    QCOMPARE(Form1->BWCCRadioButton2->Caption(), u"Mirror"_s);

    mark({{u"TOOLS.ZIP"_s, 2}});
    Form1->Download1->trigger();
    QCOMPARE(m_boxes.texts(Shown::Message), QStringList {u"Finished!"_s});
    QCOMPARE(m_server->requestCount(u"/mirror/ftp/delphi20/tools/TOOLS.ZIP"_s), 1);
    QCOMPARE(readDownloaded(u"TOOLS.ZIP"_s), QByteArray("tools from the mirror"));
    QCOMPARE(Form1->BWCCRadioButton2->Caption(), m_server->url(u"/mirror/"_s).toString());
}

void TestDownloadWorkflow::mirrorCheckedWithoutAnyMirror()
{
    FixtureCatalog catalog = FixtureCatalog::standard(u"v1"_s);
    catalog.mirrors.clear();
    startProgram(catalog);
    Form1->DownDir->setText(downloads());
    Form1->BWCCRadioButton2->setChecked(true);

    mark({{u"TOOLS.ZIP"_s, 2}});
    Form1->Download1->trigger();
    QCOMPARE(m_boxes.texts(Shown::Message), QStringList {u"Choose a mirror on the Options page"_s});
    QCOMPARE(m_server->requests().size(), 0);
    QCOMPARE(folderNames(downloads()), QStringList());
}

void TestDownloadWorkflow::emptyStoredDownloadFolder()
{
    // A settings file whose download folder is empty keeps the window's own folder.
    startProgram(FixtureCatalog::standard(u"v1"_s), "[TForm1]\nDownDir_Text=\n");
    QCOMPARE(Form1->DownDir->Text(), QDir::toNativeSeparators(QDir::homePath()));

    // Emptied on the Options page: refused before any transfer, naming what is wrong.
    Form1->DownDir->setText(QString());
    mark({{u"TOOLS.ZIP"_s, 2}});
    Form1->Download1->trigger();
    QCOMPARE(m_boxes.texts(Shown::Message),
        QStringList {u"No download folder is set. Choose one on the Options page."_s});
    QCOMPARE(m_server->requests().size(), 0);
    QVERIFY(!QFileInfo::exists(u"/TOOLS.ZIP"_s));
}

QTEST_MAIN(TestDownloadWorkflow)
#include "tst_downloadworkflow.moc"
