#include "report/TableDataSet.h"

#include "platform/tables/EDBEngineError.h"
#include "platform/tables/TTable.h"

using namespace Qt::StringLiterals;

TableDataSet::TableDataSet(TTable *table)
    : m_table(table)
{ }

TTable *TableDataSet::table() const
{
    return m_table;
}

QString TableDataSet::tableLabel() const
{
    if (!m_table)
        return u"a table that no longer exists"_s;
    return m_table->TableName().isEmpty() ? u"a table without a name"_s
                                          : u"the table %1"_s.arg(m_table->TableName());
}

TTable &TableDataSet::requireTable(const QString &what) const
{
    if (!m_table || !m_table->Active())
        throw EDBEngineError(
            u"The report cannot %1: %2 is not open."_s.arg(what, tableLabel()), qb::Error::Io);
    return *m_table;
}

void TableDataSet::first()
{
    requireTable(u"read its records"_s).First();
}

void TableDataSet::next()
{
    requireTable(u"read its records"_s).Next();
}

bool TableDataSet::atEnd() const
{
    return !m_table || !m_table->Active() || m_table->Eof();
}

QString TableDataSet::fieldText(const QString &fieldName) const
{
    TTable &t = requireTable(u"show the field %1"_s.arg(fieldName));
    try {
        return t.FieldByName(fieldName)->AsString();
    } catch (const EDBEngineError &e) {
        throw EDBEngineError(u"The report cannot show the field %1 of %2: %3"_s.arg(
                                 fieldName, tableLabel(), e.message()),
            e.code());
    }
}
