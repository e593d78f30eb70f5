#pragma once

#include "platform/tables/TTable.h"

#include <QList>
#include <QString>
#include <QStringList>

// Fills `list` with the text of one field of the rows a grid has selected, in the
// order of `selectedRows`. The table's views are frozen meanwhile and its current
// record is current again afterwards, whether or not every row could be read; a
// failure to read a row is raised (EDBEngineError) after that.
void CollectSelected(
    TTable *table, const QString &fieldName, const QList<TRowKey> &selectedRows, QStringList &list);
