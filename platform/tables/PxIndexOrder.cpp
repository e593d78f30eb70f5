#include "platform/tables/PxIndexOrder.h"

#include "platform/tables/PxBytes.h"
#include "platform/tables/PxFileBytes.h"
#include "platform/tables/PxHeaderReader.h"
#include "platform/tables/PxSiblings.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace qb::px {
namespace {

constexpr qint64 kBlockHeaderSize = 6;
// Marks a record no entry has named yet.
constexpr quint32 kNoPosition = 0xFFFFFFFFu;
// A header is at most 64 KiB (its size is a 16-bit number).
constexpr qint64 kHeaderLimit = 0x10000;

bool isValidBlockSize(int kib)
{
    return kib == 1 || kib == 2 || kib == 4 || kib == 8 || kib == 16 || kib == 32;
}

// The size byte a field's header entry holds: the bytes, or for BCD the decimals.
int sizeByteOf(const PxField &f)
{
    return f.type == PxType::Bcd ? f.decimals : f.size;
}

// A tag of a record's primary key: a hash folded to 16 bits. Records of one block
// rarely share one, and an entry's record is sought among the records with its tag.
quint16 keyTag(const uchar *p, int size)
{
    quint64 h = 0x9E3779B97F4A7C15ull ^ quint64(size);
    int i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 w;
        std::memcpy(&w, p + i, sizeof w);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    quint64 w = 0;
    std::memcpy(&w, p + i, size_t(size - i));
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 29;
    return quint16(h ^ (h >> 16) ^ (h >> 32) ^ (h >> 48));
}

// Runs work(part) for every part in [0, parts), the calling thread taking part 0 and
// one more thread each of the others. A part whose thread cannot be started runs on
// the calling thread.
template<typename Work>
void runInParts(int parts, const Work &work)
{
    std::vector<std::thread> threads;
    threads.reserve(size_t(parts));
    int started = 1;
    for (; started < parts; ++started) {
        try {
            threads.emplace_back(work, started);
        } catch (const std::system_error &) {
            break;
        }
    }
    work(0);
    for (int part = started; part < parts; ++part)
        work(part);
    for (std::thread &t : threads)
        t.join();
}

// Reads `length` bytes at `offset` of the file; false when the file has fewer.
bool readFully(int fd, uchar *into, qint64 length, qint64 offset)
{
    while (length > 0) {
        const ssize_t got = ::pread(fd, into, size_t(length), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        into += got;
        offset += got;
        length -= got;
    }
    return true;
}

// One block of the index along its chain.
struct IndexBlock
{
    quint16 number;
    quint32 count;
    quint32 firstPosition; // of its first entry in the index order
};

} // namespace

int compareFoldedAlpha(
    const uchar *a, const uchar *b, int size, const std::array<char16_t, 256> &foldedKeys)
{
    for (int i = 0; i < size; ++i) {
        const uchar x = a[i], y = b[i];
        if (x == y) {
            if (x == 0)
                return 0;
            continue;
        }
        if (x == 0)
            return -1;
        if (y == 0)
            return 1;
        const char16_t kx = foldedKeys[x], ky = foldedKeys[y];
        if (kx != ky)
            return kx < ky ? -1 : 1;
    }
    return 0;
}

std::optional<IndexOrder> readIndexOrder(const PxTable &table, const QString &indexPath, int field,
    bool descending, const std::array<char16_t, 256> &foldedKeys, int threads)
{
    const qsizetype n = table.recordCount();
    const std::vector<PxField> &fields = table.fields();
    const int keyFields = table.header().keyFieldCount;
    if (n <= 0 || quint64(n) >= kNoPosition || keyFields <= 0 || field < 0
        || field >= int(fields.size()) || fields[size_t(field)].type != PxType::Alpha)
        return std::nullopt;

    // The header from a mapping of its bytes; the blocks are read by the threads that
    // work on them (a mapping of the whole file would cost more to enter and to leave
    // than all the reading).
    FileBytes bytes;
    if (!bytes.open(indexPath, kHeaderLimit))
        return std::nullopt;
    const ByteSpan file = bytes.span();
    QFile blockFile(indexPath);
    if (!blockFile.open(QIODevice::ReadOnly))
        return std::nullopt;
    const int fd = blockFile.handle();
    const qint64 fileSize = blockFile.size();
    const QString label = fileLabel(indexPath);
    Result<RawHeader> fixed = readFixedHeader(file, label);
    if (!fixed)
        return std::nullopt;
    RawHeader &h = fixed.value();
    if (h.fileType != CompositeIndex && h.fileType != CompositeIndexIncrementing)
        return std::nullopt;
    if (!readVariableHeader(file, label, &h))
        return std::nullopt;

    // The entries: the indexed field, the primary key, the data block (a short).
    const PxField &indexed = fields[size_t(field)];
    const int valueSize = indexed.size;
    int keySize = 0;
    for (int i = 0; i < keyFields; ++i)
        keySize += fields[size_t(i)].size;
    const qint64 entrySize = qint64(valueSize) + keySize + 2;
    if (h.recordCount != quint64(n) || !isValidBlockSize(h.blockSizeKiB)
        || h.fieldCount != keyFields + 2 || h.fields.size() != size_t(h.fieldCount)
        || h.recordSize != entrySize || h.headerSize > fileSize)
        return std::nullopt;
    const auto fits = [&](int at, const PxField &f) {
        return h.fields[size_t(at)].type == quint8(f.type)
            && h.fields[size_t(at)].size == sizeByteOf(f);
    };
    if (!fits(0, indexed))
        return std::nullopt;
    for (int i = 0; i < keyFields; ++i) {
        if (!fits(1 + i, fields[size_t(i)]))
            return std::nullopt;
    }
    if (h.fields.back().type != quint8(PxType::Short) || h.fields.back().size != 2)
        return std::nullopt;
    if (!h.fieldNumbers.empty() && (h.fieldNumbers.front() & 0x7FFF) != field + 1)
        return std::nullopt;

    const int parts = std::clamp(threads, 1, 64);
    const qint64 recordSize = table.header().recordSize;
    const qsizetype valueOffset = table.fieldBytes(0, field).data() - table.fieldBytes(0, 0).data();

    // First, on every thread: the tag of every record's key, so that an entry's record
    // is found among those of its block by their tags (side by side in a few bytes)
    // rather than by their keys (one per record, each in a cache line of its own); and
    // the header of every block of the index file, a slice each.
    const qint64 blockSize = qint64(h.blockSizeKiB) * 1024;
    const auto blockStart
        = [&](quint16 block) { return qint64(h.headerSize) + (qint64(block) - 1) * blockSize; };
    struct BlockHeader
    {
        quint16 next = 0;
        qint16 addDataSize = 0;
        bool read = false;
    };
    std::vector<BlockHeader> headers(size_t(h.blocksInFile) + 1);
    std::vector<quint16> tags;
    tags.resize(size_t(n));
    // The records of every data block, in one array of this function's own, so that
    // an entry's block can be asked for before it is needed.
    constexpr int kMostBlocks = 0x10000;
    std::vector<PxTable::BlockRecords> dataBlocks(kMostBlocks);
    runInParts(parts, [&](int part) {
        for (int b = kMostBlocks * part / parts; b < kMostBlocks * (part + 1) / parts; ++b)
            dataBlocks[size_t(b)] = table.recordsOfBlock(b);
        const int blocksInFile = h.blocksInFile;
        for (int b = 1 + blocksInFile * part / parts; b <= blocksInFile * (part + 1) / parts; ++b) {
            uchar bh[kBlockHeaderSize];
            if (::pread(fd, bh, sizeof bh, blockStart(quint16(b))) == qint64(sizeof bh))
                headers[size_t(b)] = {le16(bh), qint16(le16(bh + 4)), true};
        }
        // The records are read in order, but the processor does not see that ahead
        // across the pages they lie on: each is asked for a little ahead of its turn.
        constexpr quint32 kAhead = 16;
        const quint32 first = quint32(n * part / parts), last = quint32(n * (part + 1) / parts);
        for (quint32 r = first; r < last; ++r) {
            if (r + kAhead < last)
                __builtin_prefetch(table.fieldBytes(r + kAhead, 0).data());
            tags[r]
                = keyTag(reinterpret_cast<const uchar *>(table.fieldBytes(r, 0).data()), keySize);
        }
    });

    // The chain of the index's blocks, checked as the table's own chain is.
    std::vector<IndexBlock> blocks;
    std::vector<bool> visited(size_t(h.blocksInFile) + 1, false);
    quint64 entries = 0;
    quint32 mostInBlock = 0;
    for (quint16 block = h.firstBlock; block != 0;) {
        if (block > h.blocksInFile || visited[block] || !headers[block].read)
            return std::nullopt;
        visited[block] = true;
        const BlockHeader &bh = headers[block];
        if (bh.addDataSize >= 0) {
            const qint64 used = qint64(bh.addDataSize) + entrySize;
            if (bh.addDataSize % entrySize != 0 || kBlockHeaderSize + used > blockSize
                || blockStart(block) + kBlockHeaderSize + used > fileSize)
                return std::nullopt;
            const quint64 count = quint64(used / entrySize);
            if (entries + count > quint64(n))
                return std::nullopt;
            blocks.push_back({block, quint32(count), quint32(entries)});
            entries += count;
            mostInBlock = std::max(mostInBlock, quint32(count));
        }
        block = bh.next;
    }
    if (entries != quint64(n))
        return std::nullopt;

    // Each part takes a contiguous run of the index's blocks, about as many entries as
    // the others: from the first block that starts at or after its share.
    std::vector<size_t> firstBlockOf(size_t(parts) + 1, blocks.size());
    for (int part = 1; part < parts; ++part) {
        const quint32 share = quint32(n * part / parts);
        firstBlockOf[size_t(part)] = size_t(
            std::lower_bound(blocks.begin(), blocks.end(), share,
                [](const IndexBlock &b, quint32 position) { return b.firstPosition < position; })
            - blocks.begin());
    }
    firstBlockOf[0] = 0;

    IndexOrder order;
    order.records.resize(size_t(n));
    order.positions.resize(size_t(n));
    std::atomic<bool> failed {false};
    const auto valueOf = [&](const uchar *recordBytes) { return recordBytes + valueOffset; };
    // True when the record with value a and number ra may stand right before the one
    // with value b and number rb.
    // `*equal` tells whether the two values compare equal.
    const auto inOrder = [&](const uchar *a, quint32 ra, const uchar *b, quint32 rb, bool *equal) {
        int c = compareFoldedAlpha(a, b, valueSize, foldedKeys);
        *equal = c == 0;
        if (descending)
            c = -c;
        return c < 0 || (c == 0 && ra < rb);
    };
    // Each part's run starts after its first entry; whether that entry starts one is
    // told where the parts meet.
    std::vector<std::vector<quint32>> partRuns(static_cast<size_t>(parts));
    runInParts(parts, [&](int part) {
        // An index block's entries go through three steps, each for all of them, so
        // that the memory each step needs of the table is asked for in one go, for all
        // entries at once, by the step before.
        struct Entry
        {
            PxTable::BlockRecords held;
            quint16 tag;
            quint32 candidate; // in its block: the first record with the entry's tag
        };
        std::vector<Entry> pending(mostInBlock);
        // The blocks' bytes, read a span of blocks that follow each other in the file
        // at a time.
        constexpr size_t kSpanBlocks = 16;
        std::vector<uchar> span(size_t(kSpanBlocks * blockSize));
        size_t spanEnd = 0; // blocks before it are read
        qint64 spanStart = 0;
        const uchar *previousValue = nullptr;
        quint32 previous = 0;
        for (size_t bi = firstBlockOf[size_t(part)]; bi < firstBlockOf[size_t(part) + 1]; ++bi) {
            if (failed.load(std::memory_order_relaxed))
                return;
            const IndexBlock &block = blocks[bi];
            if (bi >= spanEnd) {
                const size_t limit = firstBlockOf[size_t(part) + 1];
                spanEnd = bi + 1;
                while (spanEnd < limit && spanEnd - bi < kSpanBlocks
                    && blocks[spanEnd].number == blocks[spanEnd - 1].number + 1)
                    ++spanEnd;
                const IndexBlock &last = blocks[spanEnd - 1];
                spanStart = blockStart(block.number);
                const qint64 length = blockStart(last.number) + kBlockHeaderSize
                    + qint64(last.count) * entrySize - spanStart;
                if (!readFully(fd, span.data(), length, spanStart)) {
                    failed.store(true, std::memory_order_relaxed);
                    return;
                }
            }
            const uchar *entriesData
                = span.data() + (blockStart(block.number) - spanStart) + kBlockHeaderSize;
            const auto keyOf
                = [&](quint32 e) { return entriesData + qint64(e) * entrySize + valueSize; };
            // Blk Num, a short stored flipped: the data block that holds the record.
            // Tables have up to 65535 blocks, so that the numbers above 32767 wrap
            // around: the 16 bits are the block number.
            const auto dataBlockOf
                = [&](quint32 e) { return quint16(be16(keyOf(e) + keySize) ^ 0x8000u); };
            for (quint32 e = 0; e < block.count; ++e)
                __builtin_prefetch(&dataBlocks[dataBlockOf(e)]);
            for (quint32 e = 0; e < block.count; ++e) {
                Entry &p = pending[e];
                p.held = dataBlocks[dataBlockOf(e)];
                p.tag = keyTag(keyOf(e), keySize);
                if (p.held.count > 0)
                    __builtin_prefetch(&tags[p.held.first]);
            }
            for (quint32 e = 0; e < block.count; ++e) {
                Entry &p = pending[e];
                quint32 j = 0;
                while (j < p.held.count && tags[p.held.first + j] != p.tag)
                    ++j;
                p.candidate = j;
                if (j < p.held.count) {
                    const uchar *recordBytes = p.held.data + qint64(j) * recordSize;
                    __builtin_prefetch(recordBytes);
                    __builtin_prefetch(valueOf(recordBytes));
                }
            }
            for (quint32 e = 0; e < block.count; ++e) {
                const Entry &p = pending[e];
                const uchar *key = keyOf(e);
                quint32 j = p.candidate;
                while (j < p.held.count
                    && (tags[p.held.first + j] != p.tag
                        || std::memcmp(p.held.data + qint64(j) * recordSize, key, size_t(keySize))
                            != 0))
                    ++j;
                if (j >= p.held.count) {
                    failed.store(true, std::memory_order_relaxed);
                    return;
                }
                const quint32 record = p.held.first + j;
                const uchar *value = valueOf(p.held.data + qint64(j) * recordSize);
                const quint32 position = block.firstPosition + e;
                bool equal = false;
                if (previousValue && !inOrder(previousValue, previous, value, record, &equal)) {
                    failed.store(true, std::memory_order_relaxed);
                    return;
                }
                if (previousValue && !equal && !descending)
                    partRuns[size_t(part)].push_back(position);
                order.records[position] = record;
                // Where two entries name one record, the last one's position is kept:
                // the check below finds the other.
                std::atomic_ref<quint32>(order.positions[record])
                    .store(position, std::memory_order_relaxed);
                previousValue = value;
                previous = record;
            }
        }
    });
    if (failed.load())
        return std::nullopt;

    // The pairs where one part's run meets the next, and the runs of all parts.
    for (int part = 0; part < parts; ++part) {
        const size_t bi = firstBlockOf[size_t(part)];
        if (bi >= firstBlockOf[size_t(part) + 1] || bi >= blocks.size())
            continue; // a part without blocks
        const quint32 at = blocks[bi].firstPosition;
        bool equal = false;
        if (at > 0) {
            const quint32 a = order.records[at - 1], b = order.records[at];
            if (!inOrder(reinterpret_cast<const uchar *>(table.fieldBytes(a, field).data()), a,
                    reinterpret_cast<const uchar *>(table.fieldBytes(b, field).data()), b, &equal))
                return std::nullopt;
        }
        if (!descending) {
            if (at == 0 || !equal)
                order.runStarts.push_back(at);
            order.runStarts.insert(order.runStarts.end(), partRuns[size_t(part)].begin(),
                partRuns[size_t(part)].end());
        }
    }
    // Every record once: n entries, each naming a record below n, each the inverse's
    // record at its own position (an entry that named a record named before it
    // would have lost its place there).
    runInParts(parts, [&](int part) {
        const quint32 first = quint32(n * part / parts), last = quint32(n * (part + 1) / parts);
        for (quint32 i = first; i < last; ++i) {
            if (order.positions[order.records[i]] != i) {
                failed.store(true, std::memory_order_relaxed);
                return;
            }
        }
    });
    if (failed.load())
        return std::nullopt;
    return order;
}

} // namespace qb::px
