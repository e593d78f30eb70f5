#pragma once

#include "platform/reports/ReportDataSet.h"

#include <QPointer>
#include <QString>

class TTable;

// A table object as the report engine reads it. The engine's first() and next() move
// the table itself, so tables linked to it as details (the file's author and category)
// follow, and a band that reads such a detail sees the record of the file being
// printed. Field texts are the fields' AsString().
//
// Failures of the table (a closed table, a field the table lacks, a damaged record)
// raise EDBEngineError with a message that names the table and the field; the engine
// lets them pass, so they end the print or preview before anything is shown.
//
// Does not own the table. A table destroyed meanwhile reads as closed. GUI thread only.
class TableDataSet final : public qb::ReportDataSet
{
public:
    explicit TableDataSet(TTable *table);

    TTable *table() const;

    void first() override;
    void next() override;
    // True past the last record, on an empty table and on a closed one.
    bool atEnd() const override;
    // The named field's text on the current record ("" when blank or when the table
    // has no current record, as a detail without a matching record has none).
    QString fieldText(const QString &fieldName) const override;

private:
    TTable &requireTable(const QString &what) const;
    QString tableLabel() const;

    QPointer<TTable> m_table;
};
