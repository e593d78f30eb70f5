#include "platform/tables/TableFilter.h"

#include "platform/tables/Filter.h"
#include "platform/tables/TableStore.h"

namespace qb {
namespace {

// A record of a table file, read field by field as the filter asks. Texts are decoded
// into the evaluator's buffers and numbers straight from the record's bytes, so a
// filter over a large table allocates nothing per record.
class StoreRecord final : public RecordAccess
{
public:
    StoreRecord(const PxTable &table, quint32 record)
        : m_table(table)
        , m_record(record)
    { }

    Value value(int field) const override
    {
        Result<Value> v = m_table.value(m_record, field);
        return v.ok() ? std::move(v).value() : Value();
    }

    QStringView text(int field, QString &buffer) const override
    {
        return m_table.text(m_record, field, buffer);
    }

    std::optional<double> number(int field) const override
    {
        return m_table.number(m_record, field);
    }

    bool isNull(int field) const override { return m_table.isNull(m_record, field); }

private:
    const PxTable &m_table;
    quint32 m_record;
};

} // namespace

struct TableFilter::Private
{
    const PxTable *table = nullptr;
    CompiledFilter filter;
};

TableFilter::TableFilter()
    : d(std::make_unique<Private>())
{ }

TableFilter::~TableFilter() = default;

Result<std::unique_ptr<TableFilter>> TableFilter::compile(
    const TableStore &store, const QString &expression, TFilterOptions options)
{
    std::vector<FilterField> fields;
    for (const PxField &f : store.table().fields()) {
        FilterField ff;
        ff.name = f.name;
        ff.type = fieldTypeOf(f.type);
        ff.size = f.size;
        fields.push_back(ff);
    }
    Result<CompiledFilter> compiled = compileFilter(expression, fields, options, store.sortOrder());
    if (!compiled.ok())
        return compiled.error();
    std::unique_ptr<TableFilter> filter(new TableFilter);
    filter->d->table = &store.table();
    filter->d->filter = std::move(compiled).value();
    return filter;
}

bool TableFilter::matches(quint32 record) const
{
    return d->filter.matches(StoreRecord(*d->table, record));
}

} // namespace qb
