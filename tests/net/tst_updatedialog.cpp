/*
 * Runs TForm4, the dialog that fetches a catalog archive and installs it, against a loopback web
 * server and a NetHome folder with its own DB. A test decides what the server answers, presses
 * Start and waits for message boxes, since the download goes on in the event loop after the click
 * has returned. It then compares the DB folder byte for byte with the catalog expected there, v1
 * after a failure or the served one after a success, along with the tables, labels and buttons.
 * The dialog finds the server through the home's services.siteBase, so that has to be set before
 * Start. The cancel flag is static in TForm4 and outlives a dialog, which some tests rely on.
 */
#include "catalog/DM1.h"
#include "net/DialogParts.h"
#include "net/UpdateDialog.h"
#include "platform/http/THTTP.h"
#include "platform/widgets/Gauge.h"
#include "platform/widgets/GifImage.h"
#include "platform/zip/TZipMaster.h"
#include "tests/net/NetFixture.h"
#include "tests/net/TransferDialogChecks.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ZipFixture.h"

#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace qbtest;

namespace {

// The path asked for when siteBase ends in "/delphi/": the dialog appends "off-line/dsp_db.zip" to
// the base as it stands, as mirrorWithoutSlash() shows.
const QString kArchive = u"/delphi/off-line/dsp_db.zip"_s;

// The tag "v1" comes back from shownTag() as long as this catalog is the one installed, so a
// single string tells old from new.
FixtureCatalog oldCatalog()
{
    return FixtureCatalog::standard(u"v1"_s);
}

// The catalog the site serves: one file more than the old one.
FixtureCatalog newCatalog()
{
    FixtureCatalog c = FixtureCatalog::standard(u"v2"_s);
    // The extra record gives the new catalog four file names instead of three, so a test can see
    // the change in the table's rows as well as in the tag.
    c.files.append({u"NEW.ZIP"_s, 2, {}});
    return c;
}

QByteArray archiveOf(const QList<ZipFixtureEntry> &entries)
{
    return makeZip(entries);
}

// Maps file name to content for the whole DB folder, so that one comparison finds a missing, an
// added and an altered file alike. The archive is taken out because it is no part of a catalog and
// its presence depends on how the last run ended.
QMap<QString, QByteArray> tableFiles(const QString &db)
{
    QMap<QString, QByteArray> files = folderFiles(db);
    files.remove(u"dsp_db.zip"_s);
    // What the update keeps for the next one (see leftovers()).
    files.remove(u".catalog-state"_s);
    files.remove(u".previous-keys"_s);
    return files;
}

// Whatever the update left in DB besides the tables, the archive and what it keeps
// for the next update (the archive's validators, the replaced catalog's keys).
QStringList leftovers(const QString &db)
{
    QStringList out;
    for (const QString &name : folderNames(db)) {
        // Only names with a leading dot count here, such as the partial download
        // ".dsp_db.zip.part". A stray file without the dot shows up in the comparison of
        // tableFiles() instead.
        if (name.startsWith(u'.') && name != u".catalog-state"_s && name != u".previous-keys"_s)
            out << name;
    }
    return out;
}

// Gives the expected side of a comparison the same form as tableFiles(). Being a map, it makes the
// order of the entries in the archive irrelevant.
QMap<QString, QByteArray> catalogFilesOf(const FixtureCatalog &c)
{
    QMap<QString, QByteArray> files;
    for (const ZipFixtureEntry &e : catalogEntries(c))
        files.insert(QString::fromUtf8(e.name), e.data);
    return files;
}

// Fields other than the name and the data keep their defaults; the symbolic link row sets unixMode
// on the result afterwards.
ZipFixtureEntry entry(const QByteArray &name, const QByteArray &data)
{
    ZipFixtureEntry e;
    e.name = name;
    e.data = data;
    return e;
}

} // namespace

// Qt Test calls init() and cleanup() around every data row as well as around each test without
// rows, so no row sees the folder, server or dialog of another. A slot whose name ends in _data
// fills the table for the test of the same name.
class TestForm4 : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void layout_data();
    void layout();
    void goodUpdate();
    void folderNamesInTheArchiveAreDropped();
    void downloadFailuresKeepTheCatalog_data();
    void downloadFailuresKeepTheCatalog();
    void damagedArchivesKeepTheCatalog_data();
    void damagedArchivesKeepTheCatalog();
    void newTablesThatDoNotOpenAreTakenBack();
    void cancelDuringTheDownload();
    void startAgainAfterAFinishedUpdate();
    void firstReportsShowZeroAsTheMaximum();
    void mirrorWithoutSlash();
    void firstStartWithoutTheDbFolder();
    void firstStartWithAFailedArchive_data();
    void firstStartWithAFailedArchive();
    void aSortOrderTheNewCatalogLacksGivesWay_data();
    void aSortOrderTheNewCatalogLacksGivesWay();
    void endInALaterOpening_data();
    void endInALaterOpening();
    void closeDuringATransfer();
    void startRefusedAndCancelWhileUnpacking();
    void quickRestartAfterCancel();
    void gaugeRules();
    void showUpdateDialogReleasesTheDialog();
    void onlyWhenItChanged_data();
    void onlyWhenItChanged();
    void validatorsOfAnotherSiteAreNotSent();
    void damagedStateFileIsIgnored();

private:
    void startServer(const QByteArray &archive, const QString &path = kArchive);
    // Waits until `count` message boxes were shown.
    bool waitForBoxes(int count, int timeoutMs = 15000)
    {
        // The count covers every box since the home was made or its list was cleared, not just the
        // new ones. A test that presses Start twice therefore waits for 1 and then for 2.
        return m_home->waitForBoxes(count, timeoutMs);
    }

    // Declared before the server and the dialog, so it is destroyed after them; the dialog works
    // on this home's folder and tables to its very end.
    std::unique_ptr<NetHome> m_home;
    std::unique_ptr<LoopbackHttpServer> m_server;
    std::unique_ptr<TForm4> m_dialog;
    // Content of DB as init() found it, the measure for "nothing was changed". It no longer
    // applies in tests that replace m_home with one that has no catalog.
    QMap<QString, QByteArray> m_oldFiles;
};

// The order matters: the catalog is installed and open before the snapshot is taken, the server
// listens before its address is read, and siteBase is set before a dialog exists. A failed check
// returns from here, and Qt Test then skips the test itself.
void TestForm4::init()
{
    const FixtureCatalog old = oldCatalog();
    m_home = std::make_unique<NetHome>(&old);
    m_home->openCatalog();
    QVERIFY(m_home->tablesOpen());
    m_oldFiles = tableFiles(m_home->db());
    m_server = std::make_unique<LoopbackHttpServer>();
    QVERIFY2(m_server->listen(), qPrintable(m_server->errorString()));
    // The address contains the port the server got from listen(), so it can't be fixed in advance.
    // The slash at the end is needed because the dialog adds none.
    m_home->services.siteBase = m_server->url(u"/delphi/"_s).toString();
    m_dialog = std::make_unique<TForm4>(nullptr);
}

// The dialog goes first because a transfer may still be running, as after a test that failed
// halfway. Its destruction ends the transfer while the server and the folder still exist.
void TestForm4::cleanup()
{
    m_dialog.reset();
    m_server.reset();
    m_home.reset();
}

// The server has been listening since init(); this only puts an archive under a path. Until that
// is done the path answers 404, and a second call for the same path replaces the archive.
void TestForm4::startServer(const QByteArray &archive, const QString &path)
{
    m_server->addDocument(path, archive);
}

void TestForm4::layout_data()
{
    // Adds the columns as well as the rows shared with other dialogs, so it has to come before the
    // first newRow() below.
    addFrameLayoutRows({u"Form4"_s, u"Database Update"_s, 104, 4, 44, 222, u"Bytes : 0 of 0"_s});
    const QColor blue(0, 0, 255);
    QTest::newRow("Label1") << u"Label1"_s << u"Panel1"_s << QRect(108, 23, -1, -1)
                            << u"1. Download file"_s << blue;
    QTest::newRow("Label2") << u"Label2"_s << u"Panel1"_s << QRect(108, 46, -1, -1)
                            << u"2. Unzip file"_s << blue;
    QTest::newRow("GIFImage2") << u"GIFImage2"_s << u"Panel1"_s << QRect(14, 16, 50, 50)
                               << QString() << QColor();
    QTest::newRow("GIFImage1") << u"GIFImage1"_s << u"Panel1"_s << QRect(226, 16, 50, 50)
                               << QString() << QColor();
}

// The checks before the last line don't depend on the data row and simply run again with each one;
// only checkFrameLayoutRow() reads the row.
void TestForm4::layout()
{
    // The controls without a place of their own, and the still pictures.
    QCOMPARE(
        m_dialog->ZipMaster1->ExtrOptions(), TZipMaster::ExtrOptionSet(TZipMaster::ExtrOverWrite));
    // Both pictures must stand still in a dialog that was just made, since a moving picture is the
    // sign of a step under way.
    for (qb::TGIFImage *picture : {m_dialog->GIFImage1, m_dialog->GIFImage2}) {
        QCOMPARE(picture->pictureName().toLower(), u"download"_s);
        QVERIFY(!picture->Animate());
    }
    checkFrameLayoutRow(*m_dialog);
}

// Follows one successful update from the click to the idle state. What holds only for a moment is
// caught by two hooks, one on the progress signal and one on the message box, because it is over
// by the time waitForBoxes() returns.
void TestForm4::goodUpdate()
{
    const FixtureCatalog fresh = newCatalog();
    const QByteArray archive = archiveOf(catalogEntries(fresh));
    startServer(archive);

    // At the first report of the unpacking: the download step is done, the unpacking
    // under way, and the tables closed.
    bool sawUnpacking = false;
    // A failing QCOMPARE in this lambda leaves only the lambda, though it still marks the test as
    // failed. sawUnpacking is checked later because a lambda that was never called would check
    // nothing and fail nothing.
    connect(m_dialog->ZipMaster1, &TZipMaster::OnProgress, this, [&](TZipMaster *, int type) {
        if (type != TZipMaster::ProgressEntry || sawUnpacking)
            return;
        sawUnpacking = true;
        QCOMPARE(m_dialog->Label1->fontColor(), QColor(0, 0, 255));
        QCOMPARE(m_dialog->Label2->fontColor(), QColor(255, 0, 255));
        // The text with a space before the colon is the one a new dialog starts with. Reports of
        // the transfer write "Bytes: n of m", so this shows that the label was reset between the
        // two steps.
        QCOMPARE(m_dialog->Label6->text(), u"Bytes : 0 of 0"_s);
        QVERIFY(!m_dialog->GIFImage1->Animate());
        QVERIFY(!m_home->dm->Table1->Active());
        QVERIFY(!m_home->dm->Table8->Active());
        QVERIFY(!m_dialog->Startbt->isEnabled());
    });
    bool openAtFinish = false;
    // Runs at the moment the box appears. The success box may come only once the new tables are
    // open, while an error box comes before the old ones are opened again, see
    // damagedArchivesKeepTheCatalog().
    m_home->boxes.onShown = [&](const Shown &) { openAtFinish = m_home->tablesOpen(); };

    QTest::mouseClick(m_dialog->Startbt, Qt::LeftButton);
    QCOMPARE(m_home->services.odreditiCalls, 1);
    // These checks come straight after the click, before waitForBoxes() lets the transfer proceed,
    // so they show what Start itself does to the controls.
    QCOMPARE(m_dialog->Label1->fontColor(), QColor(255, 0, 255));
    QVERIFY(m_dialog->GIFImage1->Animate());
    QVERIFY(m_dialog->GIFImage2->Animate());
    QVERIFY(!m_dialog->Startbt->isEnabled());
    QVERIFY(m_dialog->Cancelbt->isEnabled());

    QVERIFY(waitForBoxes(1));
    QCOMPARE(m_home->boxes.texts(Shown::Message), QStringList {u"Finished!"_s});
    QVERIFY(sawUnpacking);
    QVERIFY(openAtFinish);
    // One request for one Start: the dialog neither asks ahead of the download nor repeats it.
    QCOMPARE(m_server->requestCount(kArchive), 1);

    // The new catalog is on disk and open; the archive stays; nothing else is left.
    QCOMPARE(tableFiles(m_home->db()), catalogFilesOf(fresh));
    QCOMPARE(readFile(m_home->path(u"DB/dsp_db.zip"_s)), archive);
    QCOMPARE(leftovers(m_home->db()), QStringList());
    QVERIFY(m_home->tablesOpen());
    // Table6 is expected to stay closed even though tablesOpen() holds, so that call does not
    // speak for every table of the data module.
    QVERIFY(!m_home->dm->Table6->Active());
    QCOMPARE(m_home->shownTag(), u"v2"_s);
    QCOMPARE(m_home->fileNames(),
        (QStringList {u"GRID.ZIP"_s, u"NEW.ZIP"_s, u"TOOLS.ZIP"_s, u"VIEW.ZIP"_s}));
    // Table4 follows Table1 again.
    QVERIFY(m_home->dm->Table1->Locate(u"FileName"_s, u"TOOLS.ZIP"_s));
    // Moving Table1 to TOOLS.ZIP has to bring Table4 to the matching record, "delphi20/tools".
    // Tables that were merely reopened without their link would show another directory or none.
    QCOMPARE(m_home->dm->Table4->FieldByName(u"Directory"_s)->AsString(), u"delphi20/tools"_s);

    // Idle again, with the client's last state text.
    QCOMPARE(m_dialog->Label2->fontColor(), QColor(0, 0, 255));
    QVERIFY(m_dialog->Startbt->isEnabled());
    QVERIFY(!m_dialog->Cancelbt->isEnabled());
    QCOMPARE(m_dialog->Label4->text(), u"Disconnected"_s);
    QVERIFY(!m_dialog->unpacking());
}

// Only the last part of an entry's name may decide where it lands. The fresh catalog must
// therefore install completely although most of the prefixes point elsewhere.
void TestForm4::folderNamesInTheArchiveAreDropped()
{
    const FixtureCatalog fresh = newCatalog();
    QList<ZipFixtureEntry> entries = catalogEntries(fresh);
    const QByteArray outside = m_home->path(u"outside"_s).toUtf8();
    // The prefixes are dealt out in turn: entry 0 gets "../../", entry 1 an absolute folder, entry
    // 4 nothing, and a sixth entry would start over. Seen from DB, "../../" leads to the folder
    // above the home, which is why that one is looked at below too.
    const QList<QByteArray> prefixes {"../../", outside + "/", "a/b/", "../../../", ""};
    for (int i = 0; i < entries.size(); ++i)
        entries[i].name.prepend(prefixes[i % prefixes.size()]);
    // A file that belongs to no catalog table doesn't stop the update. It is left out, and the
    // final box names it, without its folder.
    entries << entry("docs/README.TXT", "read me");
    startServer(archiveOf(entries));

    m_dialog->StartbtClick();
    QVERIFY(waitForBoxes(1));
    QCOMPARE(m_home->boxes.texts(Shown::Message),
        QStringList {u"Finished!\n\nNot installed (not a catalog table file): README.TXT"_s});
    QCOMPARE(tableFiles(m_home->db()), catalogFilesOf(fresh));
    QCOMPARE(m_home->shownTag(), u"v2"_s);
    // Nothing was written outside DB.
    QCOMPARE(folderNames(m_home->path(QString())), (QStringList {u"DB"_s, u"downloads"_s}));
    QVERIFY(!QFileInfo::exists(m_home->path(u"outside"_s)));
    QVERIFY(!QFileInfo::exists(QFileInfo(m_home->path(QString())).dir().filePath(u"FILES.DB"_s)));
    QCOMPARE(leftovers(m_home->db()), QStringList());
}

// Each row pairs a server fault with a piece of text the message must contain. The byte counts in
// the "incomplete" messages are left open or cut to their first digit, so the exact number may
// change with the archive.
void TestForm4::downloadFailuresKeepTheCatalog_data()
{
    QTest::addColumn<Behaviour>("behaviour");
    QTest::addColumn<QString>("reason");

    Behaviour notFound;
    notFound.fault = Fault::NotFound;
    QTest::newRow("404") << notFound << u"404 Not Found"_s;
    Behaviour cut;
    cut.fault = Fault::CloseMidBody;
    QTest::newRow("cut body") << cut << u"incomplete (received 1"_s;
    Behaviour longer;
    longer.fault = Fault::LongContentLength;
    QTest::newRow("Content-Length longer than the body") << longer << u"incomplete (received"_s;
    Behaviour stall;
    stall.fault = Fault::Stall;
    // The server sends 200 bytes and then falls silent with the connection open, so nothing but
    // the client's own idle timeout can end this row.
    stall.cutAfter = 200;
    QTest::newRow("stall") << stall << u"timed out"_s;
}

void TestForm4::downloadFailuresKeepTheCatalog()
{
    QFETCH(Behaviour, behaviour);
    QFETCH(QString, reason);
    startServer(archiveOf(catalogEntries(newCatalog())));
    m_server->setBehaviour(kArchive, behaviour);
    // Half a second instead of the normal limit, so that the stall row ends long before
    // waitForBoxes() gives up after 15 seconds.
    m_dialog->HTTP1->setIdleTimeout(std::chrono::milliseconds(500));
    // Planted to prove that a failed download can't fall back on an older archive: the file must
    // be gone at the end, and its content must not have been unpacked.
    writeFile(m_home->path(u"DB/dsp_db.zip"_s), "the archive of the last update");

    m_dialog->StartbtClick();
    QVERIFY(waitForBoxes(1));
    const QStringList texts = m_home->boxes.texts(Shown::Message);
    QCOMPARE(texts.size(), 1);
    QVERIFY2(texts[0].startsWith(u"Download failed: "_s), qPrintable(texts[0]));
    QVERIFY2(texts[0].contains(reason), qPrintable(texts[0]));
    QVERIFY(texts[0].endsWith(u"\nThe catalog was not changed."_s));

    // Not unpacked: the old catalog, still open, byte for byte; no partial archive.
    QCOMPARE(tableFiles(m_home->db()), m_oldFiles);
    QVERIFY(m_home->tablesOpen());
    QCOMPARE(m_home->shownTag(), u"v1"_s);
    QVERIFY(!QFileInfo::exists(m_home->path(u"DB/dsp_db.zip"_s)));
    QCOMPARE(leftovers(m_home->db()), QStringList());
    QVERIFY(m_dialog->Label4->text().startsWith(u"Disconnected: "_s));
    // The label carries the client's own state text, so the cause of the failure stays readable in
    // the dialog after the box is closed.
    QCOMPARE(m_dialog->Label4->text(), m_dialog->HTTP1->stateText());
    QVERIFY(m_dialog->Startbt->isEnabled());
    QVERIFY(!m_dialog->Cancelbt->isEnabled());
    QCOMPARE(m_dialog->Label1->fontColor(), QColor(0, 0, 255));
    QVERIFY(!m_dialog->GIFImage1->Animate());
}

// Each row is an archive that arrives in full over HTTP but must not be installed. The reason
// column holds the part of the message that is particular to the row; the text around it is the
// same for all and is checked in the test.
void TestForm4::damagedArchivesKeepTheCatalog_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<qint64>("freeSpace"); // -1: as the disk says
    QTest::addColumn<QString>("reason");

    const QList<ZipFixtureEntry> good = catalogEntries(newCatalog());
    const QByteArray whole = archiveOf(good);

    // A zip file keeps its directory at the end, so the first half alone can't be opened as an
    // archive at all.
    QTest::newRow("truncated") << whole.left(whole.size() / 2) << qint64(-1)
                               << u"Error 1 reading Zip File"_s;
    QTest::newRow("not a zip") << QByteArray("<html>Moved</html>") << qint64(-1)
                               << u"Error 1 reading Zip File"_s;
    QByteArray badCrc = whole;
    // Here the archive still opens and the damage shows only when the data is checked against its
    // CRC, hence a message other than that of the rows above.
    damageData(badCrc, 0, 10);
    QTest::newRow("bad CRC") << badCrc << qint64(-1) << u"Fatal DLL Error: abort exception"_s;

    QList<ZipFixtureEntry> link = good;
    ZipFixtureEntry symlink = entry("FILES.MB", "../../../etc/passwd");
    // In octal Unix mode bits, 0120000 marks a symbolic link and 0777 are its permissions. The
    // data of such an entry is the target of the link, here a path outside DB.
    symlink.unixMode = 0120777;
    link << symlink;
    QTest::newRow("symbolic link") << archiveOf(link) << qint64(-1) << u"is a symbolic link"_s;

    QList<ZipFixtureEntry> twice = good;
    // Once the folder is dropped, this entry and the real one are both called FILES.DB. The
    // archive has to be refused, rather than one of the two winning by its position.
    twice << entry("old/FILES.DB", "another");
    QTest::newRow("duplicate names") << archiveOf(twice) << qint64(-1) << u"have the same name"_s;

    QList<ZipFixtureEntry> drive = good;
    // There is no slash in this name, so dropping folders would leave the drive prefix in place;
    // the name has to be refused for itself.
    drive << entry("C:CAT.DB", "x");
    QTest::newRow("drive in a name") << archiveOf(drive) << qint64(-1) << u"C:CAT.DB"_s;

    QList<ZipFixtureEntry> control = good;
    // The hex escape ends at the dot, so the name holds one byte of value 1. The message is
    // expected to spell it out as the four visible characters \x01 instead of passing the raw byte
    // to the box.
    control << entry("CAT\x01.DB", "x");
    QTest::newRow("control character in a name")
        << archiveOf(control) << qint64(-1) << u"CAT\\x01.DB"_s;

    // Leaves out FILES.DB together with every file that shares its base name. The rest is a sound
    // archive, so only the check for the main table can refuse it.
    QList<ZipFixtureEntry> noFiles;
    for (const ZipFixtureEntry &e : good) {
        if (!e.name.startsWith("FILES."))
            noFiles << e;
    }
    QTest::newRow("no FILES.DB") << archiveOf(noFiles) << qint64(-1)
                                 << u"the archive holds no FILES.DB"_s;

    QByteArray huge = whole;
    // The entry now claims 4294967280 bytes, 16 short of 4 GiB, while its real data stays as small
    // as before. The row expects the claim itself to be refused.
    setClaimedSize(huge, 0, 0xFFFFFFF0u);
    QTest::newRow("entry claims a huge size")
        << huge << qint64(-1) << u"more than the 4.0 GiB allowed"_s;
    // The archive is good and would install; only the 1000 free bytes reported by the replaced
    // probe stand against it.
    QTest::newRow("more than the free space") << whole << qint64(1000) << u"are free in"_s;
    QTest::newRow("empty file") << QByteArray() << qint64(-1) << u"Error 1 reading Zip File"_s;
}

void TestForm4::damagedArchivesKeepTheCatalog()
{
    QFETCH(QByteArray, archive);
    QFETCH(qint64, freeSpace);
    QFETCH(QString, reason);
    startServer(archive);
    // A row with -1 keeps the probe that asks the real disk. The others get a fixed answer, so the
    // result doesn't depend on the machine.
    if (freeSpace >= 0)
        m_dialog->ZipMaster1->setFreeSpaceProbe([=](const QString &) { return freeSpace; });
    // Starts as true so that the later check also fails if the hook never ran. goodUpdate() starts
    // its flag as false for the same reason.
    bool openAtError = true;
    m_home->boxes.onShown = [&](const Shown &) { openAtError = m_home->tablesOpen(); };

    m_dialog->StartbtClick();
    QVERIFY(waitForBoxes(1));
    // One box, no "Finished!" after it.
    QTest::qWait(50);
    const QStringList texts = m_home->boxes.texts(Shown::Message);
    QCOMPARE(texts.size(), 1);
    QVERIFY2(texts[0].startsWith(u"Error!\n"_s), qPrintable(texts[0]));
    QVERIFY2(texts[0].contains(reason), qPrintable(texts[0]));
    QVERIFY(texts[0].endsWith(u"\nThe old catalog is kept."_s));
    QVERIFY(!openAtError); // shown before the tables open again
    QCOMPARE(m_home->boxes.texts(Shown::Error), QStringList());

    // The tables were closed for the attempt, so byte equality shows that neither the closing nor
    // the attempt wrote to the old catalog.
    QCOMPARE(tableFiles(m_home->db()), m_oldFiles);
    QCOMPARE(leftovers(m_home->db()), QStringList());
    QVERIFY(m_home->tablesOpen());
    QCOMPARE(m_home->shownTag(), u"v1"_s);
    QVERIFY(m_dialog->Startbt->isEnabled());
    QVERIFY(!m_dialog->Cancelbt->isEnabled());
    QCOMPARE(m_dialog->Label2->fontColor(), QColor(0, 0, 255));
    QVERIFY(!m_dialog->unpacking());
}

// Covers the latest point at which an update can fail. The archive passes all the zip checks and
// the new files are in place, but one table doesn't open, so the old files have to be put back and
// opened again.
void TestForm4::newTablesThatDoNotOpenAreTakenBack()
{
    QList<ZipFixtureEntry> entries = catalogEntries(newCatalog());
    for (ZipFixtureEntry &e : entries) {
        if (e.name == "DIR.DB")
            e.data = fixtureBytes(3000); // a sound zip entry, but no Paradox table
    }
    startServer(archiveOf(entries));

    m_dialog->StartbtClick();
    QVERIFY(waitForBoxes(1));
    const QStringList texts = m_home->boxes.texts(Shown::Message);
    QCOMPARE(texts.size(), 1);
    QVERIFY2(
        texts[0].startsWith(u"Error!\nThe new catalog does not open: "_s), qPrintable(texts[0]));
    QVERIFY2(texts[0].contains(u"DIR.DB"_s), qPrintable(texts[0]));
    QVERIFY(texts[0].endsWith(u"\nThe old catalog is kept."_s));

    // The old files had already made way for the new ones, so equality here means they were
    // restored, and leftovers() that no working copy of either set remains.
    QCOMPARE(tableFiles(m_home->db()), m_oldFiles);
    QCOMPARE(leftovers(m_home->db()), QStringList());
    QVERIFY(m_home->tablesOpen());
    QCOMPARE(m_home->shownTag(), u"v1"_s);
    QCOMPARE(m_home->boxes.texts(Shown::Error), QStringList());
}

// Cancel has to free the dialog at once, while the transfer itself ends a little later. The checks
// right after the click cover the first part, those after busy() turns false the second.
void TestForm4::cancelDuringTheDownload()
{
    startServer(archiveOf(catalogEntries(newCatalog())));
    Behaviour stall;
    stall.fault = Fault::Stall;
    // After 300 bytes the server sends no more, which leaves a known state to cancel in: a partial
    // file of exactly that size and a transfer that can't finish by itself.
    stall.cutAfter = 300;
    m_server->setBehaviour(kArchive, stall);
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));

    QTest::mouseClick(m_dialog->Startbt, Qt::LeftButton);
    const QString partial = m_home->path(u"DB/.dsp_db.zip.part"_s);
    // Two texts are valid because the 300 bytes may come in one piece or several. The first report
    // of data still shows 0 as the maximum, and later ones show the announced size.
    QTRY_VERIFY(m_dialog->Label6->text() == u"Bytes: 300 of 0"_s
        || m_dialog->Label6->text().endsWith(
            u"of "_s + QString::number(m_dialog->gauge().maximum())));
    QTRY_COMPARE(QFileInfo(partial).size(), qint64(300));
    QVERIFY(!TForm4::cancelFlag());

    QTest::mouseClick(m_dialog->Cancelbt, Qt::LeftButton);
    QVERIFY(TForm4::cancelFlag());
    QVERIFY(m_dialog->Startbt->isEnabled());
    QVERIFY(!m_dialog->Cancelbt->isEnabled());
    QCOMPARE(m_dialog->Label1->fontColor(), QColor(0, 0, 255));
    QCOMPARE(m_dialog->Label2->fontColor(), QColor(0, 0, 255));
    QVERIFY(!m_dialog->GIFImage1->Animate());
    QVERIFY(!m_dialog->GIFImage2->Animate());
    // Both the 64-bit value kept by gauge() and the visible control must return to zero.
    QCOMPARE(m_dialog->gauge().position(), 0);
    QCOMPARE(m_dialog->Gauge1->Progress(), 0);

    // The end of the cancelled transfer only changes the status text.
    QTRY_VERIFY(!m_dialog->HTTP1->busy());
    QCOMPARE(m_dialog->Label4->text(), m_dialog->HTTP1->stateText());
    QVERIFY(m_dialog->Label4->text().startsWith(u"Disconnected"_s));
    // Gives a late end of the transfer time to open a box, which the next line would then count.
    QTest::qWait(50);
    QCOMPARE(m_home->boxes.shown.size(), 0);
    QVERIFY(m_home->tablesOpen());
    QCOMPARE(tableFiles(m_home->db()), m_oldFiles);
    QVERIFY(!QFileInfo::exists(partial));
    // The download is written to the .part file, so a cancelled one never appears under the final
    // name, where it could be taken for a whole archive.
    QVERIFY(!QFileInfo::exists(m_home->path(u"DB/dsp_db.zip"_s)));
}

// A second run in the same dialog starts with what the first one left behind: the archive on disk
// and the maximum on the gauge. The file must go at once, the maximum is replaced only by the
// first data of the new transfer.
void TestForm4::startAgainAfterAFinishedUpdate()
{
    const QByteArray archive = archiveOf(catalogEntries(newCatalog()));
    startServer(archive);
    m_dialog->StartbtClick();
    QVERIFY(waitForBoxes(1));
    QCOMPARE(m_home->boxes.texts(Shown::Message), QStringList {u"Finished!"_s});

    // The unpacking's last report left its maximum on the gauge.
    const qint64 left = m_dialog->gauge().maximum();
    QVERIFY(left > 0);
    // Without this difference the check of the first count further down couldn't tell the old
    // maximum from the newly announced size.
    QVERIFY(left != archive.size());
    QStringList counts;
    // Collects the label at each report of data. The dialog's own slot was connected earlier and
    // Qt calls slots in the order of connection, so the label already shows the report at hand.
    connect(m_dialog->HTTP1, &qb::THTTP::OnDocOutput, this,
        [&](qb::THTTP *, const qb::THTTPDocOutput &doc) {
            if (doc.State == qb::THTTPDocOutput::Data)
                counts << m_dialog->Label6->text();
        });

    m_dialog->StartbtClick();
    QVERIFY(!QFileInfo::exists(m_home->path(u"DB/dsp_db.zip"_s))); // deleted at Start
    QVERIFY(waitForBoxes(2));
    QCOMPARE(m_home->boxes.texts(Shown::Message), (QStringList {u"Finished!"_s, u"Finished!"_s}));
    QCOMPARE(m_server->requestCount(kArchive), 2);
    QVERIFY(!counts.isEmpty());
    // The label is written before the announced size reaches the gauge, so the first data of the
    // second run is still shown against the maximum of the first unpacking.
    QVERIFY2(
        counts.first().endsWith(u" of "_s + QString::number(left)), qPrintable(counts.first()));
    QCOMPARE(readFile(m_home->path(u"DB/dsp_db.zip"_s)), archive);
    QCOMPARE(m_home->shownTag(), u"v2"_s);
}

void TestForm4::firstReportsShowZeroAsTheMaximum()
{
    const QByteArray archive = archiveOf(catalogEntries(newCatalog()));
    startServer(archive);
    Behaviour drip;
    drip.fault = Fault::SlowDrip;
    // A third plus one byte makes three pieces: 3000 bytes would go out as 1001, 1001 and 998. The
    // pause between them keeps them from being read as a single block.
    drip.dripBytes = archive.size() / 3 + 1;
    drip.dripIntervalMs = 20;
    m_server->setBehaviour(kArchive, drip);

    // The label's text is copied at each report because the next report overwrites it.
    struct Report
    {
        int state;
        QString text;
        qint64 transferred;
    };
    QList<Report> reports;
    connect(m_dialog->HTTP1, &qb::THTTP::OnDocOutput, this,
        [&](qb::THTTP *, const qb::THTTPDocOutput &doc) {
            reports.append({doc.State, m_dialog->Label6->text(), doc.BytesTransferred});
        });
    m_dialog->StartbtClick();
    QVERIFY(waitForBoxes(1));
    QCOMPARE(m_home->boxes.texts(Shown::Message), QStringList {u"Finished!"_s});

    // Each report shows the maximum as it stood before it: 0 until the first piece of
    // the body has been reported, the announced size after that.
    int data = 0;
    for (const Report &r : reports) {
        if (r.state != qb::THTTPDocOutput::Data)
            continue;
        // With an archive of 3000 bytes the first data reads "Bytes: 1001 of 0" and the second
        // "Bytes: 2002 of 3000". Reports in other states are skipped and don't advance the count.
        const qint64 shown = data == 0 ? 0 : archive.size();
        QCOMPARE(r.text, u"Bytes: %1 of %2"_s.arg(r.transferred).arg(shown));
        ++data;
    }
    // Fewer reports would mean that pieces were joined on the way, and the loop would have tested
    // little or nothing of the rule.
    QVERIFY2(data >= 3, qPrintable(QString::number(data)));
}

// The base and "off-line/dsp_db.zip" are joined without a separator, so "/mirror" leads to
// "/mirroroff-line/dsp_db.zip". The archive is served there alone, and a slash added by the dialog
// would get a 404.
void TestForm4::mirrorWithoutSlash()
{
    const FixtureCatalog fresh = newCatalog();
    startServer(archiveOf(catalogEntries(fresh)), u"/mirroroff-line/dsp_db.zip"_s);
    m_home->services.siteBase = m_server->url(u"/mirror"_s).toString();
    m_dialog->StartbtClick();
    QVERIFY(waitForBoxes(1));
    QCOMPARE(m_home->boxes.texts(Shown::Message), QStringList {u"Finished!"_s});
    QCOMPARE(m_server->requests().size(), 1);
    QCOMPARE(m_server->requests().first().path, u"/mirroroff-line/dsp_db.zip"_s);
    QCOMPARE(m_home->shownTag(), u"v2"_s);
}

void TestForm4::firstStartWithoutTheDbFolder()
{
    // The dialog is released before the home it works on, as in cleanup(). Both are then made
    // anew, because init() has installed a catalog and this test needs a home without one.
    m_dialog.reset();
    m_home.reset();
    m_home = std::make_unique<NetHome>(nullptr, false);
    m_home->openCatalog(); // no catalog: the update command is offered
    QCOMPARE(m_home->host.updateCommands, 1);
    // The services belong to the home, so the new home has to be told the server's address again.
    m_home->services.siteBase = m_server->url(u"/delphi/"_s).toString();
    const FixtureCatalog fresh = newCatalog();
    startServer(archiveOf(catalogEntries(fresh)));
    m_dialog = std::make_unique<TForm4>(nullptr);

    // The folder is made with the user's umask.
    const mode_t before = ::umask(027);
    // The umask belongs to the whole process, and a failed check returns early. The guard puts the
    // old mask back in either case, so that later tests don't create files under it.
    const auto restoreUmask = qScopeGuard([before] { ::umask(before); });
    m_dialog->StartbtClick();
    // Checked directly after Start: the folder has to exist before the first bytes arrive, since
    // the partial archive is written into it.
    QVERIFY(QFileInfo(m_home->db()).isDir());
    // A folder asked for with 0777 under umask 027 ends up as 0750: everything for the owner,
    // reading and entering for the group, nothing for others. The three User flags repeat the
    // owner's rights because the test runs as the owner.
    QCOMPARE(QFileInfo(m_home->db()).permissions(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser
            | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    QVERIFY(waitForBoxes(1));
    QCOMPARE(m_home->boxes.texts(Shown::Message), QStringList {u"Finished!"_s});
    QCOMPARE(m_home->boxes.texts(Shown::Error), QStringList());
    QCOMPARE(tableFiles(m_home->db()), catalogFilesOf(fresh));
    QVERIFY(m_home->tablesOpen());
    QCOMPARE(m_home->shownTag(), u"v2"_s);
    QVERIFY(m_dialog->Startbt->isEnabled());
}

// The reason is the start of the message, up to its particular part. All three rows share the
// ending that no catalog is installed yet.
void TestForm4::firstStartWithAFailedArchive_data()
{
    QTest::addColumn<QByteArray>("archive"); // empty: the site answers 404
    QTest::addColumn<QString>("reason");

    const QByteArray whole = archiveOf(catalogEntries(newCatalog()));
    QTest::newRow("damaged archive")
        << whole.left(whole.size() / 2) << u"Error!\nError 1 reading Zip File"_s;
    QList<ZipFixtureEntry> noFiles;
    for (const ZipFixtureEntry &e : catalogEntries(newCatalog())) {
        if (!e.name.startsWith("FILES."))
            noFiles << e;
    }
    QTest::newRow("archive without FILES.DB")
        << archiveOf(noFiles) << u"Error!\nthe archive holds no FILES.DB"_s;
    QTest::newRow("failed download") << QByteArray() << u"Download failed: 404 Not Found"_s;
}

void TestForm4::firstStartWithAFailedArchive()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, reason);
    m_dialog.reset();
    m_home.reset();
    m_home = std::make_unique<NetHome>(nullptr); // an empty DB folder
    m_home->openCatalog();
    QCOMPARE(m_home->host.updateCommands, 1);
    m_home->services.siteBase = m_server->url(u"/delphi/"_s).toString();
    // Leaving the path unregistered is what makes the server answer 404 in the last row.
    if (!archive.isEmpty())
        startServer(archive);
    m_dialog = std::make_unique<TForm4>(nullptr);
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));

    QTest::mouseClick(m_dialog->Startbt, Qt::LeftButton);
    QVERIFY(waitForBoxes(1));
    QTest::qWait(50); // nothing follows the one box
    const QStringList texts = m_home->boxes.texts(Shown::Message);
    QCOMPARE(texts.size(), 1);
    QVERIFY2(texts[0].startsWith(reason), qPrintable(texts[0]));
    // With an empty DB folder there is nothing that was kept, so the ending used when a catalog
    // exists would be untrue. The next line makes sure it doesn't appear as well.
    QVERIFY2(texts[0].endsWith(u"\nNo catalog is installed yet."_s), qPrintable(texts[0]));
    QVERIFY(!texts[0].contains(u"old catalog"_s));
    QCOMPARE(m_home->boxes.texts(Shown::Error), QStringList());

    // Idle again: Start enabled, Cancel disabled, both steps blue; a second Start runs.
    QVERIFY(m_dialog->Startbt->isEnabled());
    QVERIFY(!m_dialog->Cancelbt->isEnabled());
    QCOMPARE(m_dialog->Label1->fontColor(), QColor(0, 0, 255));
    QCOMPARE(m_dialog->Label2->fontColor(), QColor(0, 0, 255));
    QVERIFY(!m_dialog->GIFImage1->Animate());
    QVERIFY(!m_dialog->unpacking());
    QVERIFY(!m_home->dm->Table1->Active());
    QCOMPARE(leftovers(m_home->db()), QStringList());

    const FixtureCatalog fresh = newCatalog();
    // Puts a good archive under the same path, so the second Start shows that the failed first run
    // left nothing in the dialog that blocks it.
    startServer(archiveOf(catalogEntries(fresh)));
    QTest::mouseClick(m_dialog->Startbt, Qt::LeftButton);
    // Two boxes in all: the error from the first run and the one awaited now.
    QVERIFY(waitForBoxes(2));
    QCOMPARE(m_home->boxes.texts(Shown::Message).last(), u"Finished!"_s);
    QVERIFY(m_home->tablesOpen());
    QCOMPARE(m_home->shownTag(), u"v2"_s);
}

// An index kept in FILES.QBI may be missing from a new catalog. In the first row the order has to
// be given up, in the second it must survive the change of tables.
void TestForm4::aSortOrderTheNewCatalogLacksGivesWay_data()
{
    QTest::addColumn<QByteArray>("indexFile"); // FILES.QBI in the archive; empty: none
    QTest::addColumn<QString>("orderAfter");

    QTest::newRow("the new catalog lacks the index") << QByteArray() << QString();
    QTest::newRow("the new catalog brings the index")
        << QByteArray("# indexes\nDescription\tDescription\n") << u"Description"_s;
}

void TestForm4::aSortOrderTheNewCatalogLacksGivesWay()
{
    QFETCH(QByteArray, indexFile);
    QFETCH(QString, orderAfter);
    // The files table ordered by an index the engine added to the old catalog.
    TTable *files = m_home->dm->Table1;
    // AddIndex() runs with the table opened exclusively, and each switch into or out of that mode
    // is made while the table is closed. Afterwards the table is open as usual, but ordered by the
    // new index.
    files->Close();
    files->setExclusive(true);
    files->Open();
    files->AddIndex(QString(), u"Description"_s);
    files->Close();
    files->setExclusive(false);
    files->setIndexName(u"Description"_s);
    files->Open();
    QVERIFY(QFileInfo::exists(m_home->path(u"DB/FILES.QBI"_s)));

    QList<ZipFixtureEntry> entries = catalogEntries(newCatalog());
    if (!indexFile.isEmpty())
        entries << entry("FILES.QBI", indexFile);
    startServer(archiveOf(entries));
    m_dialog->StartbtClick();
    QVERIFY(waitForBoxes(1));
    QCOMPARE(m_home->boxes.texts(Shown::Message), QStringList {u"Finished!"_s});
    QVERIFY(m_home->tablesOpen());
    QCOMPARE(m_home->shownTag(), u"v2"_s);
    // An index name that was kept although its index is gone would stop the table from opening, so
    // the name has to be cleared before that. If the archive brings the index, the user's order
    // stays.
    QCOMPARE(files->IndexName(), orderAfter);
    // All four records are there in either row; giving up the order must not hide rows.
    QCOMPARE(m_home->fileNames().size(), 4);
}

void TestForm4::endInALaterOpening_data()
{
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("after a cancel") << true;
    QTest::newRow("after a finished update") << false;
}

// The cancel flag is static and keeps its value when a dialog is destroyed. A new dialog that
// hears of an end before its first Start therefore judges it by what happened in the previous one.
void TestForm4::endInALaterOpening()
{
    QFETCH(bool, cancelled);
    startServer(archiveOf(catalogEntries(newCatalog())));
    if (cancelled) {
        Behaviour stall;
        stall.fault = Fault::Stall;
        m_server->setBehaviour(kArchive, stall);
    }
    m_dialog->StartbtClick();
    if (cancelled) {
        // Waits for the connection, so that Cancel meets a transfer that is really running and not
        // one that is only about to begin.
        QTRY_COMPARE(m_server->openConnections(), 1);
        m_dialog->CancelbtClick();
        QTRY_VERIFY(!m_dialog->HTTP1->busy());
    } else {
        QVERIFY(waitForBoxes(1));
    }
    m_dialog.reset();
    m_home->boxes.shown.clear();
    // Taken here and not from m_oldFiles, because in the second row DB already holds the new
    // catalog.
    const QMap<QString, QByteArray> before = tableFiles(m_home->db());

    // A later opening hears of an end before its own Start.
    m_dialog = std::make_unique<TForm4>(nullptr);
    QCOMPARE(TForm4::cancelFlag(), cancelled);
    // Calls the handler by hand, with no transfer behind it. In the second row the archive of the
    // finished update may still lie in DB, yet it must not count as a download and be unpacked
    // once more.
    m_dialog->HTTP1StateChanged(m_dialog->HTTP1, 6);
    QCOMPARE(m_dialog->Label4->text(), u"Disconnected"_s);
    if (cancelled) {
        QCOMPARE(m_home->boxes.shown.size(), 0);
    } else {
        // With the flag clear, an end is an end: there is no archive to unpack.
        QCOMPARE(m_home->boxes.texts(Shown::Message),
            QStringList {
                u"Download failed: nothing was downloaded\nThe catalog was not changed."_s});
    }
    QVERIFY(m_home->tablesOpen());
    QCOMPARE(tableFiles(m_home->db()), before);
    QCOMPARE(leftovers(m_home->db()), QStringList());
}

// Closing the window is not a cancel: the dialog only hides, the flag stays clear and the transfer
// goes on. The transfer ends when the dialog object is destroyed.
void TestForm4::closeDuringATransfer()
{
    startServer(archiveOf(catalogEntries(newCatalog())));
    Behaviour stall;
    stall.fault = Fault::Stall;
    stall.cutAfter = 100;
    m_server->setBehaviour(kArchive, stall);
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    m_dialog->StartbtClick();
    const QString partial = m_home->path(u"DB/.dsp_db.zip.part"_s);
    QTRY_COMPARE(QFileInfo(partial).size(), qint64(100));

    QTest::mouseClick(m_dialog->Button6, Qt::LeftButton);
    QVERIFY(!m_dialog->isVisible());
    // The flag may have been left set by an earlier test, so this also relies on Start having
    // cleared it.
    QVERIFY(!TForm4::cancelFlag());
    QVERIFY(m_dialog->HTTP1->busy()); // not cancelled
    QCOMPARE(m_server->openConnections(), 1);

    // Releasing the dialog ends the transfer; its partial archive goes with it.
    m_dialog.reset();
    QVERIFY(!QFileInfo::exists(partial));
    // The partial file is gone as soon as the destructor returns, but the server learns of the
    // closed connection only through the event loop, hence the repeated try.
    QTRY_COMPARE(m_server->openConnections(), 0);
    QCOMPARE(m_home->boxes.shown.size(), 0);
    QVERIFY(m_home->tablesOpen());
    QCOMPARE(tableFiles(m_home->db()), m_oldFiles);
}

void TestForm4::startRefusedAndCancelWhileUnpacking()
{
    // Big enough for several progress reports.
    FixtureCatalog fresh = newCatalog();
    // Adds F0000.ZIP to F0399.ZIP, with the number padded to four digits so that every name is
    // different.
    for (int i = 0; i < 400; ++i)
        fresh.files.append({u"F%1.ZIP"_s.arg(i, 4, 10, QChar(u'0')), 1, {}});
    startServer(archiveOf(catalogEntries(fresh)));

    int reports = 0;
    bool checked = false;
    // The signal is sent in the middle of the unpacking, so everything in this lambda acts on the
    // dialog while that work is still further up the call stack. Only the first step report is
    // used.
    connect(m_dialog->ZipMaster1, &TZipMaster::OnProgress, this, [&](TZipMaster *, int type) {
        ++reports;
        if (type != TZipMaster::ProgressStep || checked)
            return;
        checked = true;
        QVERIFY(m_dialog->unpacking());
        // Called directly because a disabled button ignores clicks; the method itself has to
        // refuse. Had it gone ahead, it would have deleted the archive being unpacked.
        m_dialog->StartbtClick(); // refused
        QCOMPARE(m_server->requestCount(kArchive), 1);
        QVERIFY(!m_dialog->Startbt->isEnabled());
        QTest::mouseClick(m_dialog->Cancelbt, Qt::LeftButton); // answers while unpacking
        QVERIFY(TForm4::cancelFlag());
        // During a download Cancel enables Start at once. Here it must not, because the unpacking
        // can't be interrupted and a new run would work on the same files.
        QVERIFY(!m_dialog->Startbt->isEnabled()); // still refused until the end
        QVERIFY(!m_dialog->Cancelbt->isEnabled());
        QCOMPARE(m_dialog->Label2->fontColor(), QColor(0, 0, 255));
    });
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    m_dialog->StartbtClick();
    QVERIFY(waitForBoxes(1));
    // Without this line the test would pass even if no step report ever came and nothing in the
    // lambda was checked.
    QVERIFY(checked);
    // The unpacking went on to its end.
    QCOMPARE(m_home->boxes.texts(Shown::Message), QStringList {u"Finished!"_s});
    QCOMPARE(tableFiles(m_home->db()), catalogFilesOf(fresh));
    QVERIFY(m_home->tablesOpen());
    QCOMPARE(m_home->fileNames().size(), fresh.files.size());
    QVERIFY(m_dialog->Startbt->isEnabled());
    QVERIFY(!m_dialog->unpacking());
    QCOMPARE(m_server->requestCount(kArchive), 1);
}

// The end of the cancelled transfer must not be taken for the end of the new one. Start clears the
// cancel flag, so the flag alone can't tell the two apart.
void TestForm4::quickRestartAfterCancel()
{
    const FixtureCatalog fresh = newCatalog();
    startServer(archiveOf(catalogEntries(fresh)));
    Behaviour stall;
    stall.fault = Fault::Stall;
    stall.cutAfter = 50;
    m_server->setBehaviour(kArchive, stall);
    m_dialog->StartbtClick();
    QTRY_VERIFY(QFileInfo(m_home->path(u"DB/.dsp_db.zip.part"_s)).size() == 50);

    // Cancel and Start again before the cancelled transfer has reported its end.
    m_server->setBehaviour(kArchive, Behaviour());
    // The two calls follow each other without a return to the event loop, so the second Start
    // comes while the first transfer is still being wound up.
    m_dialog->CancelbtClick();
    m_dialog->StartbtClick();
    QVERIFY(waitForBoxes(1));
    QTest::qWait(50);
    QCOMPARE(m_home->boxes.texts(Shown::Message), QStringList {u"Finished!"_s});
    // Two requests but a single box: the first transfer ended silently and only the second was
    // installed.
    QCOMPARE(m_server->requestCount(kArchive), 2);
    QCOMPARE(m_home->shownTag(), u"v2"_s);
    QCOMPARE(tableFiles(m_home->db()), catalogFilesOf(fresh));
}

// Feeds made-up reports straight to the dialog's two handlers, which reaches sizes and orders that
// a real transfer would hardly produce. The steps form one sequence, each starting from the gauge
// the one before it left.
void TestForm4::gaugeRules()
{
    struct Step
    {
        const char *what;
        std::function<void()> act;
        QString label; // empty: not checked
        // The maximum and the position are those expected after the step, whereas the label shows
        // the maximum from before it.
        qint64 maximum;
        qint64 position;
    };
    TForm4 &d = *m_dialog;
    // Makes a call to be run later. The numbers are captured by value because the parameters are
    // gone by then; the dialog is captured by reference and outlives the list.
    auto doc = [&](int state, qint64 transferred, qint64 total) {
        return [&d, state, transferred, total] {
            d.HTTP1DocOutput(nullptr, qb::THTTPDocOutput {state, transferred, total});
        };
    };
    auto zip = [&](int type, qint64 size) {
        return [&d, type, size] { d.ZipMaster1Progress(nullptr, type, u"FILES.DB"_s, size); };
    };
    // 3221225472, above the largest 32-bit int of 2147483647, so the control can't take it as its
    // maximum unscaled.
    const qint64 big = qint64(3) << 30;
    // A report of data limits the position to the old maximum first and then takes over the new
    // one: 50 of 100 on an empty gauge gives position 0 and maximum 100. Headers never change the
    // maximum. An unpacking entry sets the maximum to its size, each step adds its size up to that
    // limit (1, 2, 3, 3), and the end returns the position to 0 but leaves the maximum.
    const QList<Step> steps {
        {"headers", doc(2, 0, 100), u"Bytes: 0 of 0"_s, 0, 0},
        {"first data", doc(3, 50, 100), u"Bytes: 50 of 0"_s, 100, 0},
        {"more data", doc(3, 80, 100), u"Bytes: 80 of 100"_s, 100, 80},
        {"past the maximum", doc(3, 150, 100), u"Bytes: 150 of 100"_s, 100, 100},
        {"headers keep the maximum", doc(2, 10, 999), u"Bytes: 10 of 100"_s, 100, 10},
        {"beyond 2 GiB", doc(3, 5, big), u"Bytes: 5 of 100"_s, big, 5},
        {"beyond 2 GiB, later", doc(3, big / 2, big), QString(), big, big / 2},
        {"negative", doc(3, -7, big), QString(), big, 0},
        {"entry", zip(0, 3), QString(), 3, 0},
        {"step", zip(1, 1), QString(), 3, 1},
        {"step", zip(1, 1), QString(), 3, 2},
        {"step", zip(1, 1), QString(), 3, 3},
        {"step past the end", zip(1, 1), QString(), 3, 3},
        {"end", zip(2, 0), QString(), 3, 0},
    };
    for (const Step &s : steps) {
        s.act();
        if (!s.label.isEmpty())
            QVERIFY2(d.Label6->text() == s.label, s.what);
        QVERIFY2(d.gauge().maximum() == s.maximum, s.what);
        QVERIFY2(d.gauge().position() == s.position, s.what);
        // The control shows the same fill, within what an int holds.
        QVERIFY2(d.Gauge1->Progress() >= 0 && d.Gauge1->Progress() <= d.Gauge1->MaxValue(), s.what);
        // The control may hold scaled numbers, so the filled fractions are compared and not the
        // values; the small tolerance allows for rounding. A maximum of zero counts as empty,
        // which also avoids a division by zero.
        const double shown
            = d.Gauge1->MaxValue() ? double(d.Gauge1->Progress()) / d.Gauge1->MaxValue() : 0;
        const double meant = s.maximum ? double(s.position) / double(s.maximum) : 0;
        QVERIFY2(qAbs(shown - meant) < 1e-6, s.what);
    }
}

// showUpdateDialog() doesn't return until its dialog is closed, so the checks and the closing have
// to be arranged before the call.
void TestForm4::showUpdateDialogReleasesTheDialog()
{
    m_dialog.reset();
    QPointer<TForm4> seen;
    bool modal = false;
    // A zero timer fires on the next pass of an event loop, which here is the one run by the modal
    // dialog. Form4 points to that dialog only while it is open.
    QTimer::singleShot(0, this, [&] {
        seen = Form4;
        QVERIFY(seen);
        modal = seen->isVisible() && seen->isModal();
        seen->Button6Click();
    });
    showUpdateDialog(nullptr);
    QVERIFY(modal);
    QCOMPARE(Form4, nullptr);
    // The QPointer turns null when the dialog is deleted. The repeated try allows for a deletion
    // that is carried out by a later event.
    QTRY_VERIFY(seen.isNull());
    QCOMPARE(m_home->boxes.shown.size(), 0);
}

// The third column names the one conditional header the second request must carry. When the site
// gave both validators, the ETag is the one that counts.
void TestForm4::onlyWhenItChanged_data()
{
    QTest::addColumn<QByteArray>("etag");
    QTest::addColumn<QByteArray>("lastModified");
    QTest::addColumn<QByteArray>("askedHeader"); // the conditional header of the 2nd request
    QTest::newRow("ETag") << QByteArray("\"cat-7\"") << QByteArray() << QByteArray("If-None-Match");
    QTest::newRow("Last-Modified") << QByteArray() << QByteArray("Mon, 30 Nov 2026 08:00:00 GMT")
                                   << QByteArray("If-Modified-Since");
    QTest::newRow("both") << QByteArray("\"cat-7\"") << QByteArray("Mon, 30 Nov 2026 08:00:00 GMT")
                          << QByteArray("If-None-Match");
}

// The second update asks with the validators of the archive it installed; the site's
// 304 says the catalog is up to date and nothing on disk changes. A fetch even if
// unchanged, and a changed archive, install again.
void TestForm4::onlyWhenItChanged()
{
    QFETCH(QByteArray, etag);
    QFETCH(QByteArray, lastModified);
    QFETCH(QByteArray, askedHeader);
    const FixtureCatalog fresh = newCatalog();
    const QByteArray archive = archiveOf(catalogEntries(fresh));
    startServer(archive);
    Behaviour b;
    b.etag = etag;
    b.lastModified = LoopbackHttpServer::httpDate(lastModified);
    // Makes the server compare the request's conditions with its own validators and answer 304
    // when they match; the body is sent otherwise.
    b.honourConditional = true;
    m_server->setBehaviour(kArchive, b);

    // The first update has nothing to compare with: an ordinary request.
    QTest::mouseClick(m_dialog->Startbt, Qt::LeftButton);
    QVERIFY(waitForBoxes(1));
    QCOMPARE(m_home->boxes.texts(Shown::Message), QStringList {u"Finished!"_s});
    QVERIFY(m_server->requests().constLast().header("If-None-Match").isEmpty());
    QVERIFY(m_server->requests().constLast().header("If-Modified-Since").isEmpty());
    // Uses folderFiles() and not tableFiles(), so the archive and the state file are part of the
    // comparison after the 304 too.
    const QMap<QString, QByteArray> installed = folderFiles(m_home->db());
    QVERIFY(installed.contains(u".catalog-state"_s));

    // Unchanged: 304, "The catalog is up to date.", every file as it was (the
    // archive too), the tables open.
    QTest::mouseClick(m_dialog->Startbt, Qt::LeftButton);
    QVERIFY(waitForBoxes(2));
    QCOMPARE(m_home->boxes.shown.at(1).text, u"The catalog is up to date."_s);
    QCOMPARE(m_server->requests().constLast().header(askedHeader),
        askedHeader == "If-None-Match" ? etag : lastModified);
    // In startAgainAfterAFinishedUpdate() the old archive is deleted at Start. Here it has to be
    // present and unchanged at the end, because a 304 brings no replacement for it.
    QCOMPARE(folderFiles(m_home->db()), installed);
    QVERIFY(m_home->tablesOpen());
    QCOMPARE(m_home->shownTag(), u"v2"_s);
    QVERIFY(m_dialog->Startbt->isEnabled());
    QVERIFY(!m_dialog->Cancelbt->isEnabled());

    // Fetched even if unchanged: no conditions, and the archive is installed again.
    m_dialog->setFetchEvenIfUnchanged(true);
    QTest::mouseClick(m_dialog->Startbt, Qt::LeftButton);
    QVERIFY(waitForBoxes(3));
    QCOMPARE(m_home->boxes.shown.at(2).text, u"Finished!"_s);
    QVERIFY(m_server->requests().constLast().header("If-None-Match").isEmpty());
    QVERIFY(m_server->requests().constLast().header("If-Modified-Since").isEmpty());
    // Switched back so that the last run asks with conditions again.
    m_dialog->setFetchEvenIfUnchanged(false);

    // The site's archive changed: the conditional request gets the new one.
    FixtureCatalog third = FixtureCatalog::standard(u"v3"_s);
    m_server->addDocument(kArchive, archiveOf(catalogEntries(third)));
    // Only the kind of validator the row began with gets a new value. Had the old one stayed, the
    // server would answer 304 and never send the third catalog.
    b.etag = etag.isEmpty() ? QByteArray() : QByteArray("\"cat-8\"");
    b.lastModified = LoopbackHttpServer::httpDate(
        lastModified.isEmpty() ? QByteArray() : QByteArray("Tue, 01 Dec 2026 08:00:00 GMT"));
    m_server->setBehaviour(kArchive, b);
    QTest::mouseClick(m_dialog->Startbt, Qt::LeftButton);
    QVERIFY(waitForBoxes(4));
    QCOMPARE(m_home->boxes.shown.at(3).text, u"Finished!"_s);
    // The request did carry the condition, so the new archive came because the validators differ
    // and not because the dialog asked without any.
    QVERIFY(!m_server->requests().constLast().header(askedHeader).isEmpty());
    QCOMPARE(m_home->shownTag(), u"v3"_s);
}

// Validators kept for the primary site are not sent to a mirror.
void TestForm4::validatorsOfAnotherSiteAreNotSent()
{
    // Both paths serve the same archive, and below they get the same ETag. If the dialog sent the
    // kept ETag to the mirror, the mirror would answer 304 and the second box would not say
    // "Finished!".
    startServer(archiveOf(catalogEntries(newCatalog())));
    startServer(archiveOf(catalogEntries(newCatalog())), u"/mirror/off-line/dsp_db.zip"_s);
    Behaviour b;
    b.etag = "\"cat-7\"";
    b.honourConditional = true;
    m_server->setBehaviour(kArchive, b);
    m_server->setBehaviour(u"/mirror/off-line/dsp_db.zip"_s, b);
    QTest::mouseClick(m_dialog->Startbt, Qt::LeftButton);
    QVERIFY(waitForBoxes(1));
    m_home->services.siteBase = m_server->url(u"/mirror/"_s).toString();
    QTest::mouseClick(m_dialog->Startbt, Qt::LeftButton);
    QVERIFY(waitForBoxes(2));
    QCOMPARE(m_home->boxes.shown.at(1).text, u"Finished!"_s);
    QVERIFY(m_server->requests().constLast().header("If-None-Match").isEmpty());
}

// The state file is outside input: lines that break the rules are not sent.
void TestForm4::damagedStateFileIsIgnored()
{
    startServer(archiveOf(catalogEntries(newCatalog())));
    // The state file names this very address, so it can't be passed over as belonging to another
    // site; only the faulty lines can be the reason that no condition is sent.
    const QString url = m_server->url(kArchive).toString();
    QFile state(m_home->path(u"DB/.catalog-state"_s));
    QVERIFY(state.open(QIODevice::WriteOnly));
    // The etag line ends in a carriage return, and the line after it has no "key=" form. In HTTP a
    // carriage return and line feed end a header, so a value carrying them would add a header of
    // its own to the request.
    state.write("url=" + url.toLatin1() + "\netag=\"a\"\r\nX-Evil: 1\n");
    state.close();
    QTest::mouseClick(m_dialog->Startbt, Qt::LeftButton);
    QVERIFY(waitForBoxes(1));
    // A state file that can't be used costs no more than the saving: the update runs as an
    // ordinary download.
    QCOMPARE(m_home->boxes.shown.at(0).text, u"Finished!"_s);
    QVERIFY(m_server->requests().constLast().header("If-None-Match").isEmpty());
    QVERIFY(m_server->requests().constLast().header("X-Evil").isEmpty());
}

// Supplies main() with the application object that widgets need. The moc output is included below
// because a class with Q_OBJECT that is declared in a .cpp file is visible only there.
QTEST_MAIN(TestForm4)
#include "tst_updatedialog.moc"
