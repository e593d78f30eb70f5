#include "tests/support/FixtureCatalog.h"

#include "platform/tables/PxWriter.h"

#include <QDir>

using namespace Qt::StringLiterals;
using qb::PxField;
using qb::PxType;
using qb::PxWriteOptions;
using qb::PxWriter;
using qb::Value;

namespace qbtest {

namespace {

PxField field(const QString &name, PxType type, int size = 0)
{
    return PxField {name, type, size, 0};
}

Value text(const QString &s)
{
    return s.isEmpty() ? Value() : Value::text(s);
}

Value number(qint64 n)
{
    return n == 0 ? Value() : Value::integer(n);
}

Value flag(bool b)
{
    return Value::boolean(b);
}

PxWriteOptions keyed(int keyFields)
{
    PxWriteOptions o;
    o.keyFieldCount = keyFields;
    o.codePage = 1252;
    o.sortOrder = u"DBWINUS0"_s;
    return o;
}

std::vector<PxField> filesFields()
{
    return {field(u"FileName"_s, PxType::Alpha, 20), field(u"StoredInDir"_s, PxType::Long),
        field(u"FileType"_s, PxType::Alpha, 20), field(u"D10"_s, PxType::Logical),
        field(u"D20"_s, PxType::Logical), field(u"D30"_s, PxType::Logical),
        field(u"C10"_s, PxType::Logical), field(u"FileVersion"_s, PxType::Alpha, 10),
        field(u"UploadDate"_s, PxType::Date), field(u"FileSize"_s, PxType::Long),
        field(u"DSP_support"_s, PxType::Logical), field(u"WithSource"_s, PxType::Logical),
        field(u"WithDemo"_s, PxType::Logical), field(u"Condition"_s, PxType::Alpha, 20),
        field(u"FileURL"_s, PxType::Alpha, 80), field(u"AuthorName"_s, PxType::Alpha, 80),
        field(u"D10a"_s, PxType::Alpha, 10), field(u"D20a"_s, PxType::Alpha, 10),
        field(u"D30a"_s, PxType::Alpha, 10), field(u"C10a"_s, PxType::Alpha, 10),
        field(u"Description"_s, PxType::Memo, 50), field(u"AuthorID"_s, PxType::Long),
        field(u"Category"_s, PxType::Long)};
}

PxWriteOptions filesOptions(int blockKiB = 4)
{
    PxWriteOptions o = keyed(2);
    o.blockSizeKiB = blockKiB;
    o.secondaryIndexes = {{u"ByAuthorName"_s, {u"AuthorName"_s}, true}};
    return o;
}

std::vector<Value> fileRow(const CatalogFile &f)
{
    return {text(f.fileName), number(f.storedInDir), text(f.fileType), flag(f.d10), flag(f.d20),
        flag(f.d30), flag(f.c10), text(f.fileVersion),
        f.uploadDate.isValid() ? Value::fromDate(f.uploadDate) : Value(), number(f.fileSize),
        flag(f.dspSupport), flag(f.withSource), flag(f.withDemo), text(f.condition),
        text(f.fileUrl), text(f.authorName), text(f.d10a), text(f.d20a), text(f.d30a), text(f.c10a),
        text(f.description), number(f.authorId), number(f.category)};
}

QString writeTable(const QString &path, const std::vector<PxField> &fields,
    const PxWriteOptions &options, const std::vector<std::vector<Value>> &rows)
{
    auto w = PxWriter::create(path, fields, options);
    if (!w.ok())
        return u"%1: %2"_s.arg(path, w.error().message);
    for (const auto &row : rows) {
        if (auto r = (*w)->append(row); !r.ok())
            return u"%1: %2"_s.arg(path, r.error().message);
    }
    if (auto r = (*w)->finish(); !r.ok())
        return u"%1: %2"_s.arg(path, r.error().message);
    return {};
}

} // namespace

QString FixtureCatalog::write(const QString &dbDir) const
{
    const QDir dir(dbDir);
    std::vector<std::vector<Value>> rows;
    for (const CatalogFile &f : files)
        rows.push_back(fileRow(f));
    if (QString e = writeTable(dir.filePath(u"FILES.DB"_s), filesFields(), filesOptions(), rows);
        !e.isEmpty())
        return e;

    rows.clear();
    for (const CatalogSite &s : sites)
        rows.push_back({Value::integer(s.id), text(s.authorName), text(s.url), text(s.pageTitle),
            text(s.contact), text(s.email)});
    if (QString e = writeTable(dir.filePath(u"SITES.DB"_s),
            {field(u"ID"_s, PxType::Long), field(u"AuthorName"_s, PxType::Alpha, 80),
                field(u"URL"_s, PxType::Alpha, 80), field(u"PageTitle"_s, PxType::Alpha, 80),
                field(u"Contact"_s, PxType::Alpha, 60),
                field(u"Contact-EMAIL"_s, PxType::Alpha, 60)},
            keyed(1), rows);
        !e.isEmpty())
        return e;

    rows.clear();
    for (const CatalogCategory &c : categories)
        rows.push_back({Value::integer(c.id), text(c.name)});
    if (QString e = writeTable(dir.filePath(u"CAT.DB"_s),
            {field(u"ID"_s, PxType::Long), field(u"Name"_s, PxType::Alpha, 40)}, keyed(1), rows);
        !e.isEmpty())
        return e;

    rows.clear();
    for (const CatalogDirectory &d : directories)
        rows.push_back({Value::integer(d.id), text(d.info), text(d.directory)});
    if (QString e = writeTable(dir.filePath(u"DIR.DB"_s),
            {field(u"ID"_s, PxType::Long), field(u"Info"_s, PxType::Alpha, 80),
                field(u"Directory"_s, PxType::Alpha, 60)},
            keyed(1), rows);
        !e.isEmpty())
        return e;

    rows.clear();
    for (const CatalogMirror &m : mirrors)
        rows.push_back({Value::integer(m.id), text(m.name), text(m.country), text(m.url),
            text(m.contactEmail)});
    return writeTable(dir.filePath(u"MIRRORS.DB"_s),
        {field(u"ID"_s, PxType::Long), field(u"Name"_s, PxType::Alpha, 40),
            field(u"Country"_s, PxType::Alpha, 30), field(u"URL"_s, PxType::Alpha, 80),
            field(u"ContactEMAIL"_s, PxType::Alpha, 60)},
        keyed(1), rows);
}

FixtureCatalog FixtureCatalog::standard()
{
    FixtureCatalog c;
    c.directories = {{1, u"Delphi 1.0: grids"_s, u"delphi10/grids"_s},
        {2, u"Delphi 3.0: tools"_s, u"delphi30/tools"_s},
        {3, u"C++ Builder: database"_s, u"cbuilder/db"_s}, {4, u"Empty directory"_s, u"empty"_s}};
    c.categories = {{1, u"Grids & Tables"_s}, {2, u"Tools"_s}, {3, u"Database"_s}};
    c.sites = {{1, u"Ann Archer"_s, u"http://ann.example.com/"_s, u"Ann's components"_s,
                   u"Ann Archer"_s, u"ann@example.com"_s},
        {2, u"Bob Builder"_s, u"http://bob.example.org/delphi.htm"_s, u"Bob builds"_s,
            u"Robert Builder"_s, u"bob@example.org"_s},
        {3, u"Zoë Müller"_s, u"http://zoe.example.de/"_s, u"Zoës Seite"_s, u"Zoë"_s,
            u"zoe@example.de"_s},
        {4, u"Nobody Yet"_s, u"http://nobody.example.net/"_s, u"Soon"_s, QString(),
            u"nobody@example.net"_s}};
    c.mirrors = {{1, u"Universität Zürich"_s, u"Switzerland"_s,
                     u"http://mirror.unizh.example.ch/delphi/"_s, u"ftpadmin@unizh.example.ch"_s},
        {2, u"Kraków Technical University"_s, u"Poland"_s,
            u"http://ftp.krakow.example.pl/pub/delphi/"_s, u"mirror@krakow.example.pl"_s},
        {3, u"Rede São Paulo"_s, u"Brazil"_s, u"http://espelho.example.com.br/delphi/"_s,
            u"suporte@example.com.br"_s}};

    auto file = [](QString name, int dir, int author, int category, QString authorName,
                    QString description, qint64 size, QDate date) {
        CatalogFile f;
        f.fileName = std::move(name);
        f.storedInDir = dir;
        f.authorId = author;
        f.category = category;
        f.authorName = std::move(authorName);
        f.description = std::move(description);
        f.fileType = u"Component"_s;
        f.fileVersion = u"1.0"_s;
        f.fileSize = size;
        f.uploadDate = date;
        f.condition = u"Freeware"_s;
        f.d30 = true;
        return f;
    };
    const QString ann = u"Ann Archer"_s, bob = u"Bob Builder"_s, zoe = u"Zoë Müller"_s;
    c.files = {
        file(u"alpha.zip"_s, 1, 1, 1, ann, u"Alpha grid.\r\nA grid with frozen columns."_s, 10240,
            QDate(1997, 3, 1)),
        file(u"bravo.zip"_s, 2, 2, 2, bob, u"Bravo tool"_s, 2048, QDate(1997, 4, 2)),
        file(u"charlie.zip"_s, 3, 1, 3, ann, u"Charlie database engine"_s, 4096, QDate(1998, 5, 3)),
        file(u"delta.zip"_s, 1, 3, 1, zoe, u"Delta: Gitter für Daten"_s, 512, QDate(1998, 6, 4)),
        file(u"echo.zip"_s, 2, 1, 2, ann, u"Echo tool"_s, 777, QDate(1999, 7, 5)),
        file(u"grid.zip"_s, 1, 2, 1, bob, u"Grid for Delphi 1"_s, 1000, QDate(1999, 8, 6)),
        file(u"grid.zip"_s, 3, 2, 3, bob, u"Grid for C++ Builder"_s, 1001, QDate(1999, 8, 7)),
        file(u"hotel.zip"_s, 2, 9, 2, u"Ghost Writer"_s, u"A file whose author is not listed"_s,
            300, QDate(2000, 1, 8)),
        file(u"o'brien.zip"_s, 3, 3, 3, zoe, u"Name with a quote"_s, 123, QDate(2000, 2, 9)),
        file(u"zulu.zip"_s, 1, 1, 1, ann, u"Zulu grid"_s, 99999, QDate(2001, 12, 31)),
    };
    c.files[0].fileUrl = u"http://files.example.com/pub/"_s;
    return c;
}

QStringList FixtureCatalog::gridFields()
{
    return {u"FileName"_s, u"FileType"_s, u"D10"_s, u"D20"_s, u"D30"_s, u"C10"_s, u"FileVersion"_s,
        u"UploadDate"_s, u"FileSize"_s, u"DSP_support"_s, u"WithSource"_s, u"WithDemo"_s,
        u"Condition"_s, u"FileURL"_s, u"AuthorName"_s, u"D10a"_s, u"D20a"_s, u"D30a"_s, u"C10a"_s};
}

QString writeGeneratedFiles(const QString &dbDir, int count)
{
    // 32 KiB blocks hold a million records within the table's 65535 blocks.
    auto w = PxWriter::create(
        QDir(dbDir).filePath(u"FILES.DB"_s), filesFields(), filesOptions(count > 150000 ? 32 : 4));
    if (!w.ok())
        return w.error().message;
    const QString kinds[] = {u"Component"_s, u"Component set"_s, u"Application"_s, u"Library"_s};
    const QString conditions[] = {u"Freeware"_s, u"Shareware"_s, u"Commercial"_s};
    CatalogFile f;
    for (int i = 1; i <= count; ++i) {
        f.fileName = u"file%1.zip"_s.arg(i, 7, 10, QChar(u'0'));
        f.storedInDir = 1 + i % 8;
        f.authorId = 1 + i % 500;
        f.category = 1 + i % 12;
        f.authorName = u"Author number %1"_s.arg(f.authorId);
        f.fileType = kinds[i % 4];
        f.fileVersion = u"%1.%2"_s.arg(1 + i % 5).arg(i % 10);
        f.uploadDate = QDate(1995, 1, 1).addDays(i % 2500);
        f.fileSize = 1024 + (qint64(i) * 7919) % 4000000;
        f.condition = conditions[i % 3];
        f.fileUrl = i % 10 == 0 ? u"http://files.example.com/pub/"_s : QString();
        f.d10 = i % 2, f.d20 = i % 3, f.d30 = i % 5, f.c10 = i % 7;
        f.dspSupport = i % 11, f.withSource = i % 13, f.withDemo = i % 17;
        f.d10a = f.d10 ? u"DCU"_s : QString();
        f.d30a = f.d30 ? u"DCU+Src"_s : QString();
        f.description = u"Generated file %1, %2"_s.arg(i).arg(f.fileType); // fits the record
        if (auto r = (*w)->append(fileRow(f)); !r.ok())
            return r.error().message;
    }
    if (auto r = (*w)->finish(); !r.ok())
        return r.error().message;
    return {};
}

} // namespace qbtest
