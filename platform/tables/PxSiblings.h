#pragma once

// The files that belong to a table (internal to qb_tables): the .MB, .PX, .Xnn,
// .XGn ... beside the .DB with the same base name. Paradox files come in any case
// ("CUSTOMER.DB" with "customer.mb"), so names are matched ignoring case.

#include <QString>
#include <QStringList>

namespace qb::px {

// Names (without folder) of the files in the table's folder whose base name equals
// the table's, ignoring case, other than the table file itself; sorted.
QStringList siblingsOf(const QString &tablePath);

// The sibling with this suffix (ignoring case), as a full path; empty when none.
// An exact-case match is preferred when several differ only in case.
QString siblingWithSuffix(
    const QString &tablePath, const QStringList &siblings, QStringView suffix);

// The file's name without its folder, for messages.
QString fileLabel(const QString &path);

} // namespace qb::px
