#include "platform/tables/FrozenAtMark.h"

namespace qb {

FrozenAtMark::FrozenAtMark(TTable &table)
    : m_table(table)
{
    m_table.DisableControls();
    m_mark = m_table.GetBookmark();
}

FrozenAtMark::~FrozenAtMark()
{
    // Reached by an error (or without restore()): that error counts, not one of going
    // back.
    try {
        restore();
    } catch (...) { }
}

void FrozenAtMark::restore()
{
    if (m_restored)
        return;
    m_restored = true;
    try {
        m_table.GotoBookmark(m_mark);
    } catch (...) {
        m_table.FreeBookmark(m_mark);
        m_table.EnableControls();
        throw;
    }
    m_table.FreeBookmark(m_mark);
    m_table.EnableControls();
}

} // namespace qb
