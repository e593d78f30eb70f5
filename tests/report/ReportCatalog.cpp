/*
 * Builds the fixture tables for the report tests and opens the data module over them. The records
 * of a CatalogContent are turned into rows of Value objects, which one shared helper writes
 * through PxWriter, one table at a time. The tables must be on disk before an OpenCatalog is
 * constructed, and its home is the parent of the DB directory they were written to. OpenCatalog
 * then works through the module's Table1, addressing rows by their position in what that table
 * currently shows. Failures surface through QVERIFY, so the writing functions and moveTo belong
 * inside a running Qt test.
 */
#include "tests/report/ReportCatalog.h"

#include "platform/tables/PxWriter.h"

#include <QDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using qb::PxField;
using qb::PxType;
using qb::Value;

namespace qbtest {

namespace {

// An empty string becomes a default-constructed Value instead of an empty text. In the standard
// catalog only abacus.zip has a URL, so the other files get such a Value in FileURL.
Value text(const QString &s)
{
    return s.isEmpty() ? Value() : Value::text(s);
}

// The key is the first keyFields columns, so key columns must lead the field list. Code page 1252
// can hold the accented letters used here, as in Søren, Müller and Kraków.
qb::PxWriteOptions keyed(int keyFields)
{
    qb::PxWriteOptions o;
    o.keyFieldCount = keyFields;
    o.codePage = 1252;
    o.sortOrder = u"DBWINUS0"_s;
    return o;
}

// Each row must list its values in the order of fields. The result is a bool because QVERIFY
// returns without a value and so fits only void functions; the callers wrap this call in it.
bool writeTable(const QString &path, const std::vector<PxField> &fields,
    const qb::PxWriteOptions &options, const std::vector<std::vector<Value>> &rows)
{
    auto writer = qb::PxWriter::create(path, fields, options);
    if (!writer) {
        qWarning("%s: %s", qPrintable(path), qPrintable(writer.error().message));
        return false;
    }
    for (const auto &row : rows) {
        if (auto r = (*writer)->append(row); !r) {
            qWarning("%s: %s", qPrintable(path), qPrintable(r.error().message));
            return false;
        }
    }
    // Reached only when every row was appended; a failure here counts as a failed table too.
    if (auto r = (*writer)->finish(); !r) {
        qWarning("%s: %s", qPrintable(path), qPrintable(r.error().message));
        return false;
    }
    return true;
}

} // namespace

CatalogContent standardCatalog()
{
    CatalogContent c;
    c.authors = {
        {1, u"Ann Example"_s, u"http://ann.example.com/"_s, u"Ann"_s, u"ann@example.com"_s},
        {2, u"Bob O'Brien"_s, u"http://members.example.net/~bob/"_s, u"Robert"_s,
            u"bob@example.net"_s},
        {3, u"Søren Müller"_s, u"http://www.example.de/"_s, u"Søren"_s, u"soren@example.de"_s},
    };
    c.categories = {
        {1, u"Grids & Tables"_s},
        {2, u"Database tools"_s},
        {3, u"Internet"_s},
    };

    // Sets only what differs between the files. The rest keeps the FileRecord defaults, such as
    // version 1.2 and size 48213, unless changed through c.files.last() straight after the append.
    auto file = [](QString name, int dir, int author, int category, QString description) {
        FileRecord f;
        f.name = std::move(name);
        f.dir = dir;
        f.authorId = author;
        f.category = category;
        f.description = std::move(description);
        return f;
    };
    c.files << file(u"abacus.zip"_s, 1, 1, 1, u"An abacus component."_s);
    c.files.last().url = u"http://files.example.com/pub/abacus.zip"_s;
    c.files.last().version = u"2.01"_s;
    c.files.last().size = 123456;
    c.files << file(u"dbgrid.zip"_s, 1, 1, 1, u"A data-aware grid, first copy."_s);
    c.files << file(u"dbgrid.zip"_s, 2, 2, 2, u"A data-aware grid, second copy."_s);
    c.files << file(u"DBGRID.ZIP"_s, 3, 3, 3, u"Another grid in capitals."_s);
    c.files << file(u"dbgrid2.zip"_s, 1, 1, 1, u"The grid's successor."_s);
    // Read as a wildcard, this name would also match gridpro.zip, so the pair tells a literal star
    // from a pattern.
    c.files << file(u"grid*"_s, 1, 2, 1, u"A name that ends in a star."_s);
    c.files << file(u"gridpro.zip"_s, 1, 3, 1, u"A professional grid."_s);
    // Author ids run from 1 to 3, so 99 finds no row in SITES.DB.
    c.files << file(u"noauthor.zip"_s, 4, 99, 3, u"A file whose author is not listed."_s);
    // Quoted filter expressions commonly write one quote as two, so this name and the next are
    // confused if quotes are not escaped properly.
    c.files << file(u"o''neil.zip"_s, 2, 3, 2, u"A name with two quotes."_s);
    c.files << file(u"o'neil.zip"_s, 2, 2, 2, u"A name with one quote."_s);
    c.files << file(u"zeta.zip"_s, 4, 1, 3, u"The last file."_s);
    return c;
}

void writeFilesTable(const QString &dbDir, const QList<FileRecord> &files)
{
    // FileName and StoredInDir come first because they form the key: dbgrid.zip can appear in
    // directories 1 and 2 as separate records.
    const std::vector<PxField> fields {{u"FileName"_s, PxType::Alpha, 20},
        {u"StoredInDir"_s, PxType::Long, 4}, {u"FileType"_s, PxType::Alpha, 20},
        {u"D10"_s, PxType::Logical, 1}, {u"D20"_s, PxType::Logical, 1},
        {u"D30"_s, PxType::Logical, 1}, {u"C10"_s, PxType::Logical, 1},
        {u"FileVersion"_s, PxType::Alpha, 10}, {u"UploadDate"_s, PxType::Date, 4},
        {u"FileSize"_s, PxType::Long, 4}, {u"DSP_support"_s, PxType::Logical, 1},
        {u"WithSource"_s, PxType::Logical, 1}, {u"WithDemo"_s, PxType::Logical, 1},
        {u"Condition"_s, PxType::Alpha, 20}, {u"FileURL"_s, PxType::Alpha, 120},
        {u"AuthorName"_s, PxType::Alpha, 80}, {u"Description"_s, PxType::Memo, 60},
        {u"AuthorID"_s, PxType::Long, 4}, {u"Category"_s, PxType::Long, 4}};
    std::vector<std::vector<Value>> rows;
    // AuthorName is left without a value, so the author's name can be reached only through
    // AuthorID and SITES.DB.
    for (const FileRecord &f : files)
        rows.push_back({text(f.name), Value::integer(f.dir), text(f.type), Value::boolean(f.d10),
            Value::boolean(f.d20), Value::boolean(f.d30), Value::boolean(f.c10), text(f.version),
            Value::fromDate(f.uploaded), Value::integer(f.size), Value::boolean(f.dsp),
            Value::boolean(f.source), Value::boolean(f.demo), text(f.condition), text(f.url),
            Value(), text(f.description), Value::integer(f.authorId), Value::integer(f.category)});
    QVERIFY(writeTable(dbDir + u"/FILES.DB"_s, fields, keyed(2), rows));
}

void writeCatalog(const QString &dbDir, const CatalogContent &content)
{
    // The directory has to exist before the first table is written, since writeFilesTable does not
    // create it.
    QVERIFY(QDir().mkpath(dbDir));
    writeFilesTable(dbDir, content.files);

    // PageTitle is derived from the name: author 2 gets "Bob O'Brien's page", a text with two
    // single quotes.
    std::vector<std::vector<Value>> sites;
    for (const AuthorRecord &a : content.authors)
        sites.push_back({Value::integer(a.id), text(a.name), text(a.url),
            text(a.name + u"'s page"_s), text(a.contact), text(a.email)});
    QVERIFY(writeTable(dbDir + u"/SITES.DB"_s,
        {{u"ID"_s, PxType::Long, 4}, {u"AuthorName"_s, PxType::Alpha, 80},
            {u"URL"_s, PxType::Alpha, 80}, {u"PageTitle"_s, PxType::Alpha, 80},
            {u"Contact"_s, PxType::Alpha, 60}, {u"Contact-EMAIL"_s, PxType::Alpha, 60}},
        keyed(1), sites));

    std::vector<std::vector<Value>> categories;
    for (const CategoryRecord &c : content.categories)
        categories.push_back({Value::integer(c.id), text(c.name)});
    QVERIFY(writeTable(dbDir + u"/CAT.DB"_s,
        {{u"ID"_s, PxType::Long, 4}, {u"Name"_s, PxType::Alpha, 40}}, keyed(1), categories));

    // Ids 1 to 4 cover every StoredInDir used by standardCatalog; a file placed in directory 5
    // would have no row here.
    std::vector<std::vector<Value>> dirs;
    for (int id = 1; id <= 4; ++id)
        dirs.push_back(
            {Value::integer(id), text(u"Directory %1"_s.arg(id)), text(u"delphi/dir%1"_s.arg(id))});
    QVERIFY(writeTable(dbDir + u"/DIR.DB"_s,
        {{u"ID"_s, PxType::Long, 4}, {u"Info"_s, PxType::Alpha, 80},
            {u"Directory"_s, PxType::Alpha, 60}},
        keyed(1), dirs));

    QVERIFY(writeTable(dbDir + u"/MIRRORS.DB"_s,
        {{u"ID"_s, PxType::Long, 4}, {u"Name"_s, PxType::Alpha, 40},
            {u"Country"_s, PxType::Alpha, 30}, {u"URL"_s, PxType::Alpha, 80},
            {u"ContactEMAIL"_s, PxType::Alpha, 60}},
        keyed(1),
        {{Value::integer(1), text(u"Kraków"_s), text(u"Poland"_s),
            text(u"http://ftp.example.pl/delphi/"_s), text(u"ftp@example.pl"_s)}}));
}

// m_host is declared before m_dm, so it is already constructed when its address is passed to the
// module.
OpenCatalog::OpenCatalog(const QString &home)
    : m_host(home)
    , m_dm(std::make_unique<TDM1>(&m_host))
{
    // The global is set before DM1Create so that anything reading DM1 during creation finds this
    // module.
    DM1 = m_dm.get();
    m_dm->DM1Create();
}

// The module is destroyed while m_host, to which it was given a pointer, still exists.
OpenCatalog::~OpenCatalog()
{
    m_dm.reset(); // closes the tables and forgets DM1
}

QStringList OpenCatalog::visibleFiles() const
{
    TTable &t = *m_dm->Table1;
    const int name = t.FieldByName(u"FileName"_s)->Index();
    const int dir = t.FieldByName(u"StoredInDir"_s)->Index();
    QStringList out;
    // Every row adds exactly one entry, so an index in the result is also a row number of the
    // table; moveTo relies on this.
    for (int row = 0; row < t.rowCount(); ++row)
        out << t.rowText(row, name) + u'/' + t.rowText(row, dir);
    return out;
}

void OpenCatalog::moveTo(const QString &name, int dir)
{
    // The comparison is case-sensitive: "dbgrid.zip" with directory 3 does not find DBGRID.ZIP/3.
    // A row that the table does not currently show gives -1 and fails the check below, leaving the
    // table where it was.
    const qsizetype row = visibleFiles().indexOf(name + u'/' + QString::number(dir));
    QVERIFY2(row >= 0, qPrintable(u"%1 in directory %2 is not shown"_s.arg(name).arg(dir)));
    m_dm->Table1->moveToRow(int(row));
}

} // namespace qbtest
