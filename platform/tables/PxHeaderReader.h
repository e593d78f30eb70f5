#pragma once

// The header of a Paradox .DB, .Xnn or .XGn file, read field by field and checked
// against the file's bounds (internal to qb_tables). docs/paradox-format.md lists
// the offsets. What the header means for a table (field types, sizes, blocks) is
// checked by the table reader; this part only makes sure that every number and
// string it hands on was inside the file.

#include "platform/base/Result.h"
#include "platform/tables/PxBytes.h"

#include <QByteArrayView>
#include <QString>

#include <vector>

namespace qb::px {

// The file types stored at 0x04.
enum FileType : quint8 {
    KeyedTable = 0,
    PrimaryIndex = 1,
    UnkeyedTable = 2,
    SingleIndex = 3, // .Xnn, non-incrementing
    SingleIndexTree = 4, // .Ynn
    SingleIndexIncrementing = 5, // .Xnn
    CompositeIndex = 6, // .XGn, non-incrementing
    CompositeIndexTree = 7, // .YGn
    CompositeIndexIncrementing = 8, // .XGn
};

constexpr qsizetype kFixedHeaderSize = 0x58;
constexpr qsizetype kDataHeaderEnd = 0x78;

struct RawFieldInfo
{
    quint8 type = 0;
    quint8 size = 0; // bytes; for BCD the number of decimals
};

struct RawHeader
{
    // Fixed part.
    quint16 recordSize = 0;
    quint16 headerSize = 0;
    quint8 fileType = 0;
    quint8 blockSizeKiB = 0;
    quint32 recordCount = 0;
    quint16 blocksInUse = 0;
    quint16 blocksInFile = 0;
    quint16 firstBlock = 0;
    quint16 lastBlock = 0;
    quint8 indexFieldNumber = 0; // .Xnn: the indexed field, from 1
    int fieldCount = 0;
    int keyFieldCount = 0;
    quint8 versionByte = 0;
    int fileVersion = 0; // × 10: 30, 35, 40, 50, 70
    bool encrypted = false;
    quint8 indexFlags = 0;
    quint16 codePage = 0; // 0 when the file has none

    // Variable part. The views point into the bytes given to readHeader().
    std::vector<RawFieldInfo> fields;
    std::vector<QByteArrayView> fieldNames;
    std::vector<quint16> fieldNumbers; // empty before file version 4.0
    QByteArrayView sortOrder; // empty before file version 4.0
    QByteArrayView indexName; // .XGn only

    bool hasDataHeader() const { return versionByte >= 5; }
    bool isIndexFile() const { return fileType >= SingleIndex && fileType != PrimaryIndex; }
};

// The file version × 10 for a version byte, or 0 for a byte no Paradox writes.
int fileVersionFromByte(quint8 versionByte);

// Reads the fixed part (0x00-0x57, and 0x58-0x77 from file version 4.0 on).
// `label` names the file in error messages.
Result<RawHeader> readFixedHeader(ByteSpan file, const QString &label);

// Reads the variable part that follows: field types and sizes, field names, field
// numbers, sort-order name and, in .XGn files, the index name. Every string must
// end inside the header.
Result<void> readVariableHeader(ByteSpan file, const QString &label, RawHeader *header);

// "<label> is damaged: <what>", the one form of every format error.
Error damaged(const QString &label, const QString &what);

} // namespace qb::px
