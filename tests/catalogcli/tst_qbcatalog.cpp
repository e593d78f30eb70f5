// qbcatalog run as a process in a temporary home, against the loopback HTTP server:
// output (text and --json), exit codes (0 done, 1 failed, 2 usage), the update with the
// catalog lock held by another process, downloads of hostile names, list --missing, the
// update only when the catalog changed, list --new, and an interrupted swap of the table
// files settled by the next command.

#include "tests/support/FixtureCatalog.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ZipFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;
using namespace qbtest;

namespace {

// What one finished process left behind. A code of -1 stands for a process that crashed or was
// killed, so it can never be taken for one of the exit codes 0, 1 and 2 that the tests compare
// with.
struct Run
{
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// The folder of the built programs comes from the environment, so QB_BINARY_DIR has to be set;
// without it the path is "/bin/qbcatalog" and run() stops the test program if nothing starts
// there.
QString program()
{
    return qEnvironmentVariable("QB_BINARY_DIR") + u"/bin/qbcatalog"_s;
}

// Keeps the order and the duplicates of the rows, so comparing the result with a list also checks
// the sorting and how often a name comes up.
QStringList names(const QJsonArray &rows)
{
    QStringList out;
    for (const QJsonValue &row : rows)
        out << row.toObject().value(u"FileName"_s).toString();
    return out;
}

// FileName/StoredInDir of each row, to tell the files of one name apart.
QStringList keys(const QJsonArray &rows)
{
    QStringList out;
    for (const QJsonValue &row : rows) {
        const QJsonObject o = row.toObject();
        // Gives keys such as "grid.zip/3". StoredInDir has to be a JSON string: toString() of a
        // number is empty, and the key would end at the slash.
        out << o.value(u"FileName"_s).toString() + u'/' + o.value(u"StoredInDir"_s).toString();
    }
    return out;
}

// Every file of a folder (hidden ones too) with its bytes; folders by name alone.
QMap<QString, QByteArray> folderContents(const QString &folder)
{
    // A snapshot that compares with ==: two equal maps mean the same names with the same bytes, so
    // one comparison shows that a command changed, added and removed nothing at this level. What
    // lies inside subfolders is not looked at.
    QMap<QString, QByteArray> out;
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &info : entries)
        out.insert(
            info.fileName(), info.isDir() ? QByteArray("<folder>") : readFile(info.filePath()));
    return out;
}

// What an update leaves when it is stopped while it swaps the table files.
QStringList swapHelpersIn(const QString &folder)
{
    // The names start with a dot, so QDir::Hidden is needed; without it the list would be empty
    // whatever the folder holds.
    return QDir(folder).entryList({u".catalog-swap*"_s, u".update-*"_s, u".previous-*"_s},
        QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

// The standard catalog after an update: bravo.zip grew, the grid.zip of directory 3
// was uploaded again, grid.zip came to directory 2 and india.zip is new, echo.zip left.
FixtureCatalog updatedCatalog()
{
    // Built from standard(), so the two catalogs differ in just these files: of ten, one goes and
    // two come, which makes eleven. listNew() derives its expected rows and its "2 new, 2 changed"
    // from this.
    FixtureCatalog c = FixtureCatalog::standard();
    std::vector<CatalogFile> files;
    for (CatalogFile f : c.files) {
        if (f.fileName == u"echo.zip"_s)
            continue;
        if (f.fileName == u"bravo.zip"_s)
            f.fileSize = 2100;
        // grid.zip is in more than one directory. The directory is part of the test so that the
        // copy in directory 1 stays unchanged and must not be listed as new.
        if (f.fileName == u"grid.zip"_s && f.storedInDir == 3)
            f.uploadDate = QDate(2002, 1, 1);
        files.push_back(f);
    }
    // The two new files start as copies of the first one and take over the fields that are not set
    // here. c.files still holds the old list at this point; it is replaced only at the end.
    CatalogFile grid2 = c.files.front();
    grid2.fileName = u"grid.zip"_s;
    grid2.storedInDir = 2;
    grid2.category = 1;
    grid2.fileSize = 500;
    // The copied URL would belong to the first file and not to this name and directory.
    grid2.fileUrl.clear();
    files.push_back(grid2);
    CatalogFile india = c.files.front();
    india.fileName = u"india.zip"_s;
    india.storedInDir = 2;
    india.category = 2;
    india.fileSize = 5000;
    india.fileUrl.clear();
    files.push_back(india);
    c.files = files;
    return c;
}

} // namespace

// The tests judge the program from outside: by its exit code, its output, the files in its home
// and the requests the server recorded. Each test has a home and a server of its own, so it meets
// only the catalog, settings and lock file that it put there itself.
class TestQbCatalog : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<LoopbackHttpServer> m_server;

    QString home() const { return m_home->path(); }
    // Ends in a slash; the program appends "off-line/dsp_db.zip" for the catalog and "ftp/", the
    // directory and the name for a file.
    QString site() const { return m_server->url(u"/delphi/"_s).toString(); }

    // Runs qbcatalog with --home and the event loop running (the server answers from it).
    Run run(const QStringList &arguments, const QStringList &env = {})
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A home set in the tester's own environment must not play a part. The pairs in env are
        // added afterwards, so a test can still set the variable on purpose.
        environment.remove(u"QUILLBASE_HOME"_s);
        // The name ends at the first "=" and the rest is the value, whatever it holds: "A=b=c"
        // sets A to "b=c".
        for (const QString &pair : env)
            environment.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
        process.setProcessEnvironment(environment);
        process.start(program(), QStringList {u"--home"_s, home()} + arguments);
        if (!process.waitForStarted(30000))
            qFatal("qbcatalog did not start at %s", qPrintable(program()));
        // qWaitFor() handles events while it waits. A plain waitForFinished() would block the
        // server, which lives in this thread, and the program would wait for an answer that cannot
        // come.
        const bool ended = QTest::qWaitFor(
            [&process] { return process.state() == QProcess::NotRunning; }, 120000);
        if (!ended)
            qFatal("qbcatalog %s did not end", qPrintable(arguments.join(u' ')));
        Run r;
        // exitCode() means nothing after a crash, so -1 takes its place.
        r.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        r.out = process.readAllStandardOutput();
        r.err = process.readAllStandardError();
        return r;
    }

    // Output that is not a JSON array gives a warning with both streams and an empty array. An
    // expected empty list therefore proves something only together with the exit code.
    QJsonArray jsonOf(const Run &r)
    {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(r.out, &error);
        if (error.error != QJsonParseError::NoError || !doc.isArray())
            qWarning("not a JSON array: %s (%s)", r.out.constData(), r.err.constData());
        return doc.array();
    }

    // The site's catalog archive, from a fixture catalog's table files.
    static QByteArray archiveOf(const FixtureCatalog &catalog)
    {
        QTemporaryDir dir;
        const QString written = catalog.write(dir.path());
        // write() returns an empty text on success and the reason otherwise. qFatal() is used
        // because this static helper returns the archive and cannot leave through a QVERIFY.
        if (!written.isEmpty())
            qFatal("fixture catalog: %s", qPrintable(written));
        QList<ZipFixtureEntry> entries;
        // The entries go in by name order, and each file is read into memory before the temporary
        // folder disappears at the end of the function.
        for (const QString &name : QDir(dir.path()).entryList(QDir::Files, QDir::Name))
            entries.append({name.toUtf8(), readFile(dir.filePath(name)), false, false, {}, {}, {}});
        return makeZip(entries);
    }

    void installCatalog(const FixtureCatalog &catalog)
    {
        // mkpath() also succeeds when the folder is there already. A check that fails here leaves
        // this helper only; the test that called it runs on, but is marked as failed.
        QVERIFY(QDir().mkpath(QDir(home()).filePath(u"DB"_s)));
        QCOMPARE(catalog.write(QDir(home()).filePath(u"DB"_s)), QString());
    }

private slots:
    // The server listens before a test asks for site(), because the address includes the port that
    // listen() obtained.
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        m_server = std::make_unique<LoopbackHttpServer>();
        QVERIFY2(m_server->listen(), qPrintable(m_server->errorString()));
    }

    void cleanup()
    {
        m_server.reset();
        // Deletes the folder with all that the programs wrote into it.
        m_home.reset();
    }

    // The message column holds only the telling part of the error text; usageErrors() looks for it
    // anywhere after the "qbcatalog: " at the start.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("no command") << QStringList() << QByteArray("no command given");
        QTest::newRow("unknown command")
            << QStringList {u"frob"_s} << QByteArray("unknown command \"frob\"");
        QTest::newRow("option of another command") << QStringList {u"find"_s, u"x"_s,
            u"--force"_s} << QByteArray("find does not take the option \"--force\"");
        QTest::newRow("find without text") << QStringList {u"find"_s} << QByteArray("find needs");
        QTest::newRow("download without names")
            << QStringList {u"download"_s} << QByteArray("download needs at least one file name");
        QTest::newRow("option without value")
            << QStringList {u"list"_s, u"--dir"_s} << QByteArray("--dir needs a value");
        QTest::newRow("bad site") << QStringList {u"update"_s, u"--site"_s, u"ftp://x/"_s}
                                  << QByteArray("http:// or https://");
        QTest::newRow("no-wait with wait") << QStringList {u"update"_s, u"--no-wait"_s, u"--wait"_s,
            u"5"_s} << QByteArray("exclude each other");
        QTest::newRow("--to without --missing") << QStringList {u"list"_s, u"--to"_s, u"/tmp"_s}
                                                << QByteArray("--to goes with --missing");
    }

    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, message);
        const Run r = run(arguments);
        // 2 sets a wrong command line apart from a command that was understood but failed, which
        // gives 1.
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.startsWith("qbcatalog: ") && r.err.contains(message), r.err.constData());
        QVERIFY(r.err.contains("usage: qbcatalog"));
        // The error and the usage text both go to standard error, so a caller that reads standard
        // output gets no line that looks like a result.
        QVERIFY(r.out.isEmpty());
    }

    void withoutCatalogItSaysWhatToDo()
    {
        const Run r = run({u"list"_s});
        // The command line is right and only the catalog is missing, hence 1 and not 2.
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("There is no catalog in"), r.err.constData());
        QVERIFY(r.err.contains("qbcatalog update"));
    }

    void updateInstallsTheSitesCatalog()
    {
        m_server->addDocument(
            u"/delphi/off-line/dsp_db.zip"_s, archiveOf(FixtureCatalog::standard()));
        // The site comes from the settings, as the program's own choice.
        QFile ini(QDir(home()).filePath(u"Qb.ini"_s));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Site]\nPrimarySite=" + site().toUtf8() + "\n");
        // Closing writes out what is still buffered; the program started next reads the file from
        // disk.
        ini.close();

        const Run r = run({u"update"_s});
        QVERIFY2(r.code == 0, r.err.constData());
        QVERIFY2(r.out.contains("The catalog was updated"), r.out.constData());
        QCOMPARE(m_server->requestCount(u"/delphi/off-line/dsp_db.zip"_s), 1);
        // No progress line into a pipe.
        QVERIFY2(!r.err.contains('\r'), r.err.constData());
        const QStringList db = QDir(QDir(home()).filePath(u"DB"_s)).entryList(QDir::Files);
        QVERIFY2(db.contains(u"FILES.DB"_s), qPrintable(db.join(u' ')));

        const Run listed = run({u"list"_s, u"--json"_s});
        QCOMPARE(listed.code, 0);
        // The ten files of the standard catalog, which shows that the installed tables can be read
        // and not merely that they exist.
        QCOMPARE(jsonOf(listed).size(), 10);
    }

    void progressLineOnATerminal()
    {
        // script(1) gives the program a terminal for its output.
        const QString script = QStandardPaths::findExecutable(u"script"_s);
        if (script.isEmpty())
            QSKIP("script(1) is not installed");
        m_server->addDocument(
            u"/delphi/off-line/dsp_db.zip"_s, archiveOf(FixtureCatalog::standard()));
        // script(1) hands this text to a shell. The single quotes keep each path and the address
        // together as one argument.
        const QString command
            = u"'%1' --home '%2' update --site '%3'"_s.arg(program(), home(), site());
        QProcess process;
        // -q drops script's own messages, -e passes on the exit code of the command and -c names
        // the command; the record it would write goes to /dev/null. Without -e the check of the
        // exit code would test script itself.
        process.start(script, {u"-qec"_s, command, u"/dev/null"_s});
        QVERIFY(process.waitForStarted(30000));
        QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, 120000);
        // A terminal has one stream, so the progress line and the result both arrive here.
        const QByteArray seen = process.readAllStandardOutput();
        QVERIFY2(process.exitCode() == 0, seen.constData());
        QVERIFY2(seen.contains("\rDownloading dsp_db.zip: "), seen.constData());
        QVERIFY2(seen.contains(" bytes"), seen.constData());
        QVERIFY(seen.contains("The catalog was updated"));
    }

    // "@" in the settings stands for the server's base address, which siteChoice() puts in, since
    // the port is not known when the rows are built.
    void siteChoice_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<bool>("siteOption");
        QTest::addColumn<QString>("fetchedFrom");
        QTest::newRow("the primary site")
            << QByteArray("[Site]\nPrimarySite=@/primary/\n") << false << u"/primary/"_s;
        QTest::newRow("the chosen mirror")
            << QByteArray("[Site]\nPrimarySite=@/primary/\n[TForm1]\nBWCCRadioButton2_Checked="
                          "True\nBWCCRadioButton2_Caption=@/chosen/\n")
            << false << u"/chosen/"_s;
        QTest::newRow("Mirror checked, none chosen: the mirror table's first row") << QByteArray(
            "[Site]\nPrimarySite=@/primary/\n[TForm1]\nBWCCRadioButton2_Checked="
            "True\nBWCCRadioButton2_Caption=Mirror\n") << false << u"/first-mirror/"_s;
        QTest::newRow("the mirror unchecked")
            << QByteArray("[Site]\nPrimarySite=@/primary/\n[TForm1]\nBWCCRadioButton2_Checked="
                          "False\nBWCCRadioButton2_Caption=@/chosen/\n")
            << false << u"/primary/"_s;
        QTest::newRow("--site wins")
            << QByteArray("[Site]\nPrimarySite=@/primary/\n") << true << u"/delphi/"_s;
    }

    void siteChoice()
    {
        QFETCH(QByteArray, ini);
        QFETCH(bool, siteOption);
        QFETCH(QString, fetchedFrom);
        // The last slash is cut off so that "@/primary/" becomes the base followed by "/primary/"
        // with a single slash between them.
        const QByteArray base = m_server->url(u"/"_s).toString().chopped(1).toUtf8();
        FixtureCatalog c = FixtureCatalog::standard();
        c.mirrors.front().url = QString::fromUtf8(base) + u"/first-mirror/"_s;
        installCatalog(c);
        const QByteArray archive = archiveOf(c);
        // Every candidate site serves the same good archive. A wrong choice would therefore also
        // end with exit code 0, and only the request counts below can tell the sites apart.
        for (const QString &path :
            {u"/primary/"_s, u"/chosen/"_s, u"/first-mirror/"_s, u"/delphi/"_s})
            m_server->addDocument(path + u"off-line/dsp_db.zip"_s, archive);
        writeFile(QDir(home()).filePath(u"Qb.ini"_s), QByteArray(ini).replace("@", base));
        QStringList arguments {u"update"_s};
        if (siteOption)
            arguments << u"--site"_s << site();
        const Run r = run(arguments);
        QVERIFY2(r.code == 0, r.err.constData());
        // One request in all and one at the expected path: together they rule out that another
        // site was tried first.
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_server->requestCount(fetchedFrom + u"off-line/dsp_db.zip"_s), 1);
    }

    void updateFailureKeepsTheCatalog_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("served");
        QTest::addColumn<QByteArray>("message");
        // Nothing is added to the server for this row, so the request for the archive finds no
        // document.
        QTest::newRow("not found") << QByteArray() << false << QByteArray("Download of");
        QTest::newRow("not a zip") << QByteArray("garbage, not an archive") << true
                                   << QByteArray("The old catalog is kept.");
    }

    void updateFailureKeepsTheCatalog()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, served);
        QFETCH(QByteArray, message);
        installCatalog(FixtureCatalog::standard());
        // Taken before the update runs; the comparison at the end shows that the failed update
        // left the file table byte for byte as it was.
        const QByteArray before = readFile(QDir(home()).filePath(u"DB/FILES.DB"_s));
        if (served)
            m_server->addDocument(u"/delphi/off-line/dsp_db.zip"_s, body);
        const Run r = run({u"update"_s, u"--site"_s, site()});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(message), r.err.constData());
        QCOMPARE(readFile(QDir(home()).filePath(u"DB/FILES.DB"_s)), before);
    }

    void findAndList_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("expected");
        // grid.zip is expected twice because two directories hold a file of that name, and both
        // match.
        QTest::newRow("find in all fields, any case") << QStringList {u"find"_s,
            u"GRID"_s} << QStringList {u"alpha.zip"_s, u"grid.zip"_s, u"grid.zip"_s, u"zulu.zip"_s};
        QTest::newRow("find with --case") << QStringList {u"find"_s, u"Grid"_s, u"--case"_s}
                                          << QStringList {u"grid.zip"_s, u"grid.zip"_s};
        QTest::newRow("find in one field, its name in any case")
            << QStringList {u"find"_s, u"tool"_s, u"--field"_s, u"description"_s}
            << QStringList {u"bravo.zip"_s, u"echo.zip"_s};
        QTest::newRow("list a directory") << QStringList {u"list"_s, u"--dir"_s,
            u"3"_s} << QStringList {u"charlie.zip"_s, u"grid.zip"_s, u"o'brien.zip"_s};
        QTest::newRow("list a category in a directory")
            << QStringList {u"list"_s, u"--dir"_s, u"1"_s, u"--category"_s, u"1"_s}
            << QStringList {u"alpha.zip"_s, u"delta.zip"_s, u"grid.zip"_s, u"zulu.zip"_s};
        QTest::newRow("list with a filter") << QStringList {u"list"_s, u"--filter"_s,
            u"FileSize > 4000 OR AuthorName = 'Zoë Müller'"_s}
                                            << QStringList {u"alpha.zip"_s, u"charlie.zip"_s,
                                                   u"delta.zip"_s, u"o'brien.zip"_s, u"zulu.zip"_s};
        // Pasted into a filter as it stands, this ID would turn the condition into one that is
        // true for every row. It has to stay one value, which matches no directory, so no row is
        // expected.
        QTest::newRow("a quote in an ID stays in the value")
            << QStringList {u"list"_s, u"--dir"_s, u"1' OR '1' = '1"_s} << QStringList();
    }

    // Each row runs twice, with --json and as text, and both must give the same names in the same
    // order.
    void findAndList()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, expected);
        installCatalog(FixtureCatalog::standard());

        const Run json = run(arguments + QStringList {u"--json"_s});
        // A failure is accepted only in a row that expects no files; elsewhere it would hide
        // behind an empty list.
        QVERIFY2(json.code == 0 || expected.isEmpty(), json.err.constData());
        if (json.code != 0) {
            QCOMPARE(json.code, 1); // an ID that is not a number fails as a filter
            return;
        }
        QCOMPARE(names(jsonOf(json)), expected);

        const Run text = run(arguments);
        QCOMPARE(text.code, 0);
        QStringList lines = QString::fromUtf8(text.out).split(u'\n', Qt::SkipEmptyParts);
        QStringList firstColumn;
        // A text line has its fields separated by tabs, with the file name first.
        for (const QString &line : lines)
            firstColumn << line.section(u'\t', 0, 0);
        QCOMPARE(firstColumn, expected);
    }

    void jsonRowsCarryTheCatalogsFacts()
    {
        installCatalog(FixtureCatalog::standard());
        const Run r = run({u"find"_s, u"bravo"_s, u"--field"_s, u"FileName"_s, u"--json"_s});
        QCOMPARE(r.code, 0);
        const QJsonArray rows = jsonOf(r);
        QCOMPARE(rows.size(), 1);
        const QJsonObject row = rows.first().toObject();
        QCOMPARE(row.value(u"FileName"_s).toString(), u"bravo.zip"_s);
        QCOMPARE(row.value(u"Directory"_s).toString(), u"delphi30/tools"_s);
        // toInteger() gives 0 for a JSON string, so this also requires the size to be written as a
        // number.
        QCOMPARE(row.value(u"FileSize"_s).toInteger(), 2048);
        QCOMPARE(row.value(u"UploadDate"_s).toString(), u"1997-04-02"_s);
        QCOMPARE(row.value(u"AuthorName"_s).toString(), u"Bob Builder"_s);
    }

    void findFailures()
    {
        installCatalog(FixtureCatalog::standard());
        const Run r = run({u"find"_s, u"x"_s, u"--field"_s, u"NoSuchField"_s});
        // Both failures give 1: the command line has the right form, and the mistake shows only
        // when the field or the filter is applied to the catalog.
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("Field 'NoSuchField' not found"), r.err.constData());
        const Run bad = run({u"list"_s, u"--filter"_s, u"FileSize >"_s});
        QCOMPARE(bad.code, 1);
        QVERIFY2(bad.err.contains("The filter cannot be used"), bad.err.constData());
    }

    void listMissing()
    {
        installCatalog(FixtureCatalog::standard());
        QTemporaryDir downloads;
        // alpha.zip whole, bravo.zip with a wrong size, a file the catalog does not know.
        writeFile(downloads.filePath(u"alpha.zip"_s), QByteArray(10240, 'a'));
        writeFile(downloads.filePath(u"bravo.zip"_s), QByteArray(100, 'b'));
        writeFile(downloads.filePath(u"other.txt"_s), "x");
        // Directory 1 holds alpha, delta, grid and zulu. alpha.zip is in the folder with its full
        // size and drops out, which leaves three.
        const Run r = run({u"list"_s, u"--dir"_s, u"1"_s, u"--missing"_s, u"--to"_s,
            downloads.path(), u"--json"_s});
        QVERIFY2(r.code == 0, r.err.constData());
        QCOMPARE(names(jsonOf(r)), (QStringList {u"delta.zip"_s, u"grid.zip"_s, u"zulu.zip"_s}));
        const Run all = run({u"list"_s, u"--missing"_s, u"--to"_s, downloads.path(), u"--json"_s});
        QVERIFY(!names(jsonOf(all)).contains(u"alpha.zip"_s));
        // A file of the right name is not enough: 100 bytes stand where the catalog says 2048, so
        // bravo.zip still counts as missing.
        QVERIFY(names(jsonOf(all)).contains(u"bravo.zip"_s));

        // Without --to: the program's download folder from its settings.
        QFile ini(QDir(home()).filePath(u"Qb.ini"_s));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[TForm1]\nDownDir_Text=" + downloads.path().toUtf8() + "\n");
        ini.close();
        // Same question without --to; an equal answer shows that the folder was taken from
        // DownDir_Text.
        const Run stored = run({u"list"_s, u"--dir"_s, u"1"_s, u"--missing"_s, u"--json"_s});
        QCOMPARE(
            names(jsonOf(stored)), (QStringList {u"delta.zip"_s, u"grid.zip"_s, u"zulu.zip"_s}));

        // A folder that does not exist is a failure and not an empty folder in which every file is
        // missing.
        const Run gone = run({u"list"_s, u"--missing"_s, u"--to"_s, downloads.filePath(u"nope"_s)});
        QCOMPARE(gone.code, 1);
    }

    void downloadFetchesIntoTheFolder()
    {
        installCatalog(FixtureCatalog::standard());
        QTemporaryDir downloads;
        m_server->addDocument(u"/delphi/ftp/delphi30/tools/bravo.zip"_s, QByteArray(2048, 'B'));
        // The name is given in capitals and matches all the same, and the file is saved under the
        // catalog's spelling, which the next check reads.
        const Run r = run(
            {u"download"_s, u"BRAVO.ZIP"_s, u"--to"_s, downloads.path(), u"--site"_s, site()});
        QVERIFY2(r.code == 0, r.err.constData());
        QCOMPARE(readFile(downloads.filePath(u"bravo.zip"_s)), QByteArray(2048, 'B'));
        QVERIFY2(r.out.contains("bravo.zip"), r.out.constData());
        // Hidden files are included so that a partial download left under a dotted name would show
        // up.
        QCOMPARE(QDir(downloads.path()).entryList(QDir::Files | QDir::Hidden),
            QStringList {u"bravo.zip"_s});

        // A name in two directories: the first in key order, or the one --dir names.
        m_server->addDocument(u"/delphi/ftp/delphi10/grids/grid.zip"_s, "grid for Delphi 1");
        m_server->addDocument(u"/delphi/ftp/cbuilder/db/grid.zip"_s, "grid for C++ Builder");
        QTemporaryDir first, third;
        QCOMPARE(
            run({u"download"_s, u"grid.zip"_s, u"--to"_s, first.path(), u"--site"_s, site()}).code,
            0);
        QCOMPARE(readFile(first.filePath(u"grid.zip"_s)), QByteArray("grid for Delphi 1"));
        QCOMPARE(run({u"download"_s, u"grid.zip"_s, u"--dir"_s, u"3"_s, u"--to"_s, third.path(),
                         u"--site"_s, site()})
                     .code,
            0);
        QCOMPARE(readFile(third.filePath(u"grid.zip"_s)), QByteArray("grid for C++ Builder"));
        // The standard catalog has no grid.zip in directory 2. The command must say so and not
        // fall back on the copy in another directory.
        const Run elsewhere = run({u"download"_s, u"grid.zip"_s, u"--dir"_s, u"2"_s, u"--to"_s,
            third.path(), u"--site"_s, site()});
        QCOMPARE(elsewhere.code, 1);
        QVERIFY2(
            elsewhere.err.contains("not in the catalog's directory 2"), elsewhere.err.constData());

        // A failed transfer leaves no file, partial or whole, and exits 1.
        const Run missing
            = run({u"download"_s, u"echo.zip"_s, u"--to"_s, downloads.path(), u"--site"_s, site()});
        QCOMPARE(missing.code, 1);
        QVERIFY2(missing.err.contains("echo.zip"), missing.err.constData());
        // Still only the file of the first download: echo.zip is in the catalog, but the server
        // does not have it.
        QCOMPARE(QDir(downloads.path()).entryList(QDir::Files | QDir::Hidden),
            QStringList {u"bravo.zip"_s});
    }

    void downloadRefusesHostileNames_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QByteArray>("reason");
        QTest::newRow("climbing name") << u"../evil.zip"_s << u"pub"_s << QByteArray("../evil.zip");
        QTest::newRow("hidden name") << u".bashrc"_s << u"pub"_s << QByteArray(".bashrc");
        QTest::newRow("climbing directory")
            << u"evil.zip"_s << u"../../etc"_s << QByteArray("evil.zip");
    }

    void downloadRefusesHostileNames()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, directory);
        QFETCH(QByteArray, reason);
        FixtureCatalog c = FixtureCatalog::standard();
        // A directory of its own for the bad row; the other directories and files stay valid, so
        // only this file can be the cause of the failure.
        c.directories.push_back({7, u"Hostile"_s, directory});
        CatalogFile f = c.files.front();
        f.fileName = fileName;
        f.storedInDir = 7;
        // Without a URL of its own, the file has only its directory and name to be fetched by, and
        // these are what the row tests.
        f.fileUrl.clear();
        c.files.push_back(f);
        installCatalog(c);
        QTemporaryDir parent;
        // Two levels deep on purpose: "../evil.zip" written from "in/here" would land in "in",
        // which is still inside the temporary folder and is searched at the end.
        const QString downloads = QDir(parent.path()).filePath(u"in/here"_s);
        QVERIFY(QDir().mkpath(downloads));
        m_server->setDefaultBehaviour({});
        const Run r = run({u"download"_s, fileName, u"--to"_s, downloads, u"--site"_s, site()});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("qbcatalog: " + reason), r.err.constData());
        QVERIFY(r.err.contains("1 of 1 file(s) not downloaded"));
        // No request at all: the name is refused before anything is fetched, not after the
        // transfer.
        QCOMPARE(m_server->requests().size(), 0);
        QCOMPARE(QDir(downloads).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
        QCOMPARE(
            QDir(parent.path() + u"/in"_s).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // No catalog is installed here, so this also shows that check works without one.
    void checkFindsCopies()
    {
        QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.filePath(u"a/b"_s)));
        writeFile(root.filePath(u"a/b/Alpha.ZIP"_s), "1");
        writeFile(root.filePath(u"alpha.zip"_s), "2");
        writeFile(root.filePath(u"a/alpha.zip.bak"_s), "3");
        // The search goes into subfolders, ignores case and compares the whole name:
        // "a/b/Alpha.ZIP" is found, "a/alpha.zip.bak" is not.
        const Run r = run({u"check"_s, u"alpha.zip"_s, u"--root"_s, root.path()});
        QCOMPARE(r.code, 0);
        QStringList lines = QString::fromUtf8(r.out).split(u'\n', Qt::SkipEmptyParts);
        // The order in which folders are walked is not fixed. Sorted, the path with "a/b" comes
        // first because '/' stands before 'l'.
        lines.sort();
        QCOMPARE(lines,
            (QStringList {root.filePath(u"a/b/Alpha.ZIP"_s), root.filePath(u"alpha.zip"_s)}));
        const Run none = run({u"check"_s, u"nothing.zip"_s, u"--root"_s, root.path()});
        QCOMPARE(none.code, 1);
        QVERIFY(none.err.contains("No match found!"));
    }

    void updateOnlyWhenItChanged_data()
    {
        QTest::addColumn<QByteArray>("etag");
        QTest::addColumn<QByteArray>("lastModified");
        QTest::addColumn<QByteArray>("askedHeader"); // the conditional header of the 2nd request
        QTest::newRow("ETag") << QByteArray("\"cat-7\"") << QByteArray()
                              << QByteArray("If-None-Match");
        QTest::newRow("Last-Modified")
            << QByteArray() << QByteArray("Mon, 30 Nov 2026 08:00:00 GMT")
            << QByteArray("If-Modified-Since");
        // When the site gave both validators, the entity tag is the one that is checked in the
        // second request.
        QTest::newRow("both") << QByteArray("\"cat-7\"")
                              << QByteArray("Mon, 30 Nov 2026 08:00:00 GMT")
                              << QByteArray("If-None-Match");
    }

    // The second update asks with the validators of the archive the first installed;
    // the site's 304 leaves every file as it was. --force fetches anyway, and another
    // site's archive is asked for without them.
    void updateOnlyWhenItChanged()
    {
        QFETCH(QByteArray, etag);
        QFETCH(QByteArray, lastModified);
        QFETCH(QByteArray, askedHeader);
        const QString path = u"/delphi/off-line/dsp_db.zip"_s;
        const QString mirrorPath = u"/mirror/off-line/dsp_db.zip"_s;
        const QByteArray archive = archiveOf(FixtureCatalog::standard());
        m_server->addDocument(path, archive);
        m_server->addDocument(mirrorPath, archive);
        LoopbackHttpServer::Behaviour b;
        // The tag is sent with its quotes, which belong to the value and must come back unchanged.
        b.etag = etag;
        b.lastModified = LoopbackHttpServer::httpDate(lastModified);
        b.honourConditional = true;
        m_server->setBehaviour(path, b);
        // The mirror has the same validators as the first site. If the program sent them there, it
        // would get a 304 and install nothing, so the last part of the test would fail.
        m_server->setBehaviour(mirrorPath, b);
        const QString db = QDir(home()).filePath(u"DB"_s);
        // Looks at the latest request only, so it has to be called directly after the run it is
        // meant for.
        const auto unconditional = [this] {
            const RecordedRequest last = m_server->requests().constLast();
            return last.header("If-None-Match").isEmpty()
                && last.header("If-Modified-Since").isEmpty();
        };

        const Run first = run({u"update"_s, u"--site"_s, site()});
        QVERIFY2(first.code == 0, first.err.constData());
        QVERIFY(first.out.contains("The catalog was updated"));
        QVERIFY(unconditional());
        // Includes the hidden ".catalog-state", so the comparison after the 304 also requires that
        // this file was not rewritten.
        const QMap<QString, QByteArray> installed = folderContents(db);
        QVERIFY(installed.contains(u".catalog-state"_s));

        const Run second = run({u"update"_s, u"--site"_s, site()});
        QVERIFY2(second.code == 0, second.err.constData());
        QCOMPARE(second.out, QByteArray("The catalog is up to date.\n"));
        QCOMPARE(m_server->requestCount(path), 2);
        // With an ETag the header must carry the tag, otherwise the date exactly as the server
        // sent it.
        QCOMPARE(m_server->requests().constLast().header(askedHeader),
            askedHeader == "If-None-Match" ? etag : lastModified);
        QCOMPARE(folderContents(db), installed);

        const Run forced = run({u"update"_s, u"--force"_s, u"--site"_s, site()});
        QVERIFY2(forced.code == 0, forced.err.constData());
        QVERIFY2(forced.out.contains("The catalog was updated"), forced.out.constData());
        // The count goes from 2 to 3, which shows that --force fetched the archive again and did
        // not rely on the installed one.
        QCOMPARE(m_server->requestCount(path), 3);
        QVERIFY(unconditional());
        QCOMPARE(readFile(QDir(db).filePath(u"FILES.DB"_s)), installed.value(u"FILES.DB"_s));

        const Run mirror = run({u"update"_s, u"--site"_s, m_server->url(u"/mirror/"_s).toString()});
        QVERIFY2(mirror.code == 0, mirror.err.constData());
        QVERIFY2(mirror.out.contains("The catalog was updated"), mirror.out.constData());
        QCOMPARE(m_server->requestCount(mirrorPath), 1);
        QVERIFY(unconditional());
    }

    void listNew_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("expected"); // FileName/StoredInDir, in key order
        // bravo.zip grew and the grid.zip of directory 3 has a new date; the grid.zip of directory
        // 2 and india.zip were added. echo.zip was removed and is not listed.
        QTest::newRow("all") << QStringList {u"list"_s, u"--new"_s}
                             << QStringList {u"bravo.zip/2"_s, u"grid.zip/2"_s, u"grid.zip/3"_s,
                                    u"india.zip/2"_s};
        QTest::newRow("with --dir") << QStringList {u"list"_s, u"--new"_s, u"--dir"_s,
            u"2"_s} << QStringList {u"bravo.zip/2"_s, u"grid.zip/2"_s, u"india.zip/2"_s};
        // The grid.zip added to directory 2 has category 1 and drops out; india.zip was added with
        // category 2 and stays.
        QTest::newRow("with --category") << QStringList {u"list"_s, u"--category"_s, u"2"_s,
            u"--new"_s} << QStringList {u"bravo.zip/2"_s, u"india.zip/2"_s};
        // Drops the grid.zip of directory 2, which has 500 bytes; bravo.zip with 2100 and
        // india.zip with 5000 remain.
        QTest::newRow("with --filter")
            << QStringList {u"list"_s, u"--new"_s, u"--filter"_s, u"FileSize > 1000"_s}
            << QStringList {u"bravo.zip/2"_s, u"grid.zip/3"_s, u"india.zip/2"_s};
        // listNew() puts a bravo.zip of 2100 bytes into the download folder. That is the new size,
        // so the file is no longer missing; with the old size of 2048 it would be.
        QTest::newRow("with --missing") << QStringList {u"list"_s, u"--new"_s,
            u"--missing"_s} << QStringList {u"grid.zip/2"_s, u"grid.zip/3"_s, u"india.zip/2"_s};
    }

    // After an update that adds, changes and removes files, list --new lists exactly
    // the added and changed ones; after the first install, none.
    void listNew()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, expected);
        const QString path = u"/delphi/off-line/dsp_db.zip"_s;
        m_server->addDocument(path, archiveOf(FixtureCatalog::standard()));
        const Run first = run({u"update"_s, u"--site"_s, site()});
        QVERIFY2(first.code == 0, first.err.constData());
        QTemporaryDir downloads;
        // The download folder holds the new bravo.zip already.
        writeFile(downloads.filePath(u"bravo.zip"_s), QByteArray(2100, 'b'));
        QStringList listing = arguments;
        // Only the row with --missing takes --to, since the program refuses --to without it.
        if (listing.contains(u"--missing"_s))
            listing << u"--to"_s << downloads.path();

        // After the first install there is no earlier catalog to compare with, so no file is new,
        // whatever other options the row has.
        const Run none = run(listing + QStringList {u"--json"_s});
        QVERIFY2(none.code == 0, none.err.constData());
        QCOMPARE(keys(jsonOf(none)), QStringList());
        const Run noneText = run(listing);
        QCOMPARE(noneText.code, 0);
        // The remark goes to standard error and standard output stays empty, so a caller that
        // counts lines gets zero.
        QCOMPARE(noneText.out, QByteArray());
        QVERIFY2(noneText.err.contains("Nothing is new"), noneText.err.constData());

        // The same address now serves the changed catalog, so the second update replaces the first
        // one's tables.
        m_server->addDocument(path, archiveOf(updatedCatalog()));
        const Run second = run({u"update"_s, u"--site"_s, site()});
        QVERIFY2(second.code == 0, second.err.constData());

        const Run json = run(listing + QStringList {u"--json"_s});
        QVERIFY2(json.code == 0, json.err.constData());
        QCOMPARE(keys(jsonOf(json)), expected);
        QCOMPARE(json.err, QByteArray());

        const Run text = run(listing);
        QVERIFY2(text.code == 0, text.err.constData());
        QStringList shown;
        for (const QString &line : QString::fromUtf8(text.out).split(u'\n', Qt::SkipEmptyParts))
            shown << line.section(u'\t', 0, 0) + u'/' + line.section(u'\t', 1, 1);
        QStringList expectedShown;
        // The text output shows a directory by its path where JSON carries its number. Only 2 and
        // 3 occur in the expected rows; another number would give an empty path and fail the
        // comparison.
        const QHash<QString, QString> dirs
            = {{u"2"_s, u"delphi30/tools"_s}, {u"3"_s, u"cbuilder/db"_s}};
        for (const QString &key : expected)
            expectedShown << key.section(u'/', 0, 0) + u'/' + dirs.value(key.section(u'/', 1));
        QCOMPARE(shown, expectedShown);
        // What the program's status bar says: against the replaced catalog's date.
        QVERIFY2(text.err.contains("2 new, 2 changed since 2001-12-31"), text.err.constData());
    }

    // qb_swapchild swaps the catalog for a newer one and is killed after each step in
    // turn; the next qbcatalog command finds one whole catalog, old or new, and says
    // which when it settled the swap. While another process holds the lock the swap is
    // that process's and is left alone.
    void interruptedSwapIsSettledFirst()
    {
        QTemporaryDir work;
        const QString fresh = work.filePath(u"new"_s);
        QVERIFY(QDir().mkpath(fresh));
        FixtureCatalog newer = FixtureCatalog::standard();
        CatalogFile india = newer.files.front();
        india.fileName = u"india.zip"_s;
        newer.files.push_back(india);
        QCOMPARE(newer.write(fresh), QString());
        const QString db = QDir(home()).filePath(u"DB"_s);
        // The listed names are sorted before they are compared, but oldNames is not, so standard()
        // has to give its files in name order. newNames has india.zip added at the end and needs
        // the sort.
        QStringList oldNames, newNames;
        for (const CatalogFile &f : FixtureCatalog::standard().files)
            oldNames << f.fileName;
        for (const CatalogFile &f : newer.files)
            newNames << f.fileName;
        newNames.sort();

        int settledOld = 0, settledNew = 0;
        bool leftToTheHolder = false;
        // Each round lets the child go one step further before it is killed. The loop ends when
        // the step number is beyond the last step and the child exits normally.
        for (int step = 1;; ++step) {
            // Stops a child that is killed in every round; otherwise the loop would have no end.
            QVERIFY2(step < 200, "the swap does not end");
            // The round before may have left the newer catalog, so each swap starts again from a
            // clean folder with the old one.
            QDir(db).removeRecursively();
            installCatalog(FixtureCatalog::standard());
            QProcess child;
            child.start(QStringLiteral(QB_SWAPCHILD), {db, fresh, QString::number(step)});
            QVERIFY(child.waitForFinished(60000));
            if (child.exitStatus() == QProcess::NormalExit) {
                QCOMPARE(child.exitCode(), 0); // the swap ran to its end
                break;
            }
            // Has to be looked up before the next command runs, since that command settles the
            // swap and removes the journal.
            const bool journal = QFileInfo::exists(QDir(db).filePath(u".catalog-swap"_s));
            // Done once, in the first round that leaves a journal. The round then goes on as usual
            // and the same journal is settled below.
            if (journal && !leftToTheHolder) {
                // A running program holds the lock: its swap is left as it is.
                QProcess holder;
                // Starts this test program again in its "--hold-lock" mode, because the lock has
                // to belong to another process.
                holder.start(QCoreApplication::applicationFilePath(),
                    {u"--hold-lock"_s, QDir(home()).filePath(u"Qb.lock"_s)});
                QVERIFY(holder.waitForStarted(30000));
                QByteArray said;
                // The macro evaluates the expression again and again, and "locked" may come in
                // pieces, so the output is collected in said. Only after this word is the lock
                // known to be held.
                QTRY_VERIFY_WITH_TIMEOUT(
                    (said += holder.readAllStandardOutput()).contains("locked"), 30000);
                const QMap<QString, QByteArray> before = folderContents(db);
                // check does not need the catalog, so it can run to its end while the lock is
                // held; what matters is that it neither mentions the swap nor touches the folder.
                const Run held = run({u"check"_s, u"x.zip"_s, u"--root"_s, work.path()});
                QVERIFY2(!held.err.contains("interrupted"), held.err.constData());
                QCOMPARE(folderContents(db), before);
                // The end of its input makes the holder return and let go of the lock. It must be
                // gone before the next command, which is to settle the swap.
                holder.closeWriteChannel();
                QTRY_VERIFY_WITH_TIMEOUT(holder.state() == QProcess::NotRunning, 30000);
                leftToTheHolder = true;
            }
            const Run r = run({u"list"_s, u"--json"_s});
            const QString where
                = u"killed after step %1: %2"_s.arg(step).arg(QString::fromUtf8(r.err));
            QVERIFY2(r.code == 0, qPrintable(where));
            QStringList listed = names(jsonOf(r));
            listed.sort();
            // Any mixture of the two catalogs, or a catalog that lost rows, fails here.
            QVERIFY2(listed == oldNames || listed == newNames, qPrintable(where));
            QVERIFY2(swapHelpersIn(db).isEmpty(), qPrintable(where + swapHelpersIn(db).join(u' ')));
            // What the program says must agree with what it lists: undone means the old files,
            // finished means the new ones. If it says nothing, there must have been no journal to
            // settle.
            if (r.err.contains("An interrupted catalog update was undone")) {
                QVERIFY2(listed == oldNames, qPrintable(where));
                ++settledOld;
            } else if (r.err.contains("An interrupted catalog update was finished")) {
                QVERIFY2(listed == newNames, qPrintable(where));
                ++settledNew;
            } else {
                QVERIFY2(!journal, qPrintable(where + u" (a journal, and nothing said)"_s));
                QVERIFY2(r.err.isEmpty(), qPrintable(where));
            }
        }
        // Both outcomes and the held lock must have occurred at least once. Without these checks a
        // child that was never killed in the middle of a swap would let the test pass.
        QVERIFY(settledOld > 0);
        QVERIFY(settledNew > 0);
        QVERIFY(leftToTheHolder);
    }

    // A journal that does not read is left as it is, and the commands that read the
    // catalog refuse it (it may hold a mix of two catalogs); check goes on.
    void unreadableJournalIsNotUsed()
    {
        installCatalog(FixtureCatalog::standard());
        const QString db = QDir(home()).filePath(u"DB"_s);
        writeFile(QDir(db).filePath(u".catalog-swap"_s), "not a journal\n");
        // Taken with the bad journal in place, so the comparison at the end also requires that the
        // journal itself is still there unchanged.
        const QMap<QString, QByteArray> before = folderContents(db);
        const Run listed = run({u"list"_s, u"--json"_s});
        QCOMPARE(listed.code, 1);
        QVERIFY2(listed.err.contains("left as it is"), listed.err.constData());
        QVERIFY2(listed.err.contains("is not used until that is settled"), listed.err.constData());
        // Nothing is printed even with --json, so a caller cannot take the refusal for an empty
        // catalog.
        QCOMPARE(listed.out, QByteArray());
        QTemporaryDir root;
        writeFile(root.filePath(u"alpha.zip"_s), "1");
        // check needs no table of the catalog, so it warns about the journal and still finds the
        // file and exits with 0.
        const Run checked = run({u"check"_s, u"alpha.zip"_s, u"--root"_s, root.path()});
        QCOMPARE(checked.code, 0);
        QVERIFY2(checked.err.contains("left as it is"), checked.err.constData());
        QCOMPARE(folderContents(db), before);
    }

    // What an update makes of the lock file it finds: one that nobody holds (empty,
    // damaged, left by a process that died) is taken over; one that a process holds with
    // our lock (a running program) refuses the update and names the process.
    void updateMeetsALockFile_data()
    {
        QTest::addColumn<QByteArray>("contents"); // "(held)": held by another process
        QTest::addColumn<bool>("updated");
        QTest::newRow("an empty file that nobody holds") << QByteArray() << true;
        QTest::newRow("a damaged file that nobody holds")
            << QByteArray("\x01\x02 not a lock\n\n\n\n") + QByteArray(500, 'x') << true;
        QTest::newRow("a lock of another process") << QByteArray("(held)") << false;
    }

    void updateMeetsALockFile()
    {
        QFETCH(QByteArray, contents);
        QFETCH(bool, updated);
        m_server->addDocument(
            u"/delphi/off-line/dsp_db.zip"_s, archiveOf(FixtureCatalog::standard()));
        const QString lock = QDir(home()).filePath(u"Qb.lock"_s);
        QProcess holder;
        // The marker is not written to the file; it tells the test to start a process that takes
        // the lock. The other rows write their bytes and no process holds the file.
        if (contents == "(held)") {
            holder.start(QStringLiteral(QB_LOCKHOLDER), {u"ours"_s, lock});
            QVERIFY(holder.waitForStarted(30000));
            QByteArray said;
            QTRY_VERIFY_WITH_TIMEOUT(
                (said += holder.readAllStandardOutput()).contains("locked"), 30000);
        } else {
            writeFile(lock, contents);
        }
        // With --no-wait a held lock is refused at once, so the row of the held lock does not
        // depend on a waiting time.
        const Run r = run({u"update"_s, u"--no-wait"_s, u"--site"_s, site()});
        if (updated) {
            QVERIFY2(r.code == 0, r.err.constData());
            QCOMPARE(m_server->requestCount(u"/delphi/off-line/dsp_db.zip"_s), 1);
            QVERIFY(!QFileInfo::exists(lock)); // let go at the end
            return;
        }
        QCOMPARE(r.code, 1);
        // The process was started directly, so its number is the one that the message has to name.
        const QByteArray named
            = "is in use by Quillbase (process " + QByteArray::number(holder.processId()) + ")";
        QVERIFY2(r.err.contains(named), r.err.constData());
        // No request was made: the lock is checked before the download and not only when the
        // tables are replaced.
        QCOMPARE(m_server->requestCount(u"/delphi/off-line/dsp_db.zip"_s), 0);
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(30000));
    }

    void updateWithTheLockHeld()
    {
        m_server->addDocument(
            u"/delphi/off-line/dsp_db.zip"_s, archiveOf(FixtureCatalog::standard()));
        // Another process holds the home folder's lock, as a running program does.
        QProcess holder;
        holder.start(QCoreApplication::applicationFilePath(),
            {u"--hold-lock"_s, QDir(home()).filePath(u"Qb.lock"_s)});
        QVERIFY(holder.waitForStarted(30000));
        QByteArray said;
        QTRY_VERIFY2_WITH_TIMEOUT((said += holder.readAllStandardOutput()).contains("locked"),
            qPrintable(u"the lock holder says: %1 %2"_s.arg(
                QString::fromUtf8(said), QString::fromUtf8(holder.readAllStandardError()))),
            30000);

        const Run refused = run({u"update"_s, u"--no-wait"_s, u"--site"_s, site()});
        QCOMPARE(refused.code, 1);
        QVERIFY2(refused.err.contains("is in use by Quillbase"), refused.err.constData());
        QCOMPARE(m_server->requestCount(u"/delphi/off-line/dsp_db.zip"_s), 0);

        // A waiting time of 0 runs out at once, but it ends with the message of a wait that failed
        // and not with that of --no-wait.
        const Run timedOut = run({u"update"_s, u"--wait"_s, u"0"_s, u"--site"_s, site()});
        QCOMPARE(timedOut.code, 1);
        QVERIFY2(timedOut.err.contains("was still in use"), timedOut.err.constData());

        // A waiting update goes on once the other process lets go.
        QProcess waiting;
        waiting.start(program(),
            {u"--home"_s, home(), u"update"_s, u"--wait"_s, u"300"_s, u"--site"_s, site()});
        QVERIFY(waiting.waitForStarted(30000));
        QByteArray err;
        // The message shows that the program has reached its wait; releasing the lock earlier
        // would test an update that met no lock at all.
        QTRY_VERIFY_WITH_TIMEOUT(
            (err += waiting.readAllStandardError()).contains("waiting up to"), 60000);
        QVERIFY(waiting.state() == QProcess::Running);
        // While it waits, the update has not asked the site for anything.
        QCOMPARE(m_server->requestCount(u"/delphi/off-line/dsp_db.zip"_s), 0);
        holder.closeWriteChannel();
        QTRY_VERIFY_WITH_TIMEOUT(holder.state() == QProcess::NotRunning, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(waiting.state() == QProcess::NotRunning, 60000);
        // The output read so far is in err and cannot be read a second time, so the rest is added
        // to it for the failure message.
        QVERIFY2(waiting.exitCode() == 0, (err + waiting.readAllStandardError()).constData());
        QCOMPARE(m_server->requestCount(u"/delphi/off-line/dsp_db.zip"_s), 1);
        QVERIFY(QFile::exists(QDir(home()).filePath(u"DB/FILES.DB"_s)));
        // The update let go of the lock when it ended.
        QLockFile lock(QDir(home()).filePath(u"Qb.lock"_s));
        // tryLock(0) does not wait, so a lock that was still held would fail here at once.
        QVERIFY(lock.tryLock(0));
    }
};

// Run as "--hold-lock FILE": takes the lock file, says "locked", and keeps it until its
// standard input closes.
int main(int argc, char *argv[])
{
    // This comes before Qt Test sees the arguments, which would not know "--hold-lock". The tests
    // start this same program to have a second process that holds a lock.
    if (argc == 3 && qstrcmp(argv[1], "--hold-lock") == 0) {
        QCoreApplication app(argc, argv);
        QLockFile lock(QString::fromLocal8Bit(argv[2]));
        // With 0 the lock never goes stale through its age, however long a test keeps it; the
        // default of QLockFile is 30 seconds.
        lock.setStaleLockTime(0);
        if (!lock.lock())
            return 3;
        std::fputs("locked\n", stdout);
        // Standard output is a pipe here and is buffered. Without the flush the word would stay in
        // this process and the test would wait until its time runs out.
        std::fflush(stdout);
        char buffer[64];
        // Reads and drops all input until the pipe closes, which happens when the test calls
        // closeWriteChannel() or when the test program itself ends, so no holder stays behind.
        while (std::fgets(buffer, sizeof buffer, stdin)) { }
        // Leaving the block destroys the QLockFile, which releases the lock and removes its file.
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestQbCatalog test;
    // The number of failed tests becomes the exit code, so 0 means that all passed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qbcatalog.moc"
