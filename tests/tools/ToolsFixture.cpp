#include "tests/tools/ToolsFixture.h"

#include "catalog/DM1.h"
#include "platform/tables/IndexFile.h"
#include "platform/tables/PxWriter.h"
#include "platform/tables/TTable.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;
using qb::PxField;
using qb::PxType;
using qb::Value;

namespace toolstest {

PxField field(const QString &name, PxType type, int size)
{
    return PxField {name, type, size, 0};
}

QString writeTable(const QString &path, const std::vector<PxField> &fields,
    const std::vector<std::vector<Value>> &rows, int keyFields)
{
    qb::PxWriteOptions options;
    options.keyFieldCount = keyFields;
    auto writer = qb::PxWriter::create(path, fields, options);
    if (!writer.ok())
        return writer.error().message;
    for (const auto &row : rows) {
        const auto added = (*writer)->append(row);
        if (!added.ok())
            return added.error().message;
    }
    const auto finished = (*writer)->finish();
    return finished.ok() ? QString() : finished.error().message;
}

std::vector<PxField> filesFields()
{
    return {field(u"FileName"_s, PxType::Alpha, 20), field(u"StoredInDir"_s, PxType::Long),
        field(u"FileType"_s, PxType::Alpha, 20), field(u"UploadDate"_s, PxType::Date),
        field(u"FileSize"_s, PxType::Long), field(u"AuthorName"_s, PxType::Alpha, 80),
        field(u"Description"_s, PxType::Memo, 50), field(u"AuthorID"_s, PxType::Long)};
}

QString writeFiles(const QString &path, const std::vector<FileRow> &rows)
{
    std::vector<std::vector<Value>> records;
    int id = 0;
    for (const FileRow &r : rows) {
        ++id;
        records.push_back({Value::text(r.fileName), Value::integer(r.dir), Value::text(r.fileType),
            r.uploadDate ? Value::fromDate(*r.uploadDate) : Value(),
            r.fileSize ? Value::integer(*r.fileSize) : Value(), Value::text(r.authorName),
            Value::text(r.description), Value::integer(id)});
    }
    return writeTable(path, filesFields(), records, 2);
}

QStringList fileNames(TTable &table)
{
    QStringList out;
    for (int row = 0; row < table.rowCount(); ++row)
        out << table.rowText(row, table.FieldByName(u"FileName"_s)->Index());
    return out;
}

QString currentFileName(TTable &table)
{
    if (!table.Active() || table.currentRow() < 0)
        return {};
    return table.FieldByName(u"FileName"_s)->AsString();
}

QStringList indexFileLines(const QString &tablePath)
{
    QFile file(qb::IndexFile::pathFor(tablePath));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        if (!line.startsWith(u'#'))
            lines << line;
    }
    return lines;
}

CatalogHome::CatalogHome()
{
    QDir(m_dir.path()).mkpath(u"DB"_s);
}

CatalogHome::~CatalogHome()
{
    closeCatalog();
}

QString CatalogHome::dbDir() const
{
    return m_dir.filePath(u"DB"_s);
}

void CatalogHome::openCatalog()
{
    closeCatalog();
    m_host = std::make_unique<QuietHost>(m_dir.path() + u'/');
    DM1 = new TDM1(m_host.get());
    DM1->DM1Create();
}

void CatalogHome::closeCatalog()
{
    delete DM1; // closes the tables and clears DM1
    DM1 = nullptr;
    m_host.reset();
}

} // namespace toolstest
