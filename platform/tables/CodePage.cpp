#include "CodePage.h"

#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>

#include <array>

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
    if (m_upper) {
        QString out(size, Qt::Uninitialized);
        QChar *dst = out.data();
        for (qsizetype i = 0; i < size; ++i) {
            const auto b = static_cast<unsigned char>(data[i]);
            dst[i] = b < 0x80 ? QChar(char16_t(b)) : QChar(m_upper[b - 0x80]);
        }
        return out;
    }
    QStringDecoder decoder(m_qtName);
    return decoder.decode(QByteArrayView(data, size));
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
