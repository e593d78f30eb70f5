// The unzip loads libzip when the first archive is read. These cases run in their own
// process, in this order: first the loads that fail (the library missing, not a
// library, lacking libzip's functions), then the first load that succeeds, from several
// threads at once. Once libzip is loaded it stays loaded, so nothing can fail after.
#include "platform/zip/LibZip.h"
#include "platform/zip/TZipMaster.h"
#include "tests/support/ZipFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <latch>
#include <memory>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using qbtest::ZipFixtureEntry;

namespace {

ZipFixtureEntry entry(const QByteArray &name, const QByteArray &data)
{
    ZipFixtureEntry e;
    e.name = name;
    e.data = data;
    return e;
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

} // namespace

class TestLibZipLoad : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void libraryCannotBeLoaded_data();
    void libraryCannotBeLoaded();
    void missingArchiveNeedsNoLibrary();
    void loadsOnceInstalledOnSeveralThreads();

private:
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_db;
    QString m_archive;
};

void TestLibZipLoad::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    m_db = m_root->filePath(u"DB"_s);
    QVERIFY(QDir().mkdir(m_db));
    m_archive = m_root->filePath(u"dsp_db.zip"_s);
    qbtest::writeZip(m_archive, {entry("FILES.DB", qbtest::fixtureBytes(200000, 1))});
}

void TestLibZipLoad::cleanup()
{
    (void)qb::zip::setLibZipFileForTesting({});
}

void TestLibZipLoad::libraryCannotBeLoaded_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("fileName"); // in the temporary folder when it holds no '/'
    QTest::addColumn<QStringList>("reasonParts");

    // What the user meets where the package is not installed: the soname is not found.
    QTest::newRow("soname not installed")
        << u"soname"_s << u"libzip-not-installed.so.4"_s
        << QStringList {u"could not be loaded"_s, u"No such file"_s};
    QTest::newRow("missing file") << u"path"_s << u"gone/libzip.so.4"_s
                                  << QStringList {u"could not be loaded"_s, u"No such file"_s};
    QTest::newRow("not a library")
        << u"garbage"_s << u"libzip.so.4"_s << QStringList {u"could not be loaded"_s};
    // A library that loads but is not libzip (or too old a libzip): zlib has none of
    // libzip's functions.
    QTest::newRow("lacks the functions")
        << u"soname"_s << u"libz.so.1"_s
        << QStringList {u"lacks the function zip_"_s, u"version 1.7 or later"_s};
}

void TestLibZipLoad::libraryCannotBeLoaded()
{
    QFETCH(QString, kind);
    QFETCH(QString, fileName);
    QFETCH(QStringList, reasonParts);

    QString shownName = fileName;
    if (kind == u"path") {
        shownName = m_root->filePath(fileName);
    } else if (kind == u"garbage") {
        shownName = m_root->filePath(fileName);
        qbtest::writeFile(shownName, "this is no shared library\n");
    }
    QVERIFY(qb::zip::setLibZipFileForTesting(QFile::encodeName(shownName)));

    TZipMaster zm;
    int reports = 0;
    connect(&zm, &TZipMaster::OnProgress, this, [&reports] { ++reports; });
    zm.setExtrBaseDir(m_db);
    QString first;
    try {
        zm.setZipFilename(m_archive);
        QFAIL("the archive was read without the zip library");
    } catch (const EZipMasterError &e) {
        first = e.message();
        qInfo("%s", qPrintable(first));
        // Not a damaged archive: the message says itself what failed and what to do.
        QCOMPARE(e.reason(), e.message());
        QCOMPARE(QString::fromUtf8(e.what()), e.message());
        QVERIFY2(e.message().startsWith(
                     u"'%1' cannot be unpacked: the zip library %2 "_s.arg(m_archive, shownName)),
            qPrintable(e.message()));
        QVERIFY2(e.message().contains(u"install the package libzip4"_s), qPrintable(e.message()));
        for (const QString &part : reasonParts)
            QVERIFY2(e.message().contains(part), qPrintable(e.message()));
    }
    QCOMPARE(zm.ZipFilename(), m_archive);

    // Extract() tries again, and fails alike, before it writes or reports anything.
    try {
        (void)zm.Extract();
        QFAIL("Extract ran without the zip library");
    } catch (const EZipMasterError &e) {
        QCOMPARE(e.message(), first);
    }
    QCOMPARE(reports, 0);
    QCOMPARE(filesIn(m_db), QStringList());

    const auto lib = qb::zip::loadLibZip();
    QVERIFY(!lib.ok());
    QVERIFY2(first.endsWith(lib.error().message), qPrintable(lib.error().message));
}

void TestLibZipLoad::missingArchiveNeedsNoLibrary()
{
    QVERIFY(qb::zip::setLibZipFileForTesting("libzip-not-installed.so.4"));
    TZipMaster zm;
    zm.setExtrBaseDir(m_db);
    const QString missing = m_root->filePath(u"none.zip"_s);
    zm.setZipFilename(missing); // raises nothing: there is nothing to unpack
    const TZipExtractOutcome outcome = zm.Extract();
    QVERIFY(outcome.ok);
    QCOMPARE(outcome.extracted, QStringList());
    QCOMPARE(filesIn(m_db), QStringList());
}

void TestLibZipLoad::loadsOnceInstalledOnSeveralThreads()
{
    // The component that failed keeps its archive's name; once the library can be
    // loaded ("the package was installed"), the same component unpacks, without a
    // restart. The first load comes from several threads at once.
    QVERIFY(qb::zip::setLibZipFileForTesting("libzip-not-installed.so.4"));
    TZipMaster waiting;
    waiting.setExtrBaseDir(m_db);
    QVERIFY_THROWS_EXCEPTION(EZipMasterError, waiting.setZipFilename(m_archive));
    QVERIFY(qb::zip::setLibZipFileForTesting({}));

    constexpr int Loaders = 8;
    std::latch start(Loaders);
    std::vector<qb::Result<const qb::zip::LibZip *>> loads(
        Loaders, qb::makeError(qb::Error::InvalidRequest, u"not run"_s));
    std::vector<std::thread> threads;
    for (auto &load : loads) {
        threads.emplace_back([&start, &load] {
            start.arrive_and_wait();
            load = qb::zip::loadLibZip();
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (const auto &load : loads) {
        QVERIFY2(load.ok(), qPrintable(load.ok() ? QString() : load.error().message));
        QCOMPARE(*load, *loads.front());
        QVERIFY(load.value()->zip_open && load.value()->zip_fread && load.value()->zip_discard);
    }

    // An unpacking on a worker thread, as the catalog update may run it.
    const QString folder = m_root->filePath(u"worker"_s);
    QVERIFY(QDir().mkdir(folder));
    const QString archive = m_root->filePath(u"worker.zip"_s);
    const QByteArray data = qbtest::fixtureBytes(100000, 7);
    qbtest::writeZip(archive, {entry("SITES.DB", data)});
    QString failure;
    QStringList extracted;
    std::thread worker([&] {
        try {
            TZipMaster zm;
            zm.setExtrBaseDir(folder);
            zm.setZipFilename(archive);
            const TZipExtractOutcome outcome = zm.Extract();
            failure = outcome.ok ? QString() : outcome.reason;
            extracted = outcome.extracted;
        } catch (const EZipMasterError &e) {
            failure = e.message();
        }
    });
    worker.join();
    QCOMPARE(failure, QString());
    QCOMPARE(extracted, QStringList {u"SITES.DB"_s});
    QCOMPARE(qbtest::readFile(QDir(folder).filePath(u"SITES.DB"_s)), data);

    const TZipExtractOutcome outcome = waiting.Extract();
    QVERIFY2(outcome.ok, qPrintable(outcome.reason));
    QCOMPARE(outcome.extracted, QStringList {u"FILES.DB"_s});
    QCOMPARE(qbtest::readFile(QDir(m_db).filePath(u"FILES.DB"_s)), qbtest::fixtureBytes(200000, 1));

    // Loaded for good: the same functions for every caller, and no other file now.
    QVERIFY(!qb::zip::setLibZipFileForTesting("libzip-not-installed.so.4"));
    const auto again = qb::zip::loadLibZip();
    QVERIFY(again.ok());
    QCOMPARE(*again, *loads.front());
}

QTEST_GUILESS_MAIN(TestLibZipLoad)
#include "tst_libzipload.moc"
