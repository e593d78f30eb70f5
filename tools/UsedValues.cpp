#include "tools/UsedValues.h"

#include <QCollator>
#include <QCollatorSortKey>

#include <algorithm>
#include <numeric>
#include <vector>

namespace qb {

UsedValueList::UsedValueList(const QLocale &locale)
    : m_locale(locale)
{ }

void UsedValueList::add(const QString &text)
{
    if (text.isEmpty())
        return;
    // Most texts of a column repeat: a form met before is looked up as it is, and
    // only a new form has its case folded.
    if (m_forms.contains(text))
        return;
    m_forms.insert(text);
    const QString folded = text.toCaseFolded();
    if (m_folded.contains(folded))
        return;
    m_folded.insert(folded);
    m_texts.append(text);
}

QStringList UsedValueList::sorted() const
{
    QCollator collator(m_locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<QCollatorSortKey> keys;
    keys.reserve(size_t(m_texts.size()));
    for (const QString &t : m_texts)
        keys.push_back(collator.sortKey(t));
    std::vector<qsizetype> order(keys.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    // Stable, so that of the texts the collation holds equal the one met first leads.
    std::stable_sort(order.begin(), order.end(),
        [&](qsizetype a, qsizetype b) { return keys[size_t(a)].compare(keys[size_t(b)]) < 0; });
    QStringList out;
    out.reserve(m_texts.size());
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && keys[size_t(order[i])].compare(keys[size_t(order[i - 1])]) == 0)
            continue;
        out.append(m_texts[order[i]]);
    }
    return out;
}

} // namespace qb
