#pragma once

#include "platform/tables/TTable.h"

namespace qb {

// Freezes a table's views (DisableControls) and takes a mark of its current record
// for the length of a scope, so that a walk over the records neither shows in the
// views nor loses the user's place. However the scope is left, the table goes back
// to the mark, the mark is freed and the views thaw (they then show the record once).
//
// Left by an error, that error is the one that counts: a failure to go back is
// dropped. Left normally, restore() goes back before the scope ends and raises a
// failure to go back (the mark is freed and the views thaw either way). Same thread
// as the table.
class FrozenAtMark
{
public:
    explicit FrozenAtMark(TTable &table);
    ~FrozenAtMark();

    FrozenAtMark(const FrozenAtMark &) = delete;
    FrozenAtMark &operator=(const FrozenAtMark &) = delete;

    // Goes back to the mark, frees it and thaws the views; raises EDBEngineError
    // when the marked record cannot be reached. Once only.
    void restore();

private:
    TTable &m_table;
    TBookmark m_mark;
    bool m_restored = false;
};

} // namespace qb
