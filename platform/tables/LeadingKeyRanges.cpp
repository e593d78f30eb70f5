#include "platform/tables/LeadingKeyRanges.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qb {

namespace {

// Runs of keys take at most this many key units (two bytes each) per position of
// the order on average, and at least a million in all: beyond that (nearly every
// value distinct, and long) the search over the records is left to serve.
constexpr qsizetype kKeyUnitsPerPosition = 16;
constexpr qsizetype kKeyUnitsAtLeast = qsizetype(1) << 20;

} // namespace

namespace {

// The distinct keys of a field's values, each once, with a number for each: made in
// one pass over the records in the file's order (which reads the file front to
// back), so that the pass over the order's positions then reads only small arrays.
// A key's number is where it starts in one array of keys, each after its length.
class DistinctKeys
{
public:
    static constexpr quint32 kBlank = 0xFFFFFFFF;

    explicit DistinctKeys(size_t unitLimit)
        : m_unitLimit(unitLimit)
    {
        m_slots.assign(1024, Slot {kBlank, 0});
    }

    static quint64 hashOf(const char16_t *units, qsizetype length)
    {
        quint64 h = 1469598103934665603ULL;
        for (qsizetype i = 0; i < length; ++i)
            h = (h ^ units[i]) * 1099511628211ULL;
        // Key units tend to share their low bits; the slot takes the low bits.
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        return h;
    }

    // Asks for the slot of a hash ahead of add(): the slots are read at random.
    void prefetch(quint64 hash) const
    {
        __builtin_prefetch(&m_slots[size_t(hash) & (m_slots.size() - 1)]);
    }

    // Asks for the key in the slot of a hash (mostly the key that add() will compare
    // with), once the slot has come.
    void prefetchKey(quint64 hash) const
    {
        const Slot &at = m_slots[size_t(hash) & (m_slots.size() - 1)];
        if (at.id != kBlank)
            __builtin_prefetch(m_keys.data() + at.id);
    }

    // The number of the key `units` (at most 255 of them) with hash `hash`; false
    // when the keys pass the limit.
    bool add(const char16_t *units, qsizetype length, quint64 hash, quint32 *id)
    {
        const quint32 check = quint32(hash >> 32);
        size_t slot = size_t(hash) & (m_slots.size() - 1);
        for (;; slot = (slot + 1) & (m_slots.size() - 1)) {
            const Slot &at = m_slots[slot];
            if (at.id == kBlank)
                break;
            if (at.check == check && key(at.id) == QStringView(units, length)) {
                *id = at.id;
                return true;
            }
        }
        if (m_keys.size() + size_t(length) + 1 > m_unitLimit)
            return false;
        *id = quint32(m_keys.size());
        m_slots[slot] = {*id, check};
        m_keys.push_back(char16_t(length));
        m_keys.insert(m_keys.end(), units, units + length);
        if (2 * ++m_count > m_slots.size())
            grow();
        return true;
    }

    QStringView key(quint32 id) const
    {
        return QStringView(m_keys.data() + id + 1, qsizetype(m_keys[id]));
    }

private:
    void grow()
    {
        std::vector<Slot> old(2 * m_slots.size(), Slot {kBlank, 0});
        old.swap(m_slots);
        for (const Slot &s : old) {
            if (s.id == kBlank)
                continue;
            const QStringView key = this->key(s.id);
            size_t slot = size_t(hashOf(key.utf16(), key.size())) & (m_slots.size() - 1);
            while (m_slots[slot].id != kBlank)
                slot = (slot + 1) & (m_slots.size() - 1);
            m_slots[slot] = s;
        }
    }

    size_t m_unitLimit;
    // Open addressing: a key's number (kBlank where free) and the top half of its
    // hash, so that most misses are told without reading the key.
    struct Slot
    {
        quint32 id;
        quint32 check;
    };
    std::vector<Slot> m_slots;
    size_t m_count = 0;
    std::vector<char16_t> m_keys;
};

// Below 0, 0 or above 0 as key `a` comes before `b`, equals it or comes after it:
// unit by unit, a key that ends first coming first (as compareBytes compares).
int compareKeys(QStringView a, QStringView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

} // namespace

std::unique_ptr<const LeadingKeyRanges> LeadingKeyRanges::fromRunStarts(
    std::unique_ptr<LeadingKeyRanges> r, const PxTable &file, const Order &order, int field,
    const std::array<char16_t, 256> &byteKeys, size_t unitLimit)
{
    // The order knows where its runs start: one record of each run is read, in place
    // of every record. The runs must still be what a search over the records finds:
    // starting at 0, ascending, blanks (if any) first and each key above the last.
    const std::vector<quint32> &starts = order.leadingRunStarts();
    const qsizetype n = r->m_count;
    if (starts.front() != 0 || qsizetype(starts.back()) >= n)
        return nullptr;
    constexpr size_t kAhead = 8;
    std::vector<char16_t> units;
    for (size_t i = 0; i < starts.size(); ++i) {
        if (i > 0 && starts[i] <= starts[i - 1])
            return nullptr;
        if (i + kAhead < starts.size())
            __builtin_prefetch(file.fieldBytes(order.recordAt(starts[i + kAhead]), field).data());
        const QByteArrayView bytes = file.fieldBytes(order.recordAt(starts[i]), field);
        units.clear();
        for (qsizetype b = 0; b < bytes.size() && bytes[b] != 0; ++b)
            units.push_back(byteKeys[uchar(bytes[b])]);
        const QStringView key(units.data(), qsizetype(units.size()));
        if (key.isEmpty()) {
            if (i != 0)
                return nullptr; // a blank after a value: another order
            continue;
        }
        if (r->m_runStart.empty()) {
            r->m_blankEnd = starts[i];
        } else {
            const quint32 last = r->m_keyStart.back();
            const QStringView before(r->m_keys.data() + last, qsizetype(r->m_keys.size() - last));
            if (compareKeys(before, key) >= 0)
                return nullptr;
        }
        if (r->m_keys.size() + units.size() > unitLimit)
            return nullptr;
        r->addTextRun(starts[i], key);
    }
    r->endTextRuns();
    return r;
}

std::unique_ptr<const LeadingKeyRanges> LeadingKeyRanges::forAlpha(
    const PxTable &file, const Order &order, int field, const std::array<char16_t, 256> &byteKeys)
{
    std::unique_ptr<LeadingKeyRanges> r(new LeadingKeyRanges);
    const qsizetype n = file.recordCount();
    r->m_count = n;
    const size_t unitLimit = size_t(
        std::min(std::max(kKeyUnitsAtLeast, kKeyUnitsPerPosition * n), qsizetype(0xFFFFFFFF)));
    if (order.caseInsensitive() && !order.fields().isEmpty() && order.fields().first() == field
        && !order.leadingRunStarts().empty())
        return fromRunStarts(std::move(r), file, order, field, byteKeys, unitLimit);

    // Each record's key, as the number of its distinct key (kBlank for a blank). The
    // records go in batches, whose slots are asked for before they are read.
    DistinctKeys distinct(unitLimit);
    std::vector<quint32> idOfRecord(static_cast<size_t>(n));
    constexpr qsizetype kBatch = 16;
    std::vector<char16_t> units;
    std::array<size_t, kBatch + 1> start {};
    std::array<quint64, kBatch> hash {};
    for (qsizetype batch = 0; batch < n; batch += kBatch) {
        const qsizetype count = std::min(kBatch, n - batch);
        units.clear();
        for (qsizetype k = 0; k < count; ++k) {
            start[size_t(k)] = units.size();
            const QByteArrayView bytes = file.fieldBytes(batch + k, field);
            if (batch + k + kBatch < n)
                __builtin_prefetch(file.fieldBytes(batch + k + kBatch, field).data());
            for (qsizetype i = 0; i < bytes.size() && bytes[i] != 0; ++i)
                units.push_back(byteKeys[uchar(bytes[i])]);
            hash[size_t(k)] = DistinctKeys::hashOf(
                units.data() + start[size_t(k)], qsizetype(units.size() - start[size_t(k)]));
            distinct.prefetch(hash[size_t(k)]);
        }
        start[size_t(count)] = units.size();
        for (qsizetype k = 0; k < std::min<qsizetype>(count, 4); ++k)
            distinct.prefetchKey(hash[size_t(k)]);
        for (qsizetype k = 0; k < count; ++k) {
            if (k + 4 < count)
                distinct.prefetchKey(hash[size_t(k + 4)]);
            const qsizetype length = qsizetype(start[size_t(k) + 1] - start[size_t(k)]);
            quint32 id = DistinctKeys::kBlank;
            if (length > 0
                && !distinct.add(units.data() + start[size_t(k)], length, hash[size_t(k)], &id))
                return nullptr;
            idOfRecord[size_t(batch + k)] = id;
        }
    }

    // The runs, in the order's positions: blanks first, then each key above the last.
    quint32 last = DistinctKeys::kBlank;
    for (qsizetype pos = 0; pos < n; ++pos) {
        if (pos + 16 < n)
            __builtin_prefetch(&idOfRecord[order.recordAt(pos + 16)]);
        const quint32 id = idOfRecord[order.recordAt(pos)];
        if (id == last)
            continue;
        if (id == DistinctKeys::kBlank)
            return nullptr; // a blank after a value: another order
        if (last != DistinctKeys::kBlank && compareKeys(distinct.key(last), distinct.key(id)) >= 0)
            return nullptr;
        if (r->m_runStart.empty())
            r->m_blankEnd = pos;
        last = id;
        r->addTextRun(pos, distinct.key(id));
    }
    r->endTextRuns();
    return r;
}

void LeadingKeyRanges::addTextRun(qsizetype first, QStringView key)
{
    m_runStart.push_back(quint32(first));
    m_keyStart.push_back(quint32(m_keys.size()));
    m_keys.insert(m_keys.end(), key.utf16(), key.utf16() + key.size());
    m_runPrefix.push_back(keyPrefix(key));
}

void LeadingKeyRanges::endTextRuns()
{
    if (m_runStart.empty())
        m_blankEnd = m_count;
    m_runStart.push_back(quint32(m_count));
    m_keyStart.push_back(quint32(m_keys.size()));
    m_keys.shrink_to_fit();
}

std::unique_ptr<const LeadingKeyRanges> LeadingKeyRanges::forNumber(
    const PxTable &file, const Order &order, int field)
{
    std::unique_ptr<LeadingKeyRanges> r(new LeadingKeyRanges);
    const qsizetype n = file.recordCount();
    r->m_count = n;
    // Each record's number in the file's order first (NaN for a blank: a NaN value
    // gives up anyway), then the order's positions over them.
    std::vector<double> ofRecord(static_cast<size_t>(n));
    for (qsizetype rec = 0; rec < n; ++rec) {
        const std::optional<double> v = file.number(rec, field);
        if (v && std::isnan(*v))
            return nullptr;
        ofRecord[size_t(rec)] = v ? *v : std::numeric_limits<double>::quiet_NaN();
    }
    for (qsizetype pos = 0; pos < n; ++pos) {
        const double v = ofRecord[order.recordAt(pos)];
        if (std::isnan(v)) {
            if (!r->m_numbers.empty())
                return nullptr; // a blank after a value: another order
            ++r->m_blankEnd;
            continue;
        }
        if (!r->m_numbers.empty() && v < r->m_numbers.back())
            return nullptr;
        if (r->m_numbers.empty())
            r->m_numbers.reserve(size_t(n - pos));
        r->m_numbers.push_back(v);
    }
    return r;
}

int LeadingKeyRanges::compareRun(size_t run, QStringView key) const
{
    const char16_t *units = m_keys.data() + m_keyStart[run];
    const qsizetype length = qsizetype(m_keyStart[run + 1] - m_keyStart[run]);
    const qsizetype common = std::min(length, key.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t a = units[i], b = key[i].unicode();
        if (a != b)
            return a < b ? -1 : 1;
    }
    return length < key.size() ? -1 : (length > key.size() ? 1 : 0);
}

LeadingKeyRanges::Range LeadingKeyRanges::textRange(QStringView key) const
{
    if (m_runStart.empty()) // a number's ranges
        return {m_blankEnd, m_blankEnd};
    const size_t runs = m_runStart.size() - 1;
    const quint64 prefix = keyPrefix(key);
    const auto compare = [&](size_t run) {
        const quint64 p = m_runPrefix[run];
        return p < prefix ? -1 : (p > prefix ? 1 : compareRun(run, key));
    };
    size_t lo = 0, hi = runs;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (compare(mid) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < runs && compare(lo) == 0)
        return {qsizetype(m_runStart[lo]), qsizetype(m_runStart[lo + 1])};
    const qsizetype at = qsizetype(m_runStart[lo]);
    return {at, at};
}

LeadingKeyRanges::Range LeadingKeyRanges::numberRange(double key) const
{
    const auto first = std::lower_bound(m_numbers.begin(), m_numbers.end(), key);
    const auto after = std::upper_bound(first, m_numbers.end(), key);
    return {m_blankEnd + (first - m_numbers.begin()), m_blankEnd + (after - m_numbers.begin())};
}

} // namespace qb
