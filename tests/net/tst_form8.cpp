/*
 * Drives the download dialog from end to end: a loopback HTTP server plays the site, a fixture
 * catalog supplies the records, and message boxes are recorded instead of being answered by hand.
 * A test fills the global SelectedFiles, or marks records through the fixture, starts the run and
 * waits for the closing box. It then compares the requests the server saw, the files in the
 * download folder, the texts of the box and the state of the dialog's controls. Faults such as
 * stalls, cut bodies or redirects are set per path on the server. The fixture is rebuilt for each
 * test, in the order server, catalog home, dialog, because each of them needs the ones before it.
 */
#include "DM1.h"
#include "DialogParts.h"
#include "Gauge.h"
#include "GifImage.h"
#include "LoopbackHttpServer.h"
#include "NetFixture.h"
#include "TForm8.h"
#include "THTTP.h"
#include "TransferDialogChecks.h"
#include "ZipFixture.h"

#include <QPointer>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace qbtest;

namespace {

// The site's path of a file of the catalog below, and its bytes.
struct SiteFile
{
    QString name;
    QString path;
    QByteArray bytes;
};

} // namespace

class TestForm8 : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void layout_data();
    void layout();
    void formShowCountsTheFiles();
    void downloadsTheMarkedFiles();
    void oneFile();
    void failedFilesAreListed_data();
    void failedFilesAreListed();
    void namesThatAreNotFetched_data();
    void namesThatAreNotFetched();
    void aRunOfUnfetchableNames();
    void twoFilesOfTheSameName();
    void namesWithUrlCharacters_data();
    void namesWithUrlCharacters();
    void directoriesThatLeaveTheTree_data();
    void directoriesThatLeaveTheTree();
    void downloadFolderRefusedBeforeAnyTransfer_data();
    void downloadFolderRefusedBeforeAnyTransfer();
    void webPageInsteadOfTheFile();
    void nameOf255Bytes();
    void hundredsOfFailures();
    void failuresNameTheAddressAndFolder();
    void redirectToARefusingHttpsAddress();
    void unknownLengthShowsABusyGauge();
    void noMirrorToFetchFrom();
    void folderTextEndingInASeparator();
    void cancelDuringFileKOfN();
    void closeDuringATransfer();
    void quickRestartAfterCancel();
    void byteCountAndGauge();
    void showDownloadDialogReleasesTheDialog();

private:
    QString pathOf(const QString &name) const;
    bool waitForBoxes(int count, int timeoutMs = 15000)
    {
        return m_home->waitForBoxes(count, timeoutMs);
    }

    // The owners are declared in the order init() fills them, so destroying the members by
    // themselves would also take down the dialog before the home and the home before the server,
    // as cleanup() does.
    std::unique_ptr<LoopbackHttpServer> m_server;
    std::unique_ptr<NetHome> m_home;
    std::unique_ptr<TForm8> m_dialog;
    QMap<QString, SiteFile> m_site; // by name; DUP.ZIP is the one of directory 1
    // The DUP.ZIP of directory 2. It needs a member of its own because m_site is keyed by name and
    // can hold just one of the two.
    QString m_dupOtherPath;
    QString m_longName; // 255 bytes
};

void TestForm8::init()
{
    // The server has to listen before the catalog is built, since the author base and the site
    // base contain its port.
    m_server = std::make_unique<LoopbackHttpServer>();
    QVERIFY2(m_server->listen(), qPrintable(m_server->errorString()));

    FixtureCatalog catalog = FixtureCatalog::standard(u"v1"_s);
    // The name column is widened to take the 255 characters of m_longName: 251 letters and the
    // four of ".zip".
    catalog.fileNameWidth = 255;
    m_longName = QString(251, u'L') + u".zip"_s;
    const QString authorBase = m_server->url(u"/authors/"_s).toString();
    // Each entry holds the name, the directory number and, where set, a base address used in place
    // of the site's tree. Some rows exist to be fetched and others to be refused: the ftp and file
    // addresses, the dot name, and the four files in directories 3 to 6.
    catalog.files << CatalogFile {u"AUTHOR.ZIP"_s, 2, authorBase}
                  << CatalogFile {u"DUP.ZIP"_s, 1, {}} << CatalogFile {u"DUP.ZIP"_s, 2, {}}
                  << CatalogFile {u"FTP.ZIP"_s, 1, u"ftp://files.example/"_s}
                  << CatalogFile {u"LOCAL.ZIP"_s, 1, u"file:///etc/"_s}
                  << CatalogFile {u"c#lib.zip"_s, 1, {}} << CatalogFile {u"why?100%.zip"_s, 2, {}}
                  << CatalogFile {u"c#lib.zip"_s, 7, authorBase}
                  << CatalogFile {u"INDEX.HTM"_s, 1, {}} << CatalogFile {m_longName, 1, {}}
                  << CatalogFile {u".bashrc"_s, 1, {}} << CatalogFile {u"CLIMB.ZIP"_s, 3, {}}
                  << CatalogFile {u"ENC.ZIP"_s, 4, {}} << CatalogFile {u"ROOT.ZIP"_s, 5, {}}
                  << CatalogFile {u"CTRL.ZIP"_s, 6, {}};
    // Directories 3 to 6 are the ones a download must refuse. In the last of them the escape \x01
    // ends before the x, which is no hex digit, so the name has three characters. Directory 7 just
    // gives the second c#lib.zip a number of its own.
    catalog.dirs << CatalogDir {3, u"../../secret"_s} << CatalogDir {4, u"delphi30/%2e%2e"_s}
                 << CatalogDir {5, u"/etc"_s} << CatalogDir {6, u"d\x01x"_s}
                 << CatalogDir {7, u"authors"_s};
    m_home = std::make_unique<NetHome>(&catalog);
    m_home->openCatalog();
    QVERIFY(m_home->tablesOpen());
    m_home->services.siteBase = m_server->url(u"/delphi/"_s).toString();

    m_site.clear();
    // Paths are written in decoded form, with a bare # or ?, as the server compares them after
    // decoding. What went over the wire is checked separately through the request's target.
    const QList<std::pair<QString, QString>> files {
        {u"GRID.ZIP"_s, u"/delphi/ftp/delphi30/grids/GRID.ZIP"_s},
        {u"TOOLS.ZIP"_s, u"/delphi/ftp/delphi20/tools/TOOLS.ZIP"_s},
        {u"VIEW.ZIP"_s, u"/delphi/ftp/delphi30/grids/VIEW.ZIP"_s},
        {u"AUTHOR.ZIP"_s, u"/authors/AUTHOR.ZIP"_s},
        {u"DUP.ZIP"_s, u"/delphi/ftp/delphi30/grids/DUP.ZIP"_s},
        {u"c#lib.zip"_s, u"/delphi/ftp/delphi30/grids/c#lib.zip"_s},
        {u"why?100%.zip"_s, u"/delphi/ftp/delphi20/tools/why?100%.zip"_s},
        {u"INDEX.HTM"_s, u"/delphi/ftp/delphi30/grids/INDEX.HTM"_s},
        {m_longName, u"/delphi/ftp/delphi30/grids/"_s + m_longName},
    };
    quint32 seed = 1;
    for (const auto &[name, path] : files) {
        // The seed makes both the content and the size differ per file: GRID.ZIP has 21000 bytes,
        // TOOLS.ZIP 22000, and so on. Swapped files therefore cannot pass a comparison.
        const SiteFile file {name, path, fixtureBytes(20000 + 1000 * int(seed), seed)};
        m_site.insert(name, file);
        m_server->addDocument(path, file.bytes);
        ++seed;
    }
    m_dupOtherPath = u"/delphi/ftp/delphi20/tools/DUP.ZIP"_s;
    m_server->addDocument(m_dupOtherPath, "the other DUP.ZIP");
    m_dialog = std::make_unique<TForm8>(nullptr);
}

void TestForm8::cleanup()
{
    // The dialog goes first because a transfer may still be running in it, which uses the home's
    // services and the server's connection.
    m_dialog.reset();
    m_home.reset();
    m_server.reset();
}

QString TestForm8::pathOf(const QString &name) const
{
    return m_home->services.downloadFolder + u'/' + name;
}

void TestForm8::layout_data()
{
    addFrameLayoutRows({u"Form8"_s, u"File(s) Download"_s, 106, 8, 48, 281, QString()});
    QTest::newRow("Label1") << u"Label1"_s << u"Panel1"_s << QRect(8, 11, -1, -1)
                            << u"Total 0 selected file(s)"_s << QColor(0, 0, 0);
    QTest::newRow("Label2") << u"Label2"_s << u"Panel1"_s << QRect(8, 32, -1, -1)
                            << u"Processing: "_s << QColor(0, 0, 255);
    QTest::newRow("Label5") << u"Label5"_s << u"Panel1"_s << QRect(8, 52, 209, -1) << QString()
                            << QColor(255, 0, 0);
    QTest::newRow("GIFImage1") << u"GIFImage1"_s << u"Panel1"_s << QRect(226, 16, 50, 50)
                               << QString() << QColor();
}

void TestForm8::layout()
{
    QCOMPARE(m_dialog->GIFImage1->pictureName().toLower(), u"download"_s);
    // The picture stands still until a run starts.
    QVERIFY(!m_dialog->GIFImage1->Animate());
    checkFrameLayoutRow(*m_dialog);
}

void TestForm8::formShowCountsTheFiles()
{
    // The list is filled before show() because the count is taken when the dialog is shown. Until
    // then the label keeps its design text, which lacks the closing full stop.
    SelectedFiles = QStringList {u"GRID.ZIP"_s, u"TOOLS.ZIP"_s, u"VIEW.ZIP"_s};
    QCOMPARE(m_dialog->Label1->text(), u"Total 0 selected file(s)"_s);
    m_dialog->show();
    QCOMPARE(m_dialog->Label1->text(), u"Total 3 selected file(s)."_s);
    // The label has to grow with its new text, or the end of the count would be cut off.
    QVERIFY(m_dialog->Label1->width()
        >= m_dialog->Label1->fontMetrics().horizontalAdvance(m_dialog->Label1->text()));
}

void TestForm8::downloadsTheMarkedFiles()
{
    // "tools.zip" is spelt unlike its record on purpose: the lookup ignores case, the request uses
    // the record's spelling and the saved file keeps the entry's.
    SelectedFiles = QStringList {u"GRID.ZIP"_s, u"AUTHOR.ZIP"_s, u"tools.zip"_s};
    writeFile(pathOf(u"GRID.ZIP"_s), "an old copy");
    QStringList processing;
    QStringList steps;
    // The slot samples the dialog at the moment a request arrives, which is the one point where
    // the running state can be seen for each file. It captures locals by reference; the connection
    // ends with the server in cleanup(). A failing check inside it returns from the slot, not from
    // the test.
    connect(m_server.get(), &LoopbackHttpServer::requestReceived, this, [&] {
        processing << m_dialog->Label5->text();
        steps << m_dialog->Label2->text();
        QCOMPARE(m_dialog->Label2->fontColor(), QColor(255, 0, 255));
        QVERIFY(m_dialog->GIFImage1->Animate());
        QVERIFY(!m_dialog->Startbt->isEnabled());
        QVERIFY(m_dialog->Cancelbt->isEnabled());
    });
    m_dialog->show();
    QTest::mouseClick(m_dialog->Startbt, Qt::LeftButton);
    QVERIFY(waitForBoxes(1));
    QCOMPARE(m_home->boxes.texts(Shown::Message), QStringList {u"Finished!"_s});

    QStringList paths;
    for (const auto &r : m_server->requests())
        paths << r.path;
    // A record with a FileURL comes from there; the others from the site's ftp tree,
    // under the record's own FileName; each goes to the entry's name.
    QCOMPARE(paths,
        (QStringList {u"/delphi/ftp/delphi30/grids/GRID.ZIP"_s, u"/authors/AUTHOR.ZIP"_s,
            u"/delphi/ftp/delphi20/tools/TOOLS.ZIP"_s}));
    QCOMPARE(processing,
        (QStringList {u"Transfering file no.: 1 (GRID.ZIP)"_s,
            u"Transfering file no.: 2 (AUTHOR.ZIP)"_s, u"Transfering file no.: 3 (tools.zip)"_s}));
    QCOMPARE(steps,
        (QStringList {u"Processing: file 1 of 3"_s, u"Processing: file 2 of 3"_s,
            u"Processing: file 3 of 3"_s}));
    QCOMPARE(m_dialog->Label2->text(), u"Processing: "_s);
    // The site choice is asked once per file, not once per run.
    QCOMPARE(m_home->services.odreditiCalls, 3);
    QCOMPARE(readFile(pathOf(u"GRID.ZIP"_s)), m_site[u"GRID.ZIP"_s].bytes);
    QCOMPARE(readFile(pathOf(u"AUTHOR.ZIP"_s)), m_site[u"AUTHOR.ZIP"_s].bytes);
    QCOMPARE(readFile(pathOf(u"tools.zip"_s)), m_site[u"TOOLS.ZIP"_s].bytes);
    QCOMPARE(folderNames(m_home->services.downloadFolder),
        (QStringList {u"AUTHOR.ZIP"_s, u"GRID.ZIP"_s, u"tools.zip"_s}));

    // Idle, with the client's last state text kept.
    QCOMPARE(m_dialog->Label2->fontColor(), QColor(0, 0, 255));
    QCOMPARE(m_dialog->Label5->text(), QString());
    QCOMPARE(m_dialog->Label6->text(), QString());
    QCOMPARE(m_dialog->Label4->text(), u"Disconnected"_s);
    QCOMPARE(m_dialog->currentPosition(), 0);
    QCOMPARE(m_dialog->gauge().position(), 0);
    QVERIFY(!m_dialog->GIFImage1->Animate());
    QVERIFY(m_dialog->Startbt->isEnabled());
    QVERIFY(!m_dialog->Cancelbt->isEnabled());
    QCOMPARE(SelectedFiles.size(), 3); // read, never changed
}

void TestForm8::oneFile()
{
    SelectedFiles = QStringList {u"VIEW.ZIP"_s};
    // The handler is called directly and the dialog is not shown, so a run must not depend on a
    // visible window.
    m_dialog->StartbtClick();
    QVERIFY(waitForBoxes(1));
    QCOMPARE(m_home->boxes.texts(Shown::Message), QStringList {u"Finished!"_s});
    QCOMPARE(m_server->requests().size(), 1);
    QCOMPARE(readFile(pathOf(u"VIEW.ZIP"_s)), m_site[u"VIEW.ZIP"_s].bytes);
}

void TestForm8::failedFilesAreListed_data()
{
    QTest::addColumn<Behaviour>("behaviour");
    QTest::addColumn<bool>("oldCopy");
    QTest::addColumn<QString>("reason");

    Behaviour notFound;
    notFound.fault = Fault::NotFound;
    Behaviour cut;
    cut.fault = Fault::CloseMidBody;
    Behaviour longer;
    longer.fault = Fault::LongContentLength;
    Behaviour stall;
    stall.fault = Fault::Stall;
    // The server sends 500 of GRID.ZIP's 21000 bytes and then falls silent with the connection
    // open, so nothing but the client's idle timeout can end the transfer.
    stall.cutAfter = 500;
    Behaviour error;
    error.fault = Fault::ServerError;
    QTest::newRow("404, old copy") << notFound << true << u"404 Not Found"_s;
    QTest::newRow("404, no copy") << notFound << false << u"404 Not Found"_s;
    QTest::newRow("500") << error << false << u"500 Internal Server Error"_s;
    // A body cut short and a length announced too large look alike to the client: fewer bytes
    // arrive than promised. Both rows therefore expect the same reason.
    QTest::newRow("cut body") << cut << true << u"incomplete (received "_s;
    QTest::newRow("Content-Length longer than the body")
        << longer << true << u"incomplete (received "_s;
    QTest::newRow("stall") << stall << true << u"timed out"_s;
}

void TestForm8::failedFilesAreListed()
{
    QFETCH(Behaviour, behaviour);
    QFETCH(bool, oldCopy);
    QFETCH(QString, reason);
    m_server->setBehaviour(m_site[u"GRID.ZIP"_s].path, behaviour);
    // Shortened so that the two stalls of that row take about a second, well within the 15 seconds
    // waitForBoxes() allows.
    m_dialog->HTTP1->setIdleTimeout(std::chrono::milliseconds(500));
    if (oldCopy)
        writeFile(pathOf(u"GRID.ZIP"_s), "the copy from last year");

    // The failing file comes first and last, so that the run goes on after it and
    // the status text it leaves is the one kept at the end.
    SelectedFiles = QStringList {u"GRID.ZIP"_s, u"TOOLS.ZIP"_s, u"GRID.ZIP"_s};
    m_dialog->StartbtClick();
    QVERIFY(waitForBoxes(1));
    const QStringList texts = m_home->boxes.texts(Shown::Message);
    QCOMPARE(texts.size(), 1);
    const QStringList lines = texts[0].split(u'\n');
    // "Finished!", an empty line, the heading and one line for each of the two GRID.ZIP entries;
    // TOOLS.ZIP succeeded and is not mentioned.
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[0], u"Finished!"_s);
    QCOMPARE(lines[1], QString());
    QCOMPARE(lines[2], u"Not downloaded:"_s);
    for (const QString &line : lines.mid(3)) {
        QVERIFY2(line.startsWith(u"GRID.ZIP: "_s), qPrintable(line));
        QVERIFY2(line.contains(reason), qPrintable(line));
    }
    QCOMPARE(m_dialog->failures(), lines.mid(3));

    QCOMPARE(readFile(pathOf(u"TOOLS.ZIP"_s)), m_site[u"TOOLS.ZIP"_s].bytes);
    // A failed transfer must not touch an existing copy, and where there was none it must not
    // leave a partial file under the real name.
    if (oldCopy) {
        QCOMPARE(readFile(pathOf(u"GRID.ZIP"_s)), QByteArray("the copy from last year"));
        QCOMPARE(folderNames(m_home->services.downloadFolder),
            (QStringList {u"GRID.ZIP"_s, u"TOOLS.ZIP"_s}));
    } else {
        QCOMPARE(folderNames(m_home->services.downloadFolder), QStringList {u"TOOLS.ZIP"_s});
    }
    // One request for each of the two entries: a failure is not retried.
    QCOMPARE(m_server->requestCount(m_site[u"GRID.ZIP"_s].path), 2);
    QVERIFY(m_dialog->Label4->text().startsWith(u"Disconnected: "_s));
    QVERIFY(m_dialog->Label4->text().contains(reason));
}

void TestForm8::namesThatAreNotFetched_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("line");

    QTest::newRow("climbs out") << u"../evil.zip"_s
                                << u"../evil.zip: the file name holds a path separator"_s;
    QTest::newRow("absolute") << u"/tmp/evil.zip"_s
                              << u"/tmp/evil.zip: the file name holds a path separator"_s;
    QTest::newRow("backslash") << u"..\\evil.zip"_s
                               << u"..\\evil.zip: the file name holds a path separator"_s;
    QTest::newRow("dot dot") << u".."_s << u"..: \"..\" is not a file name"_s;
    QTest::newRow("dot") << u"."_s << u".: \".\" is not a file name"_s;
    QTest::newRow("empty") << QString() << u": the file name is empty"_s;
    QTest::newRow("drive") << u"C:evil.zip"_s << u"C:evil.zip: the file name starts with a drive"_s;
    // Control characters appear in the message as \x and two hex digits, so a line feed becomes
    // \x0a and cannot break the list of one line per file.
    QTest::newRow("NUL") << (u"GRID.ZIP"_s + QChar(0) + u"x"_s)
                         << u"GRID.ZIP\\x00x: the file name holds a NUL character"_s;
    QTest::newRow("line feed") << u"GRID\n.ZIP"_s
                               << u"GRID\\x0a.ZIP: the file name holds a control character"_s;
    QTest::newRow("not in the catalog") << u"MISSING.ZIP"_s << u"MISSING.ZIP: not in the catalog"_s;
    // Here the name is acceptable and an address was built, so the line also tells the address and
    // the folder. Lines about a bad name or a missing record have neither. The folder is known
    // only at run time, hence the placeholder.
    QTest::newRow("ftp FileURL") << u"FTP.ZIP"_s
                                 << u"FTP.ZIP: unsupported address type \"ftp:\" (only http and "
                                    "https) (from ftp://files.example/FTP.ZIP into {folder})"_s;
    QTest::newRow("file FileURL") << u"LOCAL.ZIP"_s
                                  << u"LOCAL.ZIP: unsupported address type \"file:\" (only http "
                                     "and https) (from file:///etc/LOCAL.ZIP into {folder})"_s;
    // A catalog row named like a shell's start-up file never reaches the home folder.
    QTest::newRow("hidden name") << u".bashrc"_s
                                 << u".bashrc: the file name begins with \".\" (a hidden file)"_s;
}

void TestForm8::namesThatAreNotFetched()
{
    QFETCH(QString, entry);
    QFETCH(QString, line);
    line.replace(u"{folder}"_s, m_home->services.downloadFolder);
    // A good file follows the refused entry to show that the refusal does not end the run.
    SelectedFiles = QStringList {entry, u"TOOLS.ZIP"_s};
    m_dialog->StartbtClick();
    QVERIFY(waitForBoxes(1));
    QCOMPARE(m_home->boxes.texts(Shown::Message),
        QStringList {u"Finished!\n\nNot downloaded:\n"_s + line});
    QCOMPARE(m_server->requests().size(), 1);
    QCOMPARE(m_server->requests().first().path, m_site[u"TOOLS.ZIP"_s].path);
    // Nothing but the good file was written, inside the folder or outside it.
    QCOMPARE(folderNames(m_home->services.downloadFolder), QStringList {u"TOOLS.ZIP"_s});
    // The download folder lies directly in the home folder, so "../evil.zip" would have shown up
    // in this listing.
    QCOMPARE(folderNames(m_home->path(QString())), (QStringList {u"DB"_s, u"downloads"_s}));
    QVERIFY(!QFileInfo::exists(u"/tmp/evil.zip"_s));
    // The site choice is asked for the refused entry as well, so the count is two although one
    // request was sent.
    QCOMPARE(m_home->services.odreditiCalls, 2);
}

void TestForm8::aRunOfUnfetchableNames()
{
    QStringList names;
    for (int i = 0; i < 2000; ++i)
        names << u"../x%1.zip"_s.arg(i);
    // All 2000 entries are refused by name, so no network event ever gives the run a chance to
    // return to the event loop.
    SelectedFiles = names;
    m_dialog->StartbtClick();
    // No transfer at all: the run ends in the same call, without nesting a call per name.
    QCOMPARE(m_home->boxes.shown.size(), 1);
    QCOMPARE(m_dialog->failures().size(), 2000);
    QCOMPARE(m_dialog->failures().last(), u"../x1999.zip: the file name holds a path separator"_s);
    QCOMPARE(m_server->requests().size(), 0);
    // The controls must return to idle even though no transfer took place to report an end.
    QVERIFY(m_dialog->Startbt->isEnabled());
    QVERIFY(!m_dialog->Cancelbt->isEnabled());
    QCOMPARE(m_dialog->currentPosition(), 0);
}

void TestForm8::twoFilesOfTheSameName()
{
    // Marked in two archive directories: each is fetched from its own directory; the
    // later one is saved under a name that shows its directory, and the end says so.
    m_home->selectFiles({{u"DUP.ZIP"_s, 1}, {u"GRID.ZIP"_s, 1}, {u"DUP.ZIP"_s, 2}});
    // A file already on the disk is overwritten and does not cause a rename; a name counts as
    // taken only if this run has used it.
    writeFile(pathOf(u"DUP.ZIP"_s), "last year's");
    m_dialog->StartbtClick();
    QVERIFY(waitForBoxes(1));
    // The directory goes in brackets before the extension, with its slash turned into an
    // underscore: delphi20/tools gives "DUP (delphi20_tools).ZIP".
    QCOMPARE(m_home->boxes.texts(Shown::Message),
        QStringList {u"Finished!\n\nSaved under another name (a file of the same name came "
                     "first):\nDUP.ZIP of delphi20/tools saved as DUP (delphi20_tools).ZIP"_s});
    QCOMPARE(m_server->requestCount(m_site[u"DUP.ZIP"_s].path), 1);
    QCOMPARE(m_server->requestCount(m_dupOtherPath), 1);
    QCOMPARE(readFile(pathOf(u"DUP.ZIP"_s)), m_site[u"DUP.ZIP"_s].bytes);
    QCOMPARE(readFile(pathOf(u"DUP (delphi20_tools).ZIP"_s)), QByteArray("the other DUP.ZIP"));
    QCOMPARE(folderNames(m_home->services.downloadFolder),
        (QStringList {u"DUP (delphi20_tools).ZIP"_s, u"DUP.ZIP"_s, u"GRID.ZIP"_s}));
    QCOMPARE(m_dialog->renamed().size(), 1);

    // A second run saves the same way: the names are this run's, not the folder's.
    m_home->boxes.shown.clear();
    m_dialog->StartbtClick();
    QVERIFY(waitForBoxes(1));
    // Still three files: the second run has overwritten the same names instead of inventing
    // further ones.
    QCOMPARE(folderNames(m_home->services.downloadFolder).size(), 3);
}

void TestForm8::namesWithUrlCharacters_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("dir");
    QTest::addColumn<QByteArray>("target"); // the request target as sent

    QTest::newRow("hash") << u"c#lib.zip"_s << 1
                          << QByteArray("/delphi/ftp/delphi30/grids/c%23lib.zip");
    // In the target, ? must be sent as %3F and % as %25. A bare ? would start a query, and a bare
    // % would be read as the start of an escape.
    QTest::newRow("question mark and percent")
        << u"why?100%.zip"_s << 2 << QByteArray("/delphi/ftp/delphi20/tools/why%3F100%25.zip");
    QTest::newRow("from a FileURL base")
        << u"c#lib.zip"_s << 7 << QByteArray("/authors/c%23lib.zip");
}

void TestForm8::namesWithUrlCharacters()
{
    QFETCH(QString, name);
    QFETCH(int, dir);
    QFETCH(QByteArray, target);
    // Added here because m_site already uses this name for the file in directory 1.
    m_server->addDocument(u"/authors/c#lib.zip"_s, "c#lib from the author");
    // If the # were sent bare, it would start a fragment and the request would ask for ".../c".
    // With a document at that path the mistake yields wrong bytes and not just a 404.
    m_server->addDocument(u"/delphi/ftp/delphi30/grids/c"_s, "another document");
    m_home->selectFiles({{name, dir}});
    m_dialog->StartbtClick();
    QVERIFY(waitForBoxes(1));
    QCOMPARE(m_home->boxes.texts(Shown::Message), QStringList {u"Finished!"_s});
    QCOMPARE(m_server->requests().size(), 1);
    QCOMPARE(m_server->requests().first().target, target);
    // Directory 7 is the row with the author's base address, so its bytes are the ones added
    // above.
    const QByteArray expected = dir == 7 ? QByteArray("c#lib from the author") : m_site[name].bytes;
    QCOMPARE(readFile(pathOf(name)), expected);
}

void TestForm8::directoriesThatLeaveTheTree_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("line");

    QTest::newRow("climbs") << u"CLIMB.ZIP"_s
                            << u"CLIMB.ZIP: the archive directory \"../../secret\" leaves the "
                               "site's ftp tree"_s;
    // %2e is an encoded dot, so the directory has to be judged in decoded form, while the message
    // quotes it as the catalog has it.
    QTest::newRow("climbs, encoded") << u"ENC.ZIP"_s
                                     << u"ENC.ZIP: the archive directory \"delphi30/%2e%2e\" "
                                        "leaves the site's ftp tree"_s;
    QTest::newRow("leading slash")
        << u"ROOT.ZIP"_s << u"ROOT.ZIP: the archive directory \"/etc\" begins with \"/\""_s;
    QTest::newRow("control character")
        << u"CTRL.ZIP"_s
        << u"CTRL.ZIP: the archive directory \"d\\x01x\" holds a control character"_s;
}

void TestForm8::directoriesThatLeaveTheTree()
{
    QFETCH(QString, name);
    QFETCH(QString, line);
    m_server->setDefaultBehaviour(Behaviour {});
    // The second entry must still be fetched, and its request is the single one the server may
    // see.
    SelectedFiles = QStringList {name, u"TOOLS.ZIP"_s};
    m_dialog->StartbtClick();
    QVERIFY(waitForBoxes(1));
    QCOMPARE(m_home->boxes.texts(Shown::Message),
        QStringList {u"Finished!\n\nNot downloaded:\n"_s + line});
    // Only the good file was asked for: nothing outside the site's folder.
    QCOMPARE(m_server->requests().size(), 1);
    QCOMPARE(m_server->requests().first().path, m_site[u"TOOLS.ZIP"_s].path);
    QCOMPARE(folderNames(m_home->services.downloadFolder), QStringList {u"TOOLS.ZIP"_s});
}

void TestForm8::downloadFolderRefusedBeforeAnyTransfer_data()
{
    QTest::addColumn<QString>("folder"); // "@" stands for the program's home
    QTest::addColumn<QString>("message");

    QTest::newRow("empty") << QString()
                           << u"No download folder is set. Choose one on the Options page."_s;
    // A relative path would depend on the folder the program was started in, so it is refused even
    // though a folder of that name exists in the home.
    QTest::newRow("relative") << u"downloads"_s
                              << u"The download folder \"downloads\" is not a full path. Choose "
                                 "a folder on the Options page."_s;
    QTest::newRow("missing") << u"@/gone"_s
                             << u"The download folder \"@/gone\" does not exist. Create it, or "
                                "choose another one on the Options page."_s;
}

void TestForm8::downloadFolderRefusedBeforeAnyTransfer()
{
    QFETCH(QString, folder);
    QFETCH(QString, message);
    // The home is a new temporary folder each time, so the rows use "@" and both the input and the
    // expected text are filled in here.
    folder.replace(u"@"_s, m_home->path(QString()));
    message.replace(u"@"_s, m_home->path(QString()));
    m_home->services.downloadFolder = folder;
    SelectedFiles = QStringList {u"GRID.ZIP"_s, u"TOOLS.ZIP"_s};
    m_dialog->show();
    QTest::mouseClick(m_dialog->Startbt, Qt::LeftButton);
    // No wait is needed: the folder is checked within the click itself.
    QCOMPARE(m_home->boxes.texts(Shown::Message), QStringList {message});
    // Gives the event loop time to bring up a second box or a stray request before both are ruled
    // out.
    QTest::qWait(50);
    QCOMPARE(m_home->boxes.shown.size(), 1);
    QCOMPARE(m_server->requests().size(), 0);
    QVERIFY(!m_dialog->HTTP1->busy());
    QVERIFY(m_dialog->Startbt->isEnabled());
    QVERIFY(!m_dialog->Cancelbt->isEnabled());
    QCOMPARE(m_dialog->Label2->fontColor(), QColor(0, 0, 255));
    // The folder is checked before the site choice, which is therefore not asked at all.
    QCOMPARE(m_home->services.odreditiCalls, 0);
    // The usual download folder must not serve as a silent fallback.
    QCOMPARE(folderNames(m_home->path(u"downloads"_s)), QStringList());
}

void TestForm8::webPageInsteadOfTheFile()
{
    // A mirror that answers every path with its welcome page, status 200.
    Behaviour page;
    // The status stays 200 and the bytes are the right ones; the content type alone gives the web
    // page away.
    page.contentType = "text/html; charset=utf-8";
    m_server->setDefaultBehaviour(page);
    writeFile(pathOf(u"GRID.ZIP"_s), "the copy from last year");
    // INDEX.HTM is in the list because its own name says it is a web page, so the same content
    // type must be accepted for it.
    SelectedFiles = QStringList {u"GRID.ZIP"_s, u"INDEX.HTM"_s, u"TOOLS.ZIP"_s};
    m_dialog->StartbtClick();
    QVERIFY(waitForBoxes(1));
    const QStringList failures = m_dialog->failures();
    QCOMPARE(failures.size(), 2);
    QVERIFY2(failures[0].startsWith(
                 u"GRID.ZIP: the server sent a web page instead of the file (from "_s),
        qPrintable(failures[0]));
    QVERIFY2(failures[1].startsWith(
                 u"TOOLS.ZIP: the server sent a web page instead of the file (from "_s),
        qPrintable(failures[1]));
    // The page is not stored under the file's name; a file that is a page is.
    QCOMPARE(readFile(pathOf(u"GRID.ZIP"_s)), QByteArray("the copy from last year"));
    QCOMPARE(readFile(pathOf(u"INDEX.HTM"_s)), m_site[u"INDEX.HTM"_s].bytes);
    QCOMPARE(folderNames(m_home->services.downloadFolder),
        (QStringList {u"GRID.ZIP"_s, u"INDEX.HTM"_s}));
}

void TestForm8::nameOf255Bytes()
{
    QCOMPARE(QFile::encodeName(m_longName).size(), 255);
    // 255 bytes is the longest single name common file systems take. The pattern ".NAME.part" seen
    // in other tests adds six bytes and would make 261, so the temporary file needs a shorter name
    // here. The old copy makes the run replace an existing file as well.
    writeFile(pathOf(m_longName), "old");
    SelectedFiles = QStringList {m_longName};
    m_dialog->StartbtClick();
    QVERIFY(waitForBoxes(1));
    QCOMPARE(m_home->boxes.texts(Shown::Message), QStringList {u"Finished!"_s});
    QCOMPARE(readFile(pathOf(m_longName)), m_site[m_longName].bytes);
    QCOMPARE(folderNames(m_home->services.downloadFolder), QStringList {m_longName});
}

void TestForm8::hundredsOfFailures()
{
    Behaviour down;
    down.fault = Fault::ServerError;
    m_server->setDefaultBehaviour(down);
    QStringList names;
    // Even positions are TOOLS.ZIP and odd ones GRID.ZIP, so the last entry, number 299, is
    // GRID.ZIP; the final check relies on that.
    for (int i = 0; i < 300; ++i)
        names << (i % 2 ? u"GRID.ZIP"_s : u"TOOLS.ZIP"_s);
    SelectedFiles = names;
    m_dialog->StartbtClick();
    // Three hundred requests run one after the other, so the wait is longer than the default.
    QVERIFY(waitForBoxes(1, 60000));
    const Shown box = m_home->boxes.shown.first();
    QCOMPARE(box.kind, Shown::Message);
    const QStringList lines = box.text.split(u'\n');
    QCOMPARE(lines.first(), u"Finished!"_s);
    QVERIFY2(box.text.contains(u"300 of 300 files were not downloaded"_s), qPrintable(box.text));
    // The message stays short: the first lines; the details hold all of them.
    QVERIFY2(lines.size() <= 16, qPrintable(box.text));
    // The shortened message still quotes its first lines in full, word for word as failures() has
    // them.
    QVERIFY(lines.contains(m_dialog->failures().first()));
    QCOMPARE(m_dialog->failures().size(), 300);
    const QStringList details = box.details.split(u'\n');
    // The details are split into lines and searched, so each failure must be there as a whole
    // line, not just as part of another.
    for (const QString &failure : m_dialog->failures())
        QVERIFY(details.contains(failure));
    QVERIFY(m_dialog->failures().last().startsWith(u"GRID.ZIP: 500 Internal Server Error"_s));
}

void TestForm8::failuresNameTheAddressAndFolder()
{
    Behaviour notFound;
    notFound.fault = Fault::NotFound;
    m_server->setBehaviour(m_site[u"GRID.ZIP"_s].path, notFound);
    // The site address may carry a login. QUrl::toString() keeps the password, so the dialog
    // really does work with it during this run.
    QUrl base = m_server->url(u"/delphi/"_s);
    base.setUserName(u"reader"_s);
    base.setPassword(u"s3cret"_s);
    m_home->services.siteBase = base.toString();
    SelectedFiles = QStringList {u"GRID.ZIP"_s};
    m_dialog->StartbtClick();
    QVERIFY(waitForBoxes(1));
    // The expected address has the user name but no password: the message should show where the
    // file came from without giving the password away.
    QUrl shown = m_server->url(m_site[u"GRID.ZIP"_s].path);
    shown.setUserName(u"reader"_s);
    QCOMPARE(m_dialog->failures(),
        QStringList {u"GRID.ZIP: 404 Not Found (from %1 into %2)"_s.arg(
            shown.toString(), m_home->services.downloadFolder)});
    // The box and the status label get their texts separately, so both are checked.
    QVERIFY(!m_home->boxes.shown.first().text.contains(u"s3cret"_s));
    QVERIFY(!m_dialog->Label4->text().contains(u"s3cret"_s));
}

void TestForm8::redirectToARefusingHttpsAddress()
{
    // A port nobody listens on.
    quint16 closedPort = 0;
    {
        // Listening without a port number lets the system pick a free one. The probe closes at the
        // end of the block, after which a connection to that port is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    const QString target = u"https://127.0.0.1:%1/files/GRID.ZIP"_s.arg(closedPort);
    Behaviour redirect;
    redirect.fault = Fault::Redirect;
    redirect.location = target.toUtf8();
    m_server->setBehaviour(m_site[u"GRID.ZIP"_s].path, redirect);
    SelectedFiles = QStringList {u"GRID.ZIP"_s};
    m_dialog->StartbtClick();
    QVERIFY(waitForBoxes(1));
    QCOMPARE(m_dialog->failures().size(), 1);
    const QString line = m_dialog->failures().first();
    // The reason must be that of the last attempt, with the redirect's target named, since the
    // first address did answer.
    QVERIFY2(
        line.startsWith(u"GRID.ZIP: connection refused (after a redirect to %1)"_s.arg(target)),
        qPrintable(line));
    // 302 is the status of the answer that led away; reporting it would hide why the file really
    // failed.
    QVERIFY2(!line.contains(u"302"_s), qPrintable(line));
    QVERIFY2(!m_dialog->Label4->text().contains(u"302"_s), qPrintable(m_dialog->Label4->text()));
}

void TestForm8::unknownLengthShowsABusyGauge()
{
    Behaviour noLength;
    // The stall freezes the transfer at 600 bytes, so the busy state can be watched at leisure.
    // With no length announced, the byte text has no " of" part.
    noLength.fault = Fault::Stall;
    noLength.cutAfter = 600;
    noLength.announceLength = false;
    m_server->setBehaviour(m_site[u"TOOLS.ZIP"_s].path, noLength);
    // GRID.ZIP comes first with a known length, so the gauge has to change from a measured bar to
    // a busy one in the middle of a run.
    SelectedFiles = QStringList {u"GRID.ZIP"_s, u"TOOLS.ZIP"_s};
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    m_dialog->StartbtClick();
    QTRY_COMPARE(m_dialog->Label2->text(), u"Processing: file 2 of 2"_s);
    QTRY_COMPARE(m_dialog->Label6->text(), u"Bytes: 600"_s);
    QVERIFY(m_dialog->gauge().busy());
    // The bar keeps moving while nothing announces how far the file has come.
    QSignalSpy moves(m_dialog->Gauge1, &qb::TGauge::progressChanged);
    // Two waits in a row: a single signal could be a leftover change, whereas a second one shows
    // that the movement goes on.
    QVERIFY(moves.wait(5000));
    QVERIFY(moves.wait(5000));
    m_dialog->CancelbtClick();
    // Cancelling must end the busy state and put the bar back to zero at once, with no event loop
    // in between.
    QVERIFY(!m_dialog->gauge().busy());
    QCOMPARE(m_dialog->Gauge1->Progress(), 0);
    QCOMPARE(m_dialog->Label2->text(), u"Processing: "_s);
}

void TestForm8::noMirrorToFetchFrom()
{
    // The site choice has no address to give: the run stops before any transfer.
    struct NoMirror : FakeServices
    {
        void odrediti() override
        {
            // The text of the exception is what the user gets to read, so it has to reach the
            // message box unchanged.
            throw std::runtime_error("Choose a mirror on the Options page");
        }
    } services;
    services.downloadFolder = m_home->services.downloadFolder;
    MainServices = &services;
    SelectedFiles = QStringList {u"GRID.ZIP"_s};
    m_dialog->StartbtClick();
    // Restored before the first check, because a failing QCOMPARE returns at once and would leave
    // the global pointing at a local object that is gone.
    MainServices = &m_home->services;
    QCOMPARE(m_home->boxes.texts(Shown::Message),
        QStringList {u"Choose a mirror on the Options page"_s});
    QCOMPARE(m_server->requests().size(), 0);
    QVERIFY(m_dialog->Startbt->isEnabled());
    QVERIFY(!m_dialog->Cancelbt->isEnabled());
    QVERIFY(!m_dialog->GIFImage1->Animate());
}

void TestForm8::folderTextEndingInASeparator()
{
    // The folder now ends in a slash. The result is read through the home's own path below, as
    // pathOf() would add a second slash.
    m_home->services.downloadFolder += u'/';
    SelectedFiles = QStringList {u"GRID.ZIP"_s};
    m_dialog->StartbtClick();
    QVERIFY(waitForBoxes(1));
    QCOMPARE(m_home->boxes.texts(Shown::Message), QStringList {u"Finished!"_s});
    QCOMPARE(readFile(m_home->path(u"downloads/GRID.ZIP"_s)), m_site[u"GRID.ZIP"_s].bytes);
}

void TestForm8::cancelDuringFileKOfN()
{
    SelectedFiles = QStringList {u"GRID.ZIP"_s, u"TOOLS.ZIP"_s, u"VIEW.ZIP"_s};
    const QString tools = m_site[u"TOOLS.ZIP"_s].path;
    Behaviour stall;
    // Holds TOOLS.ZIP at 700 of its 22000 bytes, so that the cancel is certain to fall into the
    // second file.
    stall.fault = Fault::Stall;
    stall.cutAfter = 700;
    m_server->setBehaviour(tools, stall);
    writeFile(pathOf(u"TOOLS.ZIP"_s), "kept");
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));

    m_dialog->StartbtClick();
    QTRY_COMPARE(m_dialog->Label5->text(), u"Transfering file no.: 2 (TOOLS.ZIP)"_s);
    // The data goes into a dot-named .part file beside the target, which is why the old copy can
    // survive a cancel. The size shows that the bytes received so far have reached the disk.
    QTRY_COMPARE(QFileInfo(pathOf(u".TOOLS.ZIP.part"_s)).size(), qint64(700));
    QCOMPARE(m_dialog->Label5->width(), 209); // fixed, however long its text
    QVERIFY(m_dialog->Label6->text().startsWith(u"Bytes: "_s));

    QTest::mouseClick(m_dialog->Cancelbt, Qt::LeftButton);
    QVERIFY(TForm8::cancelFlag());
    // The controls are idle as soon as the click returns. The client may take longer to wind down,
    // so busy() alone is polled below.
    QCOMPARE(m_dialog->Label2->fontColor(), QColor(0, 0, 255));
    QCOMPARE(m_dialog->Label5->text(), QString());
    QCOMPARE(m_dialog->Label6->text(), QString());
    QCOMPARE(m_dialog->gauge().position(), 0);
    QVERIFY(!m_dialog->GIFImage1->Animate());
    QVERIFY(m_dialog->Startbt->isEnabled());
    QVERIFY(!m_dialog->Cancelbt->isEnabled());
    QTRY_VERIFY(!m_dialog->HTTP1->busy());
    // Leaves time for a late end of the transfer to show a box or start VIEW.ZIP, neither of which
    // may happen after a cancel.
    QTest::qWait(100);
    QCOMPARE(m_home->boxes.shown.size(), 0);
    QCOMPARE(m_server->requestCount(m_site[u"VIEW.ZIP"_s].path), 0);
    QCOMPARE(readFile(pathOf(u"TOOLS.ZIP"_s)), QByteArray("kept"));
    // GRID.ZIP was complete before the cancel and is kept; cancelling does not undo finished
    // files.
    QCOMPARE(folderNames(m_home->services.downloadFolder),
        (QStringList {u"GRID.ZIP"_s, u"TOOLS.ZIP"_s}));
    QVERIFY(m_dialog->Label4->text().startsWith(u"Disconnected"_s));

    // A later Start fetches all of them again, from the first.
    m_server->setBehaviour(tools, Behaviour());
    m_dialog->StartbtClick();
    // The flag is static and shared by all dialogs, so a new start has to clear what the last
    // cancel set.
    QVERIFY(!TForm8::cancelFlag());
    QVERIFY(waitForBoxes(1));
    QCOMPARE(m_home->boxes.texts(Shown::Message), QStringList {u"Finished!"_s});
    // GRID.ZIP is fetched once in each run although it was complete, TOOLS.ZIP once cut and once
    // whole, and VIEW.ZIP in the second run alone.
    QCOMPARE(m_server->requestCount(m_site[u"GRID.ZIP"_s].path), 2);
    QCOMPARE(m_server->requestCount(tools), 2);
    QCOMPARE(m_server->requestCount(m_site[u"VIEW.ZIP"_s].path), 1);
    QCOMPARE(readFile(pathOf(u"TOOLS.ZIP"_s)), m_site[u"TOOLS.ZIP"_s].bytes);
}

void TestForm8::closeDuringATransfer()
{
    SelectedFiles = QStringList {u"GRID.ZIP"_s, u"TOOLS.ZIP"_s};
    Behaviour stall;
    stall.fault = Fault::Stall;
    stall.cutAfter = 100;
    m_server->setBehaviour(m_site[u"GRID.ZIP"_s].path, stall);
    writeFile(pathOf(u"GRID.ZIP"_s), "kept");
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    m_dialog->StartbtClick();
    QTRY_COMPARE(QFileInfo(pathOf(u".GRID.ZIP.part"_s)).size(), qint64(100));

    QTest::mouseClick(m_dialog->Button6, Qt::LeftButton);
    QVERIFY(!m_dialog->isVisible());
    // Closing hides the dialog without counting as a cancel: the flag stays clear and the transfer
    // goes on in the hidden dialog.
    QVERIFY(!TForm8::cancelFlag());
    QVERIFY(m_dialog->HTTP1->busy());

    // Destroying the dialog is what ends the transfer. It must remove the .part file before the
    // destructor returns, since the next line does not wait.
    m_dialog.reset();
    QVERIFY(!QFileInfo::exists(pathOf(u".GRID.ZIP.part"_s)));
    QCOMPARE(readFile(pathOf(u"GRID.ZIP"_s)), QByteArray("kept"));
    // The server learns of the closed connection through its own socket events, so this has to be
    // polled.
    QTRY_COMPARE(m_server->openConnections(), 0);
    QCOMPARE(m_server->requests().size(), 1);
    QCOMPARE(m_home->boxes.shown.size(), 0);
}

void TestForm8::quickRestartAfterCancel()
{
    SelectedFiles = QStringList {u"GRID.ZIP"_s, u"TOOLS.ZIP"_s};
    const QString grid = m_site[u"GRID.ZIP"_s].path;
    Behaviour stall;
    stall.fault = Fault::Stall;
    stall.cutAfter = 50;
    m_server->setBehaviour(grid, stall);
    m_dialog->StartbtClick();
    QTRY_COMPARE(QFileInfo(pathOf(u".GRID.ZIP.part"_s)).size(), qint64(50));

    // Cancel and Start again before the cancelled transfer has reported its end: that
    // end must not be taken for the end of the new first file.
    m_server->setBehaviour(grid, Behaviour());
    m_dialog->CancelbtClick();
    m_dialog->StartbtClick();
    QVERIFY(waitForBoxes(1));
    // Gives a late report of the cancelled transfer time to arrive and do its harm, for example by
    // showing a second box.
    QTest::qWait(50);
    QCOMPARE(m_home->boxes.texts(Shown::Message), QStringList {u"Finished!"_s});
    // One request from the cancelled run and one from the new one. Had the old end been taken for
    // the new file's, the run would have moved on to TOOLS.ZIP too early.
    QCOMPARE(m_server->requestCount(grid), 2);
    QCOMPARE(m_server->requestCount(m_site[u"TOOLS.ZIP"_s].path), 1);
    QCOMPARE(readFile(pathOf(u"GRID.ZIP"_s)), m_site[u"GRID.ZIP"_s].bytes);
    QCOMPARE(readFile(pathOf(u"TOOLS.ZIP"_s)), m_site[u"TOOLS.ZIP"_s].bytes);
}

void TestForm8::byteCountAndGauge()
{
    // The maximum is not reset between files: the second file's first report shows
    // the first file's size.
    SelectedFiles = QStringList {u"GRID.ZIP"_s, u"TOOLS.ZIP"_s};
    QStringList firstOfEach;
    int lastPosition = -1;
    // Reads the label and the gauge after the dialog has handled the same signal. That depends on
    // the connection order, as Qt calls directly connected slots in the order they were connected.
    connect(m_dialog->HTTP1, &qb::THTTP::OnDocOutput, this,
        [&](qb::THTTP *, const qb::THTTPDocOutput &doc) {
            // The headers of each file reset the marker to -1. The first data report then stores a
            // position of zero or more, so later reports of the same file are passed over.
            if (doc.State == qb::THTTPDocOutput::Headers)
                lastPosition = -1;
            if (doc.State == qb::THTTPDocOutput::Data && lastPosition < 0) {
                firstOfEach << m_dialog->Label6->text();
                lastPosition = m_dialog->Gauge1->Progress();
            }
        });
    m_dialog->StartbtClick();
    QVERIFY(waitForBoxes(1));
    QCOMPARE(firstOfEach.size(), 2);
    // Before the first file the maximum is still 0. The second file's first report ends in " of
    // 21000", the size of GRID.ZIP, and only later does the maximum become the 22000 of TOOLS.ZIP.
    QVERIFY2(firstOfEach[0].endsWith(u" of 0"_s), qPrintable(firstOfEach[0]));
    const qint64 gridSize = m_site[u"GRID.ZIP"_s].bytes.size();
    QVERIFY2(firstOfEach[1].endsWith(u" of %1"_s.arg(gridSize)), qPrintable(firstOfEach[1]));
    QCOMPARE(m_dialog->gauge().maximum(), m_site[u"TOOLS.ZIP"_s].bytes.size());
    QCOMPARE(m_dialog->gauge().position(), 0);
}

void TestForm8::showDownloadDialogReleasesTheDialog()
{
    // The fixture's dialog is removed first, so that Form8 can only refer to the one
    // showDownloadDialog() creates.
    m_dialog.reset();
    SelectedFiles = QStringList {u"GRID.ZIP"_s};
    QPointer<TForm8> seen;
    QString total;
    // showDownloadDialog() does not return until the dialog is closed, so the closing has to be
    // queued beforehand. The timer fires inside the dialog's own event loop.
    QTimer::singleShot(0, this, [&] {
        seen = Form8;
        // Without a dialog the total stays empty, and the comparison below reports it.
        if (!seen)
            return;
        total = seen->Label1->text();
        seen->Button6Click();
    });
    showDownloadDialog(nullptr);
    QCOMPARE(total, u"Total 1 selected file(s)."_s);
    QCOMPARE(Form8, nullptr);
    // The global is cleared by the time the call returns, but the object itself may be deleted
    // later from the event loop, so the guarded pointer is polled.
    QTRY_VERIFY(seen.isNull());
}

// The dialog is a widget and needs the full application object, unlike a test that deals with
// files alone.
QTEST_MAIN(TestForm8)
#include "tst_form8.moc"
