#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace qb {

// The find dialog's lower case: the capital letters A to Z become small letters and
// every other character, accented letters included, stays as it is. So "ABC" finds
// "xabcx" with match case off, while "Ä" never finds "ä". Writes into `out`, whose
// capacity is reused from record to record.
void lowerAsciiInto(QStringView text, QString &out);
QString lowerAscii(QStringView text);
// The same, in place, for the characters of `text` from `from` on.
void lowerAsciiFrom(QString &text, qsizetype from);

// Finds one needle in many texts, exactly as QStringView::contains with case
// sensitivity; an empty needle is found nowhere. Eight places are looked at a time:
// those where both the needle's first and last characters stand, and only these are
// compared whole.
class NeedleFinder
{
public:
    void setNeedle(const QString &needle) { m_needle = needle; }
    const QString &needle() const { return m_needle; }
    bool foundIn(QStringView text) const;

private:
    QString m_needle;
};

// The columns of the find dialog's result list.
enum FindColumn { FindFilename = 0, FindDate = 1, FindSize = 2, FindAuthor = 3 };

// The order of the rows after a sort by one result column, as positions into `texts`
// (the rows' texts of that column, in their present order):
//  - Filename and Author compare as text with the locale's collation, case-sensitive
//    (CompareByName, CompareByAuthor);
//  - Date reads each text as a date with an optional time in the locale's short date
//    format (CompareByDate);
//  - Size reads each text as a whole decimal number (CompareBySize).
// A Date or Size text that does not read so sorts before every valid one in ascending
// order, and so after them in descending order. Rows that compare equal keep their
// present order. A column outside the four gives the present order.
std::vector<qsizetype> findSortOrder(
    const QStringList &texts, int column, bool ascending, const QLocale &locale = QLocale());

} // namespace qb
