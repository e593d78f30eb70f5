#include "platform/tables/PxSecondaryIndexes.h"

#include "platform/tables/PxFileBytes.h"
#include "platform/tables/PxHeaderReader.h"
#include "platform/tables/PxSiblings.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace qb::px {
namespace {

// A header is at most 64 KiB (its size is a 16-bit number); nothing after it is read.
constexpr qint64 kHeaderLimit = 0x10000;
// In the field-number array of an .XGn file the top bit marks a descending field.
constexpr quint16 kDescendingField = 0x8000;

enum class IndexKind { None, Single, Composite };

IndexKind kindOfSuffix(const QString &suffix)
{
    static const QRegularExpression single(
        QStringLiteral("^X[0-9A-F]{2}$"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression composite(
        QStringLiteral("^XG[0-9A-Z]{1,2}$"), QRegularExpression::CaseInsensitiveOption);
    if (single.match(suffix).hasMatch())
        return IndexKind::Single;
    if (composite.match(suffix).hasMatch())
        return IndexKind::Composite;
    return IndexKind::None;
}

Error unfit(const QString &label, const QString &what)
{
    return makeError(
        Error::Format, QStringLiteral("%1 does not fit its table: %2").arg(label, what));
}

} // namespace

Result<PxIndexInfo> readIndexFile(const QString &path, const std::vector<PxField> &tableFields,
    int tableKeyFieldCount, const CodePage &codePage)
{
    const QString label = fileLabel(path);
    const IndexKind kind = kindOfSuffix(QFileInfo(path).suffix());
    if (kind == IndexKind::None)
        return makeError(Error::Unsupported,
            QStringLiteral("%1 is not named like a secondary index (.Xnn or .XGn)").arg(label));

    FileBytes bytes;
    if (auto opened = bytes.open(path, kHeaderLimit); !opened)
        return opened.error();
    auto fixed = readFixedHeader(bytes.span(), label);
    if (!fixed)
        return fixed.error();
    RawHeader &h = fixed.value();

    const bool typeFits = kind == IndexKind::Single
        ? (h.fileType == SingleIndex || h.fileType == SingleIndexIncrementing)
        : (h.fileType == CompositeIndex || h.fileType == CompositeIndexIncrementing);
    if (!typeFits)
        return makeError(Error::Format,
            QStringLiteral("%1 is not a secondary index file (file type %2)")
                .arg(label)
                .arg(h.fileType));
    if (auto variable = readVariableHeader(bytes.span(), label, &h); !variable)
        return variable.error();

    const int tableFieldCount = int(tableFields.size());
    // The index's own field list: the indexed fields, then the primary key (keyed
    // tables) or row pointers (unkeyed ones), then the block number.
    int indexed = 1;
    if (kind == IndexKind::Composite)
        indexed = tableKeyFieldCount > 0 ? h.fieldCount - tableKeyFieldCount - 1 : h.fieldCount - 3;
    if (indexed < 1 || indexed > h.fieldCount)
        return unfit(label,
            QStringLiteral("its %1 fields leave none to index (the table has %2 key fields)")
                .arg(h.fieldCount)
                .arg(tableKeyFieldCount));

    PxIndexInfo info;
    info.fileName = QFileInfo(path).fileName();
    info.caseInsensitive = h.indexFlags & 0x01;
    info.descending = h.indexFlags & 0x10;
    info.recordCount = h.recordCount;
    for (int i = 0; i < indexed; ++i) {
        int number = 0;
        if (kind == IndexKind::Single) {
            number = h.indexFieldNumber;
        } else if (!h.fieldNumbers.empty()) {
            number = h.fieldNumbers[size_t(i)] & ~kDescendingField;
            if (h.fieldNumbers[size_t(i)] & kDescendingField)
                info.descending = true;
        } else {
            // Headers before file version 4.0 have no field numbers: go by name.
            const QString name
                = codePage.decode(h.fieldNames[size_t(i)].data(), h.fieldNames[size_t(i)].size());
            const auto it = std::find_if(tableFields.begin(), tableFields.end(),
                [&](const PxField &f) { return f.name.compare(name, Qt::CaseInsensitive) == 0; });
            number = it == tableFields.end() ? 0 : int(it - tableFields.begin()) + 1;
        }
        if (number < 1 || number > tableFieldCount)
            return unfit(label,
                QStringLiteral("it indexes field %1, but the table has %2 fields")
                    .arg(number)
                    .arg(tableFieldCount));
        const PxField &field = tableFields[size_t(number - 1)];
        const QString ownName
            = codePage.decode(h.fieldNames[size_t(i)].data(), h.fieldNames[size_t(i)].size());
        if (ownName.compare(field.name, Qt::CaseInsensitive) != 0)
            return unfit(label,
                QStringLiteral("it names field %1 \"%2\" where the table has \"%3\"")
                    .arg(number)
                    .arg(ownName, field.name));
        info.fields.append(field.name);
    }

    if (kind == IndexKind::Single) {
        info.name = info.fields.first();
    } else {
        info.name = codePage.decode(h.indexName.data(), h.indexName.size());
        if (info.name.isEmpty())
            return makeError(Error::Format, QStringLiteral("%1 has no index name").arg(label));
    }
    return info;
}

std::vector<PxIndexInfo> readSecondaryIndexes(const QString &tablePath, const QStringList &siblings,
    const std::vector<PxField> &tableFields, int tableKeyFieldCount, const CodePage &codePage)
{
    struct Found
    {
        IndexKind kind;
        QString suffix;
        QString name;
    };
    std::vector<Found> found;
    for (const QString &name : siblings) {
        const QString suffix = QFileInfo(name).suffix().toUpper();
        const IndexKind kind = kindOfSuffix(suffix);
        if (kind != IndexKind::None)
            found.push_back({kind, suffix, name});
    }
    // .Xnn before .XGn; within each kind by number (the suffixes sort that way).
    std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
        if (a.kind != b.kind)
            return a.kind == IndexKind::Single;
        if (a.suffix.size() != b.suffix.size())
            return a.suffix.size() < b.suffix.size();
        return a.suffix < b.suffix;
    });

    std::vector<PxIndexInfo> out;
    const QDir dir = QFileInfo(tablePath).dir();
    for (const Found &f : found) {
        auto info = readIndexFile(dir.filePath(f.name), tableFields, tableKeyFieldCount, codePage);
        if (!info)
            continue;
        // The same index in two spellings of its name ("C.X02", "c.x02") counts once.
        const bool seen = std::any_of(out.begin(), out.end(), [&](const PxIndexInfo &o) {
            return o.fileName.compare(info->fileName, Qt::CaseInsensitive) == 0;
        });
        if (!seen)
            out.push_back(std::move(info.value()));
    }
    return out;
}

} // namespace qb::px
