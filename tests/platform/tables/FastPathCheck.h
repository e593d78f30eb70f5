#pragma once

// Compares the reader's fast paths (PxTable::appendText, appendRecordText, text,
// number) with what value() gives, for every value of a table: the tests of the
// reader run it on the sample tables, on damaged copies and on cut ones.

#include "platform/tables/FieldText.h"
#include "platform/tables/PxTable.h"
#include "platform/tables/ValueCompare.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <vector>

namespace qbtest {

// Every difference between the fast paths and value(), described (at most `limit`
// of them); empty when all agree. Texts are made in `locale`.
// What appendRecordText must give for the fields of a record: each field's text as
// appendText gives it, or the error's message where appendText fails.
struct RecordTexts
{
    QString text;
    std::vector<qsizetype> ends;
    int broken = 0;
};

inline RecordTexts recordTextsByField(const qb::PxTable &table, qsizetype record,
    std::span<const int> fields, const QString &prefix, qb::FieldTextWriter &writer)
{
    RecordTexts expected;
    expected.text = prefix;
    for (const int f : fields) {
        const qb::Result<void> result = table.appendText(record, f, expected.text, writer);
        if (!result.ok()) {
            expected.text += result.error().message;
            ++expected.broken;
        }
        expected.ends.push_back(expected.text.size());
    }
    return expected;
}

// Every difference between appendRecordText and appendText field by field, for the
// fields of `record` in the order of `fields`, described.
inline QStringList recordTextDifferences(const qb::PxTable &table, qsizetype record,
    std::span<const int> fields, qb::FieldTextWriter &writer)
{
    using namespace Qt::StringLiterals;
    QStringList out;
    const QString prefix = u"«kept»"_s;
    const RecordTexts expected = recordTextsByField(table, record, fields, prefix, writer);
    QStringList names;
    for (const int f : fields)
        names << QString::number(f);
    const QString where = u"record %1, fields %2: "_s.arg(record + 1).arg(names.join(u','));

    // A buffer that holds text already, with an end for every field.
    QString appended = prefix;
    std::vector<qsizetype> ends(fields.size(), -1);
    const int broken = table.appendRecordText(record, fields, appended, ends, writer);
    if (appended != expected.text)
        out << where
                + u"appendRecordText() gives \"%1\", appendText() \"%2\""_s.arg(
                    appended, expected.text);
    if (ends != expected.ends)
        out << where + u"appendRecordText() sets other ends"_s;
    if (broken != expected.broken)
        out << where
                + u"appendRecordText() counts %1 broken fields, appendText() %2"_s.arg(broken).arg(
                    expected.broken);

    // Fewer ends than fields: the first ones are set, the texts are the same; none
    // at all, the same texts still.
    if (!fields.empty()) {
        appended = prefix;
        std::vector<qsizetype> someEnds(fields.size() - 1, -1);
        table.appendRecordText(record, fields, appended, someEnds, writer);
        if (appended != expected.text
            || !std::equal(someEnds.begin(), someEnds.end(), expected.ends.begin()))
            out << where + u"appendRecordText() with fewer ends differs"_s;
        appended = prefix;
        table.appendRecordText(record, fields, appended, {}, writer);
        if (appended != expected.text)
            out << where + u"appendRecordText() without ends differs"_s;
    }
    return out;
}

// recordTextDifferences for every record (and a record before and after them), with
// all fields in order, in the reverse order with a field twice, and with fields the
// table lacks; at most `limit` of them.
inline QStringList recordTextDifferences(
    const qb::PxTable &table, const QLocale &locale = QLocale(), int limit = 10)
{
    QStringList out;
    qb::FieldTextWriter writer(locale);
    const int count = int(table.fields().size());
    std::vector<int> all;
    for (int f = 0; f < count; ++f)
        all.push_back(f);
    std::vector<int> reversed(all.rbegin(), all.rend());
    if (count > 0)
        reversed.push_back(reversed.front());
    const std::vector<int> outside {-1, count, 0};
    for (qsizetype r = -1; r <= table.recordCount(); ++r) {
        for (const std::vector<int> *fields :
            std::array<const std::vector<int> *, 3> {&all, &reversed, &outside}) {
            out += recordTextDifferences(table, r, *fields, writer);
            if (out.size() >= limit)
                return out.mid(0, limit);
        }
    }
    return out;
}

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
    if (out.size() < limit)
        out += recordTextDifferences(table, locale, limit - int(out.size()));
    return out;
}

} // namespace qbtest
