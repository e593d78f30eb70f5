// The demo catalog and the demo archive site: the tables are read back by pxlib
// (qb_pxlib_dump), the site with libzip.

#include "cli/DumpFormat.h"
#include "platform/tables/Collation.h"
#include "platform/tables/TTable.h"
#include "sample/SampleCatalog.h"
#include "tests/platform/tables/PxTestTables.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <map>
#include <memory>
#include <zip.h>

using namespace Qt::StringLiterals;
using qb::sample::SampleOptions;

namespace {

// A table read by pxlib: its rows as maps from field name to canonical text.
struct Dumped
{
    // The first row of the dump. A name passed to at() must be one of these exactly, because
    // column() gives -1 for an unknown one and that is no valid row index.
    QStringList names;
    QList<QStringList> rows;
    int column(const QString &name) const { return int(names.indexOf(name)); }
    QString at(int row, const QString &name) const { return rows[row][column(name)]; }
};

// Splits the dump into its header row and its records. An empty dump leaves names empty, which
// initTestCase takes as a failed read; a table without records still has its names.
Dumped dumpTable(const QString &path)
{
    Dumped d;
    QList<QStringList> all = pxtest::cells(pxtest::pxlibDump(path));
    if (!all.isEmpty()) {
        d.names = all.takeFirst();
        d.rows = all;
    }
    return d;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened looks the same as an empty one, so a test that compares
    // contents also has to check that the file is there.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The entries of a zip archive, by name, read with libzip.
std::map<QString, QByteArray> readZip(const QString &path)
{
    // The map keeps the entries sorted by name, whatever their order in the archive;
    // siteServesTheCatalogAndTheFiles compares the names with a sorted list. On a failure the
    // entries read so far are returned, and the callers notice what is absent.
    std::map<QString, QByteArray> out;
    int error = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!z)
        return out;
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_file_t *f = zip_fopen_index(z, zip_uint64_t(i), 0);
        if (!f || zip_stat_index(z, zip_uint64_t(i), 0, &st) != 0)
            break;
        QByteArray data(qsizetype(st.size), '\0');
        const zip_int64_t got = zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        // A short or failed read ends the loop, so an entry gets into the map only with its full
        // length.
        if (got != zip_int64_t(st.size))
            break;
        out[QString::fromUtf8(st.name)] = data;
    }
    // Closes the archive without writing anything back.
    zip_discard(z);
    return out;
}

QStringList filesUnder(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    // The iterator promises no order, so the list is sorted to let two folders be compared
    // directly.
    out.sort();
    return out;
}

// Writes the tables to root/DB and, if asked, the archive site to root/site. Errors go to the test
// log and come back as false, so the caller's QVERIFY fails with the reason printed just above it.
bool writeCatalog(const QString &root, const SampleOptions &options, bool site)
{
    SampleOptions o = options;
    // Set from `site`, whatever the caller's options say, because the site is built from the
    // result of this same catalog run.
    o.collectSiteFiles = site;
    const auto catalog = qb::sample::writeSampleCatalog(root + u"/DB"_s, o);
    if (!catalog) {
        qWarning("%s", qPrintable(catalog.error().message));
        return false;
    }
    // The site comes second: it takes both the finished DB folder and the value returned for the
    // catalog.
    if (site) {
        if (auto r = qb::sample::writeSampleSite(root + u"/DB"_s, *catalog, root + u"/site"_s);
            !r) {
            qWarning("%s", qPrintable(r.error().message));
            return false;
        }
    }
    return true;
}

// Large enough for the shares tested below to mean something. The number of authors follows from
// it: 800 / 10 = 80.
constexpr int kFiles = 800;

} // namespace

class TestSample : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tablesHaveTheirFieldsAndKeys_data();
    void tablesHaveTheirFieldsAndKeys();
    void filesAreInKeyOrderAndReferToTheirTables();
    void authorIndexListsEveryFileByAuthor();
    void authorsOtherFilesComeThroughTheIndex();
    void specialCasesArePresent();
    void textsAreRealistic();
    void ourReaderAgreesWithPxlib_data();
    void ourReaderAgreesWithPxlib();
    void siteServesTheCatalogAndTheFiles();
    void sameSeedGivesSameBytes();
    void commandLine_data();
    void commandLine();

private:
    QTemporaryDir m_root;
    QString m_db;
    // Keyed by table name without extension, filled once in initTestCase and only read afterwards.
    // Looking up a name that was not loaded would add an empty table instead of failing.
    std::map<QString, Dumped> m_tables;
};

// Builds the one catalog and site that most tests read; sameSeedGivesSameBytes and commandLine
// make their own in temporary folders. If this fails, Qt Test runs none of the test functions.
void TestSample::initTestCase()
{
    SampleOptions o;
    o.files = kFiles;
    QVERIFY(writeCatalog(m_root.path(), o, true));
    m_db = m_root.filePath(u"DB"_s);
    for (const QString &t : {u"FILES"_s, u"SITES"_s, u"CAT"_s, u"DIR"_s, u"MIRRORS"_s}) {
        m_tables[t] = dumpTable(m_db + u'/' + t + u".DB"_s);
        QVERIFY2(!m_tables[t].names.isEmpty(), qPrintable(t));
    }
}

void TestSample::tablesHaveTheirFieldsAndKeys_data()
{
    // Each field is given as name, type letter and size, separated by tabs, the way pxlibSchema
    // prints it. `keys` counts the leading fields that form the primary key, so the order of the
    // fields matters: for FILES it is FileName and StoredInDir.
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("keys");

    QTest::newRow("FILES") << u"FILES"_s
                           << QStringList {u"FileName\tA\t20"_s, u"StoredInDir\tI\t4"_s,
                                  u"FileType\tA\t20"_s, u"D10\tL\t1"_s, u"D20\tL\t1"_s,
                                  u"D30\tL\t1"_s, u"C10\tL\t1"_s, u"FileVersion\tA\t10"_s,
                                  u"UploadDate\tD\t4"_s, u"FileSize\tI\t4"_s,
                                  u"DSP_support\tL\t1"_s, u"WithSource\tL\t1"_s,
                                  u"WithDemo\tL\t1"_s, u"Condition\tA\t20"_s, u"FileURL\tA\t80"_s,
                                  u"AuthorName\tA\t80"_s, u"D10a\tA\t10"_s, u"D20a\tA\t10"_s,
                                  u"D30a\tA\t10"_s, u"C10a\tA\t10"_s, u"Description\tM\t50"_s,
                                  u"AuthorID\tI\t4"_s, u"Category\tI\t4"_s}
                           << kFiles << 2;
    QTest::newRow("SITES") << u"SITES"_s
                           << QStringList {u"ID\tI\t4"_s, u"AuthorName\tA\t80"_s, u"URL\tA\t80"_s,
                                  u"PageTitle\tA\t80"_s, u"Contact\tA\t60"_s,
                                  u"Contact-EMAIL\tA\t60"_s}
                           << kFiles / 10 << 1;
    // The categories, directories and mirrors do not grow with the number of files: the 50-file
    // run in commandLine_data reports the same 41, 36 and 5.
    QTest::newRow("CAT") << u"CAT"_s << QStringList {u"ID\tI\t4"_s, u"Name\tA\t40"_s} << 41 << 1;
    QTest::newRow("DIR") << u"DIR"_s
                         << QStringList {u"ID\tI\t4"_s, u"Info\tA\t80"_s, u"Directory\tA\t60"_s}
                         << 36 << 1;
    QTest::newRow("MIRRORS") << u"MIRRORS"_s
                             << QStringList {u"ID\tI\t4"_s, u"Name\tA\t40"_s, u"Country\tA\t30"_s,
                                    u"URL\tA\t80"_s, u"ContactEMAIL\tA\t60"_s}
                             << 5 << 1;
}

void TestSample::tablesHaveTheirFieldsAndKeys()
{
    QFETCH(QString, table);
    QFETCH(QStringList, fields);
    QFETCH(int, records);
    QFETCH(int, keys);

    // The whole schema is compared as one list, so an extra or reordered field fails as surely as
    // a lacking one.
    QStringList want = fields;
    want << QStringLiteral("records\t%1").arg(records) << u"codepage\t1252"_s << u"version\t70"_s
         << QStringLiteral("keys\t%1").arg(keys)
         << QStringLiteral("sortorder\t%1").arg(qb::pxSortOrderCode(u"DBWINUS0")); // 0x4C
    QCOMPARE(pxtest::pxlibSchema(m_db + u'/' + table + u".DB"_s), want);
    // pxlib also reads every table through its primary index.
    QCOMPARE(pxtest::pxlibDump(m_db + u'/' + table + u".DB"_s, true),
        pxtest::pxlibDump(m_db + u'/' + table + u".DB"_s));
    QCOMPARE(int(m_tables[table].rows.size()), records);
}

void TestSample::filesAreInKeyOrderAndReferToTheirTables()
{
    const Dumped &files = m_tables[u"FILES"_s];
    for (int i = 1; i < files.rows.size(); ++i) {
        // Neighbours must be strictly ascending, which also rules out duplicate keys. Names are
        // compared in the table's sort order rather than by character code, and StoredInDir as a
        // number, since as text "10" would come before "9".
        const int byName = qb::compareText(files.at(i - 1, u"FileName"_s),
            files.at(i, u"FileName"_s), qb::SortOrder::International);
        QVERIFY2(byName < 0
                || (byName == 0
                    && files.at(i - 1, u"StoredInDir"_s).toInt()
                        < files.at(i, u"StoredInDir"_s).toInt()),
            qPrintable(files.at(i, u"FileName"_s)));
    }
    QSet<QString> dirs;
    for (const QStringList &row : m_tables[u"DIR"_s].rows)
        dirs << row[0];
    QSet<QString> categories;
    for (const QStringList &row : m_tables[u"CAT"_s].rows)
        categories << row[0];
    QHash<QString, QString> authorNames;
    for (const QStringList &row : m_tables[u"SITES"_s].rows)
        authorNames.insert(row[0], row[1]);
    // Inserting by ID overwrites duplicates, so a repeated ID would leave fewer than 80 entries.
    // The names have to be unique too, because an author's other files are found by name, and two
    // authors with one name would share their lists.
    QCOMPARE(int(authorNames.size()), kFiles / 10);
    QCOMPARE(QSet<QString>(authorNames.cbegin(), authorNames.cend()).size(), kFiles / 10);
    for (int i = 0; i < files.rows.size(); ++i) {
        QVERIFY(dirs.contains(files.at(i, u"StoredInDir"_s)));
        QVERIFY(categories.contains(files.at(i, u"Category"_s)));
        // The author details and the author's other files go by ID and by name.
        const QString id = files.at(i, u"AuthorID"_s);
        // Some files carry an AuthorID that SITES lacks, and specialCasesArePresent insists on at
        // least two, so the names are compared just where the author exists.
        if (authorNames.contains(id))
            QCOMPARE(files.at(i, u"AuthorName"_s), authorNames.value(id));
        const QDate upload = QDate::fromString(files.at(i, u"UploadDate"_s), u"yyyy-MM-dd"_s);
        QVERIFY(upload >= QDate(1995, 1, 1) && upload <= QDate(2001, 12, 31));
        QVERIFY(files.at(i, u"FileSize"_s).toInt() > 1000);
        QVERIFY(!files.at(i, u"FileVersion"_s).isEmpty());
    }
}

// ByAuthorName, the index the author's other files are found by: every file once,
// ordered by AuthorName ignoring case, then by the primary key, with its data block.
void TestSample::authorIndexListsEveryFileByAuthor()
{
    // The secondary index is itself a Paradox table, so the same dump and schema helpers read it.
    // Its records hold the indexed field, the primary key of the file and the number of the data
    // block.
    const QString xg = m_db + u"/FILES.XG0"_s;
    QCOMPARE(pxtest::pxlibSchema(xg),
        QStringList({u"AuthorName\tA\t80"_s, u"FileName\tA\t20"_s, u"StoredInDir\tI\t4"_s,
            u"Blk Num\tS\t2"_s, QStringLiteral("records\t%1").arg(kFiles), u"codepage\t1252"_s,
            u"version\t70"_s, u"keys\t3"_s, u"sortorder\t76"_s}));
    const QByteArray header = readAll(xg).left(0x800);
    // The name's place is not fixed: the 16-bit number at 0x68 is added to 0x58. The QByteArray
    // built from that pointer ends at the name's zero byte.
    QCOMPARE(QByteArray(
                 header.constData() + 0x58 + qFromLittleEndian<quint16>(header.constData() + 0x68)),
        QByteArray("ByAuthorName"));
    QCOMPARE(int(header[0x55]), 0x01); // case-insensitive
    QCOMPARE(int(header[0x15]), 16); // AuthorName is the 16th field

    const Dumped index = dumpTable(xg);
    const Dumped &files = m_tables[u"FILES"_s];
    QCOMPARE(index.rows.size(), files.rows.size());
    // Table positions by key, and each record's data block.
    QHash<QString, int> position;
    // The separator keeps the two key parts apart: without it, "a1" with 2 and "a" with 12 would
    // give the same text.
    for (int i = 0; i < files.rows.size(); ++i)
        position.insert(files.at(i, u"FileName"_s) + u'|' + files.at(i, u"StoredInDir"_s), i);
    const QByteArray db = readAll(m_db + u"/FILES.DB"_s);
    // The first two bytes of a table are its record size, and each 4096-byte block starts with a
    // 6-byte header. The field sizes of FILES add up to 347, so 4090 / 347 = 11 records fit.
    const int perBlock = (4096 - 6) / qFromLittleEndian<quint16>(db.constData());
    int previous = -1; // table position of the entry before
    for (int i = 0; i < index.rows.size(); ++i) {
        const QString key = index.at(i, u"FileName"_s) + u'|' + index.at(i, u"StoredInDir"_s);
        QVERIFY2(position.contains(key), qPrintable(key));
        const int at = position.value(key);
        QCOMPARE(index.at(i, u"AuthorName"_s), files.at(at, u"AuthorName"_s));
        // Block numbers start at 1 and blocks are expected to be filled in table order: with 11
        // records to a block, the record at position 25 is in block 25 / 11 + 1 = 3.
        QCOMPARE(index.at(i, u"Blk Num"_s).toInt(), at / perBlock + 1);
        // Taking each key out makes a second entry for the same file fail the lookup above, and
        // the empty hash at the end proves that no file was left out.
        position.remove(key);
        if (i > 0) {
            // The index ignores case, so both names are folded before they are compared; otherwise
            // a correct order could look wrong.
            const int c = qb::compareText(index.at(i - 1, u"AuthorName"_s).toCaseFolded(),
                index.at(i, u"AuthorName"_s).toCaseFolded(), qb::SortOrder::International);
            QVERIFY(c < 0 || (c == 0 && previous < at)); // ties in primary-key order
        }
        previous = at;
    }
    QVERIFY(position.isEmpty());
}

// The way the program shows an author's other files: FILES through ByAuthorName as
// the detail of SITES by AuthorName. Every author gets exactly their files.
void TestSample::authorsOtherFilesComeThroughTheIndex()
{
    Session.setNetFileDir(m_db);
    TTable sites;
    sites.setDatabaseName(m_db);
    sites.setTableName(u"SITES.DB"_s);
    sites.setIndexFieldNames(u"ID"_s);
    TDataSource sitesSource;
    sitesSource.setDataSet(&sites);
    TTable others;
    others.setDatabaseName(m_db);
    others.setTableName(u"FILES.DB"_s);
    others.setPersistentFields({u"FileName"_s, u"AuthorName"_s});
    // The index has to start with the field that the master link names, because the link picks out
    // the entries whose AuthorName matches the current record of SITES.
    others.setIndexName(u"ByAuthorName"_s);
    others.setMasterSource(&sitesSource);
    others.setMasterFields(u"AuthorName"_s);
    sites.Open();
    others.Open();
    QVERIFY(others.GetIndexNames().contains(u"ByAuthorName"_s));

    // The expected counts come from pxlib's reading of FILES, not from the tables under test, and
    // distinguish case, so names merged by the case-insensitive index would show up as a wrong
    // count.
    QHash<QString, int> filesOf;
    const Dumped &files = m_tables[u"FILES"_s];
    for (int i = 0; i < files.rows.size(); ++i)
        ++filesOf[files.at(i, u"AuthorName"_s)];
    int authors = 0;
    int withoutFiles = 0;
    // Moving in SITES is enough to change what `others` shows; nothing reopens or refilters it by
    // hand.
    for (sites.First(); !sites.Eof(); sites.Next()) {
        const QString name = sites.FieldByName(u"AuthorName"_s)->AsString();
        // value() gives 0 for an author with no files, which is then the count the linked table
        // must report.
        QCOMPARE(others.RecordCount(), filesOf.value(name));
        for (others.First(); !others.Eof(); others.Next())
            QCOMPARE(others.FieldByName(u"AuthorName"_s)->AsString(), name);
        withoutFiles += others.RecordCount() == 0;
        ++authors;
    }
    QCOMPARE(authors, kFiles / 10);
    // Makes sure that the loop above met an empty detail at least once, so that case was really
    // tested.
    QVERIFY(withoutFiles > 0);
    others.Close();
    sites.Close();
}

void TestSample::specialCasesArePresent()
{
    const Dumped &files = m_tables[u"FILES"_s];
    QSet<QString> authorIds;
    QSet<QString> authorNames;
    for (const QStringList &row : m_tables[u"SITES"_s].rows) {
        authorIds << row[0];
        authorNames << row[1];
    }
    QSet<QString> referenced;
    int unknownAuthor = 0;
    int withQuote = 0;
    int withUrl = 0;
    QHash<QString, QSet<QString>> dirsOfName;
    for (int i = 0; i < files.rows.size(); ++i) {
        const QString id = files.at(i, u"AuthorID"_s);
        referenced << id;
        if (!authorIds.contains(id)) {
            ++unknownAuthor;
            // An unknown ID must not come with a known name, or the link by name would lead to an
            // author whom the link by ID does not find.
            QVERIFY(!authorNames.contains(files.at(i, u"AuthorName"_s)));
        }
        const QString name = files.at(i, u"FileName"_s);
        withQuote += name.contains(u'\'');
        dirsOfName[name] << files.at(i, u"StoredInDir"_s);
        const QString url = files.at(i, u"FileURL"_s);
        if (!url.isEmpty()) {
            ++withUrl;
            // FileURL ends in a slash: it names the folder, and the file's own name is not part of
            // it.
            QVERIFY2(url.endsWith(u'/'), qPrintable(url));
            QVERIFY2(url.startsWith(u"http://") || url.startsWith(u"ftp://"), qPrintable(url));
        }
    }
    QVERIFY(!(authorIds - referenced).isEmpty()); // authors without files
    QVERIFY(unknownAuthor >= 2);
    QCOMPARE(withQuote, 1);
    QVERIFY(withUrl >= 2);
    int shared = 0;
    // Counts the names stored in exactly two directories. They are why FileName alone cannot
    // identify a file and StoredInDir belongs to the key.
    for (const QSet<QString> &d : std::as_const(dirsOfName))
        shared += d.size() == 2;
    QVERIFY(shared >= 1);

    // Two lower-case parts with one slash between and none at the ends, because the site test puts
    // its own slashes around the directory.
    const QRegularExpression archivePath(u"^[a-z0-9]+/[a-z0-9]+$"_s);
    for (const QStringList &row : m_tables[u"DIR"_s].rows) {
        QVERIFY2(archivePath.match(row[2]).hasMatch(), qPrintable(row[2]));
        QVERIFY(row[1].size() > 10);
    }
    for (const QStringList &row : m_tables[u"MIRRORS"_s].rows) {
        QVERIFY2(row[3].startsWith(u"http://") && row[3].endsWith(u"/delphi/"), qPrintable(row[3]));
        QVERIFY(row[4].contains(u'@'));
    }
}

// Names and texts have accents and both kinds of quotes; descriptions have several
// lines (read from the .MB by our reader), and the site's readme files carry them.
void TestSample::textsAreRealistic()
{
    const Dumped &files = m_tables[u"FILES"_s];
    int accentedAuthors = 0;
    // Lower case, starting with a letter, with a single dot before the extension. The apostrophe
    // is allowed for the one file name that has it.
    QRegularExpression componentName(u"^[a-z][a-z0-9_']*\\.(zip|exe)$"_s);
    for (int i = 0; i < files.rows.size(); ++i) {
        const QString name = files.at(i, u"FileName"_s);
        QVERIFY2(componentName.match(name).hasMatch(), qPrintable(name));
        const QString author = files.at(i, u"AuthorName"_s);
        accentedAuthors += std::any_of(
            author.begin(), author.end(), [](QChar c) { return c.unicode() > 0x7F; });
    }
    QVERIFY(accentedAuthors > files.rows.size() / 10);

    {
        // Opened with our own reader because pxlib cannot fetch the texts kept in the .MB file.
        auto table = qb::PxTable::open(m_db + u"/FILES.DB"_s);
        QVERIFY(table.ok());
        const int description = (*table)->fieldIndex(u"Description");
        QVERIFY(description >= 0);
        int lines = 0;
        int accents = 0;
        int doubles = 0;
        int singles = 0;
        int inRecord = 0;
        for (qsizetype r = 0; r < (*table)->recordCount(); ++r) {
            const auto v = (*table)->value(r, description);
            QVERIFY(v.ok());
            const QString text = v->textValue();
            QVERIFY(!text.isEmpty());
            // Two line breaks mean at least three lines. Each comparison adds 0 or 1, so these
            // totals count descriptions, not occurrences.
            lines += text.count(u"\r\n"_s) >= 2;
            accents += text.contains(QRegularExpression(u"[éèüöäßçñãÅØÞ€]"_s));
            doubles += text.contains(u'"') || text.contains(u'“');
            singles += text.contains(u'\'') || text.contains(u'‘');
            // The memo field takes 50 bytes in the record, 10 of them for the reference to the .MB
            // file, which leaves room for 40 bytes of text.
            inRecord += (*table)->blobLength(r, description) <= 40;
        }
        const int n = int((*table)->recordCount());
        // With 800 records this asks for more than 400 texts of several lines, more than 200 with
        // accents and more than 80 with each kind of quote.
        QVERIFY(lines > n / 2);
        QVERIFY(accents > n / 4);
        QVERIFY(doubles > n / 10);
        QVERIFY(singles > n / 10);
        QVERIFY(inRecord > 0 && inRecord < n / 4); // short ones stay in the record
    }

    int multiLine = 0;
    int accented = 0;
    int doubleQuoted = 0;
    int singleQuoted = 0;
    const auto zips = filesUnder(m_root.filePath(u"site/delphi/ftp"_s));
    for (const QString &relative : zips) {
        // Every file under ftp is opened as a zip archive, those named .exe included.
        const auto entries = readZip(m_root.filePath(u"site/delphi/ftp/"_s + relative));
        QVERIFY(entries.count(u"README.TXT"_s));
        const QString text = QString::fromLatin1(entries.at(u"README.TXT"_s));
        multiLine += text.count(u"\r\n"_s) > 5;
        // Latin-1 has neither the euro sign nor curly quotes, so unlike the descriptions above,
        // the readme files are searched for accented letters and straight quotes alone.
        accented += text.contains(QRegularExpression(u"[éèüöäßçñã]"_s));
        doubleQuoted += text.contains(u'"');
        singleQuoted += text.contains(u'\'');
    }
    // If the folder held no archives this would compare 0 > 0 and fail, so an empty site cannot
    // pass.
    QVERIFY(multiLine > zips.size() / 2);
    QVERIFY(accented > zips.size() / 4);
    QVERIFY(doubleQuoted > zips.size() / 10);
    QVERIFY(singleQuoted > zips.size() / 10);
}

// Our reader and pxlib read the same catalog, value for value (pxlib cannot reach
// the values kept in the .MB); our reader also knows FILES' ByAuthorName index.
void TestSample::ourReaderAgreesWithPxlib_data()
{
    QTest::addColumn<QString>("table");
    for (const QString &t : {u"FILES"_s, u"SITES"_s, u"CAT"_s, u"DIR"_s, u"MIRRORS"_s})
        QTest::newRow(qPrintable(t)) << t;
}

void TestSample::ourReaderAgreesWithPxlib()
{
    QFETCH(QString, table);
    const QString path = m_db + u'/' + table + u".DB"_s;
    auto read = qb::PxTable::open(path);
    // QVERIFY2 may work out its message even when the check succeeds, so error() is asked for only
    // after a failure.
    QVERIFY2(read.ok(), qPrintable(read.ok() ? QString() : read.error().message));
    QBuffer out;
    QVERIFY(out.open(QIODevice::WriteOnly));
    QVERIFY(qb::cli::writeDump(**read, out).ok());
    // Both dumps are cut up by the same function, and the first row holds the field names, so
    // these are compared along with the values.
    const QList<QStringList> ours = pxtest::cells(QString::fromUtf8(out.data()));
    const QList<QStringList> theirs = pxtest::cells(pxtest::pxlibDump(path));
    QCOMPARE(ours.size(), theirs.size());
    for (qsizetype r = 0; r < ours.size(); ++r) {
        QCOMPARE(ours[r].size(), theirs[r].size());
        for (qsizetype c = 0; c < ours[r].size(); ++c) {
            // pxlib's dump has this marker in place of a text that lies in the .MB file; such
            // cells have nothing to compare.
            if (theirs[r][c] != u"<in MB>")
                QCOMPARE(ours[r][c], theirs[r][c]);
        }
    }
    if (table == u"FILES") {
        const auto &indexes = (*read)->secondaryIndexes();
        QCOMPARE(int(indexes.size()), 1);
        QCOMPARE(indexes[0].name, u"ByAuthorName"_s);
        QCOMPARE(indexes[0].fields, QStringList {u"AuthorName"_s});
        QVERIFY(indexes[0].caseInsensitive);
        QCOMPARE(indexes[0].recordCount, quint32(kFiles));
    }
}

void TestSample::siteServesTheCatalogAndTheFiles()
{
    const auto archive = readZip(m_root.filePath(u"site/delphi/off-line/dsp_db.zip"_s));
    QStringList names;
    for (const auto &[name, data] : archive) {
        names << name;
        // The archive must hold the very bytes of the DB folder, so a download gives the same
        // catalog as the local one.
        QVERIFY2(data == readAll(m_db + u'/' + name), qPrintable(name));
    }
    QCOMPARE(names,
        QStringList({u"CAT.DB"_s, u"CAT.PX"_s, u"DIR.DB"_s, u"DIR.PX"_s, u"FILES.DB"_s,
            u"FILES.MB"_s, u"FILES.PX"_s, u"FILES.XG0"_s, u"FILES.YG0"_s, u"MIRRORS.DB"_s,
            u"MIRRORS.PX"_s, u"SITES.DB"_s, u"SITES.PX"_s}));
    // These 13 files and no others: a lock or temporary file left in the folder by a test that
    // opened the tables would fail here.
    QCOMPARE(QDir(m_db).entryList(QDir::Files, QDir::Name), names);

    // One file under ftp/<Directory>/ for every record without a FileURL.
    QHash<QString, QString> directoryOf;
    for (const QStringList &row : m_tables[u"DIR"_s].rows)
        directoryOf.insert(row[0], row[2]);
    QStringList expected = {u"delphi/off-line/dsp_db.zip"_s};
    const Dumped &files = m_tables[u"FILES"_s];
    for (int i = 0; i < files.rows.size(); ++i) {
        // A file with a FileURL lives elsewhere and has no copy on the site. A name stored in two
        // directories gives two different paths here.
        if (files.at(i, u"FileURL"_s).isEmpty())
            expected << u"delphi/ftp/"_s + directoryOf.value(files.at(i, u"StoredInDir"_s)) + u'/'
                    + files.at(i, u"FileName"_s);
    }
    expected.sort();
    const QStringList got = filesUnder(m_root.filePath(u"site"_s));
    QCOMPARE(got, expected);
    for (const QString &relative : got) {
        // The catalog's own archive has no readme and no size limit, and its contents were
        // compared above.
        if (relative.endsWith(u"dsp_db.zip"))
            continue;
        const qint64 size = QFileInfo(m_root.filePath(u"site/"_s + relative)).size();
        QVERIFY2(size >= 200 && size <= 8192, qPrintable(relative));
        const auto entries = readZip(m_root.filePath(u"site/"_s + relative));
        QVERIFY2(entries.count(u"README.TXT"_s), qPrintable(relative));
        // The readme opens with the archive's own file name, so contents swapped between two files
        // would be noticed.
        QVERIFY(entries.at(u"README.TXT"_s).startsWith(QFileInfo(relative).fileName().toLatin1()));
    }
}

void TestSample::sameSeedGivesSameBytes()
{
    QTemporaryDir a;
    QTemporaryDir b;
    QTemporaryDir c;
    SampleOptions o;
    o.files = 300;
    o.seed = 7;
    QVERIFY(writeCatalog(a.path(), o, true));
    QVERIFY(writeCatalog(b.path(), o, true));
    o.seed = 8;
    QVERIFY(writeCatalog(c.path(), o, false));
    const QStringList files = filesUnder(a.path());
    QCOMPARE(filesUnder(b.path()), files);
    // Guards against two empty folders, which would compare as equal. The 300 files give well over
    // 250 archives even without those that have a FileURL.
    QVERIFY(files.size() > 250);
    for (const QString &f : files)
        QVERIFY2(readAll(a.filePath(f)) == readAll(b.filePath(f)), qPrintable(f));
    // A different seed has to change both tables; if the seed were ignored, the comparison above
    // would pass and this one would fail.
    QVERIFY(readAll(a.filePath(u"DB/FILES.DB"_s)) != readAll(c.filePath(u"DB/FILES.DB"_s)));
    QVERIFY(readAll(a.filePath(u"DB/SITES.DB"_s)) != readAll(c.filePath(u"DB/SITES.DB"_s)));
}

void TestSample::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");

    // An @ in the arguments stands for the temporary folder. Exit code 0 is success, 2 a mistake
    // in the arguments and 1 a failure while writing. With 50 files there are 30 authors, so the
    // share of one in ten seen with 800 files does not hold for small catalogs.
    QTest::newRow("catalog and site") << QStringList {u"@/DB"_s, u"--files"_s, u"50"_s, u"--seed"_s,
        u"3"_s, u"--site"_s,
        u"@/site"_s} << 0 << u"50 files, 30 authors, 41 categories, 36 directories, 5 mirrors"_s;
    QTest::newRow("too few files")
        << QStringList {u"@/DB"_s, u"--files"_s, u"5"_s} << 2 << u"at least 20"_s;
    QTest::newRow("seed not a number")
        << QStringList {u"@/DB"_s, u"--seed"_s, u"x"_s} << 2 << u"--seed"_s;
    QTest::newRow("no folder") << QStringList {} << 2 << u"one folder"_s;
    // `afile` is an ordinary file, so no DB folder can be made under it. The count of 20 is the
    // least the program accepts, so the run gets past the argument checks to the writing.
    QTest::newRow("folder is a file")
        << QStringList {u"@/afile/DB"_s, u"--files"_s, u"20"_s} << 1 << u"afile"_s;
}

void TestSample::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, output);

    QTemporaryDir dir;
    {
        // Opening for writing creates the empty file, and the end of the block closes it before
        // the program starts. It is made for every row, though one row alone uses it.
        QFile f(dir.filePath(u"afile"_s));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    for (QString &a : args)
        a.replace(u"@"_s, dir.path());
    QProcess p;
    p.start(QStringLiteral(QB_QBSAMPLE), args);
    QVERIFY(p.waitForFinished(120000));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    // Both streams are joined, so a row need not say whether its text is printed as a result or as
    // an error.
    const QString all = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    QCOMPARE(p.exitCode(), exitCode);
    QVERIFY2(all.contains(output), qPrintable(all));
    if (exitCode == 0) {
        // These numbers fit the one row that succeeds; another successful row would also have to
        // ask for 50 files and for a site.
        QCOMPARE(int(dumpTable(dir.filePath(u"DB/FILES.DB"_s)).rows.size()), 50);
        QVERIFY(QFile::exists(dir.filePath(u"site/delphi/off-line/dsp_db.zip"_s)));
    } else {
        // A run that fails must not leave a FILES table behind, whether it stopped at the
        // arguments or at the folder.
        QVERIFY(!QFile::exists(dir.filePath(u"DB/FILES.DB"_s)));
    }
}

QTEST_GUILESS_MAIN(TestSample)
#include "tst_sample.moc"
