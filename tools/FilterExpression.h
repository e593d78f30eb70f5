#pragma once

#include "platform/tables/FieldType.h"

#include <QChar>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace qb {

// How the filter dialog treats a field by its data type.
enum class FilterFieldKind {
    Excluded, // not offered: binary data, memos, unknown types
    Text, // ftString, ftBoolean: "=", "<>"; value in single quotes; no check
    Date, // ftDate, ftDateTime: four operators; value in single quotes; must be a date
    Number, // the number and time types: four operators; value between blanks; a number
};

FilterFieldKind filterFieldKind(TFieldType type);
// The operators offered for a field: "=" and "<>" for ftString and ftBoolean, and
// "=", "<>", "<", ">" for every other type.
QStringList filterOperators(TFieldType type);
// The character written before and after a value: "'" for ftString, ftBoolean, ftDate
// and ftDateTime, a blank for the others.
QChar filterQuote(TFieldType type);

// A filter value that cannot go into an expression, with a message for the user.
class FilterValueError : public std::runtime_error
{
public:
    explicit FilterValueError(const QString &message)
        : std::runtime_error(message.toStdString())
    { }
};

// The message for a value that fails the check of its field when the focus leaves the
// value box ("Value for field "X" must be date!" / "... must be number!"), or nothing
// when it passes. An empty value passes; text fields are not checked.
std::optional<QString> filterValueProblem(const QString &fieldName, TFieldType type,
    const QString &value, const QLocale &locale = QLocale());

// True when `value` reads as a number in the user's notation (the locale's): an
// optional minus sign, digits with at most one decimal mark of the locale, an optional
// exponent, and blanks around it. A group separator or another locale's decimal mark
// is refused ("1.000" in a comma locale, "1,5" in a point locale), as is anything
// that could be read as more than one value.
bool isFilterNumber(const QString &value, const QLocale &locale = QLocale());

// A field name as an expression names it: bare when it is a plain name (letters, digits
// and "_", starting with a letter or "_", and no keyword), else in brackets. Raises
// FilterValueError for a name that brackets cannot hold (one with "]").
QString filterFieldName(const QString &name);

// One condition of the filter dialog.
struct FilterCondition
{
    QString field;
    TFieldType type = ftUnknown;
    QString op;
    QString value;
};

// The condition as the expression writes it: field name, operator, quote character,
// value and quote character again, with nothing between them; a single quote inside a
// quoted value is written twice. An unquoted value must be a number (isFilterNumber),
// else FilterValueError is raised, so that a value never adds to what the expression
// does; it is written in the expression's own notation, "-" and "." whatever the
// locale ("1,5" in a comma locale becomes 1.5). Examples: FileName='abc', N> 10 (with
// a blank after the 10).
QString filterConditionText(const FilterCondition &condition, const QLocale &locale = QLocale());

// The whole expression: the first condition alone when `link` is empty, else
// "(" first ") " link " (" second ")".
QString filterExpression(const FilterCondition &first, const QString &link,
    const FilterCondition &second, const QLocale &locale = QLocale());

} // namespace qb
