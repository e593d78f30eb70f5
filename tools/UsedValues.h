#pragma once

#include <QHash>
#include <QLocale>
#include <QSet>
#include <QString>
#include <QStringList>

namespace qb {

// The list of used values of a column: the non-empty texts, each once ignoring case
// with the form met first kept, sorted ignoring case by the locale's collation.
// Texts are added in scan order; adding is O(1), so a scan of a large table costs
// little beyond reading it, and only the distinct texts are sorted. One thread.
class UsedValueList
{
public:
    explicit UsedValueList(const QLocale &locale = QLocale());

    void add(const QString &text);
    // The distinct texts in ascending order. Texts that the collation holds equal
    // ignoring case appear once, in the form met first.
    QStringList sorted() const;

private:
    QLocale m_locale;
    QSet<QString> m_forms; // every form met, as it was met
    QSet<QString> m_folded; // the case-folded text of each one listed
    QStringList m_texts; // in the order first met
};

} // namespace qb
