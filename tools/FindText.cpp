#include "FindText.h"

#include "FieldText.h"

#include <QCollator>

#include <algorithm>
#include <charconv>
#include <numeric>
#include <optional>

namespace qb {

void lowerAsciiInto(QStringView text, QString &out)
{
    out.resize(text.size());
    const QChar *in = text.data();
    QChar *dst = out.data();
    for (qsizetype i = 0, n = text.size(); i < n; ++i) {
        const char16_t c = in[i].unicode();
        dst[i] = QChar(c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c);
    }
}

QString lowerAscii(QStringView text)
{
    QString out;
    lowerAsciiInto(text, out);
    return out;
}

FieldTextAppender::FieldTextAppender(const QLocale &locale)
    : m_locale(locale)
{ }

void FieldTextAppender::append(const Value &value, QString &out, bool lower)
{
    const qsizetype start = out.size();
    appendText(value, out);
    if (!lower || out.size() == start)
        return;
    QChar *c = out.data() + start;
    for (QChar *end = out.data() + out.size(); c != end; ++c) {
        const char16_t u = c->unicode();
        if (u >= u'A' && u <= u'Z')
            *c = QChar(char16_t(u + (u'a' - u'A')));
    }
}

void FieldTextAppender::appendText(const Value &value, QString &out)
{
    switch (value.kind()) {
    case Value::Kind::Null:
    case Value::Kind::Bytes:
        return;
    case Value::Kind::Text:
        out += value.textValue();
        return;
    case Value::Kind::Integer: {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value.intValue()).ptr;
        out += QLatin1StringView(digits, end - digits);
        return;
    }
    case Value::Kind::Bool:
        out += value.boolValue() ? QLatin1StringView("True") : QLatin1StringView("False");
        return;
    case Value::Kind::Date: {
        auto it = m_dates.constFind(value.day());
        if (it == m_dates.cend())
            it = m_dates.insert(value.day(), fieldText(value, m_locale));
        out += *it;
        return;
    }
    case Value::Kind::Float:
    case Value::Kind::Time:
    case Value::Kind::DateTime:
        out += fieldText(value, m_locale);
        return;
    }
}

namespace {

template<typename Key, typename Less>
std::vector<qsizetype> orderByKeys(const std::vector<Key> &keys, bool ascending, Less less)
{
    std::vector<qsizetype> order(keys.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return ascending ? less(keys[size_t(a)], keys[size_t(b)])
                         : less(keys[size_t(b)], keys[size_t(a)]);
    });
    return order;
}

// Invalid values (nullopt) come first in ascending order.
template<typename T>
bool lessOptional(const std::optional<T> &a, const std::optional<T> &b)
{
    if (!a || !b)
        return !a && b;
    return *a < *b;
}

std::optional<qint64> dateKey(const QString &text, const QLocale &locale)
{
    const auto read = parseDateTime(text, locale);
    if (!read || !read->date.isValid())
        return std::nullopt;
    const qint64 msecs = read->time ? read->time->msecsSinceStartOfDay() : 0;
    return read->date.toJulianDay() * qint64(86400000) + msecs;
}

std::optional<qint64> sizeKey(const QString &text)
{
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

} // namespace

std::vector<qsizetype> findSortOrder(
    const QStringList &texts, int column, bool ascending, const QLocale &locale)
{
    switch (column) {
    case FindFilename:
    case FindAuthor: {
        // CompareByName / CompareByAuthor: one collation key per row, so that a sort
        // of many rows compares keys rather than running the collation each time.
        QCollator collator(locale);
        collator.setCaseSensitivity(Qt::CaseSensitive);
        std::vector<QCollatorSortKey> keys;
        keys.reserve(size_t(texts.size()));
        for (const QString &t : texts)
            keys.push_back(collator.sortKey(t));
        return orderByKeys(keys, ascending,
            [](const QCollatorSortKey &a, const QCollatorSortKey &b) { return a.compare(b) < 0; });
    }
    case FindDate: {
        std::vector<std::optional<qint64>> keys;
        keys.reserve(size_t(texts.size()));
        for (const QString &t : texts)
            keys.push_back(dateKey(t, locale));
        return orderByKeys(keys, ascending, lessOptional<qint64>);
    }
    case FindSize: {
        std::vector<std::optional<qint64>> keys;
        keys.reserve(size_t(texts.size()));
        for (const QString &t : texts)
            keys.push_back(sizeKey(t));
        return orderByKeys(keys, ascending, lessOptional<qint64>);
    }
    default: {
        std::vector<qsizetype> order(size_t(texts.size()));
        std::iota(order.begin(), order.end(), qsizetype(0));
        return order;
    }
    }
}

} // namespace qb
