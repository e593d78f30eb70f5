#pragma once

// Appending to a caller's reusable text buffer (internal to qb_tables). A QString
// keeps its capacity when it is truncated and grows geometrically, so a buffer that is
// kept from value to value stops allocating once it has room for the longest text.

#include <QString>

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The magnitude of a 32-bit number.
inline quint32 magnitudeOf(qint32 number)
{
    return number < 0 ? 0u - quint32(number) : quint32(number);
}

// The characters of the decimal text of `number`.
[[gnu::always_inline]] inline qsizetype integerLength(qint32 number)
{
    return (number < 0 ? 1 : 0) + decimalDigits(magnitudeOf(number));
}

// Writes the decimal text of `number` (QString::number's) to `at`, which has room
// for 11 characters, or for integerLength(number); gives the characters written.
[[gnu::always_inline]] inline qsizetype writeInteger(qint32 number, char16_t *at)
{
    // The digits are written two at a time, after their number is known.
    auto rest = magnitudeOf(number);
    const qsizetype sign = number < 0 ? 1 : 0;
    const int count = decimalDigits(rest);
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
    return sign + count;
}

// Appends the decimal text of `number` (QString::number's).
[[gnu::always_inline]] inline void appendInteger(qint64 number, QString &out)
{
    if (number >= -0x7FFFFFFF - 1 && number <= 0x7FFFFFFF) [[likely]] {
        // Integer fields hold 32 bits: their digits go straight into the buffer.
        writeInteger(qint32(number), growText(out, integerLength(qint32(number))));
        return;
    }
    const quint64 magnitude = number < 0 ? 0 - quint64(number) : quint64(number);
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

// Writes "True" or "False" to `at`, which has room for 5 characters; gives the
// characters written.
inline qsizetype writeBoolean(bool value, char16_t *at)
{
    // Without a branch, as logical fields are true and false at random: five
    // characters are copied either way ("True" and a NUL, which the caller
    // overwrites or cuts off).
    static constexpr char16_t kTexts[2][5]
        = {{u'F', u'a', u'l', u's', u'e'}, {u'T', u'r', u'u', u'e', u'\0'}};
    auto index = size_t(value);
#if defined(__GNUC__)
    // Hidden from the optimiser, which would otherwise turn the table back into a
    // branch on the value (mispredicted at every other logical field).
    asm("" : "+r"(index));
#endif
    std::memcpy(at, kTexts[index], sizeof kTexts[0]);
    return qsizetype(5 - index);
}

// Writes the text of a logical field's byte to `at`, which has room for 5
// characters: "True", "False" or, for a blank, nothing; gives the characters written
// (eight are written either way, the last three of them into the room of the next
// texts or past the NUL's place, which the caller overwrites or cuts off).
inline qsizetype writeLogical(uchar byte, char16_t *at)
{
    // Without a branch, as writeBoolean: 0 is blank, 0x80 false, any other true. The
    // texts are picked by a table of the bytes, which the optimiser cannot turn into
    // a branch.
    struct Texts
    {
        quint8 of[256];
        char16_t text[3][8];
        quint8 length[3];
    };
    static constexpr Texts kTexts = [] {
        Texts t {};
        for (int b = 0; b < 256; ++b)
            t.of[b] = b == 0 ? 2 : b == 0x80 ? 0 : 1;
        const char16_t *texts[2] = {u"False", u"True"};
        for (int i = 0; i < 2; ++i) {
            for (int k = 0; texts[i][k] != 0; ++k)
                t.text[i][k] = texts[i][k];
        }
        t.length[0] = 5;
        t.length[1] = 4;
        t.length[2] = 0;
        return t;
    }();
    const quint8 index = kTexts.of[byte];
    std::memcpy(at, kTexts.text[index], sizeof kTexts.text[0]);
    return kTexts.length[index];
}

// Appends "True" or "False".
inline void appendBoolean(bool value, QString &out)
{
    // growText keeps room for the NUL after the text: "True" and its NUL fit.
    const qsizetype n = value ? 4 : 5;
    char16_t *at = growText(out, n);
    writeBoolean(value, at);
    at[n] = u'\0';
}

// Single-byte text cut at its first NUL (an alpha value), widened in whole 16-byte
// chunks. Alpha values are short and their lengths vary from record to record, so
// loops that stop at the NUL guess wrong at every value. Instead, as many chunks as
// the field needs are widened and the text is then cut at the first NUL: the work
// depends only on the field's size.
inline constexpr qsizetype kMaxChunkedText = 256;

// The bytes appendChunkedUntilNul reads for a value of `size` bytes: from the value's
// first byte on, so many must be readable.
constexpr qsizetype chunkedTextBytes(qsizetype size)
{
#if defined(__SSE2__)
    return (size + 15) / 16 * 16;
#else
    return size;
#endif
}

// Writes the text of the bytes before the first NUL of src, at most `size` bytes
// (1 to kMaxChunkedText), of a single-byte page whose bytes 0x80..0xFF stand for
// upper[0..127] (and those from sameFrom on for their own values, see
// CodePage::sameFrom()), to `dst`, which has room for chunkedTextBytes(size)
// characters (the characters after the text are overwritten with others); gives the
// text's length. chunkedTextBytes(size) bytes from src on must be readable.
[[gnu::always_inline]] inline qsizetype writeChunkedUntilNul(
    const uchar *src, qsizetype size, const char16_t *upper, int sameFrom, char16_t *dst)
{
#if defined(__SSE2__)
    const auto chunks = qsizetype((quint64(size) + 15) >> 4); // size > 0
    const __m128i zero = _mm_setzero_si128();
    // As signed bytes, those that go through the table are below this.
    const __m128i below = _mm_set1_epi8(char(sameFrom - 256));
    qsizetype length = size;
    for (qsizetype c = 0; c < chunks; ++c) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 16 * c));
        char16_t *chunk = dst + 16 * c;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(chunk), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(chunk + 8), _mm_unpackhi_epi8(bytes, zero));
        const auto nul = quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)));
        if (auto high = quint32(_mm_movemask_epi8(_mm_cmplt_epi8(bytes, below))); high != 0) {
            // Those of the chunk's bytes that belong to the text, before its first NUL
            // and inside the field (a chunk reads on into the next field), are mended
            // one by one through the page's table.
            const qsizetype inField = std::min<qsizetype>(16, size - 16 * c);
            for (high &= (nul - 1) & ~nul & ((1u << inField) - 1); high != 0; high &= high - 1) {
                const int k = std::countr_zero(high);
                chunk[k] = upper[src[16 * c + k] - 0x80];
            }
        }
        if (nul != 0) {
            length = std::min(length, 16 * c + std::countr_zero(nul));
            break;
        }
    }
    return length;
#else
    Q_UNUSED(sameFrom);
    qsizetype length = 0;
    while (length < size && src[length] != 0)
        ++length;
    for (qsizetype i = 0; i < length; ++i)
        dst[i] = src[i] < 0x80 ? char16_t(src[i]) : upper[src[i] - 0x80];
    return length;
#endif
}

// Appends the text writeChunkedUntilNul writes. chunkedTextBytes(size) bytes from src
// on must be readable.
[[gnu::always_inline]] inline void appendChunkedUntilNul(
    const uchar *src, qsizetype size, const char16_t *upper, int sameFrom, QString &out)
{
    const qsizetype start = out.size();
    char16_t *dst = growText(out, chunkedTextBytes(size));
    shrinkText(out, start + writeChunkedUntilNul(src, size, upper, sameFrom, dst));
}

// Widens n bytes of a single-byte page whose bytes 0x80..0xFF stand for
// upper[0..127] (and those from sameFrom on for their own values, see
// CodePage::sameFrom()) into dst, which has room for n characters (and no more are
// written). Long texts are widened with AVX2 where the processor has it.
void widenBytes(const uchar *src, qsizetype n, char16_t *dst, const char16_t *upper, int sameFrom);
// The two ways widenBytes takes, for the tests that compare them: the baseline one
// (SSE2) and, where hasAvx2Widening(), the AVX2 one.
void widenBytesBaseline(
    const uchar *src, qsizetype n, char16_t *dst, const char16_t *upper, int sameFrom);
void widenBytesAvx2(
    const uchar *src, qsizetype n, char16_t *dst, const char16_t *upper, int sameFrom);
bool hasAvx2Widening();
// Makes widenBytes take the baseline way only (or again the best one): for tests
// that read whole tables both ways.
void setBaselineWideningOnly(bool baseline);

// Writes many short texts at the end of a QString through a pointer, with its room
// checked once per text rather than at every character, and its size set once at
// the end: for the loops that append the texts of a whole record. While a cursor
// writes, the string's size lags behind: sync() before anything else reads or
// changes the string, load() after.
class TextCursor
{
public:
    explicit TextCursor(QString &out)
        : m_out(out)
    {
        // A shared or null string gets an array of its own to write to.
        if (out.data_ptr().needsDetach())
            out.reserve(out.size() + 64);
        load();
    }

    // Room for n characters at the cursor (and the NUL after them).
    [[gnu::always_inline]] char16_t *room(qsizetype n)
    {
        if (m_last - m_size < n) [[unlikely]] {
            sync();
            grow(m_out, n);
            load();
        }
        return m_begin + m_size;
    }
    // The cursor, where room() made room before.
    char16_t *at() const { return m_begin + m_size; }
    // Moves the cursor past n characters written at room().
    void advance(qsizetype n) { m_size += n; }
    // The string's size, with what the cursor wrote.
    qsizetype size() const { return m_size; }

    // Sets the string's size to what the cursor wrote.
    void sync()
    {
        QString::DataPointer &dp = m_out.data_ptr();
        dp.size = m_size;
        // After a write there is room for the NUL (room() kept it); without one, the
        // string's own NUL is where it was.
        if (m_size <= m_last)
            m_begin[m_size] = u'\0';
    }
    // Goes on from the string's end, after the string was changed by other means.
    void load()
    {
        QString::DataPointer &dp = m_out.data_ptr();
        m_begin = dp.data();
        m_size = dp.size;
        m_last = m_size + dp.freeSpaceAtEnd() - 1; // the NUL stays after the text
    }

private:
    // Not a member that sees the cursor, so that the cursor can live in registers.
    [[gnu::noinline]] static void grow(QString &out, qsizetype n)
    {
        out.reserve(std::max(2 * out.capacity(), out.size() + n + 1));
    }

    // The cursor is kept as a count of characters rather than a pointer: a field's
    // end is then the count itself.
    QString &m_out;
    char16_t *m_begin = nullptr;
    qsizetype m_size = 0; // characters written
    qsizetype m_last = 0; // the most characters there is room for
};

} // namespace qb::px
