#pragma once

// Appending to a caller's reusable text buffer (internal to qb_tables). A QString
// keeps its capacity when it is truncated and grows geometrically, so a buffer that is
// kept from value to value stops allocating once it has room for the longest text.

#include <QString>

#include <cstring>

namespace qb::px {

// Room for n more characters at the end of `out`, which grows by n; the caller writes
// all of them (or gives some back with shrinkText).
//
// This runs for every value of a scan, so the common case stays inline: when the
// buffer is not shared and has room for the characters and the NUL that QString
// keeps after its text, its array grows in place (QString's public data pointer).
// Otherwise QString::resize makes room.
inline char16_t *growText(QString &out, qsizetype n)
{
    QString::DataPointer &dp = out.data_ptr();
    if (!dp.needsDetach() && dp.freeSpaceAtEnd() > n) {
        char16_t *at = dp.data() + dp.size;
        dp.size += n;
        at[n] = u'\0';
        return at;
    }
    const qsizetype start = out.size();
    out.resize(start + n);
    return reinterpret_cast<char16_t *>(out.data()) + start;
}

// Gives back the characters of a growText() that were not written: `out` keeps its
// first `size` characters (size <= out.size()).
inline void shrinkText(QString &out, qsizetype size)
{
    QString::DataPointer &dp = out.data_ptr();
    if (!dp.needsDetach()) {
        dp.size = size;
        dp.data()[size] = u'\0';
        return;
    }
    out.truncate(size);
}

inline void appendChars(QString &out, const char16_t *chars, qsizetype n)
{
    if (n > 0)
        std::memcpy(growText(out, n), chars, size_t(n) * sizeof(char16_t));
}

inline void appendChars(QString &out, const QString &text)
{
    appendChars(out, reinterpret_cast<const char16_t *>(text.constData()), text.size());
}

} // namespace qb::px
