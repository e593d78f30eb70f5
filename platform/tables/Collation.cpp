#include "platform/tables/Collation.h"

#include <QChar>

#include <array>
#include <memory>
#include <vector>

namespace qb {
namespace {

// Folding table for the whole Basic Multilingual Plane, built once on first use.
const std::array<char16_t, 0x10000> &foldTable()
{
    static const auto table = [] {
        auto t = std::make_unique<std::array<char16_t, 0x10000>>();
        for (int u = 0; u < 0x10000; ++u) {
            QChar c {char16_t(u)};
            if (c.isSurrogate()) {
                (*t)[size_t(u)] = char16_t(u);
                continue;
            }
            // Strip accents: a canonical decomposition that starts with a letter
            // gives that letter as the base ("é" = "e" + combining acute).
            if (c.decompositionTag() == QChar::Canonical) {
                const QString d = c.decomposition();
                if (!d.isEmpty() && d.at(0).isLetter())
                    c = d.at(0);
            }
            (*t)[size_t(u)] = c.toCaseFolded().unicode();
        }
        return t;
    }();
    return *table;
}

int compareCodeUnits(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseSensitive);
}

// foldForCollation with the table at hand: compareText and appendCollationKey run it
// for every character they look at.
inline char16_t fold(char16_t c, const std::array<char16_t, 0x10000> &table)
{
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c;
    return table[c];
}

} // namespace

SortOrder sortOrderFromName(QStringView name)
{
    if (name.isEmpty() || name.compare(u"ascii", Qt::CaseInsensitive) == 0)
        return SortOrder::Ascii;
    return SortOrder::International;
}

char16_t foldForCollation(char16_t c)
{
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c;
    return foldTable()[c];
}

int compareText(QStringView a, QStringView b, SortOrder order)
{
    if (order == SortOrder::Ascii)
        return compareCodeUnits(a, b);
    // Equal texts are common when sorting (one author's files): no need to fold them.
    if (a.size() == b.size() && a == b)
        return 0;

    const std::array<char16_t, 0x10000> &table = foldTable();
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t fa = fold(a[i].unicode(), table);
        const char16_t fb = fold(b[i].unicode(), table);
        if (fa != fb)
            return fa < fb ? -1 : 1;
    }
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    // Equal but for case and accents: small letters and plain letters first.
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ca = a[i], cb = b[i];
        if (ca == cb)
            continue;
        const bool la = ca.isLower(), lb = cb.isLower();
        if (la != lb)
            return la ? -1 : 1;
        return ca.unicode() < cb.unicode() ? -1 : 1;
    }
    return 0;
}

void appendCollationKey(QStringView text, SortOrder order, std::vector<char16_t> &out)
{
    const size_t start = out.size();
    out.resize(start + size_t(text.size()));
    char16_t *key = out.data() + start;
    if (order == SortOrder::Ascii) {
        std::copy(text.utf16(), text.utf16() + text.size(), key);
        return;
    }
    const std::array<char16_t, 0x10000> &table = foldTable();
    for (qsizetype i = 0; i < text.size(); ++i)
        key[i] = fold(text[i].unicode(), table);
}

QString collationKey(QStringView text, SortOrder order)
{
    if (order == SortOrder::Ascii)
        return text.toString();
    QString key(text.size(), Qt::Uninitialized);
    QChar *out = key.data();
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = QChar(foldForCollation(text[i].unicode()));
    return key;
}

} // namespace qb
