#include "net/CollectSelected.h"

#include "platform/tables/FrozenAtMark.h"

void CollectSelected(
    TTable *table, const QString &fieldName, const QList<TRowKey> &selectedRows, QStringList &list)
{
    list.clear();
    // The views stay still during the walk, and the table is back at its record after it.
    qb::FrozenAtMark frozen(*table);
    for (const TRowKey key : selectedRows) {
        table->GotoRowKey(key);
        list.append(table->FieldByName(fieldName)->AsString());
    }
    frozen.restore();
}
