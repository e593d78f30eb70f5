#include "TableStore.h"

#include "ValueCompare.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <numeric>
#include <sys/stat.h>

namespace qb {
namespace {

// The stores in use, by canonical path. A store lives while a table object holds it.
QHash<QString, std::weak_ptr<TableStore>> &storeCache()
{
    static QHash<QString, std::weak_ptr<TableStore>> cache;
    return cache;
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
    std::vector<double> number;
    std::vector<char> null;
    std::vector<QString> key;
    std::vector<QString> text;
    std::vector<Value> values;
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
        const int k = QStringView(c.key[a]).compare(QStringView(c.key[b]), Qt::CaseSensitive);
        if (k != 0 || !c.tieBreakText)
            return k;
        return compareText(c.text[a], c.text[b], order);
    }
    case SortColumn::Kind::Generic:
        return compareValues(c.values[a], c.values[b], order, ci);
    }
    return 0;
}

Result<SortColumn> extractColumn(const PxTable &t, int field, SortOrder order, bool ci)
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
    if (c.kind == SortColumn::Kind::Numeric)
        c.number.resize(size_t(n));
    else if (c.kind == SortColumn::Kind::Text) {
        c.key.resize(size_t(n));
        if (c.tieBreakText)
            c.text.resize(size_t(n));
    } else
        c.values.resize(size_t(n));

    for (qsizetype r = 0; r < n; ++r) {
        Result<Value> v = t.value(r, field);
        if (!v.ok())
            return v.error();
        const size_t i = size_t(r);
        c.null[i] = v->isNull();
        if (v->isNull())
            continue;
        switch (c.kind) {
        case SortColumn::Kind::Numeric:
            numericValue(*v, &c.number[i]);
            break;
        case SortColumn::Kind::Text: {
            const QString &s = v->textValue();
            if (order == SortOrder::International)
                c.key[i] = collationKey(ci ? s.toCaseFolded() : s, order);
            else
                c.key[i] = ci ? s.toCaseFolded() : s;
            if (c.tieBreakText)
                c.text[i] = s;
            break;
        }
        case SortColumn::Kind::Generic:
            c.values[i] = std::move(*v);
            break;
        }
    }
    return c;
}

} // namespace

Order::Order(std::vector<quint32> perm, QList<int> fields, bool caseInsensitive)
    : m_perm(std::move(perm))
    , m_fields(std::move(fields))
    , m_caseInsensitive(caseInsensitive)
{
    bool identity = true;
    for (size_t i = 0; i < m_perm.size() && identity; ++i)
        identity = m_perm[i] == i;
    if (identity) {
        m_perm.clear();
        m_perm.shrink_to_fit();
        return;
    }
    m_inv.resize(m_perm.size());
    for (size_t i = 0; i < m_perm.size(); ++i)
        m_inv[m_perm[i]] = quint32(i);
}

Result<std::shared_ptr<TableStore>> TableStore::open(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return makeError(Error::NotFound, QStringLiteral("Table does not exist: %1").arg(path));
    const QByteArray identity = fileIdentity(canonical);

    auto &cache = storeCache();
    if (auto it = cache.find(canonical); it != cache.end()) {
        if (std::shared_ptr<TableStore> live = it->lock(); live && live->m_identity == identity)
            return live;
    }

    Result<std::unique_ptr<PxTable>> table = PxTable::open(canonical);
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
    cache.insert(canonical, store);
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

    std::vector<SortColumn> columns;
    for (int f : fields) {
        Result<SortColumn> c = extractColumn(*m_table, f, m_sortOrder, ci);
        if (!c.ok())
            return c.error();
        columns.push_back(std::move(c).value());
    }
    std::vector<quint32> perm(size_t(m_table->recordCount()));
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
    auto result = std::make_shared<const Order>(std::move(perm), fields, ci);
    m_orders.emplace(key, result);
    return std::shared_ptr<const Order>(result);
}

Result<void> TableStore::addIndex(const QString &name, const QList<int> &fields)
{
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
