#include "platform/tables/CodePage.h"

#include "platform/tables/TextBuffer.h"

#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qb {
namespace {

struct SingleBytePage
{
    int number;
    std::array<char16_t, 128> upper;
};

const SingleBytePage kPages[] = {
#include "platform/tables/CodePageTables.inc"
};

struct MultiBytePage
{
    int number;
    const char *qtName;
};

// The East Asian pages a table header can name; Qt decodes them through ICU.
const MultiBytePage kMultiBytePages[] = {
    {932, "Shift_JIS"},
    {936, "GBK"},
    {949, "windows-949"},
    {950, "Big5"},
};

// Reverse maps for encoding, built once on first use.
const QHash<char16_t, char> &reverseMap(const SingleBytePage &page)
{
    static const auto maps = [] {
        std::vector<QHash<char16_t, char>> all;
        for (const SingleBytePage &p : kPages) {
            QHash<char16_t, char> m;
            for (int i = 127; i >= 0; --i) {
                if (p.upper[size_t(i)] != 0xFFFD)
                    m.insert(p.upper[size_t(i)], char(0x80 + i));
            }
            all.push_back(std::move(m));
        }
        return all;
    }();
    return maps[size_t(&page - kPages)];
}

// True when no byte has its top bit set; looks at eight bytes at a time.
bool isAscii(const char *data, qsizetype size)
{
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, data + i, sizeof word);
        if (word & 0x8080808080808080ull)
            return false;
    }
    for (; i < size; ++i) {
        if (static_cast<unsigned char>(data[i]) & 0x80)
            return false;
    }
    return true;
}

const SingleBytePage *findSingle(int number)
{
    for (const SingleBytePage &p : kPages) {
        if (p.number == number)
            return &p;
    }
    return nullptr;
}

} // namespace

std::optional<CodePage> CodePage::forNumber(int number)
{
    if (number > 0) {
        if (const SingleBytePage *p = findSingle(number))
            return CodePage(number, p->upper.data(), nullptr);
        for (const MultiBytePage &m : kMultiBytePages) {
            if (m.number == number && QStringDecoder(m.qtName).isValid())
                return CodePage(number, nullptr, m.qtName);
        }
    }
    return std::nullopt;
}

std::optional<CodePage> CodePage::forSortOrder(QStringView sortOrderName)
{
    if (sortOrderName.compare(u"BLROM800", Qt::CaseInsensitive) == 0) {
        const SingleBytePage *p = findSingle(-8);
        return CodePage(-8, p->upper.data(), nullptr);
    }
    return std::nullopt;
}

CodePage CodePage::windowsLatin1()
{
    return *forNumber(1252);
}

namespace {

constexpr quint64 kOnes = 0x0101010101010101ull;
constexpr quint64 kHighs = 0x8080808080808080ull;

// One byte of a single-byte page.
inline char16_t widenByte(uchar b, const char16_t *upper)
{
    return b < 0x80 ? char16_t(b) : upper[b - 0x80];
}

} // namespace

// The bytes above 0x7F go through the page's table (which is not read when there are
// none). Plain ASCII runs, by far the most common, are widened sixteen or eight bytes
// at a time.
void px::widenBytes(const uchar *src, qsizetype n, char16_t *dst, const char16_t *upper)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // Widens the 16 bytes from `at` on; then the few bytes above 0x7F, one by one.
    const auto chunk = [&](qsizetype at) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + at));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + at), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + at + 8), _mm_unpackhi_epi8(bytes, zero));
        for (quint32 high = quint32(_mm_movemask_epi8(bytes)); high != 0; high &= high - 1) {
            const int k = std::countr_zero(high);
            dst[at + k] = upper[src[at + k] - 0x80];
        }
    };
    if (n >= 16) {
        for (; i + 16 <= n; i += 16)
            chunk(i);
        // The rest as the last 16 bytes, which overlap the chunk before: those
        // characters are written again, the same.
        if (i < n)
            chunk(n - 16);
        return;
    }
#endif
    for (; i + 8 <= n; i += 8) {
        quint64 word;
        std::memcpy(&word, src + i, sizeof word);
        if (word & kHighs) {
            for (int k = 0; k < 8; ++k)
                dst[i + k] = widenByte(src[i + k], upper);
        } else {
            for (int k = 0; k < 8; ++k)
                dst[i + k] = char16_t(src[i + k]);
        }
    }
    for (; i < n; ++i)
        dst[i] = widenByte(src[i], upper);
}

namespace {

// The bytes before the first NUL, at most n; eight at a time.
qsizetype lengthUntilNul(const uchar *src, qsizetype n)
{
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 word;
        std::memcpy(&word, src + i, sizeof word);
        if ((word - kOnes) & ~word & kHighs)
            break; // a NUL in this word
    }
    while (i < n && src[i] != 0)
        ++i;
    return i;
}

} // namespace

QString CodePage::decode(const char *data, qsizetype size) const
{
    if (size <= 0)
        return QString::fromLatin1(data, 0); // empty, as Qt gives it
    if (!m_upper && !isAscii(data, size)) {
        QStringDecoder decoder(m_qtName);
        return decoder.decode(QByteArrayView(data, size));
    }
    QString out(size, Qt::Uninitialized);
    px::widenBytes(reinterpret_cast<const uchar *>(data), size,
        reinterpret_cast<char16_t *>(out.data()), m_upper);
    return out;
}

void CodePage::append(const char *data, qsizetype size, QString &out) const
{
    // Most table text is plain ASCII, the same in every page, with now and then an
    // accented letter. The multi-byte pages go through Qt's converters only for text
    // that is not ASCII.
    if (!m_upper && !isAscii(data, size)) {
        QStringDecoder decoder(m_qtName);
        out.append(decoder.decode(QByteArrayView(data, size)));
        return;
    }
    if (size <= 0)
        return;
    // An ASCII text of a multi-byte page has no byte above 0x7F, so the table is
    // never read then.
    px::widenBytes(reinterpret_cast<const uchar *>(data), size, px::growText(out, size), m_upper);
}

void CodePage::appendUntilNul(
    const char *data, qsizetype size, qsizetype readable, QString &out) const
{
    const auto *src = reinterpret_cast<const uchar *>(data);
    if (m_upper && size > 0 && size <= px::kMaxChunkedText
        && readable >= px::chunkedTextBytes(size)) {
        px::appendChunkedUntilNul(src, size, m_upper, out);
        return;
    }
    append(data, lengthUntilNul(src, size), out);
}

QByteArray CodePage::encode(QStringView text, bool *lossless) const
{
    if (lossless)
        *lossless = true;
    if (m_upper) {
        const SingleBytePage &page = *findSingle(m_number);
        const QHash<char16_t, char> &rev = reverseMap(page);
        QByteArray out;
        out.reserve(text.size());
        for (QChar c : text) {
            const char16_t u = c.unicode();
            if (u < 0x80) {
                out.append(char(u));
            } else if (auto it = rev.constFind(u); it != rev.constEnd()) {
                out.append(*it);
            } else {
                out.append('?');
                if (lossless)
                    *lossless = false;
            }
        }
        return out;
    }
    QStringEncoder encoder(m_qtName);
    QByteArray out = encoder.encode(text);
    if (encoder.hasError() && lossless)
        *lossless = false;
    return out;
}

} // namespace qb
