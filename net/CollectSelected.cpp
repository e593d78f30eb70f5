#include "CollectSelected.h"

#include <exception>

void CollectSelected(
    TTable *table, const QString &fieldName, const QList<TRowKey> &selectedRows, QStringList &list)
{
    list.clear();
    table->DisableControls();
    TBookmark mark = table->GetBookmark();
    // Goes back to the mark and thaws the views on every way out; when the loop has
    // already failed, its error is the one that counts.
    auto restore = [&](bool failing) {
        try {
            table->GotoBookmark(mark);
        } catch (const EDBEngineError &) {
            table->FreeBookmark(mark);
            table->EnableControls();
            if (!failing)
                throw;
            return;
        }
        table->FreeBookmark(mark);
        table->EnableControls();
    };
    try {
        for (const TRowKey key : selectedRows) {
            table->GotoRowKey(key);
            list.append(table->FieldByName(fieldName)->AsString());
        }
    } catch (...) {
        restore(true);
        throw;
    }
    restore(false);
}
