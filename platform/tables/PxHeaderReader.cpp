#include "platform/tables/PxHeaderReader.h"

namespace qb::px {
namespace {

// The v4+ encryption field at 0x25 holds this marker; the key itself sits at 0x5C.
constexpr quint32 kEncryptionMarker = 0xFF00FF00;

constexpr int kMaxFields = 255;

QString hex(qint64 v)
{
    return QStringLiteral("0x") + QString::number(v, 16).toUpper();
}

} // namespace

Error damaged(const QString &label, const QString &what)
{
    return makeError(Error::Format, QStringLiteral("%1 is damaged: %2").arg(label, what));
}

int fileVersionFromByte(quint8 versionByte)
{
    switch (versionByte) {
    case 3:
        return 30;
    case 4:
        return 35;
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
        return 40;
    case 0x0A:
    case 0x0B:
        return 50;
    case 0x0C:
        return 70;
    default:
        return 0;
    }
}

Result<RawHeader> readFixedHeader(ByteSpan file, const QString &label)
{
    if (file.size() == 0)
        return damaged(label, QStringLiteral("the file is empty"));
    if (!file.has(0, kFixedHeaderSize))
        return damaged(label,
            QStringLiteral("the file is only %1 bytes long, too short for a Paradox header")
                .arg(file.size()));

    RawHeader h;
    h.versionByte = file.u8(0x39);
    h.fileVersion = fileVersionFromByte(h.versionByte);
    if (h.fileVersion == 0)
        return makeError(Error::Format,
            QStringLiteral("%1 is not a Paradox table of a version Quillbase reads "
                           "(file version byte %2)")
                .arg(label, hex(h.versionByte)));
    if (h.hasDataHeader() && !file.has(0, kDataHeaderEnd))
        return damaged(label,
            QStringLiteral("the file is only %1 bytes long, too short for its header")
                .arg(file.size()));

    h.recordSize = file.u16(0x00);
    h.headerSize = file.u16(0x02);
    h.fileType = file.u8(0x04);
    h.blockSizeKiB = file.u8(0x05);
    h.recordCount = file.u32(0x06);
    h.blocksInUse = file.u16(0x0A);
    h.blocksInFile = file.u16(0x0C);
    h.firstBlock = file.u16(0x0E);
    h.lastBlock = file.u16(0x10);
    h.indexFieldNumber = file.u8(0x15);
    h.fieldCount = file.i16(0x21);
    h.keyFieldCount = file.i16(0x23);
    h.indexFlags = file.u8(0x55);

    const quint32 encryption = file.u32(0x25);
    if (h.hasDataHeader()) {
        h.encrypted = file.u32(0x5C) != 0 || (encryption != 0 && encryption != kEncryptionMarker);
        h.codePage = file.u16(0x6A);
    } else {
        h.encrypted = encryption != 0;
    }
    return h;
}

Result<void> readVariableHeader(ByteSpan file, const QString &label, RawHeader *h)
{
    if (h->fieldCount < 1 || h->fieldCount > kMaxFields)
        return damaged(label,
            QStringLiteral("its header declares %1 fields (1 to %2 are possible)")
                .arg(h->fieldCount)
                .arg(kMaxFields));

    const qint64 start = h->hasDataHeader() ? kDataHeaderEnd : kFixedHeaderSize;
    if (h->headerSize < start)
        return damaged(label,
            QStringLiteral("its header size (%1) is smaller than the header's own fields")
                .arg(hex(h->headerSize)));
    // Everything below must lie inside the header, and the header inside the file.
    const ByteSpan header(file.data(), qMin<qsizetype>(h->headerSize, file.size()));
    const auto cut = [&](const QString &what) {
        return damaged(label,
            QStringLiteral("its header ends before %1 (header size %2, file size %3)")
                .arg(what, hex(h->headerSize))
                .arg(file.size()));
    };

    const int n = h->fieldCount;
    qint64 pos = start;
    if (!header.has(pos, 2 * n))
        return cut(QStringLiteral("the list of field types"));
    h->fields.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        h->fields[size_t(i)] = {header.u8(pos), header.u8(pos + 1)};
        pos += 2;
    }

    const bool hasNames = h->fileType != PrimaryIndex && h->fileType != SingleIndexTree
        && h->fileType != CompositeIndexTree;
    if (!hasNames)
        return {};

    // A table-name pointer, one name pointer per field, then the table name.
    const qint64 tableNameLength = h->versionByte >= 0x0C ? 261 : 79;
    pos += 4 + 4 * qint64(n) + tableNameLength;
    if (!header.has(pos, 0))
        return cut(QStringLiteral("the table name"));

    h->fieldNames.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        if (!header.cString(pos, &h->fieldNames[size_t(i)], &pos))
            return cut(QStringLiteral("the name of field %1").arg(i + 1));
    }

    if (!h->hasDataHeader())
        return {};

    if (!header.has(pos, 2 * qint64(n)))
        return cut(QStringLiteral("the list of field numbers"));
    h->fieldNumbers.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        h->fieldNumbers[size_t(i)] = header.u16(pos);
        pos += 2;
    }
    if (!header.cString(pos, &h->sortOrder, &pos))
        return cut(QStringLiteral("the end of the sort-order name"));
    if (h->isIndexFile() && !header.cString(pos, &h->indexName, &pos))
        return cut(QStringLiteral("the end of the index name"));
    return {};
}

} // namespace qb::px
