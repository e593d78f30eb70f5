#pragma once

#include "Value.h"

#include <QHash>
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

// Appends the texts of field values to a record text, each exactly as the field's
// text (qb::fieldText) reads, with the locale taken once and the text of each date
// kept: a scan of a catalog meets the same days again and again, and formatting a
// date costs more than all the other fields of a record together. For one scan: the
// texts kept do not follow a later change of the locale.
class FieldTextAppender
{
public:
    explicit FieldTextAppender(const QLocale &locale = QLocale());
    // Appends the value's text to `out`; with `lower`, in the find dialog's lower case
    // (as lowerAsciiInto).
    void append(const Value &value, QString &out, bool lower = false);

private:
    void appendText(const Value &value, QString &out);
    QLocale m_locale;
    QHash<qint32, QString> m_dates;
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
