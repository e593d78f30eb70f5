#pragma once

// Appending to a caller's reusable text buffer (internal to qb_tables). A QString
// keeps its capacity when it is truncated and grows geometrically, so a buffer that is
// kept from value to value stops allocating once it has room for the longest text.

#include <QString>

#include <bit>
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

// "00" to "99".
struct DigitPairs
{
    char16_t chars[200];
    constexpr DigitPairs()
        : chars()
    {
        for (int i = 0; i < 100; ++i) {
            chars[2 * i] = char16_t(u'0' + i / 10);
            chars[2 * i + 1] = char16_t(u'0' + i % 10);
        }
    }
};
inline constexpr DigitPairs kDigitPairs;

// The number of decimal digits of `n` (1 for 0): from its bit length, which gives
// the digits or one more, corrected by one comparison.
inline int decimalDigits(quint32 n)
{
    static constexpr quint32 kPowers[]
        = {0u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u, 100000000u, 1000000000u};
    const int guess = (std::bit_width(n | 1u) * 1233) >> 12; // about log10(2) * bits
    return guess + (n >= kPowers[guess] ? 1 : 0);
}

// Appends the decimal text of `number` (QString::number's).
inline void appendInteger(qint64 number, QString &out)
{
    const quint64 magnitude = number < 0 ? 0 - quint64(number) : quint64(number);
    if (magnitude <= 0xFFFFFFFFu) [[likely]] {
        // Integer fields hold 32 bits: their digits are written two at a time
        // straight into the buffer, after their number is known.
        auto rest = quint32(magnitude);
        const qsizetype sign = number < 0 ? 1 : 0;
        const int count = decimalDigits(rest);
        char16_t *at = growText(out, sign + count);
        at[0] = u'-';
        char16_t *end = at + sign + count;
        while (rest >= 100) {
            const quint32 pair = rest % 100;
            rest /= 100;
            end -= 2;
            std::memcpy(end, kDigitPairs.chars + 2 * pair, 2 * sizeof(char16_t));
        }
        if (rest >= 10) {
            end -= 2;
            std::memcpy(end, kDigitPairs.chars + 2 * rest, 2 * sizeof(char16_t));
        } else {
            end[-1] = char16_t(u'0' + rest);
        }
        return;
    }
    char16_t text[24];
    qsizetype start = sizeof text / sizeof text[0];
    quint64 rest = magnitude;
    do {
        text[--start] = char16_t(u'0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (number < 0)
        text[--start] = u'-';
    appendChars(out, text + start, qsizetype(sizeof text / sizeof text[0]) - start);
}

// Appends "True" or "False".
inline void appendBoolean(bool value, QString &out)
{
    // Without a branch, as logical fields are true and false at random: five
    // characters are copied either way, and "True" ends with the NUL that the
    // buffer keeps after its text.
    static constexpr char16_t kTexts[2][5]
        = {{u'F', u'a', u'l', u's', u'e'}, {u'T', u'r', u'u', u'e', u'\0'}};
    const qsizetype n = value ? 4 : 5;
    char16_t *at = growText(out, n);
    std::memcpy(at, kTexts[value ? 1 : 0], sizeof kTexts[0]);
    at[n] = u'\0';
}

} // namespace qb::px
