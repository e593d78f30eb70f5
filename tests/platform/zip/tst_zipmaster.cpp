/*
 * Builds small zip archives, runs them through TZipMaster in a temporary folder, and compares the
 * outcome, the OnProgress reports and the files on disk with exact expectations. Most tests follow
 * one path: write m_archive, set the base folder, set the archive name (which reads the directory
 * and may throw EZipMasterError), then call Extract. Problems found before the first write are
 * expected as exceptions, and a failure in the middle of a run as an outcome with ok false. The
 * tests share just the folder and the paths that init makes anew, so no test depends on another's
 * files. A full listing of the folder after a run shows that nothing else was written.
 */
#include "platform/zip/TZipMaster.h"
#include "tests/support/ZipFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QUuid>
#include <QtEndian>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using qbtest::ZipFixtureEntry;

namespace {

// One OnProgress report, as the update dialog's handler receives it.
struct Report
{
    // One of the TZipMaster::Progress constants. It decides what size means: the number of steps
    // to come for an entry, 1 for a step, 0 for the end.
    int type = 0;
    QString name;
    qint64 size = 0;
    // QCOMPARE on whole lists needs this, and so do the count() calls in extractFailures.
    bool operator==(const Report &) const = default;
};

// QtTest finds this overload through the argument's type and prints the result when a comparison
// of reports fails. The returned buffer is allocated for QtTest, which frees it.
char *toString(const Report &r)
{
    // The arg() overload with several strings fills all places in one pass, so a '%1' inside an
    // entry's name stays as it is.
    return QTest::toString(
        u"(%1, '%2', %3)"_s.arg(QString::number(r.type), r.name, QString::number(r.size)));
}

// The reports one extraction of the given entries must give: each entry's name and
// step count, every step, and the end.
QList<Report> expectedReports(const QList<std::pair<QString, qint64>> &entries)
{
    QList<Report> out;
    for (const auto &[name, steps] : entries) {
        // The entry's report comes first and carries the step count; for an empty file it is the
        // entry's only report. An entry with 2 steps gives three reports: (Entry, name, 2) and
        // twice (Step, name, 1).
        out << Report {TZipMaster::ProgressEntry, name, steps};
        for (qint64 i = 0; i < steps; ++i)
            out << Report {TZipMaster::ProgressStep, name, 1};
    }
    // The end comes once per run, not once per entry, and has no name. With no entries at all it
    // is the whole list.
    out << Report {TZipMaster::ProgressEnd, QString(), 0};
    return out;
}

// The default data is 4 bytes long, so an entry made without data of its own gives exactly one
// progress step.
ZipFixtureEntry entry(const QByteArray &name, const QByteArray &data = "data")
{
    ZipFixtureEntry e;
    e.name = name;
    e.data = data;
    return e;
}

// Without compression the file's bytes lie in the archive as they are, so a byte changed there
// changes the content and no decoder can stumble over it.
ZipFixtureEntry stored(const QByteArray &name, const QByteArray &data)
{
    ZipFixtureEntry e = entry(name, data);
    e.store = true;
    return e;
}

// The mode is the full Unix one, file type bits included: 0120777 is a symbolic link, 0010644 a
// named pipe, 0040755 a folder.
ZipFixtureEntry withMode(const QByteArray &name, quint32 mode, const QByteArray &data = "x")
{
    ZipFixtureEntry e = entry(name, data);
    e.unixMode = mode;
    return e;
}

// Every file and folder under root, relative, folders with a trailing '/', hidden
// files included, sorted: what a test compares to prove nothing else was written.
QStringList tree(const QString &root)
{
    QStringList out;
    // QDir::System brings in what Qt would otherwise leave out on Unix, such as pipes and links
    // whose target is gone. Links to folders are listed but not followed, because FollowSymlinks
    // is not given.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        QString rel = QDir(root).relativeFilePath(info.filePath());
        // A link to a folder gets no slash, so it can't pass for a real folder in a comparison.
        if (info.isDir() && !info.isSymLink())
            rel += u'/';
        out << rel;
    }
    // The order is by character code, with capitals before small letters: 'DB/' comes before 'a/',
    // and 'dsp_db.zip' comes last. Expected lists must be written in this order.
    out.sort();
    return out;
}

// Lowers the largest file this process may write, so that writing fails the way a
// full disk makes it fail; puts the old limit back when it goes.
class FileSizeLimit
{
public:
    // The limit holds for the whole process, not for one file, so keep the object's scope down to
    // the call under test.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        // By default SIGXFSZ ends the process. Once it is ignored, a write past the limit fails
        // with EFBIG instead, which is the error the test wants to see reported.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit goes down. The hard limit keeps its value, because a process without
        // privileges could not raise it again in the destructor.
        rlimit lowered = m_old;
        lowered.rlim_cur = bytes;
        m_ok = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        // The limit goes up before the signal's old handler returns, so there is no moment when a
        // low limit meets a deadly signal.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    // Tests check this first: without the lowered limit the extraction would simply succeed and
    // the failure would point at the wrong place.
    bool ok() const { return m_ok; }

private:
    rlimit m_old {};
    void (*m_oldHandler)(int) = nullptr;
    bool m_ok = false;
};

// Sizes an archive's entries claim falsely: entry index, claimed size.
using Claims = QList<std::pair<int, quint32>>;

// What extractFailures does to the middle entry's bytes or claimed size. The cases ending in
// Stored go with an uncompressed entry, those ending in Deflated and DamagedDeflate with a
// compressed one; the storeBig column has to agree.
enum class Damage {
    BadCrcStored,
    DamagedDeflate,
    ClaimsFewerDeflated,
    ClaimsMoreDeflated,
    ClaimsFewerStored,
    ClaimsNearly4GiB,
};

} // namespace

// QtTest keeps data columns as QVariant, so the enum must be known to the meta type system before
// addColumn and QFETCH can use it. The macro has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Damage)

class TestZipMaster : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before every test function and again before every data row, so each row
    // starts with an empty DB folder.
    void init();

    void extractsCatalog();
    // QtTest pairs functions by name: the one ending in _data fills a table, and the one without
    // the ending runs once per row. Renaming one means renaming the other.
    void progressSteps_data();
    void progressSteps();
    void readErrors_data();
    void readErrors();
    void damagedArchiveRaisesAgainOnExtract();
    void missingArchive();
    void emptyArchive();
    void refusals_data();
    void refusals();
    void sizeLimitCountsChosenEntries();
    void freeSpace_data();
    void freeSpace();
    void pathsStayInside();
    void names_data();
    void names();
    void extractFailures_data();
    void extractFailures();
    void fileTooLarge();
    void targetIsAFolder();
    void missingFolder();
    void overwrite_data();
    void overwrite();
    void patterns_data();
    void patterns();
    void unsupportedOptions_data();
    void unsupportedOptions();
    void reentryIsRefused();
    void destroyedByHandler();

private:
    // Connects a recorder to zm's reports.
    void record(TZipMaster &zm, QList<Report> &reports)
    {
        // The lambda keeps references to both arguments, so the list and the component must live
        // as long as reports can arrive. The callers declare both as locals of the test.
        connect(&zm, &TZipMaster::OnProgress, this,
            [&reports, &zm](TZipMaster *sender, int type, const QString &name, qint64 size) {
                // A failed QCOMPARE marks the test as failed but returns only from this lambda;
                // the extraction goes on, and the report is then missing from the list.
                QCOMPARE(sender, &zm);
                reports << Report {type, name, size};
            });
    }
    QString dbFile(const QString &name) const { return QDir(m_db).filePath(name); }

    // Held by pointer so that init can replace it: assigning a new folder destroys the old one,
    // which removes its files from disk.
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_db; // the extraction folder, root/DB
    QString m_archive; // root/dsp_db.zip
};

void TestZipMaster::init()
{
    // The folder must be new before the paths are derived from it, since m_db and m_archive are
    // plain strings that would otherwise point into a deleted folder. The archive itself is not
    // created here; missingArchive relies on that.
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    m_db = m_root->filePath(u"DB"_s);
    QVERIFY(QDir().mkdir(m_db));
    m_archive = m_root->filePath(u"dsp_db.zip"_s);
}

// The plain good case with a mix of entries: a folder, compressed and stored files, a nested path
// and an empty file. It checks names, contents, reports, time and permissions, and then a second
// run on the same component.
void TestZipMaster::extractsCatalog()
{
    const QByteArray files = qbtest::fixtureBytes(3 * 1024 * 1024 + 123, 1);
    const QByteArray sites = qbtest::fixtureBytes(70000, 2);
    const QByteArray cat = qbtest::fixtureBytes(1000, 3);
    const QByteArray dir = qbtest::fixtureBytes(5000, 4);
    // Zip's basic timestamp counts in steps of two seconds. An even second such as 56 can come
    // back exactly; an odd one might not.
    const QDateTime stamp(QDate(2001, 5, 6), QTime(12, 34, 56));
    ZipFixtureEntry filesEntry = entry("DB/FILES.DB", files);
    filesEntry.mtime = stamp;
    qbtest::writeZip(m_archive,
        {entry("DB/", {}), filesEntry, stored("DB/SITES.DB", sites), entry("CAT.DB", cat),
            entry("x/y/DIR.DB", dir), entry("MIRRORS.DB", {})});

    TZipMaster zm;
    QList<Report> reports;
    record(zm, reports);
    // A new component starts with overwriting on. The second Extract below depends on this,
    // because the files are there by then.
    QCOMPARE(zm.ExtrOptions(), TZipMaster::ExtrOptionSet(TZipMaster::ExtrOverWrite));
    // An empty pattern list means every entry, as the first row of patterns_data also expects.
    zm.FSpecArgs().clear();
    zm.setExtrBaseDir(m_db);
    zm.setZipFilename(m_archive);
    const TZipExtractOutcome outcome = zm.Extract();

    QVERIFY2(outcome.ok, qPrintable(outcome.reason));
    QVERIFY(outcome.message.isEmpty());
    // The names are in archive order and without their folders. The entry 'DB/' is a folder, so it
    // appears neither here nor in the reports.
    QCOMPARE(outcome.extracted,
        QStringList({u"FILES.DB"_s, u"SITES.DB"_s, u"CAT.DB"_s, u"DIR.DB"_s, u"MIRRORS.DB"_s}));
    // The stored folders are dropped: there is no DB/DB and no DB/x/y, and every file lies
    // directly in the base folder.
    QCOMPARE(tree(m_root->path()),
        QStringList({u"DB/"_s, u"DB/CAT.DB"_s, u"DB/DIR.DB"_s, u"DB/FILES.DB"_s, u"DB/MIRRORS.DB"_s,
            u"DB/SITES.DB"_s, u"dsp_db.zip"_s}));
    QCOMPARE(qbtest::readFile(dbFile(u"FILES.DB"_s)), files);
    QCOMPARE(qbtest::readFile(dbFile(u"SITES.DB"_s)), sites);
    QCOMPARE(qbtest::readFile(dbFile(u"CAT.DB"_s)), cat);
    QCOMPARE(qbtest::readFile(dbFile(u"DIR.DB"_s)), dir);
    QCOMPARE(QFileInfo(dbFile(u"MIRRORS.DB"_s)).size(), qint64(0));

    // 3 MiB + 123 bytes is 48 whole steps of 64 KiB and a part; 70000 bytes is two.
    QCOMPARE(reports,
        expectedReports({{u"FILES.DB"_s, 49}, {u"SITES.DB"_s, 2}, {u"CAT.DB"_s, 1},
            {u"DIR.DB"_s, 1}, {u"MIRRORS.DB"_s, 0}}));

    const QFileInfo info(dbFile(u"FILES.DB"_s));
    QCOMPARE(info.lastModified(), stamp);
    // This is mode 0644. Qt gives the owner's rights twice, as Owner and as User, because the user
    // running the test owns the file.
    QCOMPARE(info.permissions(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
            | QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);

    // The component can run again on the directory it read; the files are replaced.
    reports.clear();
    QVERIFY(zm.Extract().ok);
    // 49 + 2 + 1 + 1 + 0 steps, 5 entry reports and 1 end make 59. Since the list was cleared,
    // this also shows that the second run reports as fully as the first.
    QCOMPARE(reports.size(), 49 + 2 + 1 + 1 + 0 + 5 + 1);
    QCOMPARE(qbtest::readFile(dbFile(u"FILES.DB"_s)), files);
}

void TestZipMaster::progressSteps_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("steps");

    // The rows sit on both sides of the step size: 65535 and 65536 bytes are one step, 65537 bytes
    // are two. An empty file has no step at all, not one empty step.
    QTest::newRow("empty") << qint64(0) << qint64(0);
    QTest::newRow("one byte") << qint64(1) << qint64(1);
    QTest::newRow("a byte short of a step") << qint64(65535) << qint64(1);
    QTest::newRow("one step") << qint64(65536) << qint64(1);
    QTest::newRow("a byte past a step") << qint64(65537) << qint64(2);
    QTest::newRow("3 MiB") << qint64(3 << 20) << qint64(48);
    QTest::newRow("64 MiB, the most at 64 KiB a step") << qint64(64 << 20) << qint64(1024);
    // At 64 KiB a step this size would need 1025 steps. The count stays at 1024, so each step has
    // to cover more bytes.
    QTest::newRow("a byte more takes longer steps") << (qint64(64 << 20) + 1) << qint64(1024);
}

void TestZipMaster::progressSteps()
{
    QFETCH(qint64, size);
    QFETCH(qint64, steps);
    // Above 4 MiB one repeated letter is enough, since only the size matters here and such data
    // shrinks to a small archive. The smaller rows use fixture bytes.
    const QByteArray data = size > (4 << 20) ? QByteArray(size, 'Z') : qbtest::fixtureBytes(size);
    qbtest::writeZip(m_archive, {entry("DB/FILES.DB", data)});

    TZipMaster zm;
    zm.setExtrBaseDir(m_db);
    zm.setZipFilename(m_archive);

    // The update dialog's handler: the gauge's maximum comes from the entry's report,
    // each step moves it by one while below the maximum, the end resets it.
    qint64 position = -1, maximum = -1, stepsSeen = 0;
    int ends = 0;
    // Together these fix when the file may appear: not at any step before the last, and complete
    // when the last step is reported.
    bool fileAppearedEarly = false, fileWholeAtLastStep = false;
    connect(&zm, &TZipMaster::OnProgress, this,
        [&](TZipMaster *, int type, const QString &name, qint64 fileSize) {
            // QFileInfo remembers what it has read, so a new one is made for each report; a shared
            // one could keep answering that the file is not there.
            const QFileInfo target(dbFile(u"FILES.DB"_s));
            switch (type) {
            case TZipMaster::ProgressEntry:
                QCOMPARE(name, u"FILES.DB"_s);
                position = 0;
                maximum = fileSize;
                break;
            case TZipMaster::ProgressStep:
                QCOMPARE(fileSize, qint64(1));
                ++stepsSeen;
                if (position < maximum)
                    ++position;
                // The test is strictly less than: at the last step the file is already expected in
                // its place, so a handler that sees a full gauge can open it.
                if (stepsSeen < steps && target.exists())
                    fileAppearedEarly = true;
                if (stepsSeen == steps)
                    fileWholeAtLastStep = target.exists() && target.size() == size;
                break;
            case TZipMaster::ProgressEnd:
                ++ends;
                // Reaching the maximum here proves that no step was lost. For an empty file both
                // are 0, which only the entry's report can have set, as they start at -1.
                QCOMPARE(position, maximum); // full just before the end resets it
                position = 0;
                break;
            default:
                QFAIL("unknown report type");
            }
        });
    const TZipExtractOutcome outcome = zm.Extract();
    QVERIFY2(outcome.ok, qPrintable(outcome.reason));
    QCOMPARE(maximum, steps);
    QCOMPARE(stepsSeen, steps);
    QCOMPARE(ends, 1);
    QVERIFY(!fileAppearedEarly);
    // With no steps the branch that sets this flag never ran, so the check would fail for the
    // empty file.
    if (steps > 0)
        QVERIFY(fileWholeAtLastStep);
    QCOMPARE(QFileInfo(dbFile(u"FILES.DB"_s)).size(), size);
}

void TestZipMaster::readErrors_data()
{
    QTest::addColumn<QString>("kind"); // "bytes", "folder" or "pipe"
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("reasonPart");

    const QByteArray good = qbtest::makeZip({entry("FILES.DB", qbtest::fixtureBytes(20000)),
        entry("CAT.DB", qbtest::fixtureBytes(3000, 2))});
    // The offsets are taken from the finished archive, so the damage below keeps hitting the right
    // field when the fixture entries change.
    const qbtest::ZipLayout layout = qbtest::zipLayout(good);
    // The compare is exact and the texts differ in more than the number: Error 1 ends in 'File'
    // with a capital, the others in 'file'.
    const QString notZip = u"Error 1 reading Zip File"_s;
    const QString badDirectory = u"Error 2 reading Zip file"_s;

    QTest::newRow("empty file") << u"bytes"_s << QByteArray() << notZip
                                << u"is not a zip archive"_s;
    QTest::newRow("text file") << u"bytes"_s << QByteArray("<html>404 Not Found</html>\n") << notZip
                               << u"is not a zip archive"_s;
    QTest::newRow("cut to 10 bytes")
        << u"bytes"_s << good.left(10) << notZip << u"is not a zip archive"_s;
    QTest::newRow("cut inside the data")
        << u"bytes"_s << good.left(good.size() / 2) << notZip << u"cut short"_s;
    // Everything after the first ten bytes of the directory is gone, including the end record from
    // which a reader finds the directory.
    QTest::newRow("cut inside the directory")
        << u"bytes"_s << good.left(layout.centralStart + 10) << notZip << u"is not a zip archive"_s;
    QTest::newRow("last byte missing")
        << u"bytes"_s << good.chopped(1) << notZip << u"is not a zip archive"_s;

    // Offset 16 of a zip's end record holds the start of the directory. Moving it by 5 bytes
    // leaves the end record readable but makes it point into the middle of a directory entry.
    QByteArray moved = good;
    qToLittleEndian<quint32>(
        quint32(layout.centralStart + 5), moved.data() + layout.endRecord + 16);
    QTest::newRow("directory offset wrong")
        << u"bytes"_s << moved << badDirectory << u"the directory of"_s;
    // The end record holds the entry count twice, at offset 8 for this disk and at 10 for the
    // whole archive. Both are raised to 3 while the directory has 2 entries, so the two fields
    // agree with each other and only the directory contradicts them.
    QByteArray counted = good;
    qToLittleEndian<quint16>(quint16(3), counted.data() + layout.endRecord + 8);
    qToLittleEndian<quint16>(quint16(3), counted.data() + layout.endRecord + 10);
    QTest::newRow("entry count too high")
        << u"bytes"_s << counted << badDirectory << u"the directory of"_s;
    // The name in a local header starts 30 bytes in. Only the local copy changes, to 'XAT.DB',
    // while the directory still says 'CAT.DB'.
    QByteArray renamed = good;
    renamed[layout.entries[1].local + 30] = 'X';
    QTest::newRow("local header disagrees")
        << u"bytes"_s << renamed << badDirectory << u"the directory of"_s;

    ZipFixtureEntry secret = entry("A.DB", "secret data");
    secret.password = "pw";
    QTest::newRow("encrypted entry")
        << u"bytes"_s << qbtest::makeZip({entry("B.DB"), secret}) << u"Error 4 reading Zip file"_s
        << u"the encrypted entry 'A.DB'"_s;
    // The data stays as it was and only the method number changes, so the refusal has to come from
    // the number and not from a failed attempt to unpack.
    QByteArray imploded = good;
    qbtest::setMethod(imploded, 0, 6);
    QTest::newRow("unknown compression method")
        << u"bytes"_s << imploded << u"Error 4 reading Zip file"_s << u"compressed with method 6"_s;

    // A name with placeholders must come out of the message as it is.
    QByteArray percent = qbtest::makeZip({entry("B.DB"), entry("%1%0.DB")});
    qbtest::setMethod(percent, 1, 6);
    QTest::newRow("placeholders in the entry's name")
        << u"bytes"_s << percent << u"Error 4 reading Zip file"_s
        << u"the entry '%1%0.DB' compressed with method 6"_s;
    QTest::newRow("a folder") << u"folder"_s << QByteArray() << u"Error 3 reading Zip file"_s
                              << u"is not a file"_s;
    QTest::newRow("a pipe") << u"pipe"_s << QByteArray() << u"Error 3 reading Zip file"_s
                            << u"is not a file"_s;
}

void TestZipMaster::readErrors()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QFETCH(QString, reasonPart);

    // The archive's name is given to a folder, a pipe or a real file. The pipe has no writer, so a
    // plain blocking open for reading would hang the test instead of failing it.
    if (kind == u"folder")
        QVERIFY(QDir().mkdir(m_archive));
    else if (kind == u"pipe")
        QCOMPARE(::mkfifo(QFile::encodeName(m_archive).constData(), 0600), 0);
    else
        qbtest::writeFile(m_archive, bytes);

    TZipMaster zm;
    zm.setExtrBaseDir(m_db);
    try {
        zm.setZipFilename(m_archive);
        // QFAIL leaves the function at once, so this test can pass only through the catch block.
        QFAIL("a damaged archive was accepted");
    } catch (const EZipMasterError &e) {
        QCOMPARE(e.message(), message);
        QCOMPARE(QString::fromUtf8(e.what()), message);
        // The message is the short text that what() also returns. The reason holds the detail,
        // here the archive's path and the cause.
        QVERIFY2(e.reason().contains(m_archive), qPrintable(e.reason()));
        QVERIFY2(e.reason().contains(reasonPart), qPrintable(e.reason()));
    }
    // The name is kept although reading failed. That is why a later Extract can raise the same
    // error again, as the next test checks.
    QCOMPARE(zm.ZipFilename(), m_archive);
    QCOMPARE(tree(m_db), QStringList());
}

void TestZipMaster::damagedArchiveRaisesAgainOnExtract()
{
    // The text begins with the mark of a local file header, but there is no end record, so a look
    // at the first bytes alone would take it for a zip. The space after \x04 ends the hex escape.
    qbtest::writeFile(m_archive, "PK\x03\x04 but nothing after");
    TZipMaster zm;
    QList<Report> reports;
    record(zm, reports);
    zm.setExtrBaseDir(m_db);
    QVERIFY_THROWS_EXCEPTION(EZipMasterError, zm.setZipFilename(m_archive));
    // A damaged archive must not pass for an empty one when Extract follows anyway.
    try {
        (void)zm.Extract();
        QFAIL("Extract ran on a damaged archive");
    } catch (const EZipMasterError &e) {
        QCOMPARE(e.message(), u"Error 1 reading Zip File"_s);
    }
    QCOMPARE(reports, QList<Report>());
    QCOMPARE(tree(m_db), QStringList());
}

// A missing file is treated differently from a damaged one: Extract returns ok, and unlike the
// empty archive below it does not even report an end.
void TestZipMaster::missingArchive()
{
    TZipMaster zm;
    QList<Report> reports;
    record(zm, reports);
    zm.setExtrBaseDir(m_db);

    // No name at all, then a name without a file: nothing raised, nothing extracted,
    // nothing reported.
    TZipExtractOutcome outcome = zm.Extract();
    QVERIFY(outcome.ok);
    zm.setZipFilename(m_archive);
    outcome = zm.Extract();
    QVERIFY(outcome.ok);
    QVERIFY(outcome.extracted.isEmpty());
    QCOMPARE(reports, QList<Report>());
    QCOMPARE(tree(m_root->path()), QStringList({u"DB/"_s}));

    // The file arrives later: the named archive is read when Extract runs.
    qbtest::writeZip(m_archive, {entry("FILES.DB", "late")});
    // The name is not set again. Extract itself has to look for the file and read its directory.
    outcome = zm.Extract();
    QVERIFY(outcome.ok);
    QCOMPARE(outcome.extracted, QStringList({u"FILES.DB"_s}));
    QCOMPARE(qbtest::readFile(dbFile(u"FILES.DB"_s)), QByteArray("late"));
}

void TestZipMaster::emptyArchive()
{
    qbtest::writeZip(m_archive, {});
    // 22 bytes is the length of a zip's end record without a comment, so the archive holds that
    // record and nothing else.
    QCOMPARE(QFileInfo(m_archive).size(), qint64(22));
    TZipMaster zm;
    QList<Report> reports;
    record(zm, reports);
    zm.setExtrBaseDir(m_db);
    zm.setZipFilename(m_archive);
    const TZipExtractOutcome outcome = zm.Extract();
    QVERIFY(outcome.ok);
    QVERIFY(outcome.extracted.isEmpty());
    // An archive that was read but has no entries still gives the one end report, so a handler
    // that resets its gauge there gets its call.
    QCOMPARE(reports, expectedReports({}));
    QCOMPARE(tree(m_db), QStringList());
}

// Each row is an archive that Extract must refuse as a whole, with the exact message. Nearly all
// of them also hold a harmless entry, sometimes before and sometimes after the bad one, to show
// that it isn't written either.
void TestZipMaster::refusals_data()
{
    QTest::addColumn<QList<ZipFixtureEntry>>("entries");
    QTest::addColumn<Claims>("claims"); // entry, claimed size
    QTest::addColumn<QStringList>("patterns");
    QTest::addColumn<QString>("message");

    const ZipFixtureEntry safe = entry("DB/SAFE.DB");
    const Claims none;
    // Both texts go in with one arg() call. With two chained calls the name '%1%2:x' would itself
    // be filled in, and the expected message would be wrong.
    auto unsafe = [](const QString &name, const QString &why) {
        return u"entry '%1' has an unsafe name (%2)"_s.arg(name, why);
    };
    const QString folderName = u"it names a folder, not a file"_s;
    const QString control = u"it holds a control character"_s;
    const QString colon = u"it holds a drive or stream colon"_s;

    QTest::newRow("parent folder as the name")
        << QList {safe, entry("a/..")} << none << QStringList() << unsafe(u"a/.."_s, folderName);
    QTest::newRow("bare parent folder")
        << QList {safe, entry("..")} << none << QStringList() << unsafe(u".."_s, folderName);
    QTest::newRow("current folder")
        << QList {entry("."), safe} << none << QStringList() << unsafe(u"."_s, folderName);
    QTest::newRow("empty name") << QList {safe, entry("")} << none << QStringList()
                                << unsafe(QString(), u"it is empty"_s);
    QTest::newRow("backslash") << QList {safe, entry("a\\b")} << none << QStringList()
                               << unsafe(u"a\\b"_s, u"it holds a backslash"_s);
    QTest::newRow("backslash path")
        << QList {safe, entry("..\\..\\evil.exe")} << none << QStringList()
        << unsafe(u"..\\..\\evil.exe"_s, u"it holds a backslash"_s);
    QTest::newRow("drive") << QList {safe, entry("C:x")} << none << QStringList()
                           << unsafe(u"C:x"_s, colon);
    QTest::newRow("placeholders") << QList {safe, entry("%1%2:x")} << none << QStringList()
                                  << unsafe(u"%1%2:x"_s, colon);
    QTest::newRow("stream") << QList {safe, entry("FILES.DB:hidden")} << none << QStringList()
                            << unsafe(u"FILES.DB:hidden"_s, colon);
    // The message must show the byte as the four characters \x01, not as the raw byte, so an
    // entry's name can't bring control codes into a dialog or a terminal. The escape goes for
    // folder parts of the path as well, as two rows below show.
    QTest::newRow("control character")
        << QList {safe, entry("x\x01y")} << none << QStringList() << unsafe(u"x\\x01y"_s, control);
    QTest::newRow("tab") << QList {safe, entry("a\tb")} << none << QStringList()
                         << unsafe(u"a\\x09b"_s, control);
    QTest::newRow("delete") << QList {safe, entry("a\x7f")} << none << QStringList()
                            << unsafe(u"a\\x7f"_s, control);
    QTest::newRow("control character in a folder")
        << QList {safe, entry("a\x1b/b.db")} << none << QStringList()
        << unsafe(u"a\\x1b/b.db"_s, control);
    QTest::newRow("control character in a folder entry") << QList {entry("a\x07/", {}),
        safe} << none << QStringList() << unsafe(u"a\\x07/"_s, control);
    // One byte over the limit. The matching row with 255 bytes in names_data must be extracted.
    QTest::newRow("longer than 255 bytes")
        << QList {safe, entry(QByteArray(256, 'x'))} << none << QStringList()
        << unsafe(QString(256, u'x'), u"it is longer than 255 bytes"_s);

    // 0120777 marks the entry as a symbolic link, and its data is the link's target. The refusal
    // means that no link is created and that the target text isn't written out as a file either.
    QTest::newRow("symbolic link") << QList {safe, withMode("link", 0120777, "/etc/passwd")} << none
                                   << QStringList() << u"entry 'link' is a symbolic link"_s;
    QTest::newRow("symbolic link in a folder")
        << QList {withMode("DB/FILES.DB", 0120777, "../../x"), safe} << none << QStringList()
        << u"entry 'DB/FILES.DB' is a symbolic link"_s;
    QTest::newRow("named pipe") << QList {safe, withMode("pipe", 0010644)} << none << QStringList()
                                << u"entry 'pipe' is not a plain file"_s;
    // The name has no slash at the end, so only the type bits in the mode tell that this is a
    // folder.
    QTest::newRow("folder without a slash")
        << QList {safe, withMode("dir", 0040755, {})} << none << QStringList()
        << u"entry 'dir' is not a plain file"_s;

    // Folders are dropped on extraction, so both entries would become FILES.DB and the second
    // would silently replace the first.
    QTest::newRow("same base name")
        << QList {entry("a/FILES.DB"), entry("b/FILES.DB")} << none << QStringList()
        << u"entries 'a/FILES.DB' and 'b/FILES.DB' have the same name"_s;
    // The names are compared without regard to case, and the two entries need not be neighbours:
    // the harmless one stands between them.
    QTest::newRow("same name but for case")
        << QList {entry("FILES.DB"), safe, entry("x/files.db")} << none << QStringList()
        << u"entries 'FILES.DB' and 'x/files.db' have the same name"_s;

    // 3u << 30 is 3221225472 bytes, under the limit for one entry; two of them make 6442450944.
    // The data is 1000 bytes each, so the refusal rests on the claimed sizes and nothing has to be
    // unpacked for it.
    QTest::newRow("past 4 GiB in all")
        << QList {entry("BIG1.DB", qbtest::fixtureBytes(1000)),
               entry("BIG2.DB", qbtest::fixtureBytes(1000))}
        << Claims {{0, 3u << 30}, {1, 3u << 30}} << QStringList()
        << u"the entries would expand to 6.0 GiB (6442450944 bytes) in all, more than the 4.0 GiB "
           u"allowed"_s;
    // 0xFFFFFFF0 is 4294967280, which is 16 bytes under 4 GiB, and the other entry's 1000 bytes
    // bring the sum to 4294968280. A sum kept in 32 bits would wrap round to 984 and pass. Both
    // sizes read as 4.0 GiB, so the message gives the exact bytes too.
    QTest::newRow("one entry claims a huge size")
        << QList {entry("HUGE.DB", qbtest::fixtureBytes(1000)),
               entry("CAT.DB", qbtest::fixtureBytes(1000))}
        << Claims {{0, 0xFFFFFFF0u}} << QStringList()
        << u"the entries would expand to 4.0 GiB (4294968280 bytes) in all, more than the 4.0 GiB "
           u"allowed"_s;

    // The pattern picks only SAFE.DB, yet the archive is refused for the other entry. Names are
    // checked for the whole archive; the size limit, in contrast, counts only what is chosen.
    QTest::newRow("unsafe entry not chosen")
        << QList {safe, entry("x/..")} << none << QStringList({u"SAFE.DB"_s})
        << unsafe(u"x/.."_s, folderName);
}

void TestZipMaster::refusals()
{
    QFETCH(QList<ZipFixtureEntry>, entries);
    QFETCH(Claims, claims);
    QFETCH(QStringList, patterns);
    QFETCH(QString, message);

    QByteArray zip = qbtest::makeZip(entries);
    // The claims are changed in the finished bytes, because makeZip writes the true sizes.
    for (const auto &[index, size] : claims)
        qbtest::setClaimedSize(zip, index, size);
    qbtest::writeFile(m_archive, zip);

    TZipMaster zm;
    QList<Report> reports;
    record(zm, reports);
    zm.FSpecArgs() = patterns;
    zm.setExtrBaseDir(m_db);
    zm.setZipFilename(m_archive); // a hostile archive can be a sound zip file
    try {
        (void)zm.Extract();
        QFAIL("the archive was not refused");
    } catch (const EZipMasterError &e) {
        QCOMPARE(e.message(), message);
    }
    // No report at all, not even an end: the refusal comes before the run starts.
    QCOMPARE(reports, QList<Report>());
    QCOMPARE(tree(m_root->path()), QStringList({u"DB/"_s, u"dsp_db.zip"_s}));
}

// Two entries claim 3 GiB each, but only the chosen ones count. With SAFE.DB alone the sum is 4
// bytes; once 'HUGE*' is added it is past 4 GiB and Extract throws.
void TestZipMaster::sizeLimitCountsChosenEntries()
{
    QByteArray zip = qbtest::makeZip({entry("HUGE1.DB", qbtest::fixtureBytes(1000)),
        entry("SAFE.DB", "safe"), entry("HUGE2.DB", qbtest::fixtureBytes(1000))});
    qbtest::setClaimedSize(zip, 0, 3u << 30);
    qbtest::setClaimedSize(zip, 2, 3u << 30);
    qbtest::writeFile(m_archive, zip);

    TZipMaster zm;
    zm.FSpecArgs() << u"SAFE.DB"_s;
    zm.setExtrBaseDir(m_db);
    zm.setZipFilename(m_archive);
    const TZipExtractOutcome outcome = zm.Extract();
    QVERIFY2(outcome.ok, qPrintable(outcome.reason));
    QCOMPARE(tree(m_db), QStringList({u"SAFE.DB"_s}));

    // The pattern is added to the list, which still holds SAFE.DB. The change takes effect on the
    // next Extract without setting the archive's name again.
    zm.FSpecArgs() << u"HUGE*"_s;
    QVERIFY_THROWS_EXCEPTION(EZipMasterError, (void)zm.Extract());
    QCOMPARE(tree(m_db), QStringList({u"SAFE.DB"_s}));
}

void TestZipMaster::freeSpace_data()
{
    QTest::addColumn<qint64>("free");
    QTest::addColumn<bool>("refused");

    // The archive needs 2 << 20 = 2097152 bytes. Exactly that much is enough and one byte less is
    // not; -1 stands for an unknown amount and must not stop the extraction.
    QTest::newRow("too little") << qint64(1 << 20) << true;
    QTest::newRow("a byte too little") << qint64((2 << 20) - 1) << true;
    QTest::newRow("exactly enough") << qint64(2 << 20) << false;
    QTest::newRow("not known") << qint64(-1) << false;
}

void TestZipMaster::freeSpace()
{
    QFETCH(qint64, free);
    QFETCH(bool, refused);
    // 2097052 and 100 bytes add up to exactly 2 MiB. Neither file alone reaches the limit the rows
    // test, so the check has to use the sum.
    qbtest::writeZip(m_archive,
        {entry("FILES.DB", QByteArray((2 << 20) - 100, 'F')),
            entry("CAT.DB", QByteArray(100, 'C'))});

    TZipMaster zm;
    QStringList asked;
    // The probe takes the place of the real question to the system, which keeps the test
    // independent of the disk it runs on.
    zm.setFreeSpaceProbe([&](const QString &folder) {
        asked << folder;
        return free;
    });
    zm.setExtrBaseDir(m_db);
    zm.setZipFilename(m_archive);
    if (refused) {
        try {
            (void)zm.Extract();
            QFAIL("the archive was not refused");
        } catch (const EZipMasterError &e) {
            // 2097151 bytes also reads as 2.0 MiB, so in that row needed and free space look alike
            // and only the byte counts explain the refusal.
            QCOMPARE(e.message(),
                u"the entries would expand to 2.0 MiB (2097152 bytes), but only %1 (%2 bytes) "
                u"are free in '%3'"_s.arg(free == (1 << 20) ? u"1.0 MiB"_s : u"2.0 MiB"_s)
                    .arg(free)
                    .arg(m_db));
        }
        QCOMPARE(tree(m_db), QStringList());
    } else {
        const TZipExtractOutcome outcome = zm.Extract();
        QVERIFY2(outcome.ok, qPrintable(outcome.reason));
        QCOMPARE(tree(m_db), QStringList({u"CAT.DB"_s, u"FILES.DB"_s}));
    }
    // The probe is asked once per run, about the base folder, whether or not the run is refused.
    QCOMPARE(asked, QStringList({m_db}));
}

void TestZipMaster::pathsStayInside()
{
    // The base folder sits two levels down, so that "../.." from it would still land
    // inside the temporary root, where the test can see it.
    const QString base = m_root->filePath(u"a/b/DB"_s);
    QVERIFY(QDir().mkpath(base));
    // This name lies in the root of the real file system. The random part makes sure that a folder
    // found there afterwards came from this run.
    const QString absFolder = u"/qb-zip-test-%1"_s.arg(QUuid::createUuid().toString(QUuid::Id128));
    // Paths that lead outside are not refused as long as their last part is a plain name. They are
    // cut down to it: 'x/y/../../../../up.txt' is written as 'up.txt' in the base folder.
    qbtest::writeZip(m_archive,
        {entry("../../evil.txt", "1"), entry(absFolder.toUtf8() + "/abs.txt", "2"),
            entry("x/y/../../../../up.txt", "3"), entry("./dot.txt", "4"),
            entry("/etc/cron.d/job", "5")});

    TZipMaster zm;
    zm.setExtrBaseDir(base);
    zm.setZipFilename(m_archive);
    const TZipExtractOutcome outcome = zm.Extract();
    QVERIFY2(outcome.ok, qPrintable(outcome.reason));
    // The first 'DB/' is the empty folder from init, which this test doesn't use; the files are
    // expected under 'a/b/DB/'.
    QCOMPARE(tree(m_root->path()),
        QStringList(
            {u"DB/"_s, u"a/"_s, u"a/b/"_s, u"a/b/DB/"_s, u"a/b/DB/abs.txt"_s, u"a/b/DB/dot.txt"_s,
                u"a/b/DB/evil.txt"_s, u"a/b/DB/job"_s, u"a/b/DB/up.txt"_s, u"dsp_db.zip"_s}));
    QVERIFY(!QFileInfo::exists(absFolder));
    QCOMPARE(qbtest::readFile(QDir(base).filePath(u"up.txt"_s)), QByteArray("3"));
}

void TestZipMaster::names_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("cp437");
    QTest::addColumn<int>("nulAt"); // a name byte made NUL after writing, or -1
    QTest::addColumn<QString>("file");

    // Byte 8E is 'Ä' in code page 437. The entry is written without a UTF-8 mark in mind, so the
    // name must be converted and not passed on as bytes.
    QTest::newRow("code page 437") << QByteArray("DB/\x8ePFEL.DB") << true << -1 << u"ÄPFEL.DB"_s;
    QTest::newRow("UTF-8") << QByteArray("DB/Über.db") << false << -1 << u"Über.db"_s;
    QTest::newRow("spaces") << QByteArray("read me.txt") << false << -1 << u"read me.txt"_s;
    QTest::newRow("255 bytes") << QByteArray(255, 'n') << false << -1 << QString(255, u'n');
    QTest::newRow("leading dot") << QByteArray(".hidden") << false << -1 << u".hidden"_s;
    // libzip hands a NUL in a stored name over as a space, so it can never cut a path
    // short: the entry is written under the name with the space.
    QTest::newRow("NUL") << QByteArray("smXll.exe") << false << 2 << u"sm ll.exe"_s;
}

void TestZipMaster::names()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, cp437);
    QFETCH(int, nulAt);
    QFETCH(QString, file);

    ZipFixtureEntry e = entry(stored, "content");
    e.cp437 = cp437;
    QByteArray zip = qbtest::makeZip({e});
    // The NUL is put in after the archive is written: in 'smXll.exe' the byte at index 2 is the X.
    if (nulAt >= 0)
        qbtest::setNameByte(zip, 0, nulAt, '\0');
    qbtest::writeFile(m_archive, zip);

    TZipMaster zm;
    QList<Report> reports;
    record(zm, reports);
    zm.setExtrBaseDir(m_db);
    zm.setZipFilename(m_archive);
    const TZipExtractOutcome outcome = zm.Extract();
    QVERIFY2(outcome.ok, qPrintable(outcome.reason));
    QCOMPARE(tree(m_db), QStringList({file}));
    QCOMPARE(qbtest::readFile(dbFile(file)), QByteArray("content"));
    QCOMPARE(reports, expectedReports({{file, 1}}));
}

// Each row damages BIG.DB in its own way and names the exact reason expected. All of these
// archives have a readable directory, so the fault shows only while the entry is being unpacked.
void TestZipMaster::extractFailures_data()
{
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<bool>("storeBig");
    QTest::addColumn<QString>("reason");

    QTest::newRow("bad CRC") << Damage::BadCrcStored << true << u"CRC error in BIG.DB"_s;
    QTest::newRow("damaged deflate data")
        << Damage::DamagedDeflate << false
        << u"BIG.DB is damaged in the archive (Zlib error: data error)"_s;
    QTest::newRow("inflates past its claim")
        << Damage::ClaimsFewerDeflated << false
        << u"BIG.DB is damaged in the archive (it holds more than the 1000 bytes its entry "
           u"claims)"_s;
    QTest::newRow("inflates short of its claim")
        << Damage::ClaimsMoreDeflated << false
        << u"BIG.DB is damaged in the archive (it ends after 200000 of the 300000 bytes its "
           u"entry claims)"_s;
    QTest::newRow("stored, longer than its claim")
        << Damage::ClaimsFewerStored << true
        << u"BIG.DB is damaged in the archive (it holds more than the 1000 bytes its entry "
           u"claims)"_s;
    // 4294901760 is 65536 bytes under 4 GiB. Together with the 5000 and 4 bytes of the other two
    // entries it still passes the size limit, so the false claim is found during unpacking and not
    // before.
    QTest::newRow("claims nearly 4 GiB")
        << Damage::ClaimsNearly4GiB << false
        << u"BIG.DB is damaged in the archive (it ends after 200000 of the 4294901760 bytes its "
           u"entry claims)"_s;
}

void TestZipMaster::extractFailures()
{
    QFETCH(Damage, damage);
    QFETCH(bool, storeBig);
    QFETCH(QString, reason);

    const QByteArray good = qbtest::fixtureBytes(5000, 7);
    const QByteArray big = qbtest::fixtureBytes(200000, 8);
    ZipFixtureEntry bigEntry = entry("DB/BIG.DB", big);
    bigEntry.store = storeBig;
    // The damaged entry stands in the middle on purpose: the one before it must be kept and the
    // one after it must not be started.
    QByteArray zip
        = qbtest::makeZip({entry("DB/GOOD.DB", good), bigEntry, entry("LAST.DB", "last")});
    switch (damage) {
    case Damage::BadCrcStored:
        // The entry is stored, so the change leaves its length right and its bytes readable. Only
        // the checksum at the end can reveal it.
        qbtest::damageData(zip, 1, 150000);
        break;
    case Damage::DamagedDeflate:
        qbtest::damageData(zip, 1, 5);
        break;
    case Damage::ClaimsFewerDeflated:
    case Damage::ClaimsFewerStored:
        qbtest::setClaimedSize(zip, 1, 1000);
        break;
    case Damage::ClaimsMoreDeflated:
        qbtest::setClaimedSize(zip, 1, 300000);
        break;
    case Damage::ClaimsNearly4GiB:
        qbtest::setClaimedSize(zip, 1, 0xFFFF0000u);
        break;
    }
    qbtest::writeFile(m_archive, zip);
    // An older file of the same name is in place, so the test can tell a failed replacement from
    // one that had already emptied or removed the target.
    const QByteArray old = "the old table, which must survive";
    qbtest::writeFile(dbFile(u"BIG.DB"_s), old);

    TZipMaster zm;
    // The row that claims nearly 4 GiB would otherwise be refused on a disk with less room, before
    // the code under test is reached.
    zm.setFreeSpaceProbe([](const QString &) { return qint64(-1); });
    QList<Report> reports;
    record(zm, reports);
    zm.setExtrBaseDir(m_db);
    zm.setZipFilename(m_archive);
    // No try block here: a failure during the run comes back in the outcome, together with the
    // files finished before it.
    const TZipExtractOutcome outcome = zm.Extract();

    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.message, u"Fatal DLL Error: abort exception"_s);
    QCOMPARE(outcome.reason, reason);
    QCOMPARE(outcome.extracted, QStringList({u"GOOD.DB"_s}));
    // The listing has no LAST.DB and no leftover temporary file from the broken entry.
    QCOMPARE(tree(m_root->path()),
        QStringList({u"DB/"_s, u"DB/BIG.DB"_s, u"DB/GOOD.DB"_s, u"dsp_db.zip"_s}));
    QCOMPARE(qbtest::readFile(dbFile(u"GOOD.DB"_s)), good);
    QCOMPARE(qbtest::readFile(dbFile(u"BIG.DB"_s)), old);

    // GOOD.DB reported whole, BIG.DB started and never completed, and the run ended.
    QVERIFY(reports.size() >= 4);
    const Report goodEntry {TZipMaster::ProgressEntry, u"GOOD.DB"_s, 1};
    const Report goodStep {TZipMaster::ProgressStep, u"GOOD.DB"_s, 1};
    const Report bigStep {TZipMaster::ProgressStep, u"BIG.DB"_s, 1};
    const Report end {TZipMaster::ProgressEnd, QString(), 0};
    QCOMPARE(reports[0], goodEntry);
    QCOMPARE(reports[1], goodStep);
    // Only type and name are fixed here, because the step count follows from the claimed size: a
    // claim of 1000 bytes announces 1 step, a claim of 300000 announces 5.
    QCOMPARE(reports[2].type, TZipMaster::ProgressEntry);
    QCOMPARE(reports[2].name, u"BIG.DB"_s);
    QCOMPARE(reports.last(), end);
    QCOMPARE(reports.count(end), qsizetype(1));
    // The four other reports are GOOD.DB's entry and step, BIG.DB's entry and the end; all the
    // rest must be steps of BIG.DB.
    QCOMPARE(reports.count(bigStep), reports.size() - 4);
    // The last step belongs to a file that is complete and in place, so a failed entry must stay
    // below its count. With a claim of 1000 bytes that means no step at all.
    QVERIFY(reports.count(bigStep) < reports[2].size);
}

void TestZipMaster::fileTooLarge()
{
    // 300000 bytes is well over the 65536 allowed below, while GOOD.DB with its 4 bytes fits. So
    // the run has one success before the failure.
    const QByteArray big = qbtest::fixtureBytes(300000, 9);
    qbtest::writeZip(m_archive, {entry("GOOD.DB", "good"), entry("BIG.DB", big)});
    const QByteArray old = "old";
    qbtest::writeFile(dbFile(u"BIG.DB"_s), old);

    TZipMaster zm;
    zm.setExtrBaseDir(m_db);
    zm.setZipFilename(m_archive);
    // Declared outside the block so that it outlives the limit: the checks that follow run with
    // normal file sizes again.
    TZipExtractOutcome outcome;
    {
        // The most a file may grow to, as a full disk would stop it.
        FileSizeLimit limit(64 * 1024);
        QVERIFY(limit.ok());
        outcome = zm.Extract();
    }
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.message, u"Fatal DLL Error: abort exception"_s);
    // The text in brackets is the system's own for EFBIG; it shows that the cause of the failed
    // write is passed on.
    QCOMPARE(outcome.reason, u"could not write BIG.DB in '%1' (File too large)"_s.arg(m_db));
    QCOMPARE(outcome.extracted, QStringList({u"GOOD.DB"_s}));
    QCOMPARE(tree(m_db), QStringList({u"BIG.DB"_s, u"GOOD.DB"_s}));
    QCOMPARE(qbtest::readFile(dbFile(u"BIG.DB"_s)), old);

    // With room again the same component finishes the job.
    outcome = zm.Extract();
    QVERIFY2(outcome.ok, qPrintable(outcome.reason));
    QCOMPARE(qbtest::readFile(dbFile(u"BIG.DB"_s)), big);
}

void TestZipMaster::targetIsAFolder()
{
    // The failure comes at the very end of an entry, when the finished file should take its place.
    // LAST.DB shows that the run stops there too.
    qbtest::writeZip(m_archive, {entry("BIG.DB", "new"), entry("LAST.DB", "last")});
    QVERIFY(QDir(m_db).mkdir(u"BIG.DB"_s));
    // With a file inside, the folder can't be removed as an empty one, and its survival shows that
    // nothing was cleared to make room.
    qbtest::writeFile(dbFile(u"BIG.DB/keep"_s), "kept");

    TZipMaster zm;
    zm.setExtrBaseDir(m_db);
    zm.setZipFilename(m_archive);
    const TZipExtractOutcome outcome = zm.Extract();
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.message, u"Fatal DLL Error: abort exception"_s);
    QCOMPARE(outcome.reason, u"could not replace '%1' (Is a directory)"_s.arg(dbFile(u"BIG.DB"_s)));
    QCOMPARE(tree(m_db), QStringList({u"BIG.DB/"_s, u"BIG.DB/keep"_s}));
}

void TestZipMaster::missingFolder()
{
    qbtest::writeZip(m_archive, {entry("FILES.DB")});
    const QString missing = m_root->filePath(u"NODB"_s);
    TZipMaster zm;
    zm.setExtrBaseDir(missing);
    zm.setZipFilename(m_archive);
    try {
        (void)zm.Extract();
        QFAIL("extracted into a missing folder");
    } catch (const EZipMasterError &e) {
        QCOMPARE(e.message(), u"The folder '%1' does not exist"_s.arg(missing));
    }
    // Extract must not create the folder either; a mistyped path would otherwise fill a new folder
    // without notice.
    QVERIFY(!QFileInfo::exists(missing));

    // An empty base folder has to be refused as well and must not be taken for the current
    // directory.
    zm.setExtrBaseDir(QString());
    QVERIFY_THROWS_EXCEPTION(EZipMasterError, (void)zm.Extract());
    QCOMPARE(tree(m_root->path()), QStringList({u"DB/"_s, u"dsp_db.zip"_s}));
}

void TestZipMaster::overwrite_data()
{
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<bool>("link"); // the existing FILES.DB is a link to a file outside

    QTest::newRow("replaces a file") << true << false;
    QTest::newRow("replaces a link, not what it points to") << true << true;
    QTest::newRow("keeps a file") << false << false;
    QTest::newRow("keeps a link") << false << true;
}

void TestZipMaster::overwrite()
{
    QFETCH(bool, overwrite);
    QFETCH(bool, link);
    const QByteArray fresh = qbtest::fixtureBytes(100000, 5);
    qbtest::writeZip(m_archive, {entry("DB/FILES.DB", fresh), entry("CAT.DB", "cat")});
    const QString outside = m_root->filePath(u"outside.txt"_s);
    const QByteArray old = "old contents";
    // The link points to a file outside the extraction folder. Opening the target for writing
    // would follow it and change that file.
    if (link) {
        qbtest::writeFile(outside, old);
        QVERIFY(QFile::link(outside, dbFile(u"FILES.DB"_s)));
    } else {
        qbtest::writeFile(dbFile(u"FILES.DB"_s), old);
    }

    TZipMaster zm;
    QList<Report> reports;
    record(zm, reports);
    // The empty set has to be given explicitly, since a new component has overwriting on.
    zm.setExtrOptions(overwrite ? TZipMaster::ExtrOptionSet(TZipMaster::ExtrOverWrite)
                                : TZipMaster::ExtrOptionSet());
    zm.setExtrBaseDir(m_db);
    zm.setZipFilename(m_archive);
    const TZipExtractOutcome outcome = zm.Extract();
    QVERIFY2(outcome.ok, qPrintable(outcome.reason));

    const QFileInfo target(dbFile(u"FILES.DB"_s));
    QCOMPARE(qbtest::readFile(dbFile(u"CAT.DB"_s)), QByteArray("cat"));
    if (overwrite) {
        QCOMPARE(outcome.extracted, QStringList({u"FILES.DB"_s, u"CAT.DB"_s}));
        QVERIFY(outcome.skipped.isEmpty());
        // Reading the content alone would not do, because reading through a link gives the content
        // of what it points to. The link itself must have given way to a plain file.
        QVERIFY(!target.isSymLink());
        QCOMPARE(qbtest::readFile(target.filePath()), fresh);
        // 100000 bytes is one whole step of 65536 and a part, so two steps.
        QCOMPARE(reports, expectedReports({{u"FILES.DB"_s, 2}, {u"CAT.DB"_s, 1}}));
    } else {
        QCOMPARE(outcome.extracted, QStringList({u"CAT.DB"_s}));
        // A file that is kept is not an error: ok stays true and the name goes into skipped. It
        // gets no progress reports, as the list below shows.
        QCOMPARE(outcome.skipped, QStringList({u"FILES.DB"_s}));
        QCOMPARE(target.isSymLink(), link);
        QCOMPARE(qbtest::readFile(target.filePath()), old);
        QCOMPARE(reports, expectedReports({{u"CAT.DB"_s, 1}}));
    }
    if (link)
        QCOMPARE(qbtest::readFile(outside), old);
    QCOMPARE(tree(m_db), QStringList({u"CAT.DB"_s, u"FILES.DB"_s}));
}

void TestZipMaster::patterns_data()
{
    QTest::addColumn<QStringList>("patterns");
    QTest::addColumn<QStringList>("extracted");

    // The order is that of the archive, which the extracted list keeps. 'cat.db' is in small
    // letters to test that patterns ignore case.
    const QStringList all {u"FILES.DB"_s, u"SITES.DB"_s, u"cat.db"_s, u"README.TXT"_s, u"DIR.DB"_s};
    QTest::newRow("none is every entry") << QStringList() << all;
    QTest::newRow("every table") << QStringList(
        {u"*.DB"_s}) << QStringList({u"FILES.DB"_s, u"SITES.DB"_s, u"cat.db"_s, u"DIR.DB"_s});
    // The entry is stored as 'DB/FILES.DB', so a pattern without a folder is held against the last
    // part of the name.
    QTest::newRow("case ignored") << QStringList({u"files.db"_s}) << QStringList({u"FILES.DB"_s});
    QTest::newRow("one character") << QStringList({u"?ITES.*"_s}) << QStringList({u"SITES.DB"_s});
    QTest::newRow("star in the middle")
        << QStringList({u"F*S.DB"_s}) << QStringList({u"FILES.DB"_s});
    QTest::newRow("two patterns") << QStringList({u"*.txt"_s, u"CAT.DB"_s})
                                  << QStringList({u"cat.db"_s, u"README.TXT"_s});
    // A pattern with a folder is held against the stored path 'sub/DIR.DB'. The file is still
    // written without the folder.
    QTest::newRow("a folder in the pattern")
        << QStringList({u"sub/*"_s}) << QStringList({u"DIR.DB"_s});
    QTest::newRow("star alone") << QStringList({u"*"_s}) << all;
    // Choosing nothing is a success with an empty list, and the end is still reported.
    QTest::newRow("no match") << QStringList({u"NOPE"_s}) << QStringList();
    QTest::newRow("question mark needs a character")
        << QStringList({u"CAT.DB?"_s}) << QStringList();
}

void TestZipMaster::patterns()
{
    QFETCH(QStringList, patterns);
    QFETCH(QStringList, extracted);
    qbtest::writeZip(m_archive,
        {entry("DB/FILES.DB"), entry("SITES.DB"), entry("cat.db"), entry("README.TXT"),
            entry("sub/DIR.DB")});

    TZipMaster zm;
    QList<Report> reports;
    record(zm, reports);
    zm.FSpecArgs() = patterns;
    zm.setExtrBaseDir(m_db);
    zm.setZipFilename(m_archive);
    const TZipExtractOutcome outcome = zm.Extract();
    QVERIFY2(outcome.ok, qPrintable(outcome.reason));
    QCOMPARE(outcome.extracted, extracted);
    // The listing from tree is sorted while the extracted names are in archive order, so a sorted
    // copy is needed for the disk.
    QStringList onDisk = extracted;
    onDisk.sort();
    QCOMPARE(tree(m_db), onDisk);
    QList<std::pair<QString, qint64>> expected;
    for (const QString &name : extracted)
        expected.append({name, 1});
    QCOMPARE(reports, expectedReports(expected));
}

void TestZipMaster::unsupportedOptions_data()
{
    QTest::addColumn<int>("option");
    QTest::newRow("ExtrDirNames") << int(TZipMaster::ExtrDirNames);
    QTest::newRow("ExtrFreshen") << int(TZipMaster::ExtrFreshen);
    QTest::newRow("ExtrUpdate") << int(TZipMaster::ExtrUpdate);
}

void TestZipMaster::unsupportedOptions()
{
    QFETCH(int, option);
    qbtest::writeZip(m_archive, {entry("DB/FILES.DB")});
    TZipMaster zm;
    // The option is set together with ExtrOverWrite, so the supported one doesn't excuse the
    // other. Setting the options does not throw; the refusal comes from Extract.
    zm.setExtrOptions(TZipMaster::ExtrOverWrite | TZipMaster::ExtrOption(option));
    zm.setExtrBaseDir(m_db);
    zm.setZipFilename(m_archive);
    try {
        (void)zm.Extract();
        QFAIL("an unsupported option was accepted");
    } catch (const EZipMasterError &e) {
        QCOMPARE(e.message(),
            u"The unzip component supports only the option ExtrOverWrite; ExtrDirNames, "
            u"ExtrFreshen and ExtrUpdate must be off"_s);
    }
    QCOMPARE(tree(m_db), QStringList());
}

void TestZipMaster::reentryIsRefused()
{
    // 300000 bytes take five steps, so the first step falls in the middle of a file, with the
    // archive open and the run unfinished.
    const QByteArray data = qbtest::fixtureBytes(300000, 3);
    qbtest::writeZip(m_archive, {entry("FILES.DB", data), entry("CAT.DB", "cat")});
    TZipMaster zm;
    zm.setExtrBaseDir(m_db);
    zm.setZipFilename(m_archive);

    // A handler that processes window messages may reach the component again, as a
    // second Start would; both entry points refuse while the run goes on.
    QStringList refusals;
    connect(&zm, &TZipMaster::OnProgress, this,
        [&](TZipMaster *sender, int type, const QString &, qint64) {
            // One attempt is enough: once the refusals are recorded, the later steps pass through.
            if (type != TZipMaster::ProgressStep || !refusals.isEmpty())
                return;
            try {
                (void)sender->Extract();
            } catch (const EZipMasterError &e) {
                refusals << e.message();
            }
            try {
                sender->setZipFilename(m_archive);
            } catch (const EZipMasterError &e) {
                refusals << e.message();
            }
        });
    const TZipExtractOutcome outcome = zm.Extract();
    QVERIFY2(outcome.ok, qPrintable(outcome.reason));
    // Two entries, one from Extract and one from setZipFilename. Had either call gone through, its
    // text would be missing.
    QCOMPARE(refusals,
        QStringList({u"The unzip component is busy"_s, u"The unzip component is busy"_s}));
    QCOMPARE(qbtest::readFile(dbFile(u"FILES.DB"_s)), data);
    QCOMPARE(qbtest::readFile(dbFile(u"CAT.DB"_s)), QByteArray("cat"));
    QCOMPARE(zm.ZipFilename(), m_archive);
    // Not busy any more once the run is over.
    QVERIFY(zm.Extract().ok);
}

// The component is deleted from inside its own signal. Extract has to notice this, stop without
// touching the object again, and still return a valid outcome.
void TestZipMaster::destroyedByHandler()
{
    qbtest::writeZip(m_archive,
        {entry("GOOD.DB", "good"), entry("FILES.DB", qbtest::fixtureBytes(400000, 4)),
            entry("CAT.DB", "cat")});
    // Made with new because the handler deletes it. The QPointer turns null at that moment, which
    // the test checks afterwards.
    QPointer<TZipMaster> zm = new TZipMaster;
    zm->setExtrBaseDir(m_db);
    zm->setZipFilename(m_archive);
    int reportsAfterDeath = 0;
    bool deleted = false;
    connect(zm.data(), &TZipMaster::OnProgress, this,
        [&](TZipMaster *sender, int type, const QString &name, qint64) {
            if (deleted)
                ++reportsAfterDeath;
            else if (type == TZipMaster::ProgressStep && name == u"FILES.DB") {
                deleted = true;
                delete sender; // as a dialog closed from within its progress handler
            }
        });
    const TZipExtractOutcome outcome = zm->Extract();
    QVERIFY(zm.isNull());
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.reason, u"the extraction was stopped: its component was destroyed"_s);
    // Not even the end is reported, since the object that would send it no longer exists.
    QCOMPARE(reportsAfterDeath, 0);
    QCOMPARE(outcome.extracted, QStringList({u"GOOD.DB"_s}));
    // GOOD.DB was complete before and stays. The half-written FILES.DB must leave nothing behind,
    // not even a temporary file.
    QCOMPARE(tree(m_db), QStringList({u"GOOD.DB"_s}));
}

QTEST_GUILESS_MAIN(TestZipMaster)
#include "tst_zipmaster.moc"
