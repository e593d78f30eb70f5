#include "platform/tables/PxTable.h"

#include "platform/tables/FieldText.h"
#include "platform/tables/PxBlobFile.h"
#include "platform/tables/PxBytes.h"
#include "platform/tables/PxFileBytes.h"
#include "platform/tables/PxHeaderReader.h"
#include "platform/tables/PxSecondaryIndexes.h"
#include "platform/tables/PxSiblings.h"
#include "platform/tables/TextBuffer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

namespace qb {

using namespace px;

namespace {

constexpr qint64 kBlockHeaderSize = 6;
constexpr int kBlobTrailerSize = 10;
constexpr int kMaxBcdDigits = 32;

// Block sizes a Paradox engine writes, in KiB.
bool isValidBlockSize(int kib)
{
    return kib == 1 || kib == 2 || kib == 4 || kib == 8 || kib == 16 || kib == 32;
}

// The record bytes a field of this type takes, given the header's size byte; 0
// when the size byte is not one the type allows.
int fieldSizeFor(PxType type, int sizeByte)
{
    switch (type) {
    case PxType::Alpha:
    case PxType::Bytes:
        return sizeByte;
    case PxType::Date:
    case PxType::Long:
    case PxType::Time:
    case PxType::AutoInc:
        return sizeByte == 4 ? 4 : 0;
    case PxType::Short:
        return sizeByte == 2 ? 2 : 0;
    case PxType::Currency:
    case PxType::Number:
    case PxType::Timestamp:
        return sizeByte == 8 ? 8 : 0;
    case PxType::Logical:
        return sizeByte == 1 ? 1 : 0;
    case PxType::Memo:
    case PxType::Blob:
    case PxType::FmtMemo:
    case PxType::Ole:
    case PxType::Graphic:
        // A leader of 0 to 240 bytes, then the 10-byte trailer.
        return sizeByte >= kBlobTrailerSize && sizeByte <= 250 ? sizeByte : 0;
    case PxType::Bcd:
        return sizeByte <= kMaxBcdDigits ? 17 : 0;
    }
    return 0;
}

// What a table's header says, checked: enough for a schema and for reading records.
struct TableHeader
{
    RawHeader raw;
    PxHeader header;
    std::vector<PxField> fields;
    std::vector<int> offsets; // of each field within a record
    CodePage codePage = CodePage::windowsLatin1();
    bool hasBlobFields = false;
};

Result<RawHeader> readTableFixedHeader(ByteSpan file, const QString &label)
{
    auto raw = readFixedHeader(file, label);
    if (!raw)
        return raw;
    if (raw->fileType != KeyedTable && raw->fileType != UnkeyedTable)
        return makeError(Error::Format,
            QStringLiteral("%1 is not a Paradox table but another Paradox file (file type %2)")
                .arg(label)
                .arg(raw->fileType));
    return raw;
}

Error encryptedError(const QString &label)
{
    return makeError(Error::Encrypted,
        QStringLiteral("%1 is password-protected (encrypted); Quillbase cannot read encrypted "
                       "tables")
            .arg(label));
}

Result<TableHeader> readTableHeader(ByteSpan file, const QString &label, RawHeader raw)
{
    TableHeader t;
    t.raw = std::move(raw);
    RawHeader &h = t.raw;
    if (auto variable = readVariableHeader(file, label, &h); !variable)
        return variable.error();
    if (h.headerSize > file.size())
        return damaged(label,
            QStringLiteral("the file ends inside its header (%1 of %2 bytes)")
                .arg(file.size())
                .arg(h.headerSize));
    if (!isValidBlockSize(h.blockSizeKiB))
        return damaged(label,
            QStringLiteral("its block size of %1 KiB is not one Paradox uses").arg(h.blockSizeKiB));
    if (h.keyFieldCount < 0 || h.keyFieldCount > h.fieldCount)
        return damaged(label,
            QStringLiteral("it declares %1 key fields among %2 fields")
                .arg(h.keyFieldCount)
                .arg(h.fieldCount));

    // Code page: stored from file version 4.0 on; 0 there means "named by the
    // sort order" (HP Roman-8). Older tables have none and are DOS text.
    std::optional<CodePage> page;
    const QString sortOrder = QString::fromLatin1(h.sortOrder.data(), h.sortOrder.size());
    if (h.codePage != 0) {
        page = CodePage::forNumber(h.codePage);
        if (!page)
            return makeError(Error::Unsupported,
                QStringLiteral("%1 stores its text in code page %2, which Quillbase cannot "
                               "decode")
                    .arg(label)
                    .arg(h.codePage));
    } else {
        page = CodePage::forSortOrder(sortOrder);
        if (!page)
            page = CodePage::forNumber(437);
    }
    t.codePage = *page;

    int offset = 0;
    t.fields.reserve(size_t(h.fieldCount));
    for (int i = 0; i < h.fieldCount; ++i) {
        const RawFieldInfo info = h.fields[size_t(i)];
        const auto type = pxTypeFromCode(info.type);
        if (!type)
            return damaged(label,
                QStringLiteral("field %1 has the unknown type code 0x%2")
                    .arg(i + 1)
                    .arg(info.type, 2, 16, QLatin1Char('0')));
        const int size = fieldSizeFor(*type, info.size);
        if (size == 0)
            return damaged(label,
                QStringLiteral("field %1 (type %2) has the impossible size %3")
                    .arg(i + 1)
                    .arg(QLatin1Char(pxTypeLetter(*type)))
                    .arg(info.size));
        PxField f;
        f.type = *type;
        f.size = size;
        f.decimals = *type == PxType::Bcd ? info.size : 0;
        const QByteArrayView name = h.fieldNames[size_t(i)];
        if (name.isEmpty())
            return damaged(label, QStringLiteral("field %1 has no name").arg(i + 1));
        f.name = t.codePage.decode(name.data(), name.size());
        t.hasBlobFields = t.hasBlobFields || pxIsBlob(*type);
        t.offsets.push_back(offset);
        offset += size;
        t.fields.push_back(std::move(f));
    }
    if (offset != h.recordSize)
        return damaged(label,
            QStringLiteral("its fields take %1 bytes, but its records are %2 bytes long")
                .arg(offset)
                .arg(h.recordSize));
    if (kBlockHeaderSize + h.recordSize > qint64(h.blockSizeKiB) * 1024)
        return damaged(label,
            QStringLiteral("its %1-byte records do not fit into its %2 KiB blocks")
                .arg(h.recordSize)
                .arg(h.blockSizeKiB));

    PxHeader &out = t.header;
    out.fileVersion = h.fileVersion;
    out.recordCount = h.recordCount;
    out.keyFieldCount = h.keyFieldCount;
    out.codePage = h.codePage;
    out.sortOrder = sortOrder;
    out.recordSize = h.recordSize;
    out.blockSizeKiB = h.blockSizeKiB;
    out.encrypted = h.encrypted;
    return t;
}

// Flipped integers: two's complement, big-endian, top bit inverted; all zero is blank.
inline std::optional<qint32> flipped32(const uchar *p)
{
    const quint32 u = be32(p);
    if (u == 0)
        return std::nullopt;
    return qint32(u ^ 0x80000000u);
}

inline std::optional<qint16> flipped16(const uchar *p)
{
    const quint16 u = be16(p);
    if (u == 0)
        return std::nullopt;
    return qint16(u ^ 0x8000u);
}

// Doubles: positive values have the top bit set (clear it); negative ones are
// stored with every bit inverted; all zero is blank.
inline std::optional<double> flippedDouble(const uchar *p)
{
    quint64 u = be64(p);
    if (u & 0x8000000000000000ull)
        u &= ~0x8000000000000000ull;
    else if (u == 0)
        return std::nullopt;
    else
        u = ~u;
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

// BCD: byte 0 holds the sign (bit 7 set: positive) and the count of decimals
// (bits 0-5); bytes 1-16 hold 32 digits, high nibble first, inverted for negative
// values. Wide fields can hold junk in their low digits: reading stops at the
// first nibble above 9 and the digits after it count as zero.
Result<double> decodeBcd(const uchar *p)
{
    const bool positive = p[0] & 0x80;
    const int decimals = p[0] & 0x3F;
    if (decimals > kMaxBcdDigits)
        return makeError(
            Error::Format, QStringLiteral("its number states %1 decimals").arg(decimals));
    char digits[kMaxBcdDigits];
    bool junk = false;
    for (int i = 0; i < kMaxBcdDigits; ++i) {
        quint8 byte = p[1 + i / 2];
        if (!positive)
            byte = quint8(~byte);
        const int nibble = i % 2 == 0 ? byte >> 4 : byte & 0x0F;
        junk = junk || nibble > 9;
        digits[i] = junk ? '0' : char('0' + nibble);
    }
    // "-iii.fff" for from_chars, which is exact and independent of the locale.
    char text[2 + kMaxBcdDigits + 1];
    int n = 0;
    if (!positive)
        text[n++] = '-';
    const int whole = kMaxBcdDigits - decimals;
    for (int i = 0; i < whole; ++i)
        text[n++] = digits[i];
    if (whole == 0)
        text[n++] = '0';
    if (decimals > 0) {
        text[n++] = '.';
        for (int i = whole; i < kMaxBcdDigits; ++i)
            text[n++] = digits[i];
    }
    double value = 0;
    const auto parsed = std::from_chars(text, text + n, value);
    if (parsed.ec != std::errc())
        return makeError(Error::Format, QStringLiteral("its number cannot be read"));
    return value == 0 ? 0.0 : value; // no negative zero
}

// The length of an alpha value (up to its first NUL) and whether any byte of it is
// above 0x7F, in one pass that looks at eight bytes at a time.
qsizetype scanAlpha(const uchar *p, qsizetype size, bool *hasHighBytes)
{
    constexpr quint64 ones = 0x0101010101010101ull;
    constexpr quint64 highs = 0x8080808080808080ull;
    quint64 high = 0;
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, p + i, sizeof word);
        if ((word - ones) & ~word & highs)
            break; // a NUL in this word
        high |= word;
    }
    for (; i < size && p[i] != 0; ++i)
        high |= p[i];
    *hasHighBytes = (high & highs) != 0;
    return i;
}

bool allZero(const uchar *p, int size)
{
    for (int i = 0; i < size; ++i) {
        if (p[i] != 0)
            return false;
    }
    return true;
}

} // namespace

struct PxTable::Private
{
    QString path;
    QString label;
    FileBytes db;
    FileBytes mb;
    PxBlobFile blobs;
    TableHeader t;
    std::vector<quint32> records; // offset of each record in the .DB
    std::vector<PxTable::BlockRecords> blockRecords; // by block number
    std::vector<PxIndexInfo> indexes;
    // The texts of one byte, made once: one-letter codes ("Y", "N") are common in
    // alpha fields, and handing out a shared string saves an allocation per value.
    std::array<QString, 256> oneByteTexts;

    // What the fast paths read of each field, packed: they run for every value of a
    // scan.
    // How appendRecordText makes a field's text.
    enum class TextOp : quint8 {
        ChunkedAlpha, // alpha of a single-byte page, in whole chunks
        Alpha, // other alpha
        Logical,
        Long, // and AutoInc
        Short,
        Date,
        Memo,
        Other, // appendOtherText
    };
    struct FieldSlot
    {
        quint32 offset = 0; // in the record
        int size = 0;
        PxType type = PxType::Alpha;
        TextOp op = TextOp::Other;
        // Alpha values of single-byte pages: the bytes that px::appendChunkedUntilNul
        // reads (0 when the value is read otherwise).
        qint32 chunkedBytes = 0;
    };
    std::vector<FieldSlot> fieldSlots;

    // The steps of appendRecordText for all fields in order (the scans' request),
    // worked out once at open: the loop over them neither looks fields up nor checks
    // them, and writes the texts of the common types into room made once per record.
    enum class StepOp : quint8 {
        Alpha, // in whole chunks
        Logicals, // a run of consecutive logical fields
        Long, // and AutoInc
        Short,
        Date,
        Memo,
        General, // appendCommonText or appendOtherText, through the string
    };
    struct TextStep
    {
        StepOp op = StepOp::General;
        quint8 count = 1; // fields the step writes (more than one for Logicals)
        quint16 size = 0; // bytes of the field
        quint32 offset = 0; // in the record
        qint32 field = 0; // the first field of the step
        // The most characters the steps after this one write into the room made
        // for them (Memo and General write through the string and make room again).
        qint32 roomAfter = 0;
    };
    std::vector<TextStep> steps; // empty when the fields' texts cannot be planned
    std::vector<int> allFieldNumbers; // 0, 1, ... : the request the steps serve
    qint32 stepRoom = 0; // room for the texts of all steps but Memo and General
    // The bytes from a record's start that the steps read: a record closer to the
    // end of the file than this goes the general way.
    qint64 stepReach = 0;
    void planSteps();
    const uchar *dbBegin = nullptr;
    const uchar *dbEnd = nullptr;
    // records and fieldSlots as the fast paths read them, set once the table is open.
    const quint32 *recordAt = nullptr;
    const FieldSlot *slotAt = nullptr;
    quint64 recordTotal = 0;
    quint32 fieldTotal = 0;

    Result<void> walkBlocks();
    Error valueError(qsizetype record, int field, const QString &what) const;
    Error requestError(qsizetype record, int field) const;

    // The first byte of a field of a record; null when there is no such field.
    const uchar *fieldAt(qsizetype record, int field) const
    {
        // Negative numbers are beyond every count as unsigned numbers.
        if (quint64(record) >= recordTotal || quint32(field) >= fieldTotal) [[unlikely]]
            return nullptr;
        // Every record's bytes were checked to lie inside the file when it opened.
        return dbBegin + recordAt[record] + slotAt[field].offset;
    }
    // Appends the text of the field at p when its type is one of those common in
    // catalogs, whose text cannot fail (blank values append nothing); false, with
    // nothing appended, for the other types. Inline in the loops that read texts.
    [[gnu::always_inline]] bool appendCommonText(
        const FieldSlot &slot, const uchar *p, QString &out, FieldTextWriter &writer) const
    {
        // The most common first.
        const PxType type = slot.type;
        if (type == PxType::Alpha) {
            if (p[0] == 0)
                return true;
            // Whole chunks where the file goes on far enough, else a byte at a time.
            if (slot.chunkedBytes != 0 && dbEnd - p >= slot.chunkedBytes) [[likely]]
                px::appendChunkedUntilNul(
                    p, slot.size, t.codePage.upperHalf(), t.codePage.sameFrom(), out);
            else
                appendAlpha(p, slot.size, out);
            return true;
        }
        if (type == PxType::Logical) {
            if (p[0] != 0)
                px::appendBoolean(p[0] != 0x80, out);
            return true;
        }
        if (type == PxType::Long || type == PxType::AutoInc) {
            if (const auto v = flipped32(p))
                px::appendInteger(*v, out);
            return true;
        }
        if (type == PxType::Short) {
            if (const auto v = flipped16(p))
                px::appendInteger(*v, out);
            return true;
        }
        if (type == PxType::Date) {
            if (const auto v = flipped32(p))
                writer.appendDate(*v, out);
            return true;
        }
        return false;
    }
    // appendRecordText's loop over the steps, for all fields in order, with or
    // without their ends.
    template<bool kEnds>
    int appendStepTexts(qsizetype record, const uchar *recordBytes, QString &out, qsizetype *ends,
        FieldTextWriter &writer) const;
    // appendRecordText's loop over the fields, with or without their ends.
    template<bool kEnds>
    int appendFieldTexts(qsizetype record, const uchar *recordBytes, std::span<const int> fields,
        QString &out, qsizetype *ends, FieldTextWriter &writer) const;
    // appendText for the types that are rare in catalogs or can fail.
    Result<void> appendOtherText(
        qsizetype record, int field, const uchar *p, QString &out, FieldTextWriter &writer) const;
    // The bytes of a memo or blob value whose field starts at p; an empty view when
    // the value is blank.
    Result<QByteArrayView> blobData(qsizetype record, int field, const uchar *p, int size) const;
    Result<double> bcdValue(qsizetype record, int field, const uchar *p) const;
    Result<qint32> timeValue(qsizetype record, int field, qint32 msecs) const;
    Result<qint64> timestampValue(qsizetype record, int field, double msecs) const;
    // Appends the text of an alpha field (nothing when it is blank).
    void appendAlpha(const uchar *p, int size, QString &out) const;
};

PxTable::PxTable()
    : d(std::make_unique<Private>())
{ }

PxTable::~PxTable() = default;

Result<void> PxTable::Private::walkBlocks()
{
    const ByteSpan file = db.span();
    const RawHeader &h = t.raw;
    const qint64 blockSize = qint64(h.blockSizeKiB) * 1024;
    const qint64 recordSize = h.recordSize;

    if (h.firstBlock == 0) {
        if (h.recordCount != 0)
            return damaged(label,
                QStringLiteral("its header states %1 records but no first data block")
                    .arg(h.recordCount));
        return {};
    }

    // Never reserve by a count read from the file beyond what the file can hold.
    const qint64 fits = file.size() / recordSize;
    records.reserve(size_t(qMin<qint64>(h.recordCount, fits)));

    std::vector<bool> visited(size_t(h.blocksInFile) + 1, false);
    blockRecords.assign(size_t(h.blocksInFile) + 1, {});
    quint16 block = h.firstBlock;
    while (block != 0) {
        if (block > h.blocksInFile)
            return damaged(label,
                QStringLiteral("its chain of data blocks leads to block %1, but the header "
                               "counts %2 blocks")
                    .arg(block)
                    .arg(h.blocksInFile));
        if (visited[block])
            return damaged(label,
                QStringLiteral("its chain of data blocks loops back to block %1").arg(block));
        visited[block] = true;

        const qint64 start = qint64(h.headerSize) + (qint64(block) - 1) * blockSize;
        if (!file.has(start, kBlockHeaderSize))
            return damaged(label,
                QStringLiteral("data block %1 lies past the end of the file (%2 bytes)")
                    .arg(block)
                    .arg(file.size()));
        const quint16 next = file.u16(start);
        const qint16 addDataSize = file.i16(start + 4);
        if (addDataSize >= 0) {
            if (addDataSize % recordSize != 0)
                return damaged(label,
                    QStringLiteral("data block %1 states %2 used bytes, which is no whole "
                                   "number of %3-byte records")
                        .arg(block)
                        .arg(addDataSize + recordSize)
                        .arg(recordSize));
            const qint64 used = addDataSize + recordSize;
            if (kBlockHeaderSize + used > blockSize)
                return damaged(label,
                    QStringLiteral("data block %1 states more records than a block holds")
                        .arg(block));
            // A file may end early inside its last block: only the used bytes count.
            if (!file.has(start + kBlockHeaderSize, used))
                return damaged(label,
                    QStringLiteral("the file ends inside data block %1 (%2 bytes)")
                        .arg(block)
                        .arg(file.size()));
            const qint64 count = used / recordSize;
            if (qint64(records.size()) + count > qint64(h.recordCount))
                return damaged(label,
                    QStringLiteral("its data blocks hold more records than the %1 its header "
                                   "states")
                        .arg(h.recordCount));
            blockRecords[block]
                = {file.at(start + kBlockHeaderSize), quint32(records.size()), quint32(count)};
            for (qint64 i = 0; i < count; ++i)
                records.push_back(quint32(start + kBlockHeaderSize + i * recordSize));
        }
        block = next;
    }
    if (records.size() != h.recordCount)
        return damaged(label,
            QStringLiteral("its header states %1 records, but its data blocks hold %2")
                .arg(h.recordCount)
                .arg(records.size()));
    return {};
}

Error PxTable::Private::valueError(qsizetype record, int field, const QString &what) const
{
    return damaged(label,
        QStringLiteral("record %1, field \"%2\": %3")
            .arg(record + 1)
            .arg(t.fields[size_t(field)].name, what));
}

Result<std::unique_ptr<PxTable>> PxTable::open(const QString &path, Pages pages)
{
    std::unique_ptr<PxTable> table(new PxTable);
    Private &d = *table->d;
    d.path = path;
    d.label = fileLabel(path);
    d.db.setPopulate(pages == Pages::AtOnce); // opening walks every data block
    if (auto opened = d.db.open(path); !opened)
        return opened.error();

    auto raw = readTableFixedHeader(d.db.span(), d.label);
    if (!raw)
        return raw.error();
    if (raw->encrypted)
        return encryptedError(d.label);
    auto header = readTableHeader(d.db.span(), d.label, std::move(raw.value()));
    if (!header)
        return header.error();
    d.t = std::move(header.value());

    const QStringList siblings = siblingsOf(path);
    if (d.t.hasBlobFields) {
        const QString mbPath = siblingWithSuffix(path, siblings, u"MB");
        if (mbPath.isEmpty())
            return makeError(Error::NotFound,
                QStringLiteral("%1 has memo or blob fields, but its blob file (.MB) is missing")
                    .arg(d.label));
        const QString mbLabel = fileLabel(mbPath);
        if (auto opened = d.mb.open(mbPath); !opened)
            return opened.error();
        d.blobs = PxBlobFile(d.mb.span(), mbLabel);
    }

    Result<void> walked;
    if (pages == Pages::AsWalked)
        px::enterPagesInParallel(d.db.span(), [&] { walked = d.walkBlocks(); });
    else
        walked = d.walkBlocks();
    if (!walked)
        return walked.error();
    d.dbBegin = d.db.span().data();
    d.dbEnd = d.dbBegin + d.db.span().size();
    for (size_t i = 0; i < d.t.fields.size(); ++i)
        d.fieldSlots.push_back({quint32(d.t.offsets[i]), d.t.fields[i].size, d.t.fields[i].type,
            Private::TextOp::Other, 0});
    for (Private::FieldSlot &slot : d.fieldSlots) {
        using Op = Private::TextOp;
        switch (slot.type) {
        case PxType::Alpha:
            slot.op = Op::Alpha;
            if (d.t.codePage.upperHalf() && slot.size > 0 && slot.size <= px::kMaxChunkedText) {
                slot.chunkedBytes = qint32(px::chunkedTextBytes(slot.size));
                slot.op = Op::ChunkedAlpha;
            }
            break;
        case PxType::Logical:
            slot.op = Op::Logical;
            break;
        case PxType::Long:
        case PxType::AutoInc:
            slot.op = Op::Long;
            break;
        case PxType::Short:
            slot.op = Op::Short;
            break;
        case PxType::Date:
            slot.op = Op::Date;
            break;
        case PxType::Memo:
            slot.op = Op::Memo;
            break;
        default:
            break;
        }
    }
    d.planSteps();
    d.recordAt = d.records.data();
    d.slotAt = d.fieldSlots.data();
    d.recordTotal = d.records.size();
    d.fieldTotal = quint32(d.fieldSlots.size());
    for (int b = 1; b < 256; ++b) {
        const char c = char(b);
        d.oneByteTexts[size_t(b)] = d.t.codePage.decode(&c, 1);
    }
    d.indexes
        = readSecondaryIndexes(path, siblings, d.t.fields, d.t.header.keyFieldCount, d.t.codePage);
    return table;
}

void PxTable::Private::planSteps()
{
    // px::writeLogical writes eight characters.
    constexpr qint32 kLogicalRoom = 8;
    const char16_t *const upper = t.codePage.upperHalf();
    if (!upper)
        return; // the multi-byte pages' texts go through Qt's converters
    for (size_t i = 0; i < fieldSlots.size(); ++i) {
        const FieldSlot &slot = fieldSlots[i];
        TextStep step;
        step.size = quint16(slot.size);
        step.offset = slot.offset;
        step.field = qint32(i);
        qint64 room = 0; // what the step writes into the room made for it
        switch (slot.op) {
        case TextOp::ChunkedAlpha:
            step.op = StepOp::Alpha;
            room = slot.chunkedBytes;
            stepReach = std::max(stepReach, qint64(slot.offset) + slot.chunkedBytes);
            break;
        case TextOp::Logical:
            if (!steps.empty() && steps.back().op == StepOp::Logicals && steps.back().count < 255
                && steps.back().offset + steps.back().count == slot.offset) {
                ++steps.back().count;
                stepRoom += kLogicalRoom;
                continue;
            }
            step.op = StepOp::Logicals;
            room = kLogicalRoom;
            break;
        case TextOp::Long:
            step.op = StepOp::Long;
            room = 11;
            break;
        case TextOp::Short:
            step.op = StepOp::Short;
            room = 11;
            break;
        case TextOp::Date:
            step.op = StepOp::Date;
            room = FieldTextWriter::kDateRoom;
            break;
        case TextOp::Memo:
            step.op = StepOp::Memo;
            break;
        default:
            step.op = StepOp::General;
            break;
        }
        stepRoom += qint32(room);
        steps.push_back(step);
    }
    stepReach = std::max(stepReach, qint64(t.raw.recordSize));
    // What the steps after each one write into the room made for them.
    qint32 after = 0;
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        step->roomAfter = after;
        switch (step->op) {
        case StepOp::Alpha:
            after += qint32(px::chunkedTextBytes(step->size));
            break;
        case StepOp::Logicals:
            after += kLogicalRoom * step->count;
            break;
        case StepOp::Long:
        case StepOp::Short:
            after += 11;
            break;
        case StepOp::Date:
            after += qint32(FieldTextWriter::kDateRoom);
            break;
        case StepOp::Memo:
        case StepOp::General:
            break;
        }
    }
    allFieldNumbers.resize(fieldSlots.size());
    for (size_t i = 0; i < allFieldNumbers.size(); ++i)
        allFieldNumbers[i] = int(i);
}

Result<PxTableInfo> PxTable::inspect(const QString &path)
{
    const QString label = fileLabel(path);
    FileBytes db;
    if (auto opened = db.open(path); !opened)
        return opened.error();
    auto raw = readTableFixedHeader(db.span(), label);
    if (!raw)
        return raw.error();
    auto header = readTableHeader(db.span(), label, std::move(raw.value()));
    if (!header)
        return header.error();
    PxTableInfo info;
    info.header = header->header;
    info.fields = std::move(header->fields);
    info.secondaryIndexes = readSecondaryIndexes(
        path, siblingsOf(path), info.fields, info.header.keyFieldCount, header->codePage);
    return info;
}

const QString &PxTable::path() const
{
    return d->path;
}

const PxHeader &PxTable::header() const
{
    return d->t.header;
}

const std::vector<PxField> &PxTable::fields() const
{
    return d->t.fields;
}

const CodePage &PxTable::codePage() const
{
    return d->t.codePage;
}

qsizetype PxTable::recordCount() const
{
    return qsizetype(d->records.size());
}

QByteArrayView PxTable::fieldBytes(qsizetype record, int field) const
{
    if (record < 0 || record >= recordCount() || field < 0 || field >= int(d->t.fields.size()))
        return {};
    const uchar *p = d->db.span().at(d->records[size_t(record)] + d->t.offsets[size_t(field)]);
    return QByteArrayView(p, d->t.fields[size_t(field)].size);
}

PxTable::BlockRecords PxTable::recordsOfBlock(qint64 block) const
{
    if (block < 0 || block >= qint64(d->blockRecords.size()))
        return {};
    return d->blockRecords[size_t(block)];
}

bool PxTable::isNull(qsizetype record, int field) const
{
    const QByteArrayView bytes = fieldBytes(record, field);
    if (bytes.isEmpty())
        return true;
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const PxField &f = d->t.fields[size_t(field)];
    switch (f.type) {
    case PxType::Alpha:
    case PxType::Bcd:
    case PxType::Logical:
        return p[0] == 0;
    case PxType::Memo:
    case PxType::Blob:
    case PxType::FmtMemo:
    case PxType::Ole:
    case PxType::Graphic:
        return le32(p + f.size - kBlobTrailerSize + 4) == 0;
    default:
        return allZero(p, f.size);
    }
}

void PxTable::releaseBlobPages() const
{
    d->mb.releasePages();
}

quint32 PxTable::blobLength(qsizetype record, int field) const
{
    const QByteArrayView bytes = fieldBytes(record, field);
    if (bytes.isEmpty() || !pxIsBlob(d->t.fields[size_t(field)].type))
        return 0;
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    return le32(p + bytes.size() - kBlobTrailerSize + 4);
}

Error PxTable::Private::requestError(qsizetype record, int field) const
{
    return makeError(Error::InvalidRequest,
        QStringLiteral("%1 has no record %2, field %3").arg(label).arg(record + 1).arg(field + 1));
}

Result<QByteArrayView> PxTable::Private::blobData(
    qsizetype record, int field, const uchar *p, int size) const
{
    const int leader = size - kBlobTrailerSize;
    const quint32 offsetAndIndex = le32(p + leader);
    const quint32 length = le32(p + leader + 4);
    if (length == 0)
        return QByteArrayView();
    if (length <= quint32(leader))
        return QByteArrayView(p, length);
    if (!blobs.isOpen())
        return valueError(record, field, QStringLiteral("its blob file is missing"));
    auto found = blobs.find(offsetAndIndex, length);
    if (!found)
        return valueError(record, field, found.error().message);
    return *found;
}

Result<double> PxTable::Private::bcdValue(qsizetype record, int field, const uchar *p) const
{
    auto v = decodeBcd(p);
    if (!v)
        return valueError(record, field, v.error().message);
    return *v;
}

Result<qint32> PxTable::Private::timeValue(qsizetype record, int field, qint32 msecs) const
{
    if (msecs < 0 || msecs >= Value::kMsecsPerDay)
        return valueError(record, field, QStringLiteral("%1 ms is no time of day").arg(msecs));
    return msecs;
}

Result<qint64> PxTable::Private::timestampValue(qsizetype record, int field, double msecs) const
{
    // Milliseconds since day 0; anything beyond ±300 000 years is damage.
    if (!std::isfinite(msecs) || std::fabs(msecs) > 1e19 / 1000)
        return valueError(record, field, QStringLiteral("it holds no valid timestamp"));
    return qint64(std::llround(msecs));
}

void PxTable::Private::appendAlpha(const uchar *p, int size, QString &out) const
{
    t.codePage.appendUntilNul(reinterpret_cast<const char *>(p), size, dbEnd - p, out);
}

Result<Value> PxTable::value(qsizetype record, int field) const
{
    const uchar *p = d->fieldAt(record, field);
    if (!p)
        return d->requestError(record, field);
    const PxField &f = d->t.fields[size_t(field)];

    switch (f.type) {
    case PxType::Alpha: {
        if (p[0] == 0)
            return Value();
        if (f.size == 1 || p[1] == 0)
            return Value::text(d->oneByteTexts[p[0]]);
        bool high = false;
        const qsizetype length = scanAlpha(p, f.size, &high);
        const auto *text = reinterpret_cast<const char *>(p);
        return Value::text(
            high ? d->t.codePage.decode(text, length) : QString::fromLatin1(text, length));
    }
    case PxType::Date:
        if (const auto v = flipped32(p))
            return Value::date(*v);
        return Value();
    case PxType::Short:
        if (const auto v = flipped16(p))
            return Value::integer(*v);
        return Value();
    case PxType::Long:
    case PxType::AutoInc:
        if (const auto v = flipped32(p))
            return Value::integer(*v);
        return Value();
    case PxType::Currency:
    case PxType::Number:
        if (const auto v = flippedDouble(p))
            return Value::real(*v);
        return Value();
    case PxType::Logical:
        if (p[0] == 0)
            return Value();
        return Value::boolean(p[0] != 0x80);
    case PxType::Time: {
        const auto v = flipped32(p);
        if (!v)
            return Value();
        auto msecs = d->timeValue(record, field, *v);
        if (!msecs)
            return msecs.error();
        return Value::time(*msecs);
    }
    case PxType::Timestamp: {
        const auto v = flippedDouble(p);
        if (!v)
            return Value();
        auto stamp = d->timestampValue(record, field, *v);
        if (!stamp)
            return stamp.error();
        return Value::dateTime(*stamp);
    }
    case PxType::Bcd: {
        if (p[0] == 0)
            return Value();
        auto v = d->bcdValue(record, field, p);
        if (!v)
            return v.error();
        return Value::real(*v);
    }
    case PxType::Bytes:
        if (allZero(p, f.size))
            return Value();
        return Value::bytes(QByteArray(reinterpret_cast<const char *>(p), f.size));
    case PxType::Memo:
    case PxType::Blob:
    case PxType::FmtMemo:
    case PxType::Ole:
    case PxType::Graphic: {
        auto data = d->blobData(record, field, p, f.size);
        if (!data)
            return data.error();
        if (data->isEmpty())
            return Value();
        if (f.type == PxType::Memo)
            return Value::text(d->t.codePage.decode(data->data(), data->size()));
        return Value::bytes(data->toByteArray());
    }
    }
    return d->valueError(record, field, QStringLiteral("its type cannot be read"));
}

Result<void> PxTable::appendText(
    qsizetype record, int field, QString &out, FieldTextWriter &writer) const
{
    const Private &x = *d;
    const uchar *p = x.fieldAt(record, field);
    if (!p) [[unlikely]]
        return x.requestError(record, field);
    if (x.appendCommonText(x.slotAt[field], p, out, writer))
        return {};
    return x.appendOtherText(record, field, p, out, writer);
}

template<bool kEnds>
int PxTable::Private::appendStepTexts(qsizetype record, const uchar *recordBytes, QString &out,
    qsizetype *ends, FieldTextWriter &writer) const
{
    const char16_t *const upper = t.codePage.upperHalf();
    const int sameFrom = t.codePage.sameFrom();
    px::TextCursor cursor(out);
    cursor.room(stepRoom);
    int broken = 0;
    for (const TextStep *step = steps.data(), *last = step + steps.size(); step != last; ++step) {
        const uchar *p = recordBytes + step->offset;
        // Blank values append nothing.
        switch (step->op) {
        case StepOp::Alpha:
            // The record lies far enough from the file's end for whole chunks.
            if (p[0] != 0)
                cursor.advance(
                    px::writeChunkedUntilNul(p, step->size, upper, sameFrom, cursor.at()));
            break;
        case StepOp::Logicals:
            for (int k = 0; k < step->count; ++k) {
                cursor.advance(px::writeLogical(p[k], cursor.at()));
                if constexpr (kEnds)
                    *ends++ = cursor.size();
            }
            continue; // the ends are set
        case StepOp::Long:
            if (const quint32 u = be32(p); u != 0)
                cursor.advance(px::writeInteger(qint32(u ^ 0x80000000u), cursor.at()));
            break;
        case StepOp::Short:
            if (const quint16 u = be16(p); u != 0)
                cursor.advance(px::writeInteger(qint16(u ^ 0x8000u), cursor.at()));
            break;
        case StepOp::Date:
            if (const quint32 u = be32(p); u != 0) {
                const qint32 day = qint32(u ^ 0x80000000u);
                const qsizetype written = writer.writeDate(day, cursor.at());
                if (written >= 0) [[likely]] {
                    cursor.advance(written);
                } else {
                    cursor.sync();
                    writer.appendDate(day, out);
                    cursor.load();
                    cursor.room(step->roomAfter);
                }
            }
            break;
        case StepOp::Memo: {
            // As appendOtherText reads it: in the record's leader, or in the .MB.
            const int leader = step->size - kBlobTrailerSize;
            const quint32 length = le32(p + leader + 4);
            if (length == 0)
                break;
            const uchar *data = p;
            if (length > quint32(leader)) {
                data = blobs.isOpen() ? blobs.locate(le32(p + leader), length, nullptr) : nullptr;
                if (!data) [[unlikely]] {
                    // blobData says what is wrong, as appendOtherText reports it.
                    const Result<QByteArrayView> found
                        = blobData(record, step->field, p, step->size);
                    cursor.sync();
                    if (found.ok()) // cannot be: the same checks failed just now
                        t.codePage.append(found->data(), found->size(), out);
                    else
                        out.append(found.error().message);
                    cursor.load();
                    cursor.room(step->roomAfter);
                    broken += found.ok() ? 0 : 1;
                    break;
                }
            }
            px::widenBytes(
                data, length, cursor.room(qsizetype(length) + step->roomAfter), upper, sameFrom);
            cursor.advance(length);
            break;
        }
        case StepOp::General: {
            cursor.sync();
            if (!appendCommonText(slotAt[step->field], p, out, writer)) {
                const Result<void> appended = appendOtherText(record, step->field, p, out, writer);
                if (!appended.ok()) [[unlikely]] {
                    out.append(appended.error().message);
                    ++broken;
                }
            }
            cursor.load();
            cursor.room(step->roomAfter);
            break;
        }
        }
        if constexpr (kEnds)
            *ends++ = cursor.size();
    }
    cursor.sync();
    return broken;
}

template<bool kEnds>
int PxTable::Private::appendFieldTexts(qsizetype record, const uchar *recordBytes,
    std::span<const int> fields, QString &out, qsizetype *ends, FieldTextWriter &writer) const
{
    // What the loop reads, in locals: the calls out of it could change what members
    // hold, as far as the compiler knows.
    const FieldSlot *const slotOf = slotAt;
    const quint32 fieldCount = fieldTotal;
    const uchar *const end = dbEnd;
    const char16_t *const upper = t.codePage.upperHalf();
    const int sameFrom = t.codePage.sameFrom();
    // The texts of the common types are written through the cursor; the others are
    // appended to `out` by the functions appendText uses, with the cursor synced
    // around them.
    px::TextCursor cursor(out);
    int broken = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        const int field = fields[i];
        if (quint32(field) >= fieldCount) [[unlikely]] {
            cursor.sync();
            out.append(requestError(record, field).message);
            cursor.load();
            ++broken;
        } else {
            const FieldSlot &slot = slotOf[field];
            const uchar *p = recordBytes + slot.offset;
            // Blank values append nothing.
            switch (slot.op) {
            case TextOp::ChunkedAlpha:
                if (p[0] == 0)
                    break;
                // Whole chunks where the file goes on far enough, else a byte at a time.
                if (end - p >= slot.chunkedBytes) [[likely]] {
                    char16_t *at = cursor.room(slot.chunkedBytes);
                    cursor.advance(px::writeChunkedUntilNul(p, slot.size, upper, sameFrom, at));
                    break;
                }
                [[fallthrough]];
            case TextOp::Alpha:
                if (p[0] == 0)
                    break;
                cursor.sync();
                appendAlpha(p, slot.size, out);
                cursor.load();
                break;
            case TextOp::Logical:
                if (p[0] != 0)
                    cursor.advance(px::writeBoolean(p[0] != 0x80, cursor.room(5)));
                break;
            case TextOp::Long:
                if (const quint32 u = be32(p); u != 0)
                    cursor.advance(px::writeInteger(qint32(u ^ 0x80000000u), cursor.room(11)));
                break;
            case TextOp::Short:
                if (const quint16 u = be16(p); u != 0)
                    cursor.advance(px::writeInteger(qint16(u ^ 0x8000u), cursor.room(11)));
                break;
            case TextOp::Date:
                if (const quint32 u = be32(p); u != 0) {
                    cursor.sync();
                    writer.appendDate(qint32(u ^ 0x80000000u), out);
                    cursor.load();
                }
                break;
            case TextOp::Memo: {
                // As appendOtherText reads it.
                cursor.sync();
                const Result<QByteArrayView> data = blobData(record, field, p, slot.size);
                if (!data.ok()) [[unlikely]] {
                    out.append(data.error().message);
                    ++broken;
                } else if (!data->isEmpty()) {
                    t.codePage.append(data->data(), data->size(), out);
                }
                cursor.load();
                break;
            }
            case TextOp::Other: {
                cursor.sync();
                const Result<void> appended = appendOtherText(record, field, p, out, writer);
                if (!appended.ok()) [[unlikely]] {
                    out.append(appended.error().message);
                    ++broken;
                }
                cursor.load();
                break;
            }
            }
        }
        if constexpr (kEnds)
            ends[i] = cursor.size();
    }
    cursor.sync();
    return broken;
}

int PxTable::appendRecordText(qsizetype record, std::span<const int> fields, QString &out,
    std::span<qsizetype> ends, FieldTextWriter &writer) const
{
    const Private &x = *d;
    const size_t marked = std::min(fields.size(), ends.size());
    if (quint64(record) >= x.recordTotal) [[unlikely]] {
        for (size_t i = 0; i < fields.size(); ++i) {
            out.append(x.requestError(record, fields[i]).message);
            if (i < marked)
                ends[i] = out.size();
        }
        return int(fields.size());
    }
    // Every record's bytes were checked to lie inside the file when it opened.
    const uchar *recordBytes = x.dbBegin + x.recordAt[record];
    // All fields in order, as the scans ask: the planned steps, unless the record
    // lies so close to the file's end that whole chunks would read past it.
    if (!x.steps.empty() && fields.size() == x.allFieldNumbers.size()
        && (marked == fields.size() || marked == 0) && x.dbEnd - recordBytes >= x.stepReach
        && std::memcmp(fields.data(), x.allFieldNumbers.data(), fields.size() * sizeof(int)) == 0) {
        return marked == 0 ? x.appendStepTexts<false>(record, recordBytes, out, nullptr, writer)
                           : x.appendStepTexts<true>(record, recordBytes, out, ends.data(), writer);
    }
    if (marked == fields.size())
        return x.appendFieldTexts<true>(record, recordBytes, fields, out, ends.data(), writer);
    // The fields with ends, then those without.
    return x.appendFieldTexts<true>(
               record, recordBytes, fields.first(marked), out, ends.data(), writer)
        + x.appendFieldTexts<false>(
            record, recordBytes, fields.subspan(marked), out, nullptr, writer);
}

Result<void> PxTable::Private::appendOtherText(
    qsizetype record, int field, const uchar *p, QString &out, FieldTextWriter &writer) const
{
    const FieldSlot &slot = slotAt[field];
    switch (slot.type) {
    case PxType::Alpha:
    case PxType::Long:
    case PxType::AutoInc:
    case PxType::Short:
    case PxType::Logical:
    case PxType::Date:
        break; // appendText's own
    case PxType::Currency:
    case PxType::Number:
        if (const auto v = flippedDouble(p))
            writer.appendNumber(*v, out);
        return {};
    case PxType::Time: {
        const auto v = flipped32(p);
        if (!v)
            return {};
        auto msecs = timeValue(record, field, *v);
        if (!msecs)
            return msecs.error();
        writer.appendTime(*msecs, out);
        return {};
    }
    case PxType::Timestamp: {
        const auto v = flippedDouble(p);
        if (!v)
            return {};
        auto stamp = timestampValue(record, field, *v);
        if (!stamp)
            return stamp.error();
        writer.appendDateTime(*stamp, out);
        return {};
    }
    case PxType::Bcd: {
        if (p[0] == 0)
            return {};
        auto v = bcdValue(record, field, p);
        if (!v)
            return v.error();
        writer.appendNumber(*v, out);
        return {};
    }
    case PxType::Bytes:
        return {}; // binary data has no text
    case PxType::Memo:
    case PxType::Blob:
    case PxType::FmtMemo:
    case PxType::Ole:
    case PxType::Graphic: {
        // Binary values have no text either, but a broken reference to one is
        // reported as value() reports it.
        auto data = blobData(record, field, p, slot.size);
        if (!data)
            return data.error();
        if (slot.type == PxType::Memo && !data->isEmpty())
            t.codePage.append(data->data(), data->size(), out);
        return {};
    }
    }
    return valueError(record, field, QStringLiteral("its type cannot be read"));
}

QStringView PxTable::text(qsizetype record, int field, QString &buffer) const
{
    const uchar *p = d->fieldAt(record, field);
    if (!p)
        return {};
    const PxField &f = d->t.fields[size_t(field)];
    if (f.type == PxType::Alpha) {
        if (p[0] == 0)
            return {};
        if (f.size == 1 || p[1] == 0)
            return d->oneByteTexts[p[0]];
        buffer.truncate(0);
        d->appendAlpha(p, f.size, buffer);
        return buffer;
    }
    if (f.type == PxType::Memo) {
        auto data = d->blobData(record, field, p, f.size);
        if (!data || data->isEmpty())
            return {};
        buffer.truncate(0);
        d->t.codePage.append(data->data(), data->size(), buffer);
        return buffer;
    }
    return {};
}

std::optional<double> PxTable::number(qsizetype record, int field) const
{
    const uchar *p = d->fieldAt(record, field);
    if (!p)
        return std::nullopt;
    switch (d->t.fields[size_t(field)].type) {
    case PxType::Date:
    case PxType::Long:
    case PxType::AutoInc:
        if (const auto v = flipped32(p))
            return double(*v);
        return std::nullopt;
    case PxType::Short:
        if (const auto v = flipped16(p))
            return double(*v);
        return std::nullopt;
    case PxType::Currency:
    case PxType::Number:
        return flippedDouble(p);
    case PxType::Logical:
        if (p[0] == 0)
            return std::nullopt;
        return p[0] != 0x80 ? 1.0 : 0.0;
    case PxType::Time: {
        const auto v = flipped32(p);
        if (!v || *v < 0 || *v >= Value::kMsecsPerDay)
            return std::nullopt;
        return double(*v);
    }
    case PxType::Timestamp: {
        const auto v = flippedDouble(p);
        if (!v || !std::isfinite(*v) || std::fabs(*v) > 1e19 / 1000)
            return std::nullopt;
        return double(qint64(std::llround(*v)));
    }
    case PxType::Bcd: {
        if (p[0] == 0)
            return std::nullopt;
        auto v = decodeBcd(p);
        return v ? std::optional<double>(*v) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

const std::vector<PxIndexInfo> &PxTable::secondaryIndexes() const
{
    return d->indexes;
}

int PxTable::fieldIndex(QStringView name) const
{
    for (size_t i = 0; i < d->t.fields.size(); ++i) {
        if (d->t.fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

} // namespace qb
