/*
 * Checks how a downloaded set of database tables replaces the one in a catalog folder, using real
 * files in a temporary folder that is rebuilt for each test. A test asks the installer for a
 * staging folder, writes the new files there, has it choose among their names and then installs;
 * after that it either commits or rolls back. The outcome is judged by reading the whole catalog
 * folder back as a map of names and bytes and comparing that with a map built by hand. Failures
 * are provoked with real obstacles on disk: a folder in the place of a file, a file in the way of
 * a rollback, a catalog folder that does not exist.
 */
#include "net/CatalogInstaller.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using qb::net::CatalogInstaller;

namespace {

using FileSet = QMap<QString, QByteArray>; // name -> bytes

// Opening with WriteOnly truncates, so an existing file of the same name is replaced. QVERIFY2
// returns from this helper alone: the test is marked as failed, but the calling test function
// carries on with its next line.
void writeFiles(const QString &folder, const FileSet &files)
{
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QFile f(QDir(folder).filePath(it.key()));
        QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(f.fileName()));
        f.write(it.value());
    }
}

// The plain files of a folder with their bytes; folders are listed with an empty
// value under "<name>/".
FileSet readFolder(const QString &folder)
{
    FileSet out;
    const QDir dir(folder);
    // QDir::Hidden is what makes the installer's dot-named folders and journal show up here;
    // without it, comparisons that look for leftovers would pass with the leftovers still there.
    for (const QFileInfo &info :
        dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (info.isDir()) {
            out.insert(info.fileName() + u'/', QByteArray());
            continue;
        }
        QFile f(info.filePath());
        // A file that cannot be opened is left out of the map, so a comparison reports it as
        // missing rather than as empty.
        if (f.open(QIODevice::ReadOnly))
            out.insert(info.fileName(), f.readAll());
    }
    return out;
}

// The old set covers the cases a replacement has to tell apart: side files of FILES that the new
// set lacks (X02, QBI), a table the new set does not bring (MIRRORS) and a file that is no table
// at all (the zip).
const FileSet oldCatalog {
    {u"FILES.DB"_s, "old files"},
    {u"FILES.MB"_s, "old memos"},
    {u"FILES.PX"_s, "old key"},
    {u"FILES.X02"_s, "old index on field 2"},
    {u"FILES.QBI"_s, "Tovin\tFileName"},
    {u"SITES.DB"_s, "old sites"},
    {u"MIRRORS.DB"_s, "old mirrors"},
    {u"dsp_db.zip"_s, "the archive"},
};

const FileSet newCatalog {
    {u"FILES.DB"_s, "new files"},
    {u"FILES.MB"_s, "new memos"},
    {u"FILES.PX"_s, "new key"},
    {u"FILES.XG0"_s, "new composite"},
    {u"FILES.YG0"_s, "new composite tree"},
    {u"SITES.DB"_s, "new sites"},
    {u"SITES.PX"_s, "new sites key"},
};

} // namespace

class TestCatalogInstaller : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void replacesTheTablesItBrings();
    void rollbackPutsTheOldSetBack();
    void choosing_data();
    void choosing();
    void failedMoveRestoresTheOldSet();
    void failedRollbackKeepsTheBackup();
    void missingCatalogFolder();

private:
    std::unique_ptr<QTemporaryDir> m_home;
    QString m_db;
};

void TestCatalogInstaller::init()
{
    // Assigning the new folder destroys the previous test's QTemporaryDir, which removes that
    // folder from the disk, so no test sees what another one left.
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    m_db = m_home->filePath(u"DB"_s);
    QVERIFY(QDir().mkdir(m_db));
    writeFiles(m_db, oldCatalog);
}

void TestCatalogInstaller::replacesTheTablesItBrings()
{
    CatalogInstaller installer(m_db);
    QVERIFY(installer.prepare().ok());
    const QString staging = installer.stagingFolder();
    // The staging folder lies directly inside the catalog folder, which is why the tests below
    // have to filter dot names out of what they read back.
    QCOMPARE(QFileInfo(staging).dir().absolutePath(), QDir(m_db).absolutePath());
    QVERIFY(QFileInfo(staging).fileName().startsWith(u".update-"_s));

    FileSet brought = newCatalog;
    brought.insert(u"README.TXT"_s, "read me");
    writeFiles(staging, brought);
    // All eight names are offered; the text file does not make the choice fail but is set aside
    // and reported by ignoredFiles().
    QVERIFY(installer.choose(brought.keys()).ok());
    QCOMPARE(installer.ignoredFiles(), QStringList {u"README.TXT"_s});
    QVERIFY(installer.install().ok());

    // Every file of FILES and SITES is the new one; the old FILES.X02 and FILES.QBI,
    // which the new table does not have, are gone with the old set; MIRRORS, which
    // the archive does not bring, and the archive itself stay.
    FileSet expected = newCatalog;
    expected.insert(u"MIRRORS.DB"_s, "old mirrors");
    expected.insert(u"dsp_db.zip"_s, "the archive");
    FileSet seen = readFolder(m_db);
    QStringList helpers;
    // erase() returns the iterator after the removed entry, so the loop steps forward itself only
    // when it kept the entry.
    for (auto it = seen.begin(); it != seen.end();) {
        if (it.key().startsWith(u'.')) {
            helpers << it.key();
            it = seen.erase(it);
        } else {
            ++it;
        }
    }
    QCOMPARE(seen, expected);
    // The staging and the backup folder and the swap's journal, until the end.
    helpers.sort();
    QCOMPARE(helpers.size(), 3);
    // After sorting, the journal comes first. Its name has no trailing slash, and readFolder()
    // adds one to folders, so this also shows that the journal is a plain file.
    QCOMPARE(helpers.at(0), u".catalog-swap"_s);

    QStringList replaced = installer.replacedFiles();
    replaced.sort();
    // Only old files that were moved away count as replaced: new names without an old counterpart,
    // such as FILES.XG0 or SITES.PX, are not in the list.
    QCOMPARE(replaced,
        (QStringList {u"FILES.DB"_s, u"FILES.MB"_s, u"FILES.PX"_s, u"FILES.QBI"_s, u"FILES.X02"_s,
            u"SITES.DB"_s}));

    installer.commit();
    // Seven new files plus MIRRORS.DB and the zip make nine, and the staging folder makes ten; the
    // backup folder and the journal must be gone after the commit.
    QCOMPARE(readFolder(m_db).size(), expected.size() + 1); // the staging folder is left
}

void TestCatalogInstaller::rollbackPutsTheOldSetBack()
{
    {
        // The installer lives in a block of its own because the staging folder exists as long as
        // it does. The exact comparison with oldCatalog below can hold only once the destructor
        // has run.
        CatalogInstaller installer(m_db);
        QVERIFY(installer.prepare().ok());
        writeFiles(installer.stagingFolder(), newCatalog);
        QVERIFY(installer.choose(newCatalog.keys()).ok());
        QVERIFY(installer.install().ok());
        QCOMPARE(readFolder(m_db).value(u"FILES.DB"_s), QByteArray("new files"));
        QVERIFY(installer.rollback().ok());
        QVERIFY(!installer.installed());
    }
    // Byte for byte the old catalog, and no staging or backup folder left over.
    QCOMPARE(readFolder(m_db), oldCatalog);
}

void TestCatalogInstaller::choosing_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("error"); // empty: chosen
    QTest::addColumn<QStringList>("chosen");

    QTest::newRow("the five tables")
        << QStringList {u"FILES.DB"_s, u"SITES.DB"_s, u"CAT.DB"_s, u"DIR.DB"_s, u"MIRRORS.DB"_s}
        << QString()
        << QStringList {u"FILES.DB"_s, u"SITES.DB"_s, u"CAT.DB"_s, u"DIR.DB"_s, u"MIRRORS.DB"_s};
    // The names come back in the spelling they were given, not in upper case.
    QTest::newRow("any case") << QStringList {u"files.db"_s, u"Files.Mb"_s} << QString()
                              << QStringList {u"files.db"_s, u"Files.Mb"_s};
    QTest::newRow("no FILES.DB") << QStringList {u"SITES.DB"_s, u"FILES.MB"_s}
                                 << u"the archive holds no FILES.DB"_s << QStringList();
    QTest::newRow("FILES.DB only as text")
        << QStringList {u"FILES.DB.TXT"_s} << u"the archive holds no FILES.DB"_s << QStringList();
    QTest::newRow("nothing") << QStringList() << u"the archive holds no FILES.DB"_s
                             << QStringList();
}

void TestCatalogInstaller::choosing()
{
    QFETCH(QStringList, names);
    QFETCH(QString, error);
    QFETCH(QStringList, chosen);
    CatalogInstaller installer(m_db);
    QVERIFY(installer.prepare().ok());
    FileSet files;
    for (const QString &name : names)
        files.insert(name, name.toUtf8());
    writeFiles(installer.stagingFolder(), files);
    const qb::Result<void> result = installer.choose(names);
    // A success is mapped to an empty string, so one column serves both for the expected error and
    // for "no error".
    QCOMPARE(result.ok() ? QString() : result.error().message, error);
    QCOMPARE(installer.newFiles(), chosen);
    // A refused choice must also block install(). The check after it holds for the accepted rows
    // too, since choosing alone leaves the catalog untouched.
    if (!result)
        QVERIFY(!installer.install().ok());
    QCOMPARE(readFolder(m_db).value(u"FILES.DB"_s), QByteArray("old files"));
}

void TestCatalogInstaller::failedMoveRestoresTheOldSet()
{
    CatalogInstaller installer(m_db);
    QVERIFY(installer.prepare().ok());
    FileSet brought = newCatalog;
    brought.insert(u"CAT.DB"_s, "new categories");
    writeFiles(installer.stagingFolder(), brought);
    // A folder of that name is not a table file and is never moved aside: the new
    // CAT.DB cannot go in, after FILES and SITES already have.
    QVERIFY(QDir(m_db).mkdir(u"CAT.DB"_s));
    // The choice still succeeds with the folder in the way; the clash comes to light only when
    // install() moves the files.
    QVERIFY(installer.choose(brought.keys()).ok());
    const qb::Result<void> installed = installer.install();
    QVERIFY(!installed.ok());
    QVERIFY2(
        installed.error().message.contains(u"CAT.DB"_s), qPrintable(installed.error().message));
    QVERIFY(!installer.installed());

    FileSet expected = oldCatalog;
    expected.insert(u"CAT.DB/"_s, QByteArray());
    FileSet seen = readFolder(m_db);
    // The installer is still alive, so its dot-named helpers are dropped before comparing. The
    // CAT.DB folder stays in the map as "CAT.DB/".
    seen.removeIf([](const auto &it) { return it.key().startsWith(u'.'); });
    QCOMPARE(seen, expected);
    // The new files are still in the staging folder, untouched.
    QCOMPARE(readFolder(installer.stagingFolder()), brought);
}

void TestCatalogInstaller::failedRollbackKeepsTheBackup()
{
    // Declared outside the block so that the path outlives the installer, whose destructor must
    // leave that folder alone.
    QString backupNamed;
    {
        CatalogInstaller installer(m_db);
        QVERIFY(installer.prepare().ok());
        writeFiles(installer.stagingFolder(), newCatalog);
        QVERIFY(installer.choose(newCatalog.keys()).ok());
        QVERIFY(installer.install().ok());
        // Something now lies where the new FILES.DB would go back to.
        writeFiles(installer.stagingFolder(), {{u"FILES.DB"_s, "in the way"}});
        const qb::Result<void> back = installer.rollback();
        QVERIFY(!back.ok());
        QVERIFY2(back.error().message.contains(u"is kept in"_s), qPrintable(back.error().message));
        // Takes all the text after the first "is kept in ", so "x is kept in /a/b" gives "/a/b".
        // The message therefore has to end with the bare path, without a full stop.
        backupNamed = back.error().message.section(u"is kept in "_s, 1);
    }
    // The old files are not thrown away with a backup folder that still holds them.
    QVERIFY2(QFileInfo(backupNamed).isDir(), qPrintable(backupNamed));
    const FileSet kept = readFolder(backupNamed);
    QCOMPARE(kept.value(u"FILES.DB"_s), QByteArray("old files"));
    QCOMPARE(kept.value(u"SITES.DB"_s), QByteArray("old sites"));
}

void TestCatalogInstaller::missingCatalogFolder()
{
    CatalogInstaller installer(m_home->filePath(u"nowhere"_s));
    const qb::Result<void> prepared = installer.prepare();
    QVERIFY(!prepared.ok());
    QVERIFY(prepared.error().message.contains(u"does not exist"_s));
    // Nothing was created.
    QVERIFY(!QFileInfo::exists(m_home->filePath(u"nowhere"_s)));
}

// The guiless main creates a QCoreApplication, which is enough here as no widget is involved.
QTEST_GUILESS_MAIN(TestCatalogInstaller)
#include "tst_cataloginstaller.moc"
