#pragma once

// Compares the reader's fast paths (PxTable::appendText, text, number) with what
// value() gives, for every value of a table: the tests of the reader run it on the
// sample tables, on damaged copies and on cut ones.

#include "platform/tables/FieldText.h"
#include "platform/tables/PxTable.h"
#include "platform/tables/ValueCompare.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <cmath>
#include <optional>

namespace qbtest {

// Every difference between the fast paths and value(), described (at most `limit`
// of them); empty when all agree. Texts are made in `locale`.
inline QStringList fastPathDifferences(
    const qb::PxTable &table, const QLocale &locale = QLocale(), int limit = 10)
{
    using namespace Qt::StringLiterals;
    QStringList out;
    qb::FieldTextWriter writer(locale);
    // Text is appended after what the buffer holds; a buffer kept from value to value
    // must not carry anything over.
    const QString prefix = u"«kept»"_s;
    QString appended;
    QString scratch;
    for (qsizetype r = 0; r < table.recordCount(); ++r) {
        for (int f = 0; f < int(table.fields().size()); ++f) {
            if (out.size() >= limit)
                return out;
            const auto where = [&] {
                return u"record %1, field %2 (%3): "_s.arg(r + 1).arg(f + 1).arg(
                    table.fields()[size_t(f)].name);
            };
            const qb::Result<qb::Value> v = table.value(r, f);

            appended = prefix;
            const qb::Result<void> result = table.appendText(r, f, appended, writer);
            if (v.ok() != result.ok()) {
                out << where()
                        + u"value() %1 but appendText() %2"_s.arg(v.ok() ? u"reads"_s : u"fails"_s,
                            result.ok() ? u"reads"_s : u"fails"_s);
                continue;
            }
            if (!v.ok()) {
                if (result.error().message != v.error().message
                    || result.error().code != v.error().code)
                    out << where()
                            + u"errors differ: \"%1\" and \"%2\""_s.arg(
                                result.error().message, v.error().message);
                if (appended != prefix)
                    out << where() + u"a failed appendText() appended \"%1\""_s.arg(appended);
                continue;
            }
            const QString expected = prefix + qb::fieldText(*v, locale);
            if (appended != expected)
                out << where()
                        + u"appendText() gives \"%1\", fieldText() \"%2\""_s.arg(
                            appended, expected);

            const QStringView text = table.text(r, f, scratch);
            const QString expectedText
                = v->kind() == qb::Value::Kind::Text ? v->textValue() : QString();
            if (text != expectedText)
                out << where() + u"text() gives \"%1\", value() \"%2\""_s.arg(text, expectedText);

            double magnitude = 0;
            const bool hasMagnitude = qb::numericValue(*v, &magnitude);
            const std::optional<double> number = table.number(r, f);
            const bool same = number.has_value() == hasMagnitude
                && (!hasMagnitude || *number == magnitude
                    || (std::isnan(*number) && std::isnan(magnitude)));
            if (!same)
                out << where()
                        + u"number() gives %1, value() %2"_s.arg(
                            number ? QString::number(*number, 'g', 17) : u"nothing"_s,
                            hasMagnitude ? QString::number(magnitude, 'g', 17) : u"nothing"_s);
        }
    }
    return out;
}

} // namespace qbtest
