#include "CodePage.h"

#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QtEndian>

#include <array>
#include <bit>
#include <cstring>

namespace qb {
namespace {

struct SingleBytePage
{
    int number;
    std::array<char16_t, 128> upper;
};

const SingleBytePage kPages[] = {
#include "CodePageTables.inc"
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

QString CodePage::decode(const char *data, qsizetype size) const
{
    // Most table text is plain ASCII, the same in every page, with now and then an
    // accented letter. Qt's Latin-1 conversion widens bytes with vector
    // instructions; for a single-byte page the bytes above 0x7F are then mended
    // from the page's table, looking at eight bytes at a time for them.
    if (!m_upper && !isAscii(data, size)) {
        QStringDecoder decoder(m_qtName);
        return decoder.decode(QByteArrayView(data, size));
    }
    QString out = QString::fromLatin1(data, size);
    if (!m_upper)
        return out;
    const auto *src = reinterpret_cast<const unsigned char *>(data);
    char16_t *dst = nullptr;
    qsizetype i = 0;
    while (i < size) {
        if (i + 8 <= size) {
            quint64 word;
            std::memcpy(&word, src + i, sizeof word);
            word &= 0x8080808080808080ull;
            if (word == 0) {
                i += 8;
                continue;
            }
            // Skip to the first byte above 0x7F (the word is read little-endian).
            i += std::countr_zero(qToLittleEndian(word)) / 8;
        } else if (src[i] < 0x80) {
            ++i;
            continue;
        }
        if (!dst)
            dst = reinterpret_cast<char16_t *>(out.data());
        dst[i] = m_upper[src[i] - 0x80];
        ++i;
    }
    return out;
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
