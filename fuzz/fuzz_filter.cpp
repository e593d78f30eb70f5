// Compiles the input as a filter expression over a table with a field of every type,
// under every option and sort order and in two locales, and runs each compiled filter
// on records with ordinary, blank, extreme and mistyped values. Also feeds the input to
// the readers of dates, times and numbers that the filter and its dialog use.
//
// Then compiles it as a table's filter over a real table file (written once, with a
// field of every type the writer knows), which reads the records through the reader's
// fast paths, and checks that it selects exactly the records that the same filter
// selects from their decoded values.

#include "platform/tables/FieldText.h"
#include "platform/tables/Filter.h"
#include "platform/tables/PxTable.h"
#include "platform/tables/PxWriter.h"
#include "platform/tables/TableFilter.h"
#include "platform/tables/TableStore.h"

#include <QLocale>
#include <QString>
#include <QTemporaryDir>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

using namespace qb;
using namespace Qt::StringLiterals;

namespace {

// A field's position here is its column number: value i of each row in records() belongs to field
// i, so a field added or moved needs the same change in the two rows written out there value by
// value.
const std::vector<FilterField> &fields()
{
    static const std::vector<FilterField> list {
        {u"FileName"_s, ftString, 20},
        {u"Small"_s, ftSmallint, 2},
        {u"Int"_s, ftInteger, 4},
        {u"Word"_s, ftWord, 2},
        {u"Flag"_s, ftBoolean, 1},
        {u"N"_s, ftFloat, 8},
        {u"Money"_s, ftCurrency, 8},
        {u"Bcd"_s, ftBCD, 17},
        {u"D"_s, ftDate, 4},
        {u"T"_s, ftTime, 4},
        {u"TS"_s, ftDateTime, 8},
        {u"Bytes"_s, ftBytes, 8},
        {u"Auto"_s, ftAutoInc, 4},
        {u"Blob"_s, ftBlob, 10},
        {u"Memo"_s, ftMemo, 10},
        {u"Pic"_s, ftGraphic, 10},
        {u"Fmt"_s, ftFmtMemo, 10},
        {u"Ole"_s, ftParadoxOle, 10},
        {u"Last Name"_s, ftString, 30},
        {u"Contact-EMAIL"_s, ftString, 60},
        {u"Größe"_s, ftSmallint, 2},
        {u"Unknown"_s, ftUnknown, 0},
    };
    return list;
}

const std::vector<std::vector<Value>> &records()
{
    static const std::vector<std::vector<Value>> rows = [] {
        const size_t n = fields().size();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        std::vector<std::vector<Value>> r;
        r.push_back({Value::text(u"rxlib.zip"_s), Value::integer(3), Value::integer(7),
            Value::integer(65535), Value::boolean(true), Value::real(12.5), Value::real(10.25),
            Value::real(-0.5), Value::fromDate(QDate(1999, 3, 5)), Value::fromTime(QTime(13, 5)),
            Value::fromDateTime(QDateTime(QDate(2000, 2, 29), QTime(23, 59, 59))),
            Value::bytes("\x01\x02"_ba), Value::integer(1), Value::bytes("blob"_ba),
            Value::text(u"Memo text"_s), Value::bytes("\x89PNG"_ba), Value::bytes("{\\rtf}"_ba),
            Value::bytes("ole"_ba), Value::text(u"O'Brien"_s), Value::text(u"a@x.org"_s),
            Value::integer(-1), Value()});
        r.emplace_back(n); // all blank
        // Extremes: a text of 300 unpaired surrogates for a field declared 20 long, 64-bit limits
        // in 4-byte integer fields, NaN and both infinities, and the ends of the ranges of dates
        // and times. The evaluator has to get through them; its answer is not checked.
        r.push_back({Value::text(QString(300, QChar(0xD800))), Value::integer(-32768),
            Value::integer(std::numeric_limits<qint64>::min()), Value::integer(0),
            Value::boolean(false), Value::real(nan), Value::real(inf), Value::real(-inf),
            Value::date(std::numeric_limits<qint32>::min()),
            Value::time(std::numeric_limits<qint32>::max()),
            Value::dateTime(std::numeric_limits<qint64>::max()), Value::bytes({}),
            Value::integer(std::numeric_limits<qint64>::max()), Value(), Value::text(QString()),
            Value(), Value(), Value(), Value::text(u"*"_s), Value::text(u"''"_s),
            Value::integer(32767), Value::bytes("x"_ba)});
        // Values of the wrong kind for their fields: a damaged table must not upset
        // the evaluator either.
        std::vector<Value> mixed;
        // Even columns get the number 3 and odd ones the text 12, so column 0, FileName, holds a
        // number and column 1, Small, holds a text.
        for (size_t i = 0; i < n; ++i)
            mixed.push_back(i % 2 ? Value::text(u"12"_s) : Value::real(3));
        r.push_back(mixed);
        return r;
    }();
    return rows;
}

[[noreturn]] void fail()
{
    __builtin_trap();
}

// A table file of every type the writer knows, its records ordinary, blank and
// extreme, with memos long enough to live in the blob file.
struct TableFixture
{
    // Declared before store so that it is destroyed after it: members go in reverse order, and the
    // folder should be deleted only once this object's hold on the open table is gone.
    QTemporaryDir dir;
    std::shared_ptr<TableStore> store;
    std::vector<FilterField> fields;
    std::vector<std::vector<Value>> rows; // as value() reads them

    // Writes the table, finishes it, opens it again and decodes each value once. A failure here is
    // one of set-up, not of the input, so it ends the run through qFatal with a message instead of
    // going through fail().
    TableFixture()
    {
        const QString path = dir.filePath(u"FUZZ.DB"_s);
        auto writer = PxWriter::create(path,
            {{u"FileName"_s, PxType::Alpha, 20}, {u"Small"_s, PxType::Short, 2},
                {u"Int"_s, PxType::Long, 4}, {u"Flag"_s, PxType::Logical, 1},
                {u"N"_s, PxType::Number, 8}, {u"Money"_s, PxType::Currency, 8},
                {u"D"_s, PxType::Date, 4}, {u"T"_s, PxType::Time, 4},
                {u"TS"_s, PxType::Timestamp, 8}, {u"Bytes"_s, PxType::Bytes, 8},
                {u"Auto"_s, PxType::AutoInc, 4}, {u"Blob"_s, PxType::Blob, 10},
                {u"Memo"_s, PxType::Memo, 15}, {u"Last Name"_s, PxType::Alpha, 30},
                {u"Contact-EMAIL"_s, PxType::Alpha, 60}, {u"Größe"_s, PxType::Short, 2}});
        if (!writer)
            qFatal("fuzz_filter: %s", qPrintable(writer.error().message));
        // Each record has 16 values in the order of the fields given to the writer. The first and
        // last hold the same name in different case, O'Brien and o'brien, so a comparison that
        // respects case can select other records than one that ignores it. 86399999 is 24 * 60 *
        // 60 * 1000 - 1, the last millisecond of a day.
        const std::vector<std::vector<Value>> records {
            {Value::text(u"rxlib.zip"_s), Value::integer(3), Value::integer(7),
                Value::boolean(true), Value::real(12.5), Value::real(10.25),
                Value::fromDate(QDate(1999, 3, 5)), Value::fromTime(QTime(13, 5)),
                Value::fromDateTime(QDateTime(QDate(2000, 2, 29), QTime(23, 59, 59))),
                Value::bytes("\x01\x02"_ba), Value::integer(1), Value::bytes("blob"_ba),
                Value::text(u"Memo text, long enough for the blob file: Äpfel, Öl, Übel."_s),
                Value::text(u"O'Brien"_s), Value::text(u"a@x.org"_s), Value::integer(-1)},
            std::vector<Value>(16),
            {Value::text(u"ÄÖÜ äöü ß*"_s), Value::integer(-32767), Value::integer(-2147483647),
                Value::boolean(false), Value::real(-1e300), Value::real(0.001),
                Value::fromDate(QDate(1, 1, 1)), Value::time(0),
                Value::fromDateTime(QDateTime(QDate(1950, 1, 1), QTime(0, 0))), Value(),
                Value::integer(2147483647), Value(), Value::text(u"x"_s), Value::text(u"''"_s),
                Value::text(u"*"_s), Value::integer(32767)},
            {Value::text(u"rx"_s), Value::integer(0), Value::integer(0), Value(), Value::real(0),
                Value(), Value::fromDate(QDate(2049, 12, 31)), Value::time(86399999), Value(),
                Value::bytes("\xff"_ba), Value(), Value(), Value(), Value::text(u"o'brien"_s),
                Value::text(u"A@X.ORG"_s), Value()},
        };
        for (const auto &record : records) {
            if (auto added = (*writer)->append(record); !added)
                qFatal("fuzz_filter: %s", qPrintable(added.error().message));
        }
        if (auto done = (*writer)->finish(); !done)
            qFatal("fuzz_filter: %s", qPrintable(done.error().message));
        auto opened = TableStore::open(path);
        if (!opened)
            qFatal("fuzz_filter: %s", qPrintable(opened.error().message));
        store = *opened;
        const PxTable &t = store->table();
        // Taken from the opened table and not from the list above, so the filter by values is
        // compiled with the names, types and sizes that the reader itself reports.
        for (const PxField &f : t.fields())
            fields.push_back({f.name, fieldTypeOf(f.type), f.size});
        // Rows are kept in record order, so rows[r] is the decoded form of record r and the two
        // filters can be compared by number.
        for (qsizetype r = 0; r < t.recordCount(); ++r) {
            std::vector<Value> row;
            for (int f = 0; f < int(t.fields().size()); ++f)
                row.push_back(*t.value(r, f));
            rows.push_back(std::move(row));
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Bytes that are not valid UTF-8 turn into replacement characters, and the explicit size keeps
    // zero bytes as part of the text.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    static const QLocale locales[] = {QLocale(u"en_US"_s), QLocale(u"de_DE"_s)};

    for (const QLocale &locale : locales) {
        (void)parseDate(text, locale);
        (void)parseTime(text, locale);
        (void)parseDateTime(text, locale);
        (void)parseNumber(text, locale);

        // The values 0 to 3 switch two option bits through all their combinations. With two sort
        // orders and two locales, one input is compiled 4 * 2 * 2 = 16 times here.
        for (int options = 0; options < 4; ++options) {
            for (const SortOrder order : {SortOrder::Ascii, SortOrder::International}) {
                const auto filter
                    = compileFilter(text, fields(), TFilterOptions(options), order, locale);
                // A refused expression is a normal outcome, but it has to come with a message.
                if (!filter.ok()) {
                    if (filter.error().message.isEmpty())
                        fail();
                    continue;
                }
                // These numbers index fields() and a row alike, so one outside the range would
                // lead a caller past the end.
                for (const int f : filter->usedFields()) {
                    if (f < 0 || size_t(f) >= fields().size())
                        fail();
                }
                // Whether a record matches is not judged here, only that evaluating it does no
                // harm; results are compared below, over the real table.
                for (const auto &row : records())
                    (void)filter->matches(ValueRecord(row));
            }
        }
    }

    // Built by the first input that gets this far and reused by later ones, since the table does
    // not depend on the input.
    static TableFixture table;
    for (int options = 0; options < 4; ++options) {
        // Both filters get the same text and options, and the one by values is given the store's
        // own sort order, so that the two differ in how they read the records.
        const auto onTable = TableFilter::compile(*table.store, text, TFilterOptions(options));
        const auto byValues
            = compileFilter(text, table.fields, TFilterOptions(options), table.store->sortOrder());
        // Both must accept the text or both refuse it; their messages are not compared.
        if (onTable.ok() != byValues.ok())
            fail();
        if (!onTable.ok())
            continue;
        for (size_t r = 0; r < table.rows.size(); ++r) {
            if ((*onTable)->matches(quint32(r)) != byValues->matches(ValueRecord(table.rows[r])))
                fail();
        }
    }
    return 0;
}
