#pragma once

// Secondary index files of a table (internal to qb_tables): their names and fields,
// read from the headers of the .Xnn and .XGn files beside the table.

#include "platform/base/Result.h"
#include "platform/tables/CodePage.h"
#include "platform/tables/PxTable.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace qb::px {

// Reads the header of one index file of the table whose fields are given. A
// single-field index (.Xnn) is named after its field; a composite or
// case-insensitive one (.XGn) has its name stored in the header. The file must fit
// the table: an index over fields the table lacks is refused.
Result<PxIndexInfo> readIndexFile(const QString &path, const std::vector<PxField> &tableFields,
    int tableKeyFieldCount, const CodePage &codePage);

// Every readable secondary index among the table's sibling files, .Xnn first, then
// .XGn, each in the order of its number. Files that cannot be read are left out.
std::vector<PxIndexInfo> readSecondaryIndexes(const QString &tablePath, const QStringList &siblings,
    const std::vector<PxField> &tableFields, int tableKeyFieldCount, const CodePage &codePage);

} // namespace qb::px
