#include "platform/tables/PxWriter.h"

#include "platform/tables/CodePage.h"
#include "platform/tables/Collation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>

namespace qb {
namespace {

constexpr int kHeaderSize = 0x800;
constexpr int kBlockHeaderSize = 6; // u16 next, u16 prev, i16 addDataSize
constexpr int kMaxBlocks = 65535; // block numbers are u16
constexpr quint8 kFileVersion7 = 0x0C;
constexpr int kTableNameSize = 261; // file version 7
constexpr int kMaxFieldNameLength = 25;
constexpr int kMaxFields = 255;
constexpr int kBlobTrailerSize = 10; // u32 offset|index, u32 length, u16 modification
constexpr int kMaxBlobLeader = 240;

// The .MB file: 4 KiB units; blobs below kOwnBlockFrom bytes share sub-allocated
// blocks of 64 slots whose data is counted in 16-byte chunks after the slot table.
constexpr int kMbUnit = 4096;
constexpr int kOwnBlockFrom = 0x800;
constexpr int kSlots = 64;
constexpr int kFirstDataChunk = 21; // 12 header bytes + 64 slots of 5 bytes = 332 → 21 chunks
constexpr int kChunksPerBlock = kMbUnit / 16;
constexpr int kOwnBlockDataOffset = 9;
constexpr quint8 kOwnBlockIndex = 0xFF;

// Last valid Paradox day (9999-12-31) and the milliseconds of a day.
constexpr qint64 kLastDay = 3652059;
constexpr qint64 kMsecsPerDay = 86400000;

struct SortOrderCode
{
    const char16_t *name;
    quint8 code;
};

// The sort orders whose header byte we know from tables the desktop engine wrote.
constexpr SortOrderCode kSortOrders[] = {
    {u"ascii", 0x00},
    {u"ANSII850", 0x11},
    {u"DBWINWE0", 0x40},
    {u"DBWINUS0", 0x4C},
    {u"china", 0x03},
};

void putU16(char *p, quint32 v)
{
    p[0] = char(v & 0xFF);
    p[1] = char((v >> 8) & 0xFF);
}

void putU32(char *p, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char((v >> (8 * i)) & 0xFF);
}

void putBigEndian(char *p, quint64 v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) {
        p[i] = char(v & 0xFF);
        v >>= 8;
    }
}

// Integers are stored big-endian with the sign bit inverted, so that the bytes
// compare like the numbers and all-zero bytes stay free to mean blank.
void putFlipped(char *p, qint64 v, int bytes)
{
    const quint64 mask = bytes == 8 ? ~quint64(0) : (quint64(1) << (8 * bytes)) - 1;
    const quint64 sign = quint64(1) << (8 * bytes - 1);
    putBigEndian(p, (quint64(v) & mask) ^ sign, bytes);
}

// Doubles: big-endian IEEE with the sign bit set for positive values and every
// bit inverted for negative ones; again the bytes compare like the numbers.
void putDouble(char *p, double d)
{
    if (d == 0)
        d = 0; // no negative zero
    quint64 bits = std::bit_cast<quint64>(d);
    bits = (bits >> 63) ? ~bits : (bits | (quint64(1) << 63));
    putBigEndian(p, bits, 8);
}

int fixedSize(PxType t)
{
    switch (t) {
    case PxType::Date:
    case PxType::Long:
    case PxType::Time:
    case PxType::AutoInc:
        return 4;
    case PxType::Short:
        return 2;
    case PxType::Currency:
    case PxType::Number:
    case PxType::Timestamp:
        return 8;
    case PxType::Logical:
        return 1;
    default:
        return 0;
    }
}

bool isSupported(PxType t)
{
    return fixedSize(t) > 0 || t == PxType::Alpha || t == PxType::Memo || t == PxType::Blob
        || t == PxType::Bytes;
}

QString typeName(PxType t)
{
    return QString(QChar(char16_t(pxTypeLetter(t))));
}

// Names the companion file of `dbPath` with another extension, in the case of
// the .DB's own extension (FILES.DB → FILES.MB, table.db → table.mb).
QString companionPath(const QString &dbPath, const char *upperExt)
{
    const QFileInfo info(dbPath);
    const QString suffix = info.suffix();
    QString ext = QString::fromLatin1(upperExt);
    if (suffix == suffix.toLower())
        ext = ext.toLower();
    return info.dir().filePath(info.completeBaseName() + u'.' + ext);
}

// A file written under a temporary name beside its target. Removed when
// destroyed unless it was put in place.
class TempFile
{
public:
    TempFile() = default;
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    ~TempFile() { discard(); }

    Result<void> open(const QString &target)
    {
        m_target = target;
        for (int attempt = 0; attempt < 16; ++attempt) {
            const QString name
                = QStringLiteral("%1.%2.tmp")
                      .arg(target)
                      .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
            m_file.setFileName(name);
            if (m_file.open(QIODevice::ReadWrite | QIODevice::NewOnly))
                return {};
            if (m_file.error() != QFileDevice::OpenError || !QFile::exists(name))
                break;
        }
        return makeError(Error::Io,
            QStringLiteral("Cannot write the table file '%1': %2. Check that the folder "
                           "exists and that you may write to it.")
                .arg(QDir::toNativeSeparators(target), m_file.errorString()));
    }

    QFile &file() { return m_file; }
    const QString &target() const { return m_target; }

    Result<void> writeAt(qint64 offset, const char *data, qint64 size)
    {
        if (!m_file.seek(offset) || m_file.write(data, size) != size)
            return ioError();
        return {};
    }
    Result<void> writeAt(qint64 offset, const QByteArray &bytes)
    {
        return writeAt(offset, bytes.constData(), bytes.size());
    }
    Result<void> readAt(qint64 offset, char *data, qint64 size)
    {
        if (!m_file.seek(offset) || m_file.read(data, size) != size)
            return ioError();
        return {};
    }
    Result<void> close()
    {
        if (!m_file.flush())
            return ioError();
        m_file.close();
        if (m_file.error() != QFileDevice::NoError)
            return ioError();
        return {};
    }
    Error ioError() const
    {
        return makeError(Error::Io,
            QStringLiteral("Cannot write the table file '%1': %2.")
                .arg(QDir::toNativeSeparators(m_target), m_file.errorString()));
    }
    // The file is now at its target (or will be removed by someone else).
    void release() { m_released = true; }
    void discard()
    {
        if (m_released || m_file.fileName().isEmpty())
            return;
        m_file.close();
        QFile::remove(m_file.fileName());
        m_released = true;
    }

private:
    QFile m_file;
    QString m_target;
    bool m_released = false;
};

std::error_code renameOver(const QString &from, const QString &to)
{
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()),
        std::filesystem::path(to.toStdU16String()), ec);
    return ec;
}

// Puts the temporary files in place as one step: older files of those names are
// moved aside first and brought back if any rename fails.
Result<void> commitFiles(const std::vector<TempFile *> &files)
{
    struct Moved
    {
        QString target;
        QString aside;
    };
    std::vector<Moved> aside;
    std::vector<TempFile *> placed;
    auto rollback = [&] {
        for (TempFile *t : placed)
            QFile::remove(t->target());
        for (const Moved &m : aside)
            renameOver(m.aside, m.target);
    };
    for (TempFile *t : files) {
        if (!QFileInfo::exists(t->target()))
            continue;
        const QString old = t->target()
            + QStringLiteral(".%1.old").arg(
                QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        if (const std::error_code ec = renameOver(t->target(), old)) {
            rollback();
            return makeError(Error::Io,
                QStringLiteral("Cannot replace the table file '%1': %2.")
                    .arg(QDir::toNativeSeparators(t->target()),
                        QString::fromLocal8Bit(ec.message())));
        }
        aside.push_back({t->target(), old});
    }
    for (TempFile *t : files) {
        if (const std::error_code ec = renameOver(t->file().fileName(), t->target())) {
            rollback();
            return makeError(Error::Io,
                QStringLiteral("Cannot put the table file '%1' in place: %2.")
                    .arg(QDir::toNativeSeparators(t->target()),
                        QString::fromLocal8Bit(ec.message())));
        }
        t->release();
        placed.push_back(t);
    }
    for (const Moved &m : aside)
        QFile::remove(m.aside);
    return {};
}

// Removes files of an older table of this name that the new table did not replace
// (`written` names the new table's files) and that would not match it: a .MB, .PX
// or secondary index (.Xnn .Ynn .XGn .YGn), and validity checks (.VAL).
void removeStaleCompanions(const QString &dbPath, const QSet<QString> &written)
{
    const QFileInfo info(dbPath);
    const QString base = info.completeBaseName();
    QDir dir = info.dir();
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : entries) {
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot < 0 || name.left(dot).compare(base, Qt::CaseInsensitive) != 0)
            continue;
        const QString ext = name.mid(dot + 1).toUpper();
        if (written.contains(name))
            continue;
        bool stale = ext == u"VAL" || ext == u"MB" || ext == u"PX";
        if (ext.size() == 3 && (ext[0] == u'X' || ext[0] == u'Y')) {
            const bool hex2 = ext[1].isDigit() || (ext[1] >= u'A' && ext[1] <= u'F');
            const bool hex3 = ext[2].isDigit() || (ext[2] >= u'A' && ext[2] <= u'F');
            if ((hex2 && hex3) || (ext[1] == u'G' && ext[2].isDigit()))
                stale = true;
        }
        if (stale)
            dir.remove(name);
    }
}

// What writeIndexTree needs to know of the indexed file.
struct IndexTreeInput
{
    quint8 fileType = 1; // 1 .PX, 7 .YGn
    QByteArray keyFields; // type and size byte of each key field
    int keySize = 0;
    int blockSize = 0;
    quint8 sortOrderCode = 0;
    std::vector<QByteArray> firstKeys; // of each indexed block
    std::vector<qint64> counts; // records in each indexed block
    QByteArray fileName; // the index file's name, in the table's code page
};

// Writes an index tree over the blocks of a table-like file: the .PX over a .DB, a
// .YGn over its .XGn. The tree is made of blocks of entries: the key of the first
// record below, the block below (a block of the indexed file on the lowest level),
// the records below it, and 0, the three numbers as flipped 16-bit integers. The
// lowest level has one entry per indexed block, each level above one per block of
// the level below, and the top level is the one root block. Blocks are numbered
// from the root down, so that the root is block 1 as in every index the desktop
// engine wrote, and chained in that order like the records of a table.
Result<void> writeIndexTree(TempFile &file, const IndexTreeInput &input)
{
    struct Entry
    {
        QByteArray key;
        int child; // indexed block on the lowest level, else the block's place in its level
        qint64 below;
    };
    const int keySize = input.keySize;
    const int entrySize = keySize + 6;
    const int blockSize = input.blockSize;
    const size_t perBlock = size_t((blockSize - kBlockHeaderSize) / entrySize);

    // levels[0] is the lowest: for each level, its entries in order.
    std::vector<std::vector<Entry>> levels;
    if (!input.firstKeys.empty()) {
        std::vector<Entry> lowest;
        for (size_t b = 0; b < input.firstKeys.size(); ++b)
            lowest.push_back({input.firstKeys[b], int(b + 1), input.counts[b]});
        levels.push_back(std::move(lowest));
        while (levels.back().size() > perBlock) {
            const std::vector<Entry> &below = levels.back();
            std::vector<Entry> up;
            for (size_t from = 0; from < below.size(); from += perBlock) {
                const size_t to = std::min(below.size(), from + perBlock);
                qint64 records = 0;
                for (size_t k = from; k < to; ++k)
                    records += below[k].below;
                up.push_back({below[from].key, int(from / perBlock), records});
            }
            levels.push_back(std::move(up));
        }
    }
    auto blocksOf
        = [&](size_t level) { return int((levels[level].size() + perBlock - 1) / perBlock); };
    // The number of a level's first block: after all the blocks of the levels above.
    std::vector<int> firstNumber(levels.size(), 1);
    for (size_t l = levels.size(); l-- > 1;)
        firstNumber[l - 1] = firstNumber[l] + blocksOf(l);
    const int nblocks = levels.empty() ? 0 : firstNumber[0] + blocksOf(0) - 1;
    if (nblocks > kMaxBlocks)
        return makeError(Error::InvalidRequest,
            QStringLiteral("Cannot write '%1': it would outgrow %2 blocks.")
                .arg(QFileInfo(file.target()).fileName())
                .arg(kMaxBlocks));

    quint32 entries = 0;
    QByteArray blk(blockSize, '\0');
    for (size_t l = 0; l < levels.size(); ++l) {
        const std::vector<Entry> &level = levels[l];
        for (int b = 0; b < blocksOf(l); ++b) {
            const int number = firstNumber[l] + b;
            const size_t from = size_t(b) * perBlock;
            const size_t to = std::min(level.size(), from + perBlock);
            blk.fill('\0');
            putU16(blk.data(), quint32(number < nblocks ? number + 1 : 0));
            putU16(blk.data() + 2, quint32(number - 1));
            putU16(blk.data() + 4, quint32(int(to - from - 1) * entrySize));
            char *e = blk.data() + kBlockHeaderSize;
            for (size_t k = from; k < to; ++k, e += entrySize) {
                const Entry &en = level[k];
                std::memcpy(e, en.key.constData(), size_t(keySize));
                putFlipped(e + keySize, l == 0 ? en.child : firstNumber[l - 1] + en.child, 2);
                // A 16-bit count: a subtree too large for it shows the most it can hold.
                putFlipped(e + keySize + 2, std::min<qint64>(en.below, 32767), 2);
                putFlipped(e + keySize + 4, 0, 2);
                ++entries;
            }
            if (auto r = file.writeAt(kHeaderSize + qint64(number - 1) * blockSize, blk); !r)
                return r;
        }
    }

    QByteArray h(kHeaderSize, '\0');
    char *p = h.data();
    putU16(p + 0x00, quint32(entrySize));
    putU16(p + 0x02, kHeaderSize);
    p[0x04] = char(input.fileType);
    p[0x05] = char(blockSize / 1024);
    putU32(p + 0x06, entries);
    putU16(p + 0x0A, quint32(nblocks));
    putU16(p + 0x0C, quint32(nblocks));
    putU16(p + 0x0E, quint32(nblocks > 0 ? 1 : 0));
    putU16(p + 0x10, quint32(nblocks));
    putU16(p + 0x1E, 1); // the root, also when the index is empty
    p[0x20] = char(levels.size());
    putU16(p + 0x21, quint32(input.keyFields.size() / 2));
    p[0x29] = char(input.sortOrderCode);
    p[0x39] = char(kFileVersion7);
    putU16(p + 0x3A, quint32(nblocks));
    putU32(p + 0x49, 1);
    int at = 0x58;
    std::memcpy(p + at, input.keyFields.constData(), size_t(input.keyFields.size()));
    at += int(input.keyFields.size());
    at += 4;
    const QByteArray name = input.fileName.left(kTableNameSize - 1);
    std::memcpy(p + at, name.constData(), size_t(name.size()));
    at += kTableNameSize;
    putU16(p + 0x51, quint32(at));
    return file.writeAt(0, h);
}

} // namespace

int pxSortOrderCode(QStringView sortOrderName)
{
    for (const SortOrderCode &s : kSortOrders) {
        if (sortOrderName.compare(QStringView(s.name), Qt::CaseInsensitive) == 0)
            return s.code;
    }
    return -1;
}

struct PxWriter::Private
{
    QString path;
    QString tableName; // file name, stored in the header
    std::vector<PxField> fields;
    std::vector<int> offsets; // of each field in a record
    PxWriteOptions options;
    CodePage codePage = CodePage::windowsLatin1();
    SortOrder sortOrder = SortOrder::International;
    QString sortOrderName;
    quint8 sortOrderCode = 0;
    int recordSize = 0;
    int keySize = 0;
    int blockSize = 0;
    int recordsPerBlock = 0;
    bool hasBlobs = false;
    bool finished = false;
    // Set when writing failed: the table cannot be completed any more.
    std::optional<Error> failure;

    Error fail(Error e)
    {
        failure = e;
        return e;
    }

    TempFile db;
    TempFile mb;
    TempFile px;

    struct Secondary
    {
        PxIndexDefinition definition;
        std::vector<int> fields; // positions of the indexed fields in a record
        int indexSize = 0; // bytes of the indexed fields
        int recordSize = 0; // indexed fields, primary key and Blk Num
        std::unique_ptr<TempFile> xg;
        std::unique_ptr<TempFile> yg;
    };
    std::vector<Secondary> secondaries;

    void discardAll()
    {
        db.discard();
        mb.discard();
        px.discard();
        for (Secondary &s : secondaries) {
            s.xg->discard();
            s.yg->discard();
        }
    }

    // Data blocks: the one being filled stays in memory until the next starts.
    QByteArray block;
    int blockRecords = 0;
    int blocks = 0; // blocks started
    quint32 records = 0;
    qsizetype attempts = 0; // append() calls, for naming records in errors
    std::vector<quint32> recordNumbers; // keyed tables: the attempt of each record

    // Keyed tables: the last key, and whether the keys came in order so far.
    QByteArray lastKey;
    bool inKeyOrder = true;
    std::vector<QByteArray> blockFirstKeys;

    qint64 autoIncMax = 0;

    // The .MB: its end, and the sub-allocated block being filled.
    qint64 mbEnd = kMbUnit;
    qint64 subOffset = -1;
    QByteArray subBlock;
    int subNextChunk = kFirstDataChunk;
    int subNextSlot = kSlots - 1;

    QString recordError(qsizetype record, const PxField &f, const QString &what) const
    {
        return QStringLiteral("Cannot write record %1 of '%2': field '%3' %4.")
            .arg(record)
            .arg(tableName, f.name, what);
    }

    // create()'s steps, each refusing what a table cannot hold before any file exists.
    // The refusal of a table that cannot be created, naming the table's file.
    Error refuse(const QString &why) const;
    // Checks the file name, code page, sort order, block size and field and key counts,
    // and takes them over.
    Result<void> takeOptions(const QString &path, size_t fieldCount, const PxWriteOptions &given);
    // Checks each field's name and type and lays the fields out in the record.
    Result<void> layOutFields(std::vector<PxField> given);
    // Checks a field's size for its type (setting it for fixed-size types).
    Result<void> checkFieldSize(PxField &f, bool isKey);
    // Checks that a record, the primary key and the header fit their blocks.
    Result<void> checkRecordFits();
    // Checks the secondary indexes of the options and lays each out.
    Result<void> addSecondaryIndexes();
    // Checks one secondary index and gives its layout; its files are not open yet.
    Result<Secondary> secondaryIndex(const PxIndexDefinition &def) const;
    // Opens the temporary files: the .DB and, as needed, .MB, .PX and .XGn/.YGn.
    Result<void> openFiles();

    int compareKeys(const char *a, const char *b) const;
    QString keyText(const char *rec) const;
    Result<void> encodeValue(
        int field, const Value &v, char *dst, QByteArray *blob, qsizetype record);
    Result<quint32> putBlob(const QByteArray &data);
    Result<void> flushSubBlock();
    Result<void> writeBlock(int number, int next, const char *records, int count);
    Result<void> sortRecords();
    Result<void> writeDbHeader();
    Result<void> writeMbHeader();
    Result<void> writePrimaryIndex();
    Result<void> writeSecondaryIndex(Secondary &index);

    // writeSecondaryIndex()'s steps. The decoded texts of an index's alpha fields, per
    // field and record; for a case-insensitive index their collation keys, made of the
    // case-folded texts, which is all such an index orders by (as the engine does).
    using IndexTexts = std::vector<std::vector<QString>>;
    // Reads the table's blocks back and makes the index's records, in table order.
    Result<QByteArray> indexRecords(const Secondary &index, IndexTexts *texts);
    // The index's records in index order, ties in table (primary key) order.
    std::vector<quint32> indexOrder(
        const Secondary &index, const QByteArray &all, const IndexTexts &texts) const;
    // What the index tree (.YGn) over the index's blocks needs but its first keys.
    IndexTreeInput indexTreeInput(const Secondary &index) const;
    // Writes the .XGn's blocks in index order, noting each block's first key and count.
    Result<int> writeIndexBlocks(Secondary &index, const QByteArray &all,
        const std::vector<quint32> &order, IndexTreeInput *tree);
    // Writes the .XGn's header over its fields, the primary key and "Blk Num".
    Result<void> writeIndexHeader(Secondary &index, int xgBlocks);
};

PxWriter::PxWriter()
    : d(std::make_unique<Private>())
{ }

PxWriter::~PxWriter() = default;

qsizetype PxWriter::recordCount() const
{
    return d->records;
}

const std::vector<PxField> &PxWriter::fields() const
{
    return d->fields;
}

Result<std::unique_ptr<PxWriter>> PxWriter::create(
    const QString &path, std::vector<PxField> fields, const PxWriteOptions &options)
{
    auto w = std::unique_ptr<PxWriter>(new PxWriter);
    Private &p = *w->d;
    if (auto r = p.takeOptions(path, fields.size(), options); !r)
        return r.error();
    if (auto r = p.layOutFields(std::move(fields)); !r)
        return r.error();
    if (auto r = p.checkRecordFits(); !r)
        return r.error();
    if (auto r = p.addSecondaryIndexes(); !r)
        return r.error();
    if (auto r = p.openFiles(); !r)
        return r.error();
    p.block = QByteArray(p.blockSize, '\0');
    return w;
}

Error PxWriter::Private::refuse(const QString &why) const
{
    return makeError(Error::InvalidRequest,
        QStringLiteral("Cannot create the table '%1': %2")
            .arg(QDir::toNativeSeparators(path), why));
}

Result<void> PxWriter::Private::takeOptions(
    const QString &tablePath, size_t fieldCount, const PxWriteOptions &given)
{
    path = tablePath;
    const QFileInfo info(tablePath);
    if (info.suffix().compare(u"DB", Qt::CaseInsensitive) != 0 || info.completeBaseName().isEmpty())
        return refuse(QStringLiteral("a table file name ends in .DB."));
    const auto page = CodePage::forNumber(given.codePage);
    if (!page)
        return refuse(QStringLiteral("code page %1 is not one a table can be written in.")
                          .arg(given.codePage));
    const int sortCode = pxSortOrderCode(given.sortOrder);
    if (sortCode < 0)
        return refuse(QStringLiteral("the sort order '%1' is not known; use \"ascii\", "
                                     "\"DBWINUS0\", \"DBWINWE0\", \"ANSII850\" or \"china\".")
                          .arg(given.sortOrder));
    const int kib = given.blockSizeKiB;
    if (kib != 1 && kib != 2 && kib != 4 && kib != 8 && kib != 16 && kib != 32)
        return refuse(QStringLiteral("a block size of %1 KiB is not possible; use 1, 2, 4, 8, "
                                     "16 or 32.")
                          .arg(kib));
    if (fieldCount == 0 || fieldCount > size_t(kMaxFields))
        return refuse(
            QStringLiteral("a table has 1 to %1 fields, not %2.").arg(kMaxFields).arg(fieldCount));
    if (given.keyFieldCount < 0 || size_t(given.keyFieldCount) > fieldCount)
        return refuse(QStringLiteral("%1 key fields do not fit %2 fields.")
                          .arg(given.keyFieldCount)
                          .arg(fieldCount));

    tableName = info.fileName();
    options = given;
    codePage = *page;
    for (const SortOrderCode &s : kSortOrders) {
        if (s.code == sortCode)
            sortOrderName = QString::fromUtf16(s.name); // as the engine spells it
    }
    sortOrderCode = quint8(sortCode);
    sortOrder = sortOrderFromName(given.sortOrder);
    blockSize = kib * 1024;
    return {};
}

Result<void> PxWriter::Private::layOutFields(std::vector<PxField> given)
{
    for (size_t i = 0; i < given.size(); ++i) {
        PxField &f = given[i];
        const bool isKey = int(i) < options.keyFieldCount;
        bool lossless = false;
        const QByteArray encodedName = codePage.encode(f.name, &lossless);
        if (f.name.isEmpty() || f.name.size() > kMaxFieldNameLength || !lossless
            || encodedName.contains('\0'))
            return refuse(QStringLiteral("the field name '%1' is not possible: a name has 1 to "
                                         "%2 characters of the table's code page.")
                              .arg(f.name)
                              .arg(kMaxFieldNameLength));
        for (size_t j = 0; j < i; ++j) {
            if (given[j].name.compare(f.name, Qt::CaseInsensitive) == 0)
                return refuse(QStringLiteral("the field name '%1' is used twice.").arg(f.name));
        }
        if (auto r = checkFieldSize(f, isKey); !r)
            return r;
        f.decimals = 0;
        offsets.push_back(recordSize);
        recordSize += f.size;
        if (isKey)
            keySize += f.size;
    }
    fields = std::move(given);
    return {};
}

Result<void> PxWriter::Private::checkFieldSize(PxField &f, bool isKey)
{
    if (!isSupported(f.type))
        return refuse(QStringLiteral("field '%1' has type %2, which the writer does not "
                                     "write.")
                          .arg(f.name, typeName(f.type)));
    if (const int fixed = fixedSize(f.type)) {
        if (f.size != 0 && f.size != fixed)
            return refuse(QStringLiteral("field '%1' of type %2 takes %3 bytes, not %4.")
                              .arg(f.name, typeName(f.type))
                              .arg(fixed)
                              .arg(f.size));
        f.size = fixed;
    } else if (f.type == PxType::Alpha || f.type == PxType::Bytes) {
        if (f.size < 1 || f.size > 255)
            return refuse(QStringLiteral("field '%1' of type %2 holds 1 to 255 bytes, not %3.")
                              .arg(f.name, typeName(f.type))
                              .arg(f.size));
    } else {
        const int leader = f.size - kBlobTrailerSize;
        const int minLeader = f.type == PxType::Memo ? 1 : 0;
        if (leader < minLeader || leader > kMaxBlobLeader)
            return refuse(QStringLiteral("field '%1' of type %2 keeps %3 to %4 bytes in the "
                                         "record (size %5 to %6), not size %7.")
                              .arg(f.name, typeName(f.type))
                              .arg(minLeader)
                              .arg(kMaxBlobLeader)
                              .arg(minLeader + kBlobTrailerSize)
                              .arg(kMaxBlobLeader + kBlobTrailerSize)
                              .arg(f.size));
        hasBlobs = true;
        if (isKey)
            return refuse(QStringLiteral("the %1 field '%2' cannot be part of the key.")
                              .arg(typeName(f.type), f.name));
    }
    return {};
}

Result<void> PxWriter::Private::checkRecordFits()
{
    const int kib = blockSize / 1024;
    if (recordSize + kBlockHeaderSize > blockSize)
        return refuse(QStringLiteral("a record of %1 bytes does not fit a block of %2 KiB; use "
                                     "larger blocks.")
                          .arg(recordSize)
                          .arg(kib));
    if (options.keyFieldCount > 0 && 2 * (keySize + 6) + kBlockHeaderSize > blockSize)
        return refuse(QStringLiteral("a key of %1 bytes is too long for the primary index with "
                                     "blocks of %2 KiB.")
                          .arg(keySize)
                          .arg(kib));
    recordsPerBlock = (blockSize - kBlockHeaderSize) / recordSize;

    // The header must fit its 0x800 bytes: fixed part, field info, pointers, table
    // name, names, field numbers and the sort-order name.
    qsizetype headerBytes = 0x78 + 4 + 6 * qsizetype(fields.size()) + kTableNameSize
        + 2 * qsizetype(fields.size()) + sortOrderName.size() + 1;
    for (const PxField &f : fields)
        headerBytes += codePage.encode(f.name).size() + 1;
    if (headerBytes > kHeaderSize)
        return refuse(QStringLiteral("the field names take more room than a table header has."));
    return {};
}

Result<void> PxWriter::Private::addSecondaryIndexes()
{
    if (!options.secondaryIndexes.empty() && options.keyFieldCount == 0)
        return refuse(QStringLiteral("secondary indexes need a keyed table."));
    if (options.secondaryIndexes.size() > 10)
        return refuse(QStringLiteral("a table has at most 10 named secondary indexes."));
    for (const PxIndexDefinition &def : options.secondaryIndexes) {
        Result<Secondary> index = secondaryIndex(def);
        if (!index)
            return index.error();
        secondaries.push_back(std::move(index).value());
    }
    return {};
}

Result<PxWriter::Private::Secondary> PxWriter::Private::secondaryIndex(
    const PxIndexDefinition &def) const
{
    bool lossless = false;
    codePage.encode(def.name, &lossless);
    if (def.name.isEmpty() || def.name.size() > kMaxFieldNameLength || !lossless
        || def.name.contains(QChar(0)))
        return refuse(QStringLiteral("the index name '%1' is not possible: a name has 1 to "
                                     "%2 characters of the table's code page.")
                          .arg(def.name)
                          .arg(kMaxFieldNameLength));
    for (const Secondary &other : secondaries) {
        if (other.definition.name.compare(def.name, Qt::CaseInsensitive) == 0)
            return refuse(QStringLiteral("the index name '%1' is used twice.").arg(def.name));
    }
    Secondary index;
    index.definition = def;
    if (def.fields.isEmpty())
        return refuse(QStringLiteral("the index '%1' names no field.").arg(def.name));
    for (const QString &name : def.fields) {
        int found = -1;
        for (size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
                found = int(i);
        }
        if (found < 0)
            return refuse(QStringLiteral("the index '%1' names the field '%2', which the "
                                         "table does not have.")
                              .arg(def.name, name));
        const PxField &f = fields[size_t(found)];
        if (f.type == PxType::Memo || f.type == PxType::Blob)
            return refuse(QStringLiteral("the index '%1' cannot hold the %2 field '%3'.")
                              .arg(def.name, typeName(f.type), f.name));
        if (std::find(index.fields.begin(), index.fields.end(), found) != index.fields.end())
            return refuse(
                QStringLiteral("the index '%1' names the field '%2' twice.").arg(def.name, f.name));
        index.fields.push_back(found);
        index.indexSize += f.size;
    }
    index.recordSize = index.indexSize + keySize + 2;
    if (2 * (index.indexSize + keySize + 6) + kBlockHeaderSize > blockSize)
        return refuse(QStringLiteral("the index '%1' is too wide for blocks of %2 KiB.")
                          .arg(def.name)
                          .arg(blockSize / 1024));
    qsizetype bytes = 0x78 + 4 + kTableNameSize + def.name.size() + 1 + sortOrderName.size() + 1
        + 8 * (qsizetype(def.fields.size()) + options.keyFieldCount + 1);
    for (const QString &name : def.fields)
        bytes += codePage.encode(name).size() + 1;
    for (int i = 0; i < options.keyFieldCount; ++i)
        bytes += codePage.encode(fields[size_t(i)].name).size() + 1;
    if (bytes > kHeaderSize)
        return refuse(QStringLiteral("the index '%1' has more fields than its header can "
                                     "hold.")
                          .arg(def.name));
    return index;
}

Result<void> PxWriter::Private::openFiles()
{
    if (auto r = db.open(path); !r)
        return r;
    if (hasBlobs) {
        if (auto r = mb.open(companionPath(path, "MB")); !r)
            return r;
    }
    if (options.keyFieldCount > 0) {
        if (auto r = px.open(companionPath(path, "PX")); !r)
            return r;
    }
    for (size_t i = 0; i < secondaries.size(); ++i) {
        Secondary &index = secondaries[i];
        index.xg = std::make_unique<TempFile>();
        index.yg = std::make_unique<TempFile>();
        const QByteArray xg = "XG" + QByteArray::number(qulonglong(i));
        const QByteArray yg = "YG" + QByteArray::number(qulonglong(i));
        if (auto r = index.xg->open(companionPath(path, xg.constData())); !r)
            return r;
        if (auto r = index.yg->open(companionPath(path, yg.constData())); !r)
            return r;
    }
    return {};
}

int PxWriter::Private::compareKeys(const char *a, const char *b) const
{
    for (int i = 0; i < options.keyFieldCount; ++i) {
        const PxField &f = fields[size_t(i)];
        const char *fa = a + offsets[size_t(i)];
        const char *fb = b + offsets[size_t(i)];
        int c = 0;
        if (f.type == PxType::Alpha) {
            const bool nullA = fa[0] == 0;
            const bool nullB = fb[0] == 0;
            if (nullA || nullB) {
                c = int(nullB) - int(nullA);
            } else {
                const QString ta = codePage.decode(fa, qsizetype(qstrnlen(fa, uint(f.size))));
                const QString tb = codePage.decode(fb, qsizetype(qstrnlen(fb, uint(f.size))));
                c = compareText(ta, tb, sortOrder);
            }
        } else {
            // Every other key type is stored so that its bytes compare like its values,
            // with blank (all zero) first.
            c = std::memcmp(fa, fb, size_t(f.size));
        }
        if (c != 0)
            return c < 0 ? -1 : 1;
    }
    return 0;
}

QString PxWriter::Private::keyText(const char *rec) const
{
    QStringList parts;
    for (int i = 0; i < options.keyFieldCount; ++i) {
        const PxField &f = fields[size_t(i)];
        const char *p = rec + offsets[size_t(i)];
        if (f.type == PxType::Alpha)
            parts << codePage.decode(p, qsizetype(qstrnlen(p, uint(f.size))));
        else
            parts << QString::fromLatin1(QByteArray(p, f.size).toHex());
    }
    return parts.join(QStringLiteral(", "));
}

Result<void> PxWriter::Private::encodeValue(
    int field, const Value &v, char *dst, QByteArray *blob, qsizetype record)
{
    const PxField &f = fields[size_t(field)];
    auto wrongKind = [&](const char *expected) {
        return makeError(Error::Conversion,
            recordError(record, f,
                QStringLiteral("of type %1 takes %2, not the value given")
                    .arg(typeName(f.type), QLatin1String(expected))));
    };
    auto outOfRange = [&](const QString &what) {
        return makeError(Error::Conversion, recordError(record, f, what));
    };
    if (v.isNull())
        return {}; // the record starts all zero: blank
    switch (f.type) {
    case PxType::Alpha:
    case PxType::Memo: {
        if (v.kind() != Value::Kind::Text)
            return wrongKind("a text");
        const QString &text = v.textValue();
        if (text.isEmpty())
            return {};
        bool lossless = false;
        QByteArray bytes = codePage.encode(text, &lossless);
        if (!lossless) {
            QString missing;
            for (qsizetype i = 0; i < text.size() && missing.isEmpty(); ++i) {
                const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
                bool ok = false;
                codePage.encode(QStringView(text).mid(i, n), &ok);
                if (!ok)
                    missing = text.mid(i, n);
                i += n - 1;
            }
            return makeError(Error::Conversion,
                recordError(record, f,
                    QStringLiteral("has the character '%1' (U+%2), which code page %3 cannot "
                                   "store")
                        .arg(missing)
                        .arg(missing.toUcs4().value(0), 4, 16, QLatin1Char('0'))
                        .arg(codePage.number())));
        }
        if (f.type == PxType::Memo) {
            *blob = std::move(bytes);
            return {};
        }
        if (bytes.contains('\0'))
            return outOfRange(QStringLiteral("holds no NUL character"));
        if (bytes.size() > f.size)
            return outOfRange(QStringLiteral("holds %1 bytes, and the text takes %2")
                                  .arg(f.size)
                                  .arg(bytes.size()));
        std::memcpy(dst, bytes.constData(), size_t(bytes.size()));
        return {};
    }
    case PxType::Blob:
    case PxType::Bytes: {
        if (v.kind() != Value::Kind::Bytes)
            return wrongKind("bytes");
        const QByteArray &bytes = v.bytesValue();
        if (f.type == PxType::Blob) {
            *blob = bytes;
            return {};
        }
        if (bytes.size() > f.size)
            return outOfRange(QStringLiteral("holds %1 bytes, and the value takes %2")
                                  .arg(f.size)
                                  .arg(bytes.size()));
        std::memcpy(dst, bytes.constData(), size_t(bytes.size()));
        return {};
    }
    case PxType::Short:
    case PxType::Long:
    case PxType::AutoInc: {
        if (v.kind() != Value::Kind::Integer)
            return wrongKind("an integer");
        const qint64 limit = f.type == PxType::Short ? 32767 : 2147483647;
        // The lowest two's complement value would be stored as all zeros: blank.
        if (v.intValue() < -limit || v.intValue() > limit)
            return outOfRange(QStringLiteral("holds integers from %1 to %2, not %3")
                                  .arg(-limit)
                                  .arg(limit)
                                  .arg(v.intValue()));
        if (f.type == PxType::AutoInc && v.intValue() > autoIncMax)
            autoIncMax = v.intValue();
        putFlipped(dst, v.intValue(), f.size);
        return {};
    }
    case PxType::Number:
    case PxType::Currency: {
        double number = 0;
        if (v.kind() == Value::Kind::Float)
            number = v.realValue();
        else if (v.kind() == Value::Kind::Integer)
            number = double(v.intValue());
        else
            return wrongKind("a number");
        if (!std::isfinite(number))
            return outOfRange(QStringLiteral("holds finite numbers only"));
        putDouble(dst, number);
        return {};
    }
    case PxType::Date:
        if (v.kind() != Value::Kind::Date)
            return wrongKind("a date");
        if (v.day() < 1 || v.day() > kLastDay)
            return outOfRange(QStringLiteral("holds dates from 0001-01-01 to 9999-12-31"));
        putFlipped(dst, v.day(), 4);
        return {};
    case PxType::Time:
        if (v.kind() != Value::Kind::Time)
            return wrongKind("a time");
        if (v.msecs() < 0 || v.msecs() >= kMsecsPerDay)
            return outOfRange(QStringLiteral("holds times of day, not %1 ms").arg(v.msecs()));
        putFlipped(dst, v.msecs(), 4);
        return {};
    case PxType::Timestamp:
        if (v.kind() != Value::Kind::DateTime)
            return wrongKind("a date and time");
        if (v.stamp() < kMsecsPerDay || v.stamp() >= (kLastDay + 1) * kMsecsPerDay)
            return outOfRange(QStringLiteral("holds dates from 0001-01-01 to 9999-12-31"));
        putDouble(dst, double(v.stamp()));
        return {};
    case PxType::Logical:
        if (v.kind() != Value::Kind::Bool)
            return wrongKind("true or false");
        dst[0] = char(v.boolValue() ? 0x81 : 0x80);
        return {};
    default:
        break;
    }
    return wrongKind("nothing this writer stores");
}

Result<void> PxWriter::Private::flushSubBlock()
{
    if (subOffset < 0)
        return {};
    auto r = mb.writeAt(subOffset, subBlock);
    subOffset = -1;
    return r;
}

Result<quint32> PxWriter::Private::putBlob(const QByteArray &data)
{
    const qint64 len = data.size();
    if (len >= kOwnBlockFrom) {
        const qint64 units = (kOwnBlockDataOffset + len + kMbUnit - 1) / kMbUnit;
        if (mbEnd + units * kMbUnit > qint64(0xFFFFFF) * 256)
            return makeError(Error::InvalidRequest,
                QStringLiteral("Cannot write '%1': its memo file would outgrow 4 GiB.")
                    .arg(tableName));
        QByteArray ownBlock(units * kMbUnit, '\0');
        ownBlock[0] = 2;
        putU16(ownBlock.data() + 1, quint32(units));
        putU32(ownBlock.data() + 3, quint32(len));
        putU16(ownBlock.data() + 7, 1);
        std::memcpy(ownBlock.data() + kOwnBlockDataOffset, data.constData(), size_t(len));
        const qint64 offset = mbEnd;
        if (auto r = mb.writeAt(offset, ownBlock); !r)
            return r.error();
        mbEnd += units * kMbUnit;
        return quint32(offset) | kOwnBlockIndex;
    }
    const int chunks = int((len + 15) / 16);
    if (subOffset < 0 || subNextSlot < 0 || subNextChunk + chunks > kChunksPerBlock) {
        if (auto r = flushSubBlock(); !r)
            return r.error();
        if (mbEnd + kMbUnit > qint64(0xFFFFFF) * 256)
            return makeError(Error::InvalidRequest,
                QStringLiteral("Cannot write '%1': its memo file would outgrow 4 GiB.")
                    .arg(tableName));
        subOffset = mbEnd;
        mbEnd += kMbUnit;
        subBlock = QByteArray(kMbUnit, '\0');
        subBlock[0] = 3;
        putU16(subBlock.data() + 1, 1);
        subNextChunk = kFirstDataChunk;
        subNextSlot = kSlots - 1;
    }
    // Slots are handed out from the last one down and data from the first free
    // chunk up, as the desktop engine fills its blocks.
    const int slot = subNextSlot--;
    char *s = subBlock.data() + 12 + 5 * slot;
    s[0] = char(subNextChunk);
    s[1] = char(chunks);
    putU16(s + 2, 1);
    s[4] = char(len % 16 == 0 ? 16 : len % 16);
    std::memcpy(subBlock.data() + 16 * subNextChunk, data.constData(), size_t(len));
    subNextChunk += chunks;
    return quint32(subOffset) | quint32(slot);
}

Result<void> PxWriter::Private::writeBlock(int number, int next, const char *recs, int count)
{
    QByteArray &b = block;
    b.fill('\0');
    putU16(b.data(), quint32(next));
    putU16(b.data() + 2, quint32(number > 1 ? number - 1 : 0));
    putU16(b.data() + 4, quint32(quint16(qint16((count - 1) * recordSize))));
    std::memcpy(b.data() + kBlockHeaderSize, recs, size_t(count) * size_t(recordSize));
    return db.writeAt(kHeaderSize + qint64(number - 1) * blockSize, b);
}

Result<void> PxWriter::append(const std::vector<Value> &values)
{
    Private &p = *d;
    const qsizetype recordNo = ++p.attempts;
    if (p.failure)
        return *p.failure;
    if (p.finished)
        return makeError(Error::InvalidRequest,
            QStringLiteral("The table '%1' is already complete; no records can be added.")
                .arg(p.tableName));
    if (values.size() != p.fields.size())
        return makeError(Error::InvalidRequest,
            QStringLiteral("Cannot write record %1 of '%2': it has %3 values for %4 fields.")
                .arg(recordNo)
                .arg(p.tableName)
                .arg(values.size())
                .arg(p.fields.size()));
    if (p.records == std::numeric_limits<quint32>::max()
        || (p.blockRecords == p.recordsPerBlock && p.blocks == kMaxBlocks))
        return makeError(Error::InvalidRequest,
            QStringLiteral("Cannot write record %1 of '%2': the table is full (%3 blocks of "
                           "%4 KiB); write it with larger blocks.")
                .arg(recordNo)
                .arg(p.tableName)
                .arg(kMaxBlocks)
                .arg(p.blockSize / 1024));

    QByteArray rec(p.recordSize, '\0');
    std::vector<std::pair<int, QByteArray>> blobs;
    const qint64 autoIncBefore = p.autoIncMax;
    for (size_t i = 0; i < values.size(); ++i) {
        QByteArray blob;
        auto r = p.encodeValue(int(i), values[i], rec.data() + p.offsets[i], &blob, recordNo);
        if (!r) {
            p.autoIncMax = autoIncBefore;
            return r.error();
        }
        if (!blob.isEmpty())
            blobs.emplace_back(int(i), std::move(blob));
    }

    const bool keyed = p.options.keyFieldCount > 0;
    if (keyed && p.records > 0) {
        const int c = p.compareKeys(p.lastKey.constData(), rec.constData());
        if (c == 0) {
            p.autoIncMax = autoIncBefore;
            return makeError(Error::InvalidRequest,
                QStringLiteral("Cannot write record %1 of '%2': its key (%3) is the key of "
                               "record %4; keys are unique.")
                    .arg(recordNo)
                    .arg(p.tableName, p.keyText(rec.constData()))
                    .arg(p.recordNumbers.back()));
        }
        if (c > 0)
            p.inKeyOrder = false;
    }

    // The record is good: its blobs go to the .MB, and the record to its block.
    for (const auto &[field, data] : blobs) {
        const PxField &f = p.fields[size_t(field)];
        char *dst = rec.data() + p.offsets[size_t(field)];
        const int leader = f.size - kBlobTrailerSize;
        const qsizetype len = data.size();
        if (len > std::numeric_limits<qint32>::max())
            return makeError(Error::Conversion,
                p.recordError(recordNo, f, QStringLiteral("holds at most 2 GiB")));
        std::memcpy(dst, data.constData(), size_t(std::min<qsizetype>(leader, len)));
        quint32 offIdx = 0;
        quint16 mod = 0;
        if (len > leader) {
            auto placed = p.putBlob(data);
            if (!placed)
                return p.fail(placed.error());
            offIdx = *placed;
            mod = 1;
        }
        putU32(dst + leader, offIdx);
        putU32(dst + leader + 4, quint32(len));
        putU16(dst + leader + 8, mod);
    }

    if (p.blocks == 0 || p.blockRecords == p.recordsPerBlock) {
        if (p.blocks > 0) {
            // The full block is complete now that its successor starts.
            putU16(p.block.data(), quint32(p.blocks + 1));
            if (auto r = p.db.writeAt(kHeaderSize + qint64(p.blocks - 1) * p.blockSize, p.block);
                !r)
                return p.fail(r.error());
        }
        ++p.blocks;
        p.block.fill('\0');
        putU16(p.block.data() + 2, quint32(p.blocks - 1));
        p.blockRecords = 0;
        if (keyed)
            p.blockFirstKeys.push_back(rec.left(p.keySize));
    }
    std::memcpy(p.block.data() + kBlockHeaderSize + p.blockRecords * p.recordSize, rec.constData(),
        size_t(p.recordSize));
    putU16(p.block.data() + 4, quint32(p.blockRecords * p.recordSize));
    ++p.blockRecords;
    ++p.records;
    if (keyed) {
        p.lastKey = rec.left(p.keySize);
        p.recordNumbers.push_back(quint32(recordNo));
    }
    return {};
}

Result<void> PxWriter::Private::sortRecords()
{
    // Read every record back, order them by key and write the blocks again: the
    // block layout stays, only which record sits where changes.
    const qsizetype n = records;
    QByteArray all(n * recordSize, '\0');
    for (int b = 0; b < blocks; ++b) {
        const int count = b + 1 < blocks ? recordsPerBlock : blockRecords;
        const qint64 at = kHeaderSize + qint64(b) * blockSize + kBlockHeaderSize;
        char *dst = all.data() + qsizetype(b) * recordsPerBlock * recordSize;
        if (b + 1 < blocks) {
            if (auto r = db.readAt(at, dst, qint64(count) * recordSize); !r)
                return r;
        } else {
            std::memcpy(dst, block.constData() + kBlockHeaderSize, size_t(count) * recordSize);
        }
    }
    std::vector<quint32> order(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n; ++i)
        order[size_t(i)] = quint32(i);
    const char *base = all.constData();
    const int rs = recordSize;
    std::stable_sort(order.begin(), order.end(), [&](quint32 a, quint32 b) {
        return compareKeys(base + qsizetype(a) * rs, base + qsizetype(b) * rs) < 0;
    });
    for (qsizetype i = 1; i < n; ++i) {
        const quint32 a = order[size_t(i - 1)];
        const quint32 b = order[size_t(i)];
        if (compareKeys(base + qsizetype(a) * rs, base + qsizetype(b) * rs) == 0)
            return makeError(Error::InvalidRequest,
                QStringLiteral("Cannot write '%1': records %2 and %3 have the same key (%4); "
                               "keys are unique.")
                    .arg(tableName)
                    .arg(std::min(recordNumbers[a], recordNumbers[b]))
                    .arg(std::max(recordNumbers[a], recordNumbers[b]))
                    .arg(keyText(base + qsizetype(a) * rs)));
    }
    QByteArray sorted(n * recordSize, '\0');
    for (qsizetype i = 0; i < n; ++i)
        std::memcpy(sorted.data() + i * rs, base + qsizetype(order[size_t(i)]) * rs, size_t(rs));
    blockFirstKeys.clear();
    for (int b = 0; b < blocks; ++b) {
        const int count = b + 1 < blocks ? recordsPerBlock : blockRecords;
        const char *recs = sorted.constData() + qsizetype(b) * recordsPerBlock * rs;
        blockFirstKeys.push_back(QByteArray(recs, keySize));
        if (b + 1 < blocks) {
            if (auto r = writeBlock(b + 1, b + 2, recs, count); !r)
                return r;
        } else {
            // The last block stays in memory; finish() writes it.
            block.fill('\0');
            putU16(block.data() + 2, quint32(b > 0 ? b : 0));
            putU16(block.data() + 4, quint32((count - 1) * rs));
            std::memcpy(block.data() + kBlockHeaderSize, recs, size_t(count) * rs);
        }
    }
    return {};
}

Result<void> PxWriter::Private::writeDbHeader()
{
    QByteArray h(kHeaderSize, '\0');
    char *p = h.data();
    const int n = int(fields.size());
    const bool keyed = options.keyFieldCount > 0;
    putU16(p + 0x00, quint32(recordSize));
    putU16(p + 0x02, kHeaderSize);
    p[0x04] = char(keyed ? 0 : 2);
    p[0x05] = char(blockSize / 1024);
    putU32(p + 0x06, records);
    putU16(p + 0x0A, quint32(blocks));
    putU16(p + 0x0C, quint32(blocks));
    putU16(p + 0x0E, quint32(blocks > 0 ? 1 : 0));
    putU16(p + 0x10, quint32(blocks));
    putU16(p + 0x21, quint32(n));
    putU16(p + 0x23, quint32(options.keyFieldCount));
    putU32(p + 0x25, 0xFF00FF00u); // not encrypted (file version 4 and later)
    p[0x29] = char(sortOrderCode);
    p[0x39] = char(kFileVersion7);
    putU16(p + 0x3A, quint32(blocks));
    putU16(p + 0x3E, 0x0F1F);
    putU32(p + 0x49, quint32(autoIncMax));
    p[0x56] = 0x20;
    // The data header of file versions 5 and later.
    putU16(p + 0x58, 0x0100 | kFileVersion7);
    putU16(p + 0x5A, 0x0100 | kFileVersion7);
    putU16(p + 0x64, quint32(n + 1));
    putU16(p + 0x6A, quint32(codePage.number()));
    putU16(p + 0x6C, 0x0101);
    putU16(p + 0x70, keyed ? 2 : 1);

    int at = 0x78;
    for (const PxField &f : fields) {
        p[at++] = char(quint8(f.type));
        p[at++] = char(f.size);
    }
    at += 4; // table-name pointer
    at += 4 * n; // field-name pointers
    const QByteArray name = codePage.encode(tableName).left(kTableNameSize - 1);
    std::memcpy(p + at, name.constData(), size_t(name.size()));
    at += kTableNameSize;
    for (const PxField &f : fields) {
        const QByteArray fn = codePage.encode(f.name);
        std::memcpy(p + at, fn.constData(), size_t(fn.size()));
        at += int(fn.size()) + 1;
    }
    putU16(p + 0x66, quint32(at - 0x58));
    for (int i = 1; i <= n; ++i) {
        putU16(p + at, quint32(i));
        at += 2;
    }
    putU16(p + 0x6E, quint32(at - 0x58));
    const QByteArray so = sortOrderName.toLatin1();
    std::memcpy(p + at, so.constData(), size_t(so.size()));
    at += int(so.size()) + 1;
    putU16(p + 0x51, quint32(at));
    return db.writeAt(0, h);
}

Result<void> PxWriter::Private::writeMbHeader()
{
    // The header block as the desktop engine writes it; the free-space list it
    // keeps from 0x38 is left empty, so new memos get new blocks.
    static const unsigned char kHead[] = {0x00, 0x01, 0x00, 0x01, 0x00, 0x82, 0x73, 0x02, 0x00,
        0x29, 0x00, 0x00, 0x10, 0x00, 0x10, 0x00, 0x10, 0x40, 0x00, 0x00, 0x08};
    QByteArray h(kMbUnit, '\0');
    std::memcpy(h.data(), kHead, sizeof kHead);
    h[0x29] = char(0xA1);
    h[0x2A] = 0x02;
    if (auto r = mb.writeAt(0, h); !r)
        return r;
    // Make the file as long as its blocks, even when it holds no blob.
    if (!mb.file().resize(mbEnd))
        return mb.ioError();
    return {};
}

Result<void> PxWriter::Private::writePrimaryIndex()
{
    IndexTreeInput input;
    input.fileType = 1;
    for (int i = 0; i < options.keyFieldCount; ++i) {
        input.keyFields.append(char(quint8(fields[size_t(i)].type)));
        input.keyFields.append(char(fields[size_t(i)].size));
    }
    input.keySize = keySize;
    input.blockSize = blockSize;
    input.sortOrderCode = sortOrderCode;
    input.firstKeys = blockFirstKeys;
    input.fileName = codePage.encode(QFileInfo(px.target()).fileName());
    for (int b = 0; b < blocks; ++b)
        input.counts.push_back(b + 1 < blocks ? recordsPerBlock : blockRecords);
    return writeIndexTree(px, input);
}

// A secondary index is a table of its own (.XGn): for every record the indexed
// fields, the primary key and the number of the data block that holds the record
// ("Blk Num"), ordered by the indexed fields and then by the primary key; and an
// index tree over it (.YGn) as the .PX is over the table.
Result<void> PxWriter::Private::writeSecondaryIndex(Secondary &index)
{
    IndexTexts texts;
    Result<QByteArray> all = indexRecords(index, &texts);
    if (!all)
        return all.error();
    const std::vector<quint32> order = indexOrder(index, *all, texts);
    IndexTreeInput tree = indexTreeInput(index);
    Result<int> xgBlocks = writeIndexBlocks(index, *all, order, &tree);
    if (!xgBlocks)
        return xgBlocks.error();
    if (auto r = writeIndexHeader(index, *xgBlocks); !r)
        return r;
    if (!index.xg->file().resize(kHeaderSize + qint64(*xgBlocks) * blockSize))
        return index.xg->ioError();
    return writeIndexTree(*index.yg, tree);
}

Result<QByteArray> PxWriter::Private::indexRecords(const Secondary &index, IndexTexts *texts)
{
    const int rs = index.recordSize;
    const qsizetype n = records;
    QByteArray all(n * rs, '\0');
    texts->assign(index.fields.size(), {});
    for (auto &t : *texts)
        t.reserve(size_t(n));
    QByteArray data(blockSize, '\0');
    qsizetype pos = 0;
    for (int b = 1; b <= blocks; ++b) {
        const int count = b < blocks ? recordsPerBlock : blockRecords;
        if (auto r = db.readAt(kHeaderSize + qint64(b - 1) * blockSize, data.data(), blockSize); !r)
            return r.error();
        for (int i = 0; i < count; ++i, ++pos) {
            const char *rec = data.constData() + kBlockHeaderSize + qsizetype(i) * recordSize;
            char *out = all.data() + pos * rs;
            for (size_t f = 0; f < index.fields.size(); ++f) {
                const PxField &field = fields[size_t(index.fields[f])];
                const char *src = rec + offsets[size_t(index.fields[f])];
                std::memcpy(out, src, size_t(field.size));
                out += field.size;
                if (field.type == PxType::Alpha) {
                    QString t = codePage.decode(src, qsizetype(qstrnlen(src, uint(field.size))));
                    (*texts)[f].push_back(index.definition.caseInsensitive
                            ? collationKey(t.toCaseFolded(), sortOrder)
                            : t);
                }
            }
            std::memcpy(out, rec, size_t(keySize));
            putFlipped(out + keySize, b, 2);
        }
    }
    return all;
}

std::vector<quint32> PxWriter::Private::indexOrder(
    const Secondary &index, const QByteArray &all, const IndexTexts &texts) const
{
    // Index order, then the table's (primary key) order, which is the records' order here.
    const int rs = index.recordSize;
    const qsizetype n = records;
    std::vector<quint32> order(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n; ++i)
        order[size_t(i)] = quint32(i);
    std::stable_sort(order.begin(), order.end(), [&](quint32 a, quint32 b) {
        int offset = 0;
        for (size_t f = 0; f < index.fields.size(); ++f) {
            const PxField &field = fields[size_t(index.fields[f])];
            int c = 0;
            if (field.type == PxType::Alpha) {
                const QString &ta = texts[f][a];
                const QString &tb = texts[f][b];
                // Blank first, as in the table's own key order. Texts that differ in
                // case or accents only are equal to a case-insensitive index: they stay
                // in table order, as the engine's own order of the index keeps them.
                if (ta.isEmpty() || tb.isEmpty())
                    c = int(!ta.isEmpty()) - int(!tb.isEmpty());
                else if (index.definition.caseInsensitive)
                    c = QStringView(ta).compare(QStringView(tb), Qt::CaseSensitive);
                else
                    c = compareText(ta, tb, sortOrder);
            } else {
                c = std::memcmp(all.constData() + qsizetype(a) * rs + offset,
                    all.constData() + qsizetype(b) * rs + offset, size_t(field.size));
            }
            if (c != 0)
                return c < 0;
            offset += field.size;
        }
        return false;
    });
    return order;
}

IndexTreeInput PxWriter::Private::indexTreeInput(const Secondary &index) const
{
    IndexTreeInput tree;
    tree.fileType = 7;
    for (int f : index.fields) {
        tree.keyFields.append(char(quint8(fields[size_t(f)].type)));
        tree.keyFields.append(char(fields[size_t(f)].size));
    }
    for (int i = 0; i < options.keyFieldCount; ++i) {
        tree.keyFields.append(char(quint8(fields[size_t(i)].type)));
        tree.keyFields.append(char(fields[size_t(i)].size));
    }
    tree.keySize = index.indexSize + keySize;
    tree.blockSize = blockSize;
    tree.sortOrderCode = sortOrderCode;
    tree.fileName = codePage.encode(QFileInfo(index.yg->target()).fileName());
    return tree;
}

Result<int> PxWriter::Private::writeIndexBlocks(Secondary &index, const QByteArray &all,
    const std::vector<quint32> &order, IndexTreeInput *tree)
{
    const int rs = index.recordSize;
    const qsizetype n = records;
    const int perBlock = (blockSize - kBlockHeaderSize) / rs;
    const int xgBlocks = int((n + perBlock - 1) / perBlock);
    QByteArray data(blockSize, '\0');
    for (int b = 1; b <= xgBlocks; ++b) {
        const qsizetype from = qsizetype(b - 1) * perBlock;
        const int count = int(std::min<qsizetype>(perBlock, n - from));
        data.fill('\0');
        putU16(data.data(), quint32(b < xgBlocks ? b + 1 : 0));
        putU16(data.data() + 2, quint32(b - 1));
        putU16(data.data() + 4, quint32((count - 1) * rs));
        for (int i = 0; i < count; ++i)
            std::memcpy(data.data() + kBlockHeaderSize + qsizetype(i) * rs,
                all.constData() + qsizetype(order[size_t(from + i)]) * rs, size_t(rs));
        tree->firstKeys.push_back(data.mid(kBlockHeaderSize, tree->keySize));
        tree->counts.push_back(count);
        if (auto r = index.xg->writeAt(kHeaderSize + qint64(b - 1) * blockSize, data); !r)
            return r.error();
    }
    return xgBlocks;
}

Result<void> PxWriter::Private::writeIndexHeader(Secondary &index, int xgBlocks)
{
    // Like a table's header, with the index's flags, its first field and its name.
    const int rs = index.recordSize;
    QByteArray h(kHeaderSize, '\0');
    char *p = h.data();
    const int nf = int(index.fields.size()) + options.keyFieldCount + 1;
    putU16(p + 0x00, quint32(rs));
    putU16(p + 0x02, kHeaderSize);
    p[0x04] = 8; // a maintained (incrementing) .XGn
    p[0x05] = char(blockSize / 1024);
    putU32(p + 0x06, quint32(records));
    putU16(p + 0x0A, quint32(xgBlocks));
    putU16(p + 0x0C, quint32(xgBlocks));
    putU16(p + 0x0E, quint32(xgBlocks > 0 ? 1 : 0));
    putU16(p + 0x10, quint32(xgBlocks));
    p[0x15] = char(index.fields.front() + 1);
    putU16(p + 0x21, quint32(nf));
    putU16(p + 0x23, quint32(nf - 1));
    putU32(p + 0x25, 0xFF00FF00u);
    p[0x29] = char(sortOrderCode);
    p[0x39] = char(kFileVersion7);
    putU16(p + 0x3A, quint32(xgBlocks));
    putU16(p + 0x3E, 0x0F1F);
    p[0x55] = char(index.definition.caseInsensitive ? 0x01 : 0x00);
    p[0x56] = 0x20;
    putU16(p + 0x58, 0x0100 | kFileVersion7);
    putU16(p + 0x5A, 0x0100 | kFileVersion7);
    putU16(p + 0x64, quint32(nf + 1));
    putU16(p + 0x6A, quint32(codePage.number()));
    putU16(p + 0x6C, 0x0101);
    std::vector<const PxField *> layout;
    for (int f : index.fields)
        layout.push_back(&fields[size_t(f)]);
    for (int i = 0; i < options.keyFieldCount; ++i)
        layout.push_back(&fields[size_t(i)]);
    int at = 0x78;
    for (const PxField *f : layout) {
        p[at++] = char(quint8(f->type));
        p[at++] = char(f->size);
    }
    p[at++] = char(quint8(PxType::Short)); // Blk Num
    p[at++] = 2;
    at += 4 + 4 * nf; // pointers
    const QByteArray name
        = codePage.encode(QFileInfo(index.xg->target()).fileName()).left(kTableNameSize - 1);
    std::memcpy(p + at, name.constData(), size_t(name.size()));
    at += kTableNameSize;
    for (const PxField *f : layout) {
        const QByteArray fn = codePage.encode(f->name);
        std::memcpy(p + at, fn.constData(), size_t(fn.size()));
        at += int(fn.size()) + 1;
    }
    std::memcpy(p + at, "Blk Num", 7);
    at += 8;
    // The field numbers: the table's numbers of the indexed fields, then the places of
    // the other fields in the index's own records.
    putU16(p + 0x66, quint32(at - 0x58));
    for (int f : index.fields) {
        putU16(p + at, quint32(f + 1));
        at += 2;
    }
    for (int i = int(index.fields.size()) + 1; i <= nf; ++i) {
        putU16(p + at, quint32(i));
        at += 2;
    }
    putU16(p + 0x6E, quint32(at - 0x58));
    const QByteArray so = sortOrderName.toLatin1();
    std::memcpy(p + at, so.constData(), size_t(so.size()));
    at += int(so.size()) + 1;
    putU16(p + 0x68, quint32(at - 0x58));
    const QByteArray indexName = codePage.encode(index.definition.name);
    std::memcpy(p + at, indexName.constData(), size_t(indexName.size()));
    at += int(indexName.size()) + 1;
    putU16(p + 0x51, quint32(at));
    return index.xg->writeAt(0, h);
}

Result<void> PxWriter::finish()
{
    Private &p = *d;
    if (p.finished)
        return makeError(Error::InvalidRequest,
            QStringLiteral("The table '%1' is already complete.").arg(p.tableName));
    p.finished = true;
    if (p.failure) {
        p.discardAll();
        return *p.failure;
    }
    // Whatever fails below, the temporary files go when the writer goes; drop them
    // now so that a failed writer leaves nothing behind even while it lives.
    auto fail = [&](const Error &e) -> Result<void> {
        p.discardAll();
        return e;
    };
    const bool keyed = p.options.keyFieldCount > 0;
    if (keyed && !p.inKeyOrder) {
        if (auto r = p.sortRecords(); !r)
            return fail(r.error());
    }
    if (p.blocks > 0) {
        putU16(p.block.data(), 0); // the last block of the chain
        if (auto r = p.db.writeAt(kHeaderSize + qint64(p.blocks - 1) * p.blockSize, p.block); !r)
            return fail(r.error());
    }
    if (auto r = p.writeDbHeader(); !r)
        return fail(r.error());
    if (!p.db.file().resize(kHeaderSize + qint64(p.blocks) * p.blockSize))
        return fail(p.db.ioError());
    std::vector<TempFile *> files;
    if (p.hasBlobs) {
        if (auto r = p.flushSubBlock(); !r)
            return fail(r.error());
        if (auto r = p.writeMbHeader(); !r)
            return fail(r.error());
        files.push_back(&p.mb);
    }
    if (keyed) {
        if (auto r = p.writePrimaryIndex(); !r)
            return fail(r.error());
        files.push_back(&p.px);
    }
    for (Private::Secondary &index : p.secondaries) {
        if (auto r = p.writeSecondaryIndex(index); !r)
            return fail(r.error());
        files.push_back(index.xg.get());
        files.push_back(index.yg.get());
    }
    files.push_back(&p.db); // last, so that the table appears only when complete
    for (TempFile *t : files) {
        if (auto r = t->close(); !r)
            return fail(r.error());
    }
    if (auto r = commitFiles(files); !r)
        return fail(r.error());
    QSet<QString> written;
    for (TempFile *t : files)
        written.insert(QFileInfo(t->target()).fileName());
    removeStaleCompanions(p.path, written);
    return {};
}

} // namespace qb
