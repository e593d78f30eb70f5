#include "platform/tables/TableStore.h"

#include "platform/tables/PxIndexOrder.h"
#include "platform/tables/TableLock.h"
#include "platform/tables/ValueCompare.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <future>
#include <map>
#include <numeric>
#include <sys/stat.h>
#include <thread>

namespace qb {
namespace {

// The stores in use, by canonical path. A store lives while a table object holds it.
QHash<QString, std::weak_ptr<TableStore>> &storeCache()
{
    static QHash<QString, std::weak_ptr<TableStore>> cache;
    return cache;
}

// The early opens (openAhead) not yet taken, by canonical path: a store, or null when
// the early open failed. Waiting on one that is left at the end of the run (a start
// that ends before it opens its tables) lets its thread finish first.
std::map<QString, std::future<std::shared_ptr<TableStore>>> &aheadOpens()
{
    static std::map<QString, std::future<std::shared_ptr<TableStore>>> opens;
    return opens;
}

QByteArray fileIdentity(const QString &path)
{
    struct stat st
    { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return QByteArray::number(qulonglong(st.st_dev)) + ':'
        + QByteArray::number(qulonglong(st.st_ino)) + ':'
        + QByteArray::number(qlonglong(st.st_size)) + ':'
        + QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.'
        + QByteArray::number(qlonglong(st.st_mtim.tv_nsec));
}

// One column of sort keys, extracted once so that the sort compares plain data.
struct SortColumn
{
    enum class Kind { Numeric, Text, Generic };
    Kind kind = Kind::Generic;
    bool tieBreakText = false; // International, case-sensitive: break key ties by compareText
    std::vector<char> null;
    std::vector<double> number;
    // Text: the keys, and for the tie-break the texts, one after the other in one
    // array each (no string per record, so that the sort stays within few cache
    // lines); and the first four characters of each key packed into a number in
    // their order, which decides most comparisons without touching the arrays.
    std::vector<quint64> prefix;
    std::vector<size_t> keyStart; // n + 1
    std::vector<char16_t> keys;
    std::vector<size_t> textStart; // n + 1, with the tie-break only
    std::vector<char16_t> texts;
    std::vector<Value> values;

    QStringView keyAt(quint32 i) const
    {
        return QStringView(keys.data() + keyStart[i], qsizetype(keyStart[i + 1] - keyStart[i]));
    }
    QStringView textAt(quint32 i) const
    {
        return QStringView(texts.data() + textStart[i], qsizetype(textStart[i + 1] - textStart[i]));
    }
};

int compareAt(const SortColumn &c, quint32 a, quint32 b, SortOrder order, bool ci)
{
    const bool na = c.null[a], nb = c.null[b];
    if (na || nb)
        return int(!na) - int(!nb);
    switch (c.kind) {
    case SortColumn::Kind::Numeric: {
        const double x = c.number[a], y = c.number[b];
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case SortColumn::Kind::Text: {
        if (c.prefix[a] != c.prefix[b])
            return c.prefix[a] < c.prefix[b] ? -1 : 1;
        const int k = c.keyAt(a).compare(c.keyAt(b), Qt::CaseSensitive);
        if (k != 0 || !c.tieBreakText)
            return k;
        return compareText(c.textAt(a), c.textAt(b), order);
    }
    case SortColumn::Kind::Generic:
        return compareValues(c.values[a], c.values[b], order, ci);
    }
    return 0;
}

Result<SortColumn> extractColumn(const PxTable &t, int field, SortOrder order, bool ci,
    const std::array<char16_t, 256> *byteKeys)
{
    SortColumn c;
    const qsizetype n = t.recordCount();
    const PxType type = t.fields()[size_t(field)].type;
    const bool textual = type == PxType::Alpha || type == PxType::Memo;
    const bool numeric = !textual && !pxIsBlob(type) && type != PxType::Bytes;
    c.kind = textual ? SortColumn::Kind::Text
                     : (numeric ? SortColumn::Kind::Numeric : SortColumn::Kind::Generic);
    c.tieBreakText = textual && !ci && order == SortOrder::International;
    c.null.resize(size_t(n));

    switch (c.kind) {
    case SortColumn::Kind::Numeric:
        // Magnitudes straight from the record bytes; a field without one is blank,
        // unless it cannot be read, which fails the sort as it always has.
        c.number.resize(size_t(n));
        for (qsizetype r = 0; r < n; ++r) {
            if (const std::optional<double> v = t.number(r, field)) {
                c.number[size_t(r)] = *v;
            } else {
                Result<Value> value = t.value(r, field);
                if (!value.ok())
                    return value.error();
                c.null[size_t(r)] = value->isNull();
                numericValue(*value, &c.number[size_t(r)]);
            }
        }
        break;
    case SortColumn::Kind::Text: {
        c.prefix.resize(size_t(n));
        c.keyStart.reserve(size_t(n) + 1);
        c.keyStart.push_back(0);
        if (c.tieBreakText) {
            c.textStart.reserve(size_t(n) + 1);
            c.textStart.push_back(0);
        }
        QString buffer;
        QString folded;
        if (ci && byteKeys && type == PxType::Alpha && !c.tieBreakText) {
            // The keys of the case-folded texts straight from the bytes: each byte's
            // character folds to one key unit (see foldedKeyOfByte).
            for (qsizetype r = 0; r < n; ++r) {
                const QByteArrayView bytes = t.fieldBytes(r, field);
                const size_t start = c.keys.size();
                for (qsizetype i = 0; i < bytes.size() && bytes[i] != 0; ++i)
                    c.keys.push_back((*byteKeys)[uchar(bytes[i])]);
                c.null[size_t(r)] = bytes.isEmpty() || bytes[0] == 0;
                c.keyStart.push_back(c.keys.size());
                c.prefix[size_t(r)] = keyPrefix(
                    QStringView(c.keys.data() + start, qsizetype(c.keys.size() - start)));
            }
            break;
        }
        for (qsizetype r = 0; r < n; ++r) {
            QStringView text = t.text(r, field, buffer);
            if (text.isEmpty()) {
                // Blank, or a memo that cannot be read: value() tells which.
                Result<Value> value = t.value(r, field);
                if (!value.ok())
                    return value.error();
                c.null[size_t(r)] = value->isNull();
                buffer = value->isNull() ? QString() : value->textValue();
                text = buffer;
            }
            if (ci) {
                folded = text.toString().toCaseFolded();
                appendCollationKey(folded, order, c.keys);
            } else {
                appendCollationKey(text, order, c.keys);
            }
            const size_t start = c.keyStart.back();
            c.keyStart.push_back(c.keys.size());
            c.prefix[size_t(r)]
                = keyPrefix(QStringView(c.keys.data() + start, qsizetype(c.keys.size() - start)));
            if (c.tieBreakText) {
                c.texts.insert(c.texts.end(), text.utf16(), text.utf16() + text.size());
                c.textStart.push_back(c.texts.size());
            }
        }
        break;
    }
    case SortColumn::Kind::Generic:
        c.values.resize(size_t(n));
        for (qsizetype r = 0; r < n; ++r) {
            Result<Value> v = t.value(r, field);
            if (!v.ok())
                return v.error();
            c.null[size_t(r)] = v->isNull();
            if (!v->isNull())
                c.values[size_t(r)] = std::move(*v);
        }
        break;
    }
    return c;
}

// The order keys of a numeric column: the bits of each number, mapped so that they
// order as the numbers do. False when the column holds NaN.
bool numericOrderKeys(const SortColumn &c, std::vector<quint64> *out)
{
    const size_t n = c.null.size();
    for (size_t r = 0; r < n; ++r) {
        if (c.null[r])
            continue;
        double d = c.number[r];
        if (std::isnan(d))
            return false;
        if (d == 0)
            d = 0; // -0 equals 0
        quint64 bits;
        std::memcpy(&bits, &d, sizeof bits);
        // Negative numbers in reverse, all below the positive ones; no number
        // maps to 0.
        (*out)[r] = (bits >> 63) ? ~bits : (bits | (quint64(1) << 63));
    }
    return true;
}

// The ranks of a text column whose records are in its order already (as far as its
// blanks allow), in one pass: a keyed table's records come in the order of its key.
// False when they are not in order.
bool ranksInRecordOrder(const SortColumn &c, SortOrder order, std::vector<quint64> *out)
{
    const size_t n = c.null.size();
    const auto compareRecords
        = [&](quint32 a, quint32 b) { return compareAt(c, a, b, order, false); };
    bool inOrder = true;
    qint64 previous = -1;
    for (size_t r = 0; r < n && inOrder; ++r) {
        if (c.null[r])
            continue;
        inOrder = previous < 0 || compareRecords(quint32(previous), quint32(r)) <= 0;
        previous = qint64(r);
    }
    if (!inOrder)
        return false;
    quint64 rank = 0;
    previous = -1;
    for (size_t r = 0; r < n; ++r) {
        if (c.null[r])
            continue;
        if (previous < 0 || compareRecords(quint32(previous), quint32(r)) != 0)
            ++rank;
        (*out)[r] = rank;
        previous = qint64(r);
    }
    return true;
}

// The distinct texts of a text column (by the key, or by the text itself where the
// tie-break needs it): a record of each in `firstsOut`, and each record's distinct
// text in `idOfOut`. Catalog columns repeat their texts (an author's name on every file of
// the author), so that only the distinct texts need sorting.
void findDistinctTexts(
    const SortColumn &c, std::vector<quint32> *idOfOut, std::vector<quint32> *firstsOut)
{
    const size_t n = c.null.size();
    std::vector<quint32> &idOf = *idOfOut;
    std::vector<quint32> &firsts = *firstsOut;
    idOf.assign(n, 0);
    firsts.clear();
    const auto valueAt
        = [&](size_t r) { return c.tieBreakText ? c.textAt(quint32(r)) : c.keyAt(quint32(r)); };
    // The distinct texts in a hash table that grows with them (a column of few
    // distinct texts keeps it small enough for the cache), each text copied into
    // one compact array with its hash, so that a lookup rarely leaves the cache.
    std::vector<char16_t> distinct;
    std::vector<size_t> distinctStart {0};
    std::vector<size_t> hashes;
    size_t capacity = 1024;
    std::vector<quint32> table(capacity, 0); // distinct text + 1, 0 when free
    const auto insert = [&](std::vector<quint32> &into, size_t hash, quint32 id) {
        size_t slot = hash & (into.size() - 1);
        while (into[slot] != 0)
            slot = (slot + 1) & (into.size() - 1);
        into[slot] = id + 1;
    };
    for (size_t r = 0; r < n; ++r) {
        if (c.null[r])
            continue;
        const QStringView v = valueAt(r);
        const size_t hash = qHash(v);
        size_t slot = hash & (capacity - 1);
        quint32 id = 0;
        for (;; slot = (slot + 1) & (capacity - 1)) {
            if (table[slot] == 0) {
                id = quint32(firsts.size());
                firsts.push_back(quint32(r));
                hashes.push_back(hash);
                distinct.insert(distinct.end(), v.utf16(), v.utf16() + v.size());
                distinctStart.push_back(distinct.size());
                table[slot] = id + 1;
                break;
            }
            const quint32 candidate = table[slot] - 1;
            if (hashes[candidate] == hash
                && QStringView(distinct.data() + distinctStart[candidate],
                       qsizetype(distinctStart[candidate + 1] - distinctStart[candidate]))
                    == v) {
                id = candidate;
                break;
            }
        }
        idOf[r] = id;
        if (2 * firsts.size() > capacity) {
            capacity *= 2;
            std::vector<quint32> grown(capacity, 0);
            for (quint32 i = 0; i < firsts.size(); ++i)
                insert(grown, hashes[i], i);
            table = std::move(grown);
        }
    }
}

// The ranks of a text column's records among its distinct texts, from 1 (0 for a
// blank): the distinct texts sorted, by the keys' first eight characters packed in
// two numbers first.
void rankDistinctTexts(const SortColumn &c, SortOrder order, std::vector<quint64> *out)
{
    const size_t n = c.null.size();
    std::vector<quint32> idOf;
    std::vector<quint32> firsts;
    findDistinctTexts(c, &idOf, &firsts);

    // Sorted by the keys' next four characters first.
    struct Item
    {
        quint64 first;
        quint64 second;
        quint32 record;
        quint32 id;
    };
    std::vector<Item> items;
    items.reserve(firsts.size());
    for (size_t id = 0; id < firsts.size(); ++id) {
        const quint32 r = firsts[id];
        const size_t start = c.keyStart[r], size = c.keyStart[r + 1] - start;
        const quint64 second
            = size > 4 ? keyPrefix(QStringView(c.keys.data() + start + 4, qsizetype(size - 4))) : 0;
        items.push_back({c.prefix[r], second, r, quint32(id)});
    }
    const auto compareTexts = [&](const Item &a, const Item &b) {
        if (a.first != b.first)
            return a.first < b.first ? -1 : 1;
        if (a.second != b.second)
            return a.second < b.second ? -1 : 1;
        const int k = c.keyAt(a.record).compare(c.keyAt(b.record), Qt::CaseSensitive);
        if (k != 0 || !c.tieBreakText)
            return k;
        return compareText(c.textAt(a.record), c.textAt(b.record), order);
    };
    std::sort(items.begin(), items.end(),
        [&](const Item &a, const Item &b) { return compareTexts(a, b) < 0; });
    std::vector<quint64> rankOf(items.size());
    quint64 rank = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i == 0 || compareTexts(items[i - 1], items[i]) != 0)
            ++rank;
        rankOf[items[i].id] = rank;
    }
    for (size_t r = 0; r < n; ++r) {
        if (!c.null[r])
            (*out)[r] = rankOf[idOf[r]];
    }
}

// A column as one unsigned number per record that orders as compareAt orders the
// column (0 for a blank value), so that the final sort compares plain numbers. Gives
// false for columns that have none: values without a magnitude or a text, and
// numbers that include NaN, which compares equal to every number.
bool orderKeys(const SortColumn &c, SortOrder order, std::vector<quint64> *out)
{
    out->assign(c.null.size(), 0);
    switch (c.kind) {
    case SortColumn::Kind::Generic:
        return false;
    case SortColumn::Kind::Numeric:
        return numericOrderKeys(c, out);
    case SortColumn::Kind::Text:
        // The rank of each text among the column's distinct texts, from 1.
        if (!ranksInRecordOrder(c, order, out))
            rankDistinctTexts(c, order, out);
        return true;
    }
    return false;
}

// The records in the order of their keys (one array per column), ties in record
// order: what a stable sort by the columns gives.
template<size_t K>
std::vector<quint32> sortByKeys(const std::vector<std::vector<quint64>> &keys, bool descending)
{
    struct Item
    {
        std::array<quint64, K> key;
        quint32 record;
    };
    const size_t n = keys.front().size();
    // Records that are in the order already (a keyed table by its key) keep it: the
    // identity, without a sort or a permutation in memory.
    bool inOrder = true;
    for (size_t r = 1; r < n && inOrder; ++r) {
        for (size_t k = 0; k < K; ++k) {
            const quint64 before = descending ? ~keys[k][r - 1] : keys[k][r - 1];
            const quint64 here = descending ? ~keys[k][r] : keys[k][r];
            if (before != here) {
                inOrder = before < here;
                break;
            }
        }
    }
    if (inOrder)
        return {};
    std::vector<Item> items(n);
    for (size_t r = 0; r < n; ++r) {
        for (size_t k = 0; k < K; ++k)
            items[r].key[k] = descending ? ~keys[k][r] : keys[k][r];
        items[r].record = quint32(r);
    }
    std::sort(items.begin(), items.end(), [](const Item &a, const Item &b) {
        for (size_t k = 0; k < K; ++k) {
            if (a.key[k] != b.key[k])
                return a.key[k] < b.key[k];
        }
        return a.record < b.record;
    });
    std::vector<quint32> perm(n);
    for (size_t i = 0; i < n; ++i)
        perm[i] = items[i].record;
    return perm;
}

} // namespace

namespace {

bool isIdentityPermutation(const std::vector<quint32> &perm)
{
    for (size_t i = 0; i < perm.size(); ++i) {
        if (perm[i] != i)
            return false;
    }
    return true;
}

} // namespace

Order::Order(std::vector<quint32> perm, QList<int> fields, bool caseInsensitive)
    : m_perm(std::move(perm))
    , m_fields(std::move(fields))
    , m_caseInsensitive(caseInsensitive)
{
    if (isIdentityPermutation(m_perm)) {
        m_perm = {};
        return;
    }
    m_inv.resize(m_perm.size());
    for (size_t i = 0; i < m_perm.size(); ++i)
        m_inv[m_perm[i]] = quint32(i);
}

Order::Order(
    std::vector<quint32> perm, std::vector<quint32> inv, QList<int> fields, bool caseInsensitive)
    : m_perm(std::move(perm))
    , m_inv(std::move(inv))
    , m_fields(std::move(fields))
    , m_caseInsensitive(caseInsensitive)
{
    if (isIdentityPermutation(m_perm)) {
        m_perm = {};
        m_inv = {};
    }
}

Result<std::shared_ptr<TableStore>> TableStore::open(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return makeError(Error::NotFound, QStringLiteral("Table does not exist: %1").arg(path));
    std::shared_ptr<TableStore> early;
    if (auto it = aheadOpens().find(canonical); it != aheadOpens().end()) {
        early = it->second.get();
        aheadOpens().erase(it);
    }
    const QByteArray identity = fileIdentity(canonical);

    auto &cache = storeCache();
    if (auto it = cache.find(canonical); it != cache.end()) {
        if (std::shared_ptr<TableStore> live = it->lock(); live && live->m_identity == identity)
            return live;
    }
    // An early open of a file that has changed since is no use.
    if (early && early->m_identity == identity && !identity.isEmpty()) {
        cache.insert(canonical, early);
        return early;
    }

    auto store = read(canonical, identity, PxTable::Pages::AtOnce);
    if (store.ok())
        cache.insert(canonical, *store);
    return store;
}

void TableStore::openAhead(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty() || !QFileInfo(canonical).isFile())
        return;
    // The cache is made first so that it outlives the early opens: a store left in one
    // at the end of the run leaves the cache as it goes.
    storeCache();
    auto &opens = aheadOpens();
    if (opens.count(canonical) != 0)
        return;
    opens.emplace(
        canonical, std::async(std::launch::async, [canonical]() -> std::shared_ptr<TableStore> {
            // A writer of this program takes the file's lock before it changes it.
            const auto lock = TableLock::acquire(canonical, TableLock::Mode::Shared);
            if (!lock.ok())
                return nullptr;
            auto store = read(canonical, fileIdentity(canonical), PxTable::Pages::AsWalked);
            return store.ok() ? std::move(store).value() : nullptr;
        }));
}

void TableStore::finishAhead(const QString &path)
{
    auto &opens = aheadOpens();
    if (opens.empty())
        return;
    if (auto it = opens.find(QFileInfo(path).canonicalFilePath()); it != opens.end())
        it->second.wait();
}

Result<std::shared_ptr<TableStore>> TableStore::read(
    const QString &canonical, const QByteArray &identity, PxTable::Pages pages)
{
    Result<std::unique_ptr<PxTable>> table = PxTable::open(canonical, pages);
    if (!table.ok())
        return table.error();
    std::shared_ptr<TableStore> store(new TableStore);
    store->m_path = canonical;
    store->m_table = std::move(table).value();
    store->m_identity = identity;
    store->m_sortOrder = sortOrderFromName(store->m_table->header().sortOrder);
    QList<int> keyFields;
    for (int i = 0; i < store->m_table->header().keyFieldCount; ++i)
        keyFields << i;
    store->m_primary = std::make_shared<Order>(std::vector<quint32> {}, keyFields, false);
    store->loadIndexes();
    return store;
}

TableStore::~TableStore()
{
    auto &cache = storeCache();
    if (auto it = cache.find(m_path); it != cache.end() && it->expired())
        cache.erase(it);
}

void TableStore::loadIndexes()
{
    m_fileIndexes.clear();
    for (const PxIndexInfo &px : m_table->secondaryIndexes()) {
        IndexInfo info;
        info.name = px.name;
        info.caseInsensitive = px.caseInsensitive;
        info.descending = px.descending;
        info.fileName = px.fileName;
        bool ok = !px.fields.isEmpty();
        for (const QString &f : px.fields) {
            const int i = m_table->fieldIndex(f);
            ok = ok && i >= 0;
            info.fields << i;
        }
        if (ok && !findIndex(info.name))
            m_fileIndexes.push_back(info);
    }
    m_engineIndexes.clear();
    for (const EngineIndexDef &def : IndexFile::read(IndexFile::pathFor(m_path))) {
        Result<QList<int>> fields = fieldList(def.fields.join(u';'));
        if (!fields.ok() || findIndex(def.name))
            continue;
        IndexInfo info;
        info.name = def.name;
        info.fields = *fields;
        info.addedByEngine = true;
        m_engineIndexes.push_back(info);
    }
}

std::vector<IndexInfo> TableStore::indexes() const
{
    std::vector<IndexInfo> all = m_fileIndexes;
    all.insert(all.end(), m_engineIndexes.begin(), m_engineIndexes.end());
    return all;
}

const IndexInfo *TableStore::findIndex(QStringView name) const
{
    for (const auto *list : {&m_fileIndexes, &m_engineIndexes}) {
        for (const IndexInfo &i : *list) {
            if (QStringView(i.name).compare(name, Qt::CaseInsensitive) == 0)
                return &i;
        }
    }
    return nullptr;
}

const std::array<char16_t, 256> *TableStore::foldedKeyOfByte() const
{
    if (!m_foldedKeysMade) {
        m_foldedKeysMade = true;
        std::array<char16_t, 256> keys {};
        bool ok = true;
        std::vector<char16_t> key;
        for (int b = 1; b < 256 && ok; ++b) {
            const char c = char(b);
            const QString folded = m_table->codePage().decode(&c, 1).toCaseFolded();
            key.clear();
            appendCollationKey(folded, m_sortOrder, key);
            ok = folded.size() == 1 && key.size() == 1 && key.front() != 0;
            keys[size_t(b)] = ok ? key.front() : 0;
        }
        if (ok)
            m_foldedKeys = keys;
    }
    return m_foldedKeys ? &*m_foldedKeys : nullptr;
}

Result<QList<int>> TableStore::fieldList(QStringView names) const
{
    QList<int> fields;
    for (QStringView part : names.split(u';', Qt::SkipEmptyParts)) {
        const QStringView name = part.trimmed();
        const int i = m_table->fieldIndex(name);
        if (i < 0)
            return makeError(Error::NotFound, QStringLiteral("Field '%1' not found").arg(name));
        fields << i;
    }
    if (fields.isEmpty())
        return makeError(Error::InvalidRequest, QStringLiteral("No fields given for the index"));
    return fields;
}

Result<std::shared_ptr<const Order>> TableStore::orderBy(
    const QList<int> &fields, bool ci, bool descending)
{
    const auto key = std::make_tuple(fields, ci, descending);
    if (auto it = m_orders.find(key); it != m_orders.end())
        return it->second;

    if (fields.size() == 1) {
        if (auto fromFile = orderFromIndexFile(fields.front(), ci, descending)) {
            m_orders.emplace(key, fromFile);
            return fromFile;
        }
    }

    std::vector<SortColumn> columns;
    for (int f : fields) {
        Result<SortColumn> c
            = extractColumn(*m_table, f, m_sortOrder, ci, ci ? foldedKeyOfByte() : nullptr);
        if (!c.ok())
            return c.error();
        columns.push_back(std::move(c).value());
    }
    // Usually every column reduces to numbers that order as the column does, and
    // the records are sorted by those; otherwise by comparing the columns' values.
    std::vector<std::vector<quint64>> keys(columns.size());
    bool keyed = !columns.empty() && columns.size() <= 4;
    for (size_t i = 0; keyed && i < columns.size(); ++i)
        keyed = orderKeys(columns[i], m_sortOrder, &keys[i]);
    std::vector<quint32> perm;
    if (keyed) {
        columns.clear(); // their memory is no longer needed
        switch (keys.size()) {
        case 1:
            perm = sortByKeys<1>(keys, descending);
            break;
        case 2:
            perm = sortByKeys<2>(keys, descending);
            break;
        case 3:
            perm = sortByKeys<3>(keys, descending);
            break;
        default:
            perm = sortByKeys<4>(keys, descending);
            break;
        }
    } else {
        perm.resize(size_t(m_table->recordCount()));
        std::iota(perm.begin(), perm.end(), quint32(0));
        const SortOrder order = m_sortOrder;
        std::stable_sort(perm.begin(), perm.end(), [&](quint32 a, quint32 b) {
            for (const SortColumn &c : columns) {
                const int r = compareAt(c, a, b, order, ci);
                if (r != 0)
                    return descending ? r > 0 : r < 0;
            }
            return false;
        });
    }
    auto result = std::make_shared<const Order>(std::move(perm), fields, ci);
    m_orders.emplace(key, result);
    return std::shared_ptr<const Order>(result);
}

std::shared_ptr<const Order> TableStore::orderFromIndexFile(int field, bool ci, bool descending)
{
    // Only a case-insensitive order over an alpha field whose bytes each fold to one
    // key unit: its comparisons need no decoding, so that every pair of the index's
    // entries can be checked against the engine's own order at little cost.
    const std::array<char16_t, 256> *byteKeys = ci ? foldedKeyOfByte() : nullptr;
    if (!byteKeys || field < 0 || field >= int(m_table->fields().size())
        || m_table->fields()[size_t(field)].type != PxType::Alpha)
        return nullptr;
    const auto it = std::find_if(
        m_fileIndexes.begin(), m_fileIndexes.end(), [&](const IndexInfo &i) {
            return i.fields == QList<int> {field} && i.caseInsensitive && i.descending == descending
                && QFileInfo(i.fileName).suffix().startsWith(u"XG", Qt::CaseInsensitive);
        });
    if (it == m_fileIndexes.end())
        return nullptr;
    // Small tables are read on this thread alone: starting threads would cost more
    // than it saves.
    constexpr qsizetype kRecordsPerThread = 32768;
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    const int threads = int(std::clamp<qsizetype>(recordCount() / kRecordsPerThread, 1, cores));
    std::optional<px::IndexOrder> read = px::readIndexOrder(*m_table,
        QFileInfo(m_path).dir().filePath(it->fileName), field, descending, *byteKeys, threads);
    if (!read)
        return nullptr;
    auto order = std::make_shared<Order>(
        std::move(read->records), std::move(read->positions), QList<int> {field}, ci);
    order->setLeadingRunStarts(std::move(read->runStarts));
    return order;
}

Result<void> TableStore::addIndex(const QString &name, const QList<int> &fields)
{
    // The index file holds one index a line, its name and fields split by a TAB and
    // ";": a name that holds either would corrupt it.
    if (const auto problem = IndexFile::nameProblem(name, QStringLiteral("index name")))
        return makeError(Error::InvalidRequest, *problem);
    for (int f : fields) {
        if (const auto problem = IndexFile::nameProblem(
                m_table->fields()[size_t(f)].name, QStringLiteral("field name")))
            return makeError(Error::InvalidRequest, *problem);
    }
    if (const IndexInfo *existing = findIndex(name)) {
        // Adding an index that already exists with the same fields keeps it: a
        // second sort by the same field must not fail.
        if (existing->fields == fields && !existing->caseInsensitive && !existing->descending)
            return {};
        return makeError(
            Error::InvalidRequest, QStringLiteral("Index '%1' already exists").arg(name));
    }
    std::vector<EngineIndexDef> defs;
    for (const IndexInfo &i : m_engineIndexes) {
        QStringList names;
        for (int f : i.fields)
            names << m_table->fields()[size_t(f)].name;
        defs.push_back({i.name, names});
    }
    QStringList names;
    for (int f : fields)
        names << m_table->fields()[size_t(f)].name;
    defs.push_back({name, names});
    if (Result<void> w = IndexFile::write(IndexFile::pathFor(m_path), defs); !w.ok())
        return w;
    IndexInfo info;
    info.name = name;
    info.fields = fields;
    info.addedByEngine = true;
    m_engineIndexes.push_back(info);
    return {};
}

Result<void> TableStore::deleteIndex(const QString &name)
{
    auto it = std::find_if(m_engineIndexes.begin(), m_engineIndexes.end(),
        [&](const IndexInfo &i) { return i.name.compare(name, Qt::CaseInsensitive) == 0; });
    if (it == m_engineIndexes.end()) {
        if (findIndex(name))
            return makeError(Error::InvalidRequest,
                QStringLiteral("Index '%1' came with the table and cannot be deleted").arg(name));
        return makeError(Error::NotFound, QStringLiteral("Index '%1' not found").arg(name));
    }
    std::vector<IndexInfo> remaining = m_engineIndexes;
    remaining.erase(remaining.begin() + (it - m_engineIndexes.begin()));
    std::vector<EngineIndexDef> defs;
    for (const IndexInfo &i : remaining) {
        QStringList names;
        for (int f : i.fields)
            names << m_table->fields()[size_t(f)].name;
        defs.push_back({i.name, names});
    }
    if (Result<void> w = IndexFile::write(IndexFile::pathFor(m_path), defs); !w.ok())
        return w;
    m_engineIndexes = std::move(remaining);
    return {};
}

} // namespace qb
