/*
 * Turns the conditions of the filter dialog into the text of a filter expression, and checks typed
 * values beforehand. The field's type decides everything: its kind selects the check, and its
 * quote character selects how the value is written. Numbers pass through localNumberText both in
 * the check and in filterConditionText, so a number that passes the one is accepted by the other.
 * Nothing is kept between calls.
 */
#include "tools/FilterExpression.h"

#include "platform/tables/FieldText.h"

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qb {

FilterFieldKind filterFieldKind(TFieldType type)
{
    switch (type) {
    case ftString:
    case ftBoolean:
        return FilterFieldKind::Text;
    case ftDate:
    case ftDateTime:
        return FilterFieldKind::Date;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftTime:
    case ftAutoInc:
    case ftTypedBinary:
        return FilterFieldKind::Number;
    case ftUnknown:
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftParadoxOle:
    case ftDBaseOle:
        return FilterFieldKind::Excluded;
    }
    // Reached only by a value outside the cases above; such a field counts as excluded.
    return FilterFieldKind::Excluded;
}

QStringList filterOperators(TFieldType type)
{
    if (type == ftString || type == ftBoolean)
        return {u"="_s, u"<>"_s};
    return {u"="_s, u"<>"_s, u"<"_s, u">"_s};
}

// The quote also steers filterConditionText: a single quote means the value is escaped as text, a
// blank means it must read as a number.
QChar filterQuote(TFieldType type)
{
    switch (type) {
    case ftString:
    case ftBoolean:
    case ftDate:
    case ftDateTime:
        return u'\'';
    default:
        return u' ';
    }
}

namespace {

// A number as the user writes it in the filter dialog: an optional minus sign ("-" or
// the locale's), digits with at most one decimal mark of the locale, an optional
// exponent, blanks around it. No group separator, and no decimal mark of another
// locale: in a comma locale "100.000" would otherwise be read as 100 where the user
// meant a hundred thousand. Gives the number as the filter expression writes it
// ("-" and "." whatever the locale), or nothing.
std::optional<QString> localNumberText(const QString &value, const QLocale &locale)
{
    // The mark is escaped because a bare "." in the pattern would match any character.
    const QString mark = QRegularExpression::escape(locale.decimalPoint());
    const QString minus = locale.negativeSign() == u"-"_s
        ? u"-"_s
        : u"(?:-|%1)"_s.arg(QRegularExpression::escape(locale.negativeSign()));
    // A digit must follow the decimal mark, so "1,5" and ",5" fit in a comma locale but "5," does
    // not. The groups are leading blanks, sign, digits, exponent and trailing blanks.
    const QRegularExpression shape(
        uR"(^(\s*)(%2)?(\d+(?:%1\d+)?|%1\d+)([eE][+-]?\d+)?(\s*)$)"_s.arg(mark, minus));
    const QRegularExpressionMatch m = shape.match(value);
    if (!m.hasMatch())
        return std::nullopt;
    QString digits = m.captured(3);
    digits.replace(locale.decimalPoint(), u"."_s);
    // Either form of the minus sign becomes "-". In a comma locale "-2,5e3" gives "-" + "2.5" +
    // "e3", that is "-2.5e3".
    const QString number = (m.captured(2).isEmpty() ? QString() : u"-"_s) + digits + m.captured(4);
    // Beyond the range of a double the filter cannot read it.
    if (!parseNumber(number, QLocale::c()))
        return std::nullopt;
    return m.captured(1) + number + m.captured(5);
}

} // namespace

bool isFilterNumber(const QString &value, const QLocale &locale)
{
    return localNumberText(value, locale).has_value();
}

std::optional<QString> filterValueProblem(
    const QString &fieldName, TFieldType type, const QString &value, const QLocale &locale)
{
    // An empty value passes here, but filterConditionText still raises for it when the field is
    // unquoted.
    if (value.isEmpty())
        return std::nullopt;
    switch (filterFieldKind(type)) {
    case FilterFieldKind::Date: {
        const bool reads = type == ftDateTime ? parseDateTime(value, locale).has_value()
                                              : parseDate(value, locale).has_value();
        if (reads)
            return std::nullopt;
        return u"Value for field \"%1\" must be date!"_s.arg(fieldName);
    }
    case FilterFieldKind::Number:
        if (isFilterNumber(value, locale))
            return std::nullopt;
        return u"Value for field \"%1\" must be number!"_s.arg(fieldName);
    case FilterFieldKind::Text:
    case FilterFieldKind::Excluded:
        return std::nullopt;
    }
    return std::nullopt;
}

QString filterFieldName(const QString &name)
{
    static const QRegularExpression plain(u"^[A-Za-z_][A-Za-z0-9_]*$"_s);
    static const QStringList keywords {
        u"AND"_s, u"OR"_s, u"NOT"_s, u"IS"_s, u"NULL"_s, u"TRUE"_s, u"FALSE"_s, u"LIKE"_s};
    // Keywords are matched in any case, so a field called "and" is written [and] and is not taken
    // for the operator.
    const bool keyword = std::any_of(keywords.begin(), keywords.end(),
        [&](const QString &k) { return k.compare(name, Qt::CaseInsensitive) == 0; });
    if (plain.match(name).hasMatch() && !keyword)
        return name;
    // A "]" inside the name would end the brackets early.
    if (name.isEmpty() || name.contains(u']'))
        throw FilterValueError(u"The field name \"%1\" cannot be used in a filter"_s.arg(name));
    return u'[' + name + u']';
}

QString filterConditionText(const FilterCondition &c, const QLocale &locale)
{
    const QChar quote = filterQuote(c.type);
    QString value = c.value;
    if (quote == u'\'') {
        // Doubling keeps a quote from ending the value early: O'Neil is written 'O''Neil'. Dates
        // take this branch too and are not checked here.
        value.replace(u'\'', u"''"_s);
    } else if (const auto number = localNumberText(value, locale)) {
        value = *number;
    } else {
        throw FilterValueError(u"Value for field \"%1\" must be number!"_s.arg(c.field));
    }
    return filterFieldName(c.field) + c.op + quote + value + quote;
}

QString filterExpression(const FilterCondition &first, const QString &link,
    const FilterCondition &second, const QLocale &locale)
{
    const QString a = filterConditionText(first, locale);
    if (link.isEmpty())
        return a;
    // With the link AND this gives, for example, (FileName='abc') AND (N> 10 ). Without a link the
    // second condition is never looked at, so it may be incomplete.
    return u'(' + a + u") "_s + link + u" ("_s + filterConditionText(second, locale) + u')';
}

} // namespace qb
