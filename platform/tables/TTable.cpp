#include "platform/tables/TTable.h"

#include "platform/tables/Collation.h"
#include "platform/tables/FieldText.h"
#include "platform/tables/LeadingKeyRanges.h"
#include "platform/tables/TableFilter.h"
#include "platform/tables/TableLock.h"
#include "platform/tables/TableStore.h"
#include "platform/tables/ValueCompare.h"

#include <QDir>
#include <QFileInfo>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <limits>

using qb::Error;
using qb::Result;
using qb::Value;

TSession Session;

void TSession::setNetFileDir(const QString &folder)
{
    if (m_openTables > 0 && folder != m_netFileDir)
        throw EDBEngineError(
            QStringLiteral("The network control folder cannot change while tables are open"));
    m_netFileDir = folder;
}

namespace {

// Views of tables at most this big are searched by Locate record by record; bigger
// ones through an order by the searched field, built once.
constexpr qsizetype kLinearLocateLimit = 20000;

// QString::compare ignoring case, made cheap for the usual names: texts equal ignoring
// case have the same length, and two ASCII texts are equal ignoring case when their
// letters are (outside ASCII, Qt's folding decides: the Kelvin sign equals "k").
// Field names are looked up on every master move.
bool sameNameIgnoringCase(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    bool ascii = true;
    for (qsizetype i = 0; i < a.size() && ascii; ++i) {
        const char16_t x = a[i].unicode(), y = b[i].unicode();
        ascii = x < 0x80 && y < 0x80;
        const auto lower = [](char16_t c) { return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c; };
        if (ascii && lower(x) != lower(y))
            return false;
    }
    return ascii || a.compare(b, Qt::CaseInsensitive) == 0;
}

QString resolveTablePath(const QString &folder, const QString &name)
{
    QString file = name;
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".DB");
    const QDir dir(folder);
    const QString exact = dir.filePath(file);
    if (QFileInfo::exists(exact))
        return exact;
    // Catalog archives do not agree on the case of file names.
    const QStringList entries
        = dir.entryList({file}, QDir::Files | QDir::Hidden | QDir::CaseSensitive);
    if (!entries.isEmpty())
        return dir.filePath(entries.first());
    for (const QString &entry : dir.entryList(QDir::Files | QDir::Hidden)) {
        if (entry.compare(file, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    }
    return exact;
}

} // namespace

TTable::TTable(QObject *parent)
    : QObject(parent)
{ }

TTable::~TTable()
{
    try {
        Close();
    } catch (const EDBEngineError &) { }
    for (const QPointer<TDataSource> &s : std::as_const(m_sources)) {
        if (s)
            s->m_dataSet = nullptr;
    }
}

// ---------------------------------------------------------------- settings

void TTable::setDatabaseName(const QString &folder)
{
    if (Active() && folder != m_databaseName)
        throw EDBEngineError(QStringLiteral("Cannot change DatabaseName of an open table"));
    m_databaseName = folder;
}

void TTable::setTableName(const QString &name)
{
    if (Active() && name != m_tableName)
        throw EDBEngineError(QStringLiteral("Cannot change TableName of an open table"));
    m_tableName = name;
}

void TTable::setExclusive(bool exclusive)
{
    if (Active() && exclusive != m_exclusive)
        throw EDBEngineError(QStringLiteral("Cannot change Exclusive of an open table"));
    m_exclusive = exclusive;
}

void TTable::setPersistentFields(const QStringList &names)
{
    if (Active())
        throw EDBEngineError(QStringLiteral("Cannot change the fields of an open table"));
    m_persistentFields = names;
}

void TTable::setIndexName(const QString &name)
{
    const QString oldName = m_indexName, oldFields = m_indexFieldNames;
    m_indexName = name;
    m_indexFieldNames.clear();
    if (!Active() || (name == oldName && oldFields.isEmpty()))
        return;
    try {
        applyOrder();
    } catch (const EDBEngineError &) {
        m_indexName = oldName;
        m_indexFieldNames = oldFields;
        throw;
    }
}

void TTable::setIndexFieldNames(const QString &names)
{
    const QString oldName = m_indexName, oldFields = m_indexFieldNames;
    m_indexFieldNames = names;
    m_indexName.clear();
    if (!Active() || (names == oldFields && oldName.isEmpty()))
        return;
    try {
        applyOrder();
    } catch (const EDBEngineError &) {
        m_indexName = oldName;
        m_indexFieldNames = oldFields;
        throw;
    }
}

void TTable::setMasterSource(TDataSource *source)
{
    if (source == m_masterSource)
        return;
    if (source && source->DataSet() == this)
        throw EDBEngineError(QStringLiteral("A table cannot be its own master"));
    QObject::disconnect(m_masterConnection);
    m_masterSource = source;
    if (source && Active())
        m_masterConnection
            = connect(source, &TDataSource::dataChange, this, &TTable::masterChanged);
    if (Active())
        masterChanged();
}

void TTable::setMasterFields(const QString &fields)
{
    if (fields == m_masterFields)
        return;
    m_masterFields = fields;
    m_masterFieldNames.clear();
    for (const QString &name : fields.split(u';', Qt::SkipEmptyParts))
        m_masterFieldNames << name.trimmed();
    if (Active())
        masterChanged();
}

void TTable::compileFilter(
    const QString &expression, TFilterOptions options, std::unique_ptr<qb::TableFilter> *out) const
{
    out->reset();
    if (expression.trimmed().isEmpty())
        return;
    auto compiled = qb::TableFilter::compile(*m_store, expression, options);
    if (!compiled.ok())
        throw EDBEngineError(compiled.error());
    *out = std::move(compiled).value();
}

void TTable::setFilter(const QString &expression)
{
    if (Active()) {
        std::unique_ptr<qb::TableFilter> compiled;
        compileFilter(expression, m_filterOptions, &compiled);
        m_filter = expression;
        m_compiledFilter = std::move(compiled);
        if (m_filtered) {
            rebuildView();
            First();
        }
        return;
    }
    m_filter = expression;
}

void TTable::setFiltered(bool filtered)
{
    if (filtered == m_filtered)
        return;
    m_filtered = filtered;
    if (Active()) {
        rebuildView();
        First();
    }
}

void TTable::setRecordSet(std::shared_ptr<const std::vector<quint32>> records)
{
    if (!records && !m_recordSet)
        return;
    m_recordSet = std::move(records);
    if (Active()) {
        rebuildView();
        First();
    }
}

void TTable::setFilterOptions(TFilterOptions options)
{
    if (options == m_filterOptions)
        return;
    if (Active()) {
        std::unique_ptr<qb::TableFilter> compiled;
        compileFilter(m_filter, options, &compiled);
        m_compiledFilter = std::move(compiled);
    }
    m_filterOptions = options;
    if (Active() && m_filtered) {
        rebuildView();
        First();
    }
}

// ---------------------------------------------------------------- open, close

void TTable::OpenAhead(const QString &databaseName, const QString &tableName)
{
    if (!tableName.isEmpty())
        qb::TableStore::openAhead(resolveTablePath(databaseName, tableName));
}

void TTable::Open()
{
    if (Active())
        return;
    if (m_tableName.isEmpty())
        throw EDBEngineError(QStringLiteral("No table name given"));
    const QString path = resolveTablePath(m_databaseName, m_tableName);
    if (!QFileInfo::exists(path))
        throw EDBEngineError(
            QStringLiteral("Table does not exist: %1").arg(QDir::toNativeSeparators(path)),
            Error::NotFound);

    qb::TableStore::finishAhead(path);
    auto lock = qb::TableLock::acquire(
        path, m_exclusive ? qb::TableLock::Mode::Exclusive : qb::TableLock::Mode::Shared);
    if (!lock.ok())
        throw EDBEngineError(lock.error());
    auto store = qb::TableStore::open(path);
    if (!store.ok())
        throw EDBEngineError(store.error());

    m_lock = std::make_unique<qb::TableLock>(std::move(lock).value());
    m_store = std::move(store).value();
    try {
        buildFields();
        m_order = m_store->primaryOrder();
        if (!m_indexName.isEmpty() || !m_indexFieldNames.isEmpty()) {
            const auto *index = m_indexName.isEmpty() ? nullptr : m_store->findIndex(m_indexName);
            if (!m_indexName.isEmpty() && !index)
                throw EDBEngineError(
                    QStringLiteral("Index '%1' not found").arg(m_indexName), Error::NotFound);
            auto order = index
                ? m_store->orderBy(index->fields, index->caseInsensitive, index->descending)
                : [&]() -> qb::Result<std::shared_ptr<const qb::Order>> {
                auto fields = m_store->fieldList(m_indexFieldNames);
                if (!fields.ok())
                    return fields.error();
                return m_store->orderBy(*fields);
            }();
            if (!order.ok())
                throw EDBEngineError(order.error());
            m_order = *order;
        }
        compileFilter(m_filter, m_filterOptions, &m_compiledFilter);
    } catch (const EDBEngineError &) {
        qDeleteAll(m_fieldList);
        m_fieldList.clear();
        m_fieldMap.clear();
        m_order.reset();
        m_compiledFilter.reset();
        m_store.reset();
        m_lock.reset();
        throw;
    }

    ++Session.m_openTables;
    if (m_masterSource)
        m_masterConnection
            = connect(m_masterSource, &TDataSource::dataChange, this, &TTable::masterChanged);
    rebuildView();
    m_current = viewSize() > 0 ? 0 : -1;
    m_bof = true;
    m_eof = viewSize() == 0;
    emit activeChanged(true);
    for (const QPointer<TDataSource> &s : std::as_const(m_sources)) {
        if (s)
            emit s->stateChange();
    }
    notify();
}

void TTable::Close()
{
    if (!Active())
        return;
    QObject::disconnect(m_masterConnection);
    qDeleteAll(m_fieldList);
    m_fieldList.clear();
    m_fieldMap.clear();
    m_compiledFilter.reset();
    m_recordSet.reset();
    m_order.reset();
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_useRows = false;
    m_rangeBegin = m_rangeEnd = 0;
    m_current = -1;
    m_eof = m_bof = true;
    m_store.reset();
    m_lock.reset();
    --Session.m_openTables;
    ++m_viewGeneration;
    emit activeChanged(false);
    for (const QPointer<TDataSource> &s : std::as_const(m_sources)) {
        if (s)
            emit s->stateChange();
    }
    notify();
}

void TTable::buildFields()
{
    const auto &fileFields = m_store->table().fields();
    std::vector<int> map;
    if (m_persistentFields.isEmpty()) {
        for (int i = 0; i < int(fileFields.size()); ++i)
            map.push_back(i);
    } else {
        for (const QString &name : m_persistentFields) {
            const int i = m_store->table().fieldIndex(name);
            if (i < 0)
                throw EDBEngineError(
                    QStringLiteral("Field '%1' not found").arg(name), Error::NotFound);
            map.push_back(i);
        }
    }
    m_fieldMap = map;
    for (int i = 0; i < int(map.size()); ++i) {
        const qb::PxField &f = fileFields[size_t(map[size_t(i)])];
        const TFieldType type = fieldTypeOf(f.type);
        int size = 0;
        switch (type) {
        case ftString:
        case ftBytes:
            size = f.size;
            break;
        case ftBCD:
            size = f.decimals;
            break;
        case ftMemo:
        case ftBlob:
        case ftFmtMemo:
        case ftParadoxOle:
        case ftGraphic:
            size = std::max(0, f.size - 10);
            break;
        default:
            break;
        }
        m_fieldList << new TField(this, i, f.name, type, size);
    }
}

void TTable::requireActive(const char *what) const
{
    if (!Active())
        throw EDBEngineError(QStringLiteral("Cannot %1: the table %2 is not open")
                                 .arg(QLatin1String(what), m_tableName));
}

// ---------------------------------------------------------------- the view

qsizetype TTable::viewSize() const
{
    if (!Active())
        return 0;
    return m_useRows ? qsizetype(m_rows.size()) : m_rangeEnd - m_rangeBegin;
}

quint32 TTable::recordOfRow(qsizetype row) const
{
    const qsizetype pos = m_useRows ? qsizetype(m_rows[size_t(row)]) : m_rangeBegin + row;
    return m_order->recordAt(pos);
}

qsizetype TTable::rowOfRecord(quint32 record) const
{
    if (!Active() || record >= quint64(m_store->recordCount()))
        return -1;
    const qsizetype pos = m_order->positionOf(record);
    if (m_useRows) {
        auto it = std::lower_bound(m_rows.begin(), m_rows.end(), quint32(pos));
        return (it != m_rows.end() && *it == quint32(pos)) ? qsizetype(it - m_rows.begin()) : -1;
    }
    return (pos >= m_rangeBegin && pos < m_rangeEnd) ? pos - m_rangeBegin : -1;
}

namespace {

// A detail record's link value for the master range. A value the file cannot decode
// (a damaged record) counts as blank, as it does on the range search's fast paths
// (PxTable's text() and number() give nothing for it): such a record shows under a
// master whose link value is blank and under no other, and the view does not fail
// for it; the grid shows the value's error text.
Value linkValue(const qb::PxTable &file, quint32 record, int field)
{
    Result<Value> v = file.value(record, field);
    return v.ok() ? std::move(v).value() : Value();
}

// Compares the records at positions of an order with a master's key values over the
// order's leading fields, as the order compares them, for the binary search of the
// master range (O(log n) record reads per master move).
//
// Numbers (the usual link: an ID) are compared straight from the record bytes, as
// compareValues compares them: blanks first, then by magnitude. Texts (the author's
// other files follow the author's name) are read into a buffer kept from probe to
// probe and compared with the key prepared once, as the order compares them: by
// compareText, or, when the order ignores case, by the collation keys of the
// case-folded texts alone (the order keeps texts that differ only in accents together
// then, in the table's order). Under a case-insensitive order an alpha field's key is
// read byte by byte through the table of keys of its bytes, stopping at the first
// difference.
class MasterKeyProbe
{
public:
    MasterKeyProbe(const qb::PxTable &file, const qb::Order &order, const std::vector<Value> &key,
        const std::vector<int> &linkFields, bool ci, qb::SortOrder sortOrder,
        const std::array<char16_t, 256> *byteKeys)
        : m_file(file)
        , m_order(order)
        , m_key(key)
        , m_linkFields(linkFields)
        , m_ci(ci)
        , m_sortOrder(sortOrder)
        , m_byteKeys(byteKeys)
        , m_byNumber(qsizetype(key.size()))
        , m_byText(qsizetype(key.size()))
        , m_byBytes(qsizetype(key.size()))
        , m_keyNumber(qsizetype(key.size()))
        , m_keyText(qsizetype(key.size()))
    {
        for (size_t i = 0; i < key.size(); ++i) {
            m_keyNumber[qsizetype(i)] = 0;
            const qb::PxType type = file.fields()[size_t(linkFields[i])].type;
            const bool textField = type == qb::PxType::Alpha || type == qb::PxType::Memo;
            const bool numericField
                = !textField && type != qb::PxType::Bytes && !qb::pxIsBlob(type);
            m_byNumber[i]
                = numericField && (key[i].isNull() || qb::numericValue(key[i], &m_keyNumber[i]));
            m_byText[i] = textField && (key[i].isNull() || key[i].kind() == Value::Kind::Text);
            if (m_byText[i] && !key[i].isNull())
                m_keyText[i] = ci ? qb::collationKey(key[i].textValue().toCaseFolded(), sortOrder)
                                  : key[i].textValue();
            m_byBytes[i] = m_byteKeys && m_byText[i] && type == qb::PxType::Alpha;
        }
    }

    // Below 0, 0 or above 0 as the record at `pos` of the order comes before the key,
    // matches it or comes after it.
    int compare(qsizetype pos)
    {
        const quint32 rec = m_order.recordAt(pos);
        for (size_t i = 0; i < m_key.size(); ++i) {
            const int c = compareField(rec, i);
            if (c != 0)
                return c;
        }
        return 0;
    }

    // The leading key value as the collation key of its case-folded text, when the
    // leading field is compared byte by byte through `byteKeys()` (narrowBySamples).
    bool leadsByBytes() const { return m_byBytes[0] && !m_key[0].isNull(); }
    const std::array<char16_t, 256> &byteKeys() const { return *m_byteKeys; }
    const QString &leadingKeyText() const { return m_keyText[0]; }
    // The leading key value as a number that is not NaN (narrowByNumberSamples).
    bool leadsByNumber() const
    {
        return m_byNumber[0] && !m_key[0].isNull() && !std::isnan(m_keyNumber[0]);
    }
    double leadingKeyNumber() const { return m_keyNumber[0]; }
    // Whether the leading key value (blank or not) is compared with the leading
    // field's bytes through `byteKeys()`, or with its number, as LeadingKeyRanges
    // compares them.
    bool leadingComparedByBytes() const { return m_byBytes[0]; }
    bool leadingComparedByNumber() const { return m_byNumber[0]; }

private:
    // The record's link field `i` against key value `i`.
    int compareField(quint32 rec, size_t i)
    {
        const Value &key = m_key[i];
        const int field = m_linkFields[i];
        if (m_byBytes[i]) {
            const QByteArrayView bytes = m_file.fieldBytes(rec, field);
            const bool blank = bytes.isEmpty() || bytes[0] == 0;
            if (blank || key.isNull())
                return int(!blank) - int(!key.isNull());
            return compareBytes(bytes, m_keyText[i]);
        }
        if (m_byText[i]) {
            // An empty view is a blank value (or one that cannot be read, which
            // compares as blank).
            QStringView x = m_file.text(rec, field, m_probeBuffer);
            if (x.isEmpty() || key.isNull())
                return int(!x.isEmpty()) - int(!key.isNull());
            if (!m_ci)
                return qb::compareText(x, m_keyText[i], m_sortOrder);
            m_probeFolded.resize(0);
            m_probeFolded.append(x);
            m_probeFolded = std::move(m_probeFolded).toCaseFolded();
            m_probeKey.clear();
            qb::appendCollationKey(m_probeFolded, m_sortOrder, m_probeKey);
            return QStringView(m_probeKey.data(), qsizetype(m_probeKey.size()))
                .compare(m_keyText[i], Qt::CaseSensitive);
        }
        if (m_byNumber[i]) {
            // No number is a blank value (or one that cannot be read, as above).
            const std::optional<double> x = m_file.number(rec, field);
            if (!x || key.isNull())
                return int(x.has_value()) - int(!key.isNull());
            return *x < m_keyNumber[i] ? -1 : (*x > m_keyNumber[i] ? 1 : 0);
        }
        return qb::compareValues(linkValue(m_file, rec, field), key, m_sortOrder, m_ci);
    }

    // An alpha field's bytes, through the keys of its bytes, against a collation key.
    int compareBytes(QByteArrayView bytes, QStringView wanted) const
    {
        const qsizetype length = bytes.size();
        qsizetype i = 0;
        for (; i < length && bytes[i] != 0; ++i) {
            if (i >= wanted.size())
                return 1;
            const char16_t a = (*m_byteKeys)[uchar(bytes[i])], b = wanted[i].unicode();
            if (a != b)
                return a < b ? -1 : 1;
        }
        return i < wanted.size() ? -1 : 0;
    }

    const qb::PxTable &m_file;
    const qb::Order &m_order;
    const std::vector<Value> &m_key;
    const std::vector<int> &m_linkFields;
    const bool m_ci;
    const qb::SortOrder m_sortOrder;
    const std::array<char16_t, 256> *m_byteKeys;
    // Per key value; a master link has a few fields, so these stay off the heap.
    QVarLengthArray<char, 4> m_byNumber, m_byText, m_byBytes;
    QVarLengthArray<double, 4> m_keyNumber;
    QVarLengthArray<QString, 4> m_keyText;
    QString m_probeBuffer;
    QString m_probeFolded;
    std::vector<char16_t> m_probeKey;
};

} // namespace

void TTable::rebuildView()
{
    ++m_viewGeneration;
    m_rangeBegin = 0;
    m_rangeEnd = m_store->recordCount();
    m_useRows = false;
    m_rows.clear();

    std::vector<int> linkFields;
    std::vector<Value> key;
    if (!masterKey(&key, &linkFields)) {
        m_rangeEnd = 0;
        return;
    }
    const bool rangeBySearch = !key.empty()
        && std::all_of(linkFields.begin(), linkFields.end(), [](int f) { return f >= 0; });
    if (rangeBySearch)
        searchMasterRange(key, linkFields);
    keepPassingRows(key, !key.empty() && !rangeBySearch);
}

bool TTable::masterKey(std::vector<Value> *key, std::vector<int> *linkFields) const
{
    // The master range: records whose leading order fields equal the master's fields.
    if (!m_masterSource || m_masterFields.isEmpty())
        return true;
    TTable *master = m_masterSource->DataSet();
    if (!master || !master->Active() || master->currentRow() < 0)
        return false;
    const QList<int> &orderFields = m_order->fields();
    const QStringList &names = m_masterFieldNames;
    for (int i = 0; i < names.size(); ++i) {
        TField *mf = master->FindField(names[i]);
        if (!mf)
            throw EDBEngineError(
                QStringLiteral("Field '%1' not found").arg(names[i]), Error::NotFound);
        key->push_back(mf->Value());
        linkFields->push_back(i < orderFields.size() ? orderFields[i] : -1);
    }
    return true;
}

void TTable::searchMasterRange(const std::vector<Value> &key, const std::vector<int> &linkFields)
{
    const qsizetype n = m_store->recordCount();
    const bool ci = m_order->caseInsensitive();
    MasterKeyProbe probe(m_store->table(), *m_order, key, linkFields, ci, m_store->sortOrder(),
        ci ? m_store->foldedKeyOfByte() : nullptr);
    // A one-field link over a field whose runs of equal values are known: the range
    // is one of them, found in memory without reading a record.
    if (key.size() == 1) {
        const bool byBytes = probe.leadingComparedByBytes();
        const bool byNumber = probe.leadingComparedByNumber()
            && (key[0].isNull() || !std::isnan(probe.leadingKeyNumber()));
        const qb::LeadingKeyRanges *ranges = byBytes || byNumber
            ? leadingKeyRanges(linkFields[0], byBytes ? &probe.byteKeys() : nullptr)
            : nullptr;
        if (ranges) {
            const qb::LeadingKeyRanges::Range range = key[0].isNull() ? ranges->blankRange()
                : byBytes ? ranges->textRange(probe.leadingKeyText())
                          : ranges->numberRange(probe.leadingKeyNumber());
            m_rangeBegin = range.first;
            m_rangeEnd = range.second;
            return;
        }
    }
    qsizetype lo = 0, hi = n;
    if (probe.leadsByBytes())
        narrowBySamples(linkFields[0], probe.byteKeys(), probe.leadingKeyText(), &lo, &hi);
    else if (probe.leadsByNumber())
        narrowByNumberSamples(linkFields[0], probe.leadingKeyNumber(), &lo, &hi);
    const qsizetype bound = hi;
    while (lo < hi) {
        const qsizetype mid = lo + (hi - lo) / 2;
        if (probe.compare(mid) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    // A master's details are few (an author's files): the end is searched
    // from the start outwards first, so that the second search reads few records.
    qsizetype end = lo, top = bound;
    for (qsizetype step = 1; end < top; step *= 2) {
        const qsizetype probeAt = std::min(top, lo + step);
        if (probeAt >= top || probe.compare(probeAt - 1) > 0) {
            top = probeAt;
            break;
        }
        end = probeAt;
    }
    while (end < top) {
        const qsizetype mid = end + (top - end) / 2;
        if (probe.compare(mid) <= 0)
            end = mid + 1;
        else
            top = mid;
    }
    m_rangeBegin = lo;
    m_rangeEnd = end;
}

void TTable::keepPassingRows(const std::vector<Value> &key, bool scanForKey)
{
    const bool filtering = m_filtered && m_compiledFilter;
    const std::vector<quint32> *recordSet = m_recordSet.get();
    if (!scanForKey && !filtering && !recordSet)
        return;

    // The order's fields do not cover the master fields, or a filter is on: keep
    // the passing positions.
    const qb::PxTable &file = m_store->table();
    const qb::SortOrder order = m_store->sortOrder();
    m_useRows = true;
    std::vector<int> scanFields;
    if (scanForKey) {
        for (const QString &name : m_masterFields.split(u';', Qt::SkipEmptyParts)) {
            const int f = file.fieldIndex(name.trimmed());
            if (f < 0)
                throw EDBEngineError(
                    QStringLiteral("Field '%1' not found").arg(name.trimmed()), Error::NotFound);
            scanFields.push_back(f);
        }
    }
    for (qsizetype pos = m_rangeBegin; pos < m_rangeEnd; ++pos) {
        const quint32 rec = m_order->recordAt(pos);
        bool pass = true;
        for (size_t i = 0; pass && i < scanFields.size(); ++i)
            pass
                = qb::compareValues(linkValue(file, rec, scanFields[i]), key[i], order, false) == 0;
        if (pass && recordSet)
            pass = std::binary_search(recordSet->begin(), recordSet->end(), rec);
        if (pass && filtering)
            pass = m_compiledFilter->matches(rec);
        if (pass)
            m_rows.push_back(quint32(pos));
    }
}

namespace {

// The first four key units of an alpha field's bytes, the first in the top bits,
// missing ones as 0; 0 for a blank value. Where two of these differ, the texts order
// as they do.
quint64 bytePrefix(QByteArrayView bytes, const std::array<char16_t, 256> &keys)
{
    quint64 p = 0;
    qsizetype i = 0;
    for (; i < 4 && i < bytes.size() && bytes[i] != 0; ++i)
        p = (p << 16) | keys[uchar(bytes[i])];
    return i == 0 ? 0 : p << (16 * (4 - i));
}

constexpr qsizetype kSampleStep = 16;

} // namespace

void TTable::narrowBySamples(
    int field, const std::array<char16_t, 256> &keys, QStringView key, qsizetype *lo, qsizetype *hi)
{
    // Every 16th position's prefix, made on the first search of an order (one record
    // read in 16), small enough to stay in the cache: the search over them reads no
    // records, and the search over the records is left with 16.
    if (m_samplesOrder != m_order || m_samplesField != field) {
        m_samplesOrder = m_order;
        m_samplesField = field;
        m_samples.clear();
        const qb::PxTable &file = m_store->table();
        for (qsizetype pos = 0; pos < m_store->recordCount(); pos += kSampleStep)
            m_samples.push_back(bytePrefix(file.fieldBytes(m_order->recordAt(pos), field), keys));
    }
    const quint64 k = qb::keyPrefix(key);
    // Samples below the key's prefix lie before the range, those above after it.
    const auto first = std::lower_bound(m_samples.begin(), m_samples.end(), k);
    const auto after = std::upper_bound(first, m_samples.end(), k);
    const qsizetype below = first - m_samples.begin();
    const qsizetype above = after - m_samples.begin();
    if (below > 0)
        *lo = std::max(*lo, (below - 1) * kSampleStep + 1);
    if (above < qsizetype(m_samples.size()))
        *hi = std::min(*hi, above * kSampleStep);
}

const qb::LeadingKeyRanges *TTable::leadingKeyRanges(
    int field, const std::array<char16_t, 256> *byteKeys)
{
    // Made on the first search of an order over the field (one pass over its
    // records), and kept with the order; where they cannot be made, that is kept too.
    if (m_keyRangesOrder != m_order || m_keyRangesField != field) {
        m_keyRanges.reset();
        m_keyRangesOrder = m_order;
        m_keyRangesField = field;
        const qb::PxTable &file = m_store->table();
        m_keyRanges = byteKeys ? qb::LeadingKeyRanges::forAlpha(file, *m_order, field, *byteKeys)
                               : qb::LeadingKeyRanges::forNumber(file, *m_order, field);
    }
    return m_keyRanges.get();
}

void TTable::narrowByNumberSamples(int field, double key, qsizetype *lo, qsizetype *hi)
{
    // As narrowBySamples, for a numeric field: every 16th position's magnitude, blanks
    // as -infinity (they sort first). A NaN among them leaves the range as it is.
    if (m_numberSamplesOrder != m_order || m_numberSamplesField != field) {
        m_numberSamplesOrder = m_order;
        m_numberSamplesField = field;
        m_numberSamples.clear();
        const qb::PxTable &file = m_store->table();
        for (qsizetype pos = 0; pos < m_store->recordCount(); pos += kSampleStep) {
            const std::optional<double> v = file.number(m_order->recordAt(pos), field);
            if (v && std::isnan(*v)) {
                m_numberSamples.clear();
                break;
            }
            m_numberSamples.push_back(v ? *v : -std::numeric_limits<double>::infinity());
        }
    }
    if (m_numberSamples.empty())
        return;
    const auto first = std::lower_bound(m_numberSamples.begin(), m_numberSamples.end(), key);
    const auto after = std::upper_bound(first, m_numberSamples.end(), key);
    const qsizetype below = first - m_numberSamples.begin();
    const qsizetype above = after - m_numberSamples.begin();
    if (below > 0)
        *lo = std::max(*lo, (below - 1) * kSampleStep + 1);
    if (above < qsizetype(m_numberSamples.size()))
        *hi = std::min(*hi, above * kSampleStep);
}

void TTable::applyOrder()
{
    std::shared_ptr<const qb::Order> order;
    if (!m_indexName.isEmpty()) {
        const qb::IndexInfo *index = m_store->findIndex(m_indexName);
        if (!index)
            throw EDBEngineError(
                QStringLiteral("Index '%1' not found").arg(m_indexName), Error::NotFound);
        auto o = m_store->orderBy(index->fields, index->caseInsensitive, index->descending);
        if (!o.ok())
            throw EDBEngineError(o.error());
        order = *o;
    } else if (!m_indexFieldNames.isEmpty()) {
        auto fields = m_store->fieldList(m_indexFieldNames);
        if (!fields.ok())
            throw EDBEngineError(fields.error());
        auto o = m_store->orderBy(*fields);
        if (!o.ok())
            throw EDBEngineError(o.error());
        order = *o;
    } else {
        order = m_store->primaryOrder();
    }
    // The current record stays current in the new order.
    const TBookmark current = GetBookmark();
    m_order = order;
    rebuildView();
    const qsizetype row = current ? rowOfRecord(*current) : -1;
    moveTo(row >= 0 ? row : 0);
    notify();
}

void TTable::masterChanged()
{
    if (!Active())
        return;
    rebuildView();
    First();
}

// ---------------------------------------------------------------- moving

void TTable::moveTo(qsizetype row)
{
    const qsizetype n = viewSize();
    if (n == 0) {
        m_current = -1;
        m_bof = m_eof = true;
        return;
    }
    m_current = std::clamp<qsizetype>(row, 0, n - 1);
    m_bof = m_eof = false;
}

void TTable::First()
{
    requireActive("move to the first record");
    moveTo(0);
    m_bof = true;
    m_eof = viewSize() == 0;
    notify();
}

void TTable::Last()
{
    requireActive("move to the last record");
    moveTo(viewSize() - 1);
    m_eof = true;
    m_bof = viewSize() == 0;
    notify();
}

void TTable::Next()
{
    requireActive("move to the next record");
    if (m_current < 0 || m_current + 1 >= viewSize()) {
        m_eof = true;
        return;
    }
    ++m_current;
    m_bof = m_eof = false;
    notify();
}

void TTable::Prior()
{
    requireActive("move to the prior record");
    if (m_current <= 0) {
        m_bof = true;
        return;
    }
    --m_current;
    m_bof = m_eof = false;
    notify();
}

void TTable::moveToRow(int row)
{
    requireActive("move");
    if (row < 0 || row >= viewSize())
        throw EDBEngineError(QStringLiteral("Row %1 is out of range").arg(row));
    moveTo(row);
    notify();
}

int TTable::RecordCount() const
{
    requireActive("count the records");
    return int(viewSize());
}

int TTable::RecNo() const
{
    requireActive("give the record number");
    if (m_current < 0)
        throw EDBEngineError(QStringLiteral("No current record"));
    return int(m_current) + 1;
}

// ---------------------------------------------------------------- fields

TField *TTable::FindField(const QString &name) const
{
    for (TField *f : m_fieldList) {
        if (sameNameIgnoringCase(f->m_name, name))
            return f;
    }
    return nullptr;
}

TField *TTable::FieldByName(const QString &name) const
{
    if (TField *f = FindField(name))
        return f;
    throw EDBEngineError(QStringLiteral("Field '%1' not found").arg(name), Error::NotFound);
}

TFieldType TTable::fieldType(int field) const
{
    return m_fieldList.at(field)->m_type;
}

Value TTable::currentValue(int field) const
{
    if (!Active() || m_current < 0)
        return Value();
    return rowValue(int(m_current), field);
}

Value TTable::rowValue(int row, int field) const
{
    if (!Active() || row < 0 || row >= viewSize() || field < 0 || field >= FieldCount())
        return Value();
    Result<Value> v = m_store->table().value(recordOfRow(row), fileField(field));
    if (!v.ok())
        throw EDBEngineError(v.error());
    return std::move(v).value();
}

QString TTable::rowText(int row, int field) const
{
    try {
        return qb::fieldText(rowValue(row, field));
    } catch (const EDBEngineError &e) {
        return e.message();
    }
}

void TTable::appendRowText(int row, int field, QString &out) const
{
    // Texts follow the default locale, as fieldText's do; the writer is made again
    // when it changes.
    const QLocale locale;
    if (!m_textWriter || !(m_textWriter->locale() == locale))
        m_textWriter = std::make_unique<qb::FieldTextWriter>(locale);
    appendRowText(row, field, out, *m_textWriter);
}

void TTable::releaseReadMemos() const
{
    if (Active())
        m_store->table().releaseBlobPages();
}

void TTable::appendRowText(int row, int field, QString &out, qb::FieldTextWriter &writer) const
{
    if (!Active() || row < 0 || row >= viewSize() || field < 0 || field >= FieldCount())
        return;
    const Result<void> appended
        = m_store->table().appendText(recordOfRow(row), fileField(field), out, writer);
    if (!appended.ok())
        out.append(appended.error().message);
}

void TTable::appendRowTexts(int row, std::span<const int> fields, QString &out,
    std::span<qsizetype> ends, qb::FieldTextWriter &writer) const
{
    const size_t marked = std::min(fields.size(), ends.size());
    bool valid = Active() && row >= 0 && row < viewSize();
    QVarLengthArray<int, 32> fileFields;
    for (size_t i = 0; valid && i < fields.size(); ++i) {
        const int field = fields[i];
        valid = field >= 0 && field < FieldCount();
        if (valid)
            fileFields.append(fileField(field));
    }
    if (!valid) {
        // A row or a field the view lacks appends nothing, as appendRowText does.
        for (size_t i = 0; i < fields.size(); ++i) {
            appendRowText(row, fields[i], out, writer);
            if (i < marked)
                ends[i] = out.size();
        }
        return;
    }
    // A value that cannot be read shows its error's message, as in appendRowText.
    m_store->table().appendRecordText(recordOfRow(row),
        std::span<const int>(fileFields.constData(), size_t(fileFields.size())), out, ends, writer);
}

bool TTable::Locate(const QString &fieldName, const QString &value, TLocateOptions options)
{
    requireActive("locate");
    TField *field = FieldByName(fieldName);
    const bool ci = options.testFlag(loCaseInsensitive);
    const Qt::CaseSensitivity cs = ci ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const int f = fileField(field->Index());
    const bool textual = field->DataType() == ftString || field->DataType() == ftMemo;
    const qb::PxTable &file = m_store->table();

    auto matches = [&](quint32 rec) {
        Result<Value> v = file.value(rec, f);
        if (!v.ok())
            return false;
        const QString text
            = textual ? (v->isNull() ? QString() : v->textValue()) : qb::fieldText(*v);
        return text.compare(value, cs) == 0;
    };

    qsizetype found = -1;
    const qsizetype n = viewSize();
    if (!textual || n <= kLinearLocateLimit) {
        for (qsizetype row = 0; row < n && found < 0; ++row) {
            if (matches(recordOfRow(row)))
                found = row;
        }
    } else {
        // Search an order by the field's folded text, then keep the candidate that
        // comes first in this view.
        auto byText = m_store->orderBy({f}, true, false);
        if (!byText.ok())
            throw EDBEngineError(byText.error());
        const qb::Order &o = **byText;
        const qb::SortOrder so = m_store->sortOrder();
        const QString sought = qb::collationKey(value.toCaseFolded(), so);
        auto keyAt = [&](qsizetype pos) {
            Result<Value> v = file.value(o.recordAt(pos), f);
            if (!v.ok() || v->isNull())
                return QString();
            return qb::collationKey(v->textValue().toCaseFolded(), so);
        };
        const qsizetype total = m_store->recordCount();
        qsizetype lo = 0, hi = total;
        while (lo < hi) {
            const qsizetype mid = lo + (hi - lo) / 2;
            // Blank values sort first; an empty key stands for them.
            const QString k = keyAt(mid);
            if (QStringView(k).compare(sought, Qt::CaseSensitive) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        for (qsizetype pos = lo; pos < total; ++pos) {
            if (keyAt(pos) != sought)
                break;
            const quint32 rec = o.recordAt(pos);
            if (!matches(rec))
                continue;
            const qsizetype row = rowOfRecord(rec);
            if (row >= 0 && (found < 0 || row < found))
                found = row;
        }
    }
    if (found < 0)
        return false;
    moveTo(found);
    notify();
    return true;
}

// ---------------------------------------------------------------- marks

TBookmark TTable::GetBookmark() const
{
    if (!Active() || m_current < 0)
        return std::nullopt;
    return recordOfRow(m_current);
}

void TTable::GotoBookmark(const TBookmark &mark)
{
    if (!mark)
        return;
    requireActive("go to a bookmark");
    const qsizetype row = rowOfRecord(*mark);
    if (row < 0)
        throw EDBEngineError(QStringLiteral("Record not found"), Error::NotFound);
    moveTo(row);
    notify();
}

TRowKey TTable::RowKey() const
{
    const TBookmark mark = GetBookmark();
    if (!mark)
        throw EDBEngineError(QStringLiteral("No current record"));
    return *mark;
}

TRowKey TTable::rowKeyAt(int row) const
{
    if (!Active() || row < 0 || row >= viewSize())
        throw EDBEngineError(QStringLiteral("Row %1 is out of range").arg(row));
    return recordOfRow(row);
}

int TTable::rowOfRowKey(TRowKey key) const
{
    return int(rowOfRecord(key));
}

TRowKey TTable::rowKeyCount() const
{
    return Active() ? TRowKey(m_store->recordCount()) : 0;
}

Value TTable::rowKeyValue(TRowKey key, int field) const
{
    if (!Active() || key >= rowKeyCount() || field < 0 || field >= FieldCount())
        return Value();
    Result<Value> v = m_store->table().value(key, fileField(field));
    if (!v.ok())
        throw EDBEngineError(v.error());
    return std::move(v).value();
}

void TTable::GotoRowKey(TRowKey key)
{
    GotoBookmark(TBookmark(key));
}

// ---------------------------------------------------------------- views

void TTable::DisableControls()
{
    ++m_disableCount;
}

void TTable::EnableControls()
{
    if (m_disableCount == 0)
        return;
    // Thawing tells the data sources once, so the views catch up with whatever
    // happened while they were frozen.
    if (--m_disableCount == 0 && Active()) {
        m_pendingNotify = false;
        notify();
    }
}

void TTable::notify()
{
    if (m_disableCount > 0) {
        m_pendingNotify = true;
        return;
    }
    // Data sources may be added or removed by the handlers: walk a copy.
    const QList<QPointer<TDataSource>> sources = m_sources;
    for (const QPointer<TDataSource> &s : sources) {
        if (s)
            emit s->dataChange();
    }
    emit dataChanged();
}

void TTable::attachDataSource(TDataSource *source)
{
    if (!m_sources.contains(source))
        m_sources << source;
}

void TTable::detachDataSource(TDataSource *source)
{
    m_sources.removeAll(source);
}

// ---------------------------------------------------------------- indexes

QStringList TTable::GetIndexNames() const
{
    std::shared_ptr<qb::TableStore> store = m_store;
    if (!store) {
        auto opened = qb::TableStore::open(resolveTablePath(m_databaseName, m_tableName));
        if (!opened.ok())
            throw EDBEngineError(opened.error());
        store = *opened;
    }
    QStringList names;
    for (const qb::IndexInfo &i : store->indexes())
        names << i.name;
    return names;
}

void TTable::AddIndex(const QString &name, const QString &fields)
{
    requireActive("add an index");
    if (!m_lock || m_lock->mode() != qb::TableLock::Mode::Exclusive)
        throw EDBEngineError(QStringLiteral("Table is not open for exclusive use"));
    auto list = m_store->fieldList(fields);
    if (!list.ok())
        throw EDBEngineError(list.error());
    // Blanks around a name are dropped; a control character anywhere in it is refused
    // (by the store), not trimmed away.
    qsizetype from = 0, to = name.size();
    while (from < to && name[from] == u' ')
        ++from;
    while (to > from && name[to - 1] == u' ')
        --to;
    QString indexName = name.sliced(from, to - from);
    if (indexName.isEmpty()) {
        if (list->size() != 1)
            throw EDBEngineError(QStringLiteral("An index over several fields needs a name"));
        indexName = m_store->table().fields()[size_t(list->first())].name;
    }
    qb::throwIfFailed(m_store->addIndex(indexName, *list));
}

void TTable::DeleteIndex(const QString &name)
{
    requireActive("delete an index");
    if (!m_lock || m_lock->mode() != qb::TableLock::Mode::Exclusive)
        throw EDBEngineError(QStringLiteral("Table is not open for exclusive use"));
    if (m_indexName.compare(name, Qt::CaseInsensitive) == 0)
        throw EDBEngineError(QStringLiteral("Index '%1' is in use").arg(name));
    qb::throwIfFailed(m_store->deleteIndex(name));
}

// ---------------------------------------------------------------- TField

bool TField::IsNull() const
{
    return Value().isNull();
}

qb::Value TField::Value() const
{
    return m_table->currentValue(m_index);
}

QString TField::AsString() const
{
    return qb::fieldText(Value());
}

qint64 TField::AsInteger() const
{
    const qb::Value v = Value();
    double d = 0;
    if (qb::numericValue(v, &d))
        return qint64(d);
    if (v.kind() == qb::Value::Kind::Text) {
        bool ok = false;
        const qint64 i = v.textValue().trimmed().toLongLong(&ok);
        if (ok)
            return i;
    }
    if (v.isNull())
        return 0;
    throw EDBEngineError(
        QStringLiteral("'%1' is not an integer value").arg(AsString()), Error::Conversion);
}

double TField::AsFloat() const
{
    const qb::Value v = Value();
    double d = 0;
    if (qb::numericValue(v, &d))
        return d;
    if (v.isNull())
        return 0;
    throw EDBEngineError(
        QStringLiteral("'%1' is not a floating point value").arg(AsString()), Error::Conversion);
}

bool TField::AsBoolean() const
{
    const qb::Value v = Value();
    if (v.isNull())
        return false;
    if (v.kind() == qb::Value::Kind::Bool)
        return v.boolValue();
    throw EDBEngineError(
        QStringLiteral("'%1' is not a boolean value").arg(AsString()), Error::Conversion);
}

QDateTime TField::AsDateTime() const
{
    const qb::Value v = Value();
    switch (v.kind()) {
    case qb::Value::Kind::Null:
        return {};
    case qb::Value::Kind::Date:
        return QDateTime(v.toDate(), QTime(0, 0));
    case qb::Value::Kind::Time:
        return QDateTime(QDate(1899, 12, 30), v.toTime());
    case qb::Value::Kind::DateTime:
        return v.toDateTime();
    default:
        throw EDBEngineError(
            QStringLiteral("'%1' is not a date value").arg(AsString()), Error::Conversion);
    }
}

// ---------------------------------------------------------------- TDataSource

TDataSource::TDataSource(QObject *parent)
    : QObject(parent)
{ }

TDataSource::~TDataSource()
{
    if (m_dataSet)
        m_dataSet->detachDataSource(this);
}

void TDataSource::setDataSet(TTable *table)
{
    if (table == m_dataSet)
        return;
    if (m_dataSet)
        m_dataSet->detachDataSource(this);
    m_dataSet = table;
    if (table)
        table->attachDataSource(this);
    emit stateChange();
}
