#pragma once

#include "platform/base/Result.h"
#include "platform/tables/TTable.h"

#include <memory>

namespace qb {

class TableStore;

// A table object's filter, compiled once for one table file and evaluated on its
// records by record number.
class TableFilter
{
public:
    static Result<std::unique_ptr<TableFilter>> compile(
        const TableStore &store, const QString &expression, TFilterOptions options);
    ~TableFilter();
    bool matches(quint32 record) const;

private:
    TableFilter();
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace qb
