#include "tools/FindText.h"

#include "platform/tables/FieldText.h"

#include <QCollator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <charconv>
#include <numeric>
#include <optional>

namespace qb {

void lowerAsciiInto(QStringView text, QString &out)
{
    out.resize(text.size());
    std::copy(text.begin(), text.end(), out.begin());
    lowerAsciiFrom(out, 0);
}

QString lowerAscii(QStringView text)
{
    QString out;
    lowerAsciiInto(text, out);
    return out;
}

void lowerAsciiFrom(QString &text, qsizetype from)
{
    if (from >= text.size())
        return;
    // Record texts are long (descriptions) and this runs over every one of them, so
    // eight characters are lowered at a time where the processor can.
    char16_t *c = reinterpret_cast<char16_t *>(text.data()) + from;
    char16_t *const end = reinterpret_cast<char16_t *>(text.data()) + text.size();
#if defined(__SSE2__)
    const __m128i capitalA = _mm_set1_epi16(short(u'A'));
    const __m128i lastOffset = _mm_set1_epi16(short(u'Z' - u'A'));
    const __m128i zero = _mm_setzero_si128();
    const __m128i toSmall = _mm_set1_epi16(short(u'a' - u'A'));
    for (; end - c >= 8; c += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c));
        // A capital's offset from 'A' is at most 25: saturating it down by 25 gives 0.
        const __m128i offset = _mm_sub_epi16(v, capitalA);
        const __m128i capital = _mm_cmpeq_epi16(_mm_subs_epu16(offset, lastOffset), zero);
        _mm_storeu_si128(
            reinterpret_cast<__m128i *>(c), _mm_add_epi16(v, _mm_and_si128(capital, toSmall)));
    }
#endif
    for (; c != end; ++c) {
        const char16_t u = *c;
        *c = char16_t(u + (char16_t(u - u'A') < 26 ? 32 : 0));
    }
}

bool NeedleFinder::foundIn(QStringView text) const
{
    const qsizetype n = m_needle.size();
    const qsizetype size = text.size();
    if (n == 0 || size < n)
        return false;
    const char16_t *const hay = text.utf16();
    const auto *const pin = reinterpret_cast<const char16_t *>(m_needle.constData());
    const auto matchesAt = [&](qsizetype at) { return std::equal(pin + 1, pin + n, hay + at + 1); };
    qsizetype at = 0;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi16(short(pin[0]));
    const __m128i last = _mm_set1_epi16(short(pin[n - 1]));
    for (; at + n - 1 + 8 <= size; at += 8) {
        const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i *>(hay + at));
        const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i *>(hay + at + n - 1));
        // Two bits per place where the first and the last character both fit.
        unsigned places = unsigned(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi16(starts, first), _mm_cmpeq_epi16(ends, last))));
        while (places != 0) {
            const int bit = std::countr_zero(places);
            if (matchesAt(at + bit / 2))
                return true;
            places &= ~(3u << bit);
        }
    }
#endif
    for (; at + n <= size; ++at) {
        if (hay[at] == pin[0] && matchesAt(at))
            return true;
    }
    return false;
}

namespace {

template<typename Key, typename Less>
std::vector<qsizetype> orderByKeys(const std::vector<Key> &keys, bool ascending, Less less)
{
    std::vector<qsizetype> order(keys.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return ascending ? less(keys[size_t(a)], keys[size_t(b)])
                         : less(keys[size_t(b)], keys[size_t(a)]);
    });
    return order;
}

// Invalid values (nullopt) come first in ascending order.
template<typename T>
bool lessOptional(const std::optional<T> &a, const std::optional<T> &b)
{
    if (!a || !b)
        return !a && b;
    return *a < *b;
}

std::optional<qint64> dateKey(const QString &text, const QLocale &locale)
{
    const auto read = parseDateTime(text, locale);
    if (!read || !read->date.isValid())
        return std::nullopt;
    const qint64 msecs = read->time ? read->time->msecsSinceStartOfDay() : 0;
    return read->date.toJulianDay() * qint64(86400000) + msecs;
}

std::optional<qint64> sizeKey(const QString &text)
{
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

} // namespace

std::vector<qsizetype> findSortOrder(
    const QStringList &texts, int column, bool ascending, const QLocale &locale)
{
    switch (column) {
    case FindFilename:
    case FindAuthor: {
        // CompareByName / CompareByAuthor: one collation key per row, so that a sort
        // of many rows compares keys rather than running the collation each time.
        QCollator collator(locale);
        collator.setCaseSensitivity(Qt::CaseSensitive);
        std::vector<QCollatorSortKey> keys;
        keys.reserve(size_t(texts.size()));
        for (const QString &t : texts)
            keys.push_back(collator.sortKey(t));
        return orderByKeys(keys, ascending,
            [](const QCollatorSortKey &a, const QCollatorSortKey &b) { return a.compare(b) < 0; });
    }
    case FindDate: {
        std::vector<std::optional<qint64>> keys;
        keys.reserve(size_t(texts.size()));
        for (const QString &t : texts)
            keys.push_back(dateKey(t, locale));
        return orderByKeys(keys, ascending, lessOptional<qint64>);
    }
    case FindSize: {
        std::vector<std::optional<qint64>> keys;
        keys.reserve(size_t(texts.size()));
        for (const QString &t : texts)
            keys.push_back(sizeKey(t));
        return orderByKeys(keys, ascending, lessOptional<qint64>);
    }
    default: {
        std::vector<qsizetype> order(size_t(texts.size()));
        std::iota(order.begin(), order.end(), qsizetype(0));
        return order;
    }
    }
}

} // namespace qb
