#pragma once

#include "platform/tables/Value.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <QStringView>
#include <QTime>

#include <memory>
#include <optional>

namespace qb {

// The text forms of field values: what the grid shows, what find searches and what
// the filter and the filter dialog read back.
//
// Locale settings followed (all from the QLocale passed in, by default QLocale(),
// which follows the user's settings and which QLocale::setDefault replaces):
//  - dates: the short date format, with a two-digit year ("yy") widened to four
//    digits ("yyyy"), so that every date text names its century, survives a round
//    trip and sorts as a date within one year; month names and the locale's own
//    digits are used where the format asks for them;
//  - times: the long time format without its time-zone part ("t"), since table times
//    carry no zone; AM/PM where the format has it;
//  - timestamps: the date text, a blank and the time text; at midnight the date alone;
//  - numbers: the locale's decimal mark only. Digits and the minus sign are always
//    ASCII, there is never a group separator, and at most 15 significant digits are
//    shown; an exponent appears only below 0.0001 or from 1e15 up.
// Integers are decimal, logical values "True" and "False", memo text is shown as it
// is, and blank values, binary data (bytes, blobs, graphics, OLE) and times outside a
// day are the empty text.
QString fieldText(const Value &value, const QLocale &locale = QLocale());

// Appends the texts fieldText gives to a caller's buffer, without a temporary string
// per value: integers are written in place; dates of the usual short formats are
// written digit by digit (see writesDatesDirectly()), other dates and times come
// from the locale's formatter; either way the texts are kept in a small cache of
// those this writer has made (catalogs hold few distinct days), and the buffer's
// capacity is reused from value to value. Every text is exactly the one fieldText
// gives for the same value and locale.
//
// The locale is fixed when the writer is made. A writer is not thread-safe; give each
// thread its own.
class FieldTextWriter
{
public:
    explicit FieldTextWriter(const QLocale &locale = QLocale());
    ~FieldTextWriter();
    FieldTextWriter(const FieldTextWriter &) = delete;
    FieldTextWriter &operator=(const FieldTextWriter &) = delete;

    const QLocale &locale() const;

    // True when this writer writes the locale's dates itself, digit by digit and with
    // the locale's month names, rather than through the locale's formatter: for short
    // date formats of days, months (as numbers or names) and four-digit years, in
    // locales that write ASCII digits. The texts are the same either way.
    bool writesDatesDirectly() const;

    // out += fieldText(value, locale()).
    void append(const Value &value, QString &out);

    // The texts of the value kinds, as append() writes them for Value::integer(),
    // Value::real(), Value::boolean(), Value::date(), Value::time() and
    // Value::dateTime().
    static void appendInteger(qint64 number, QString &out);
    void appendNumber(double number, QString &out);
    static void appendBoolean(bool value, QString &out);
    void appendDate(qint32 day, QString &out);
    // The most characters writeDate() writes.
    static constexpr qsizetype kDateRoom = 29;
    // Writes appendDate()'s text to `at`, which has room for kDateRoom characters
    // (those after the text are overwritten with others), when this writer keeps the
    // day's text at hand; gives the characters written, or -1, with nothing written,
    // when the date must go through appendDate(). For loops that write through a
    // pointer.
    qsizetype writeDate(qint32 day, char16_t *at);
    void appendTime(qint32 msecs, QString &out);
    void appendDateTime(qint64 stamp, QString &out);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

QString dateText(QDate date, const QLocale &locale = QLocale());
QString timeText(QTime time, const QLocale &locale = QLocale());
QString numberText(double number, const QLocale &locale = QLocale());

// The formats the texts above use: the short date format with a four-digit year and
// the long time format without its time zone.
QString fieldDateFormat(const QLocale &locale = QLocale());
QString fieldTimeFormat(const QLocale &locale = QLocale());

// Reads a date written in the short date format, with surrounding blanks allowed. The
// day and the month may have one or two digits; the year four digits or two. A
// two-digit year means 1950 to 2049 ("49" is 2049, "50" is 1950), a fixed window so
// that a catalog's dates mean the same on every machine and in every year. Locales
// whose short format spells the month as a name are read by Qt's own parser.
std::optional<QDate> parseDate(QStringView text, const QLocale &locale = QLocale());

// Reads a time in the long time format (time zone left out), the short time format,
// or 24-hour "H:mm" / "H:mm:ss"; hours, minutes and seconds may have one or two digits.
std::optional<QTime> parseTime(QStringView text, const QLocale &locale = QLocale());

// A date with an optional time, as a timestamp's field text shows it: the date, then
// after blanks the time; or the date alone.
struct DateTimeText
{
    QDate date;
    std::optional<QTime> time;
};
std::optional<DateTimeText> parseDateTime(QStringView text, const QLocale &locale = QLocale());

// Reads a number: an optional sign ("-", "+" or the locale's minus sign), ASCII digits
// with one decimal mark (the locale's or "."), and an optional exponent ("e5",
// "E-3"), with surrounding blanks allowed. Group separators are never accepted and
// "." is a decimal mark in every locale, so "1.000" is one, never a thousand: a number
// that reads two ways would filter silently wrong. Gives nothing for other text and
// for values beyond the range of a double.
std::optional<double> parseNumber(QStringView text, const QLocale &locale = QLocale());

} // namespace qb
