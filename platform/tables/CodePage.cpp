#include "platform/tables/CodePage.h"

#include "platform/tables/TextBuffer.h"

#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>

// AVX2 is chosen at run time, for processors that have it.
#if defined(__x86_64__) && defined(__GNUC__)
#define QB_WIDEN_AVX2 1
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(QB_WIDEN_AVX2)
#include <immintrin.h>
#endif

namespace qb {

int CodePage::sameFromOf(const char16_t *upperHalf)
{
    if (!upperHalf)
        return 0x80;
    int from = 0x100;
    while (from > 0x80 && upperHalf[from - 1 - 0x80] == char16_t(from - 1))
        --from;
    return from;
}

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

namespace {

#if defined(__SSE2__)
// Widens the 16 bytes from src on into dst; the bytes that stand for other characters
// than their own values (below sameFrom, above 0x7F) are then mended one by one.
inline void widenChunk16(const uchar *src, char16_t *dst, const char16_t *upper, __m128i below)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 8), _mm_unpackhi_epi8(bytes, zero));
    for (auto high = quint32(_mm_movemask_epi8(_mm_cmplt_epi8(bytes, below))); high != 0;
         high &= high - 1) {
        const int k = std::countr_zero(high);
        dst[k] = upper[src[k] - 0x80];
    }
}

// What the widening loops compare bytes with: as signed bytes, those above 0x7F and
// below sameFrom are the ones below this.
inline __m128i tableBytesBelow(int sameFrom)
{
    return _mm_set1_epi8(char(sameFrom - 256));
}
#endif

// Fewer than 16 bytes, eight at a time where there are no bytes above 0x7F.
void widenShort(const uchar *src, qsizetype n, char16_t *dst, const char16_t *upper)
{
    qsizetype i = 0;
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

#if defined(QB_WIDEN_AVX2)
// The 32 bytes from src on, as widenChunk16 widens 16.
[[gnu::target("avx2")]] inline void widenChunk32(
    const uchar *src, char16_t *dst, const char16_t *upper, __m256i below)
{
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src));
    _mm256_storeu_si256(
        reinterpret_cast<__m256i *>(dst), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(bytes)));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + 16),
        _mm256_cvtepu8_epi16(_mm256_extracti128_si256(bytes, 1)));
    for (auto high = quint32(_mm256_movemask_epi8(_mm256_cmpgt_epi8(below, bytes))); high != 0;
         high &= high - 1) {
        const int k = std::countr_zero(high);
        dst[k] = upper[src[k] - 0x80];
    }
}
#endif

std::atomic<bool> baselineWideningOnly = false;

} // namespace

// Plain ASCII runs, by far the most common, are widened 16 bytes at a time; the bytes
// above 0x7F that stand for their own values (in the Windows pages, 0xA0 to 0xFF are
// Latin-1) need no table either. A last part shorter than a chunk is widened as the
// last whole chunk of the text, which overlaps the one before: those characters are
// written again, the same.
void px::widenBytesBaseline(
    const uchar *src, qsizetype n, char16_t *dst, const char16_t *upper, int sameFrom)
{
#if defined(__SSE2__)
    if (n >= 16) {
        const __m128i below = tableBytesBelow(sameFrom);
        qsizetype i = 0;
        for (; i + 16 <= n; i += 16)
            widenChunk16(src + i, dst + i, upper, below);
        if (i < n)
            widenChunk16(src + n - 16, dst + n - 16, upper, below);
        return;
    }
#else
    Q_UNUSED(sameFrom);
#endif
    widenShort(src, n, dst, upper);
}

#if defined(QB_WIDEN_AVX2)
[[gnu::target("avx2")]] void px::widenBytesAvx2(
    const uchar *src, qsizetype n, char16_t *dst, const char16_t *upper, int sameFrom)
{
    if (n < 32) {
        widenBytesBaseline(src, n, dst, upper, sameFrom);
        return;
    }
    const __m256i below = _mm256_set1_epi8(char(sameFrom - 256));
    qsizetype i = 0;
    for (; i + 32 <= n; i += 32)
        widenChunk32(src + i, dst + i, upper, below);
    if (i < n)
        widenChunk32(src + n - 32, dst + n - 32, upper, below);
}
#else
void px::widenBytesAvx2(
    const uchar *src, qsizetype n, char16_t *dst, const char16_t *upper, int sameFrom)
{
    widenBytesBaseline(src, n, dst, upper, sameFrom);
}
#endif

bool px::hasAvx2Widening()
{
#if defined(QB_WIDEN_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

void px::setBaselineWideningOnly(bool baseline)
{
    baselineWideningOnly.store(baseline, std::memory_order_relaxed);
}

void px::widenBytes(
    const uchar *src, qsizetype n, char16_t *dst, const char16_t *upper, int sameFrom)
{
#if defined(QB_WIDEN_AVX2)
    if (n >= 32 && hasAvx2Widening() && !baselineWideningOnly.load(std::memory_order_relaxed)) {
        widenBytesAvx2(src, n, dst, upper, sameFrom);
        return;
    }
#endif
    widenBytesBaseline(src, n, dst, upper, sameFrom);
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
        reinterpret_cast<char16_t *>(out.data()), m_upper, m_sameFrom);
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
    px::widenBytes(
        reinterpret_cast<const uchar *>(data), size, px::growText(out, size), m_upper, m_sameFrom);
}

void CodePage::appendUntilNul(
    const char *data, qsizetype size, qsizetype readable, QString &out) const
{
    const auto *src = reinterpret_cast<const uchar *>(data);
    if (m_upper && size > 0 && size <= px::kMaxChunkedText
        && readable >= px::chunkedTextBytes(size)) {
        px::appendChunkedUntilNul(src, size, m_upper, m_sameFrom, out);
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
