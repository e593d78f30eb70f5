#pragma once

#include "platform/base/Result.h"
#include "platform/tables/Collation.h"
#include "platform/tables/FieldType.h"
#include "platform/tables/FilterOptions.h"
#include "platform/tables/Value.h"

#include <QLocale>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace qb {

// A table's filter expressions, compiled once into an evaluator and run on every record.
//
// The language:
//  - Field names bare (letters, digits, "_", "." and characters above ASCII other than
//    blanks and typographic quotes, starting with a letter, "_" or such a character)
//    or in brackets ([Last Name], [Contact-EMAIL]); names match in any case. AND, OR,
//    NOT, IS, NULL, TRUE, FALSE and LIKE are keywords in any case; a field with such a
//    name is written in brackets.
//  - Comparisons = <> < > <= >=, conditions joined by AND, OR and NOT (loosest to
//    tightest: OR, AND, NOT, comparison), and parentheses.
//  - Constants: texts in single quotes with a quote inside written twice; numbers
//    (optional "-", a decimal point or the locale's decimal mark, an exponent); TRUE,
//    FALSE; NULL with = and <> only; and field IS [NOT] NULL.
//  - A constant takes the type of the field it is compared with: '12' and 12 both
//    work on a number field; a date is a quoted text in the user's short date format
//    (see FieldText.h); a timestamp compares by day against a date alone and exactly
//    against a date with a time; a time field takes a time text, or a number of
//    milliseconds since midnight. A constant that does not convert is an error. A
//    field may also be compared with a field of the same kind (a date with a
//    timestamp compares by day).
//  - A logical field alone is the condition that it is true.
//  - "=" and "<>" between a text field and a quoted constant follow the options
//    (FilterOptions.h); "<", ">" ... order texts by the table's sort order
//    (compareText); field-to-field text comparisons are exact.
//  - Blank values: a blank field makes every comparison unknown, so that it matches
//    only IS NULL, = NULL, = '' and their negations; State <> 'CA' leaves out blank
//    States. An empty quoted text is the blank value, as Paradox stores empty text as
//    blank. AND, OR and NOT follow three-valued logic (NOT of unknown is unknown), so
//    NOT (State = 'CA') selects the same records as State <> 'CA'. A record matches
//    when the whole condition is true.
//  - Arithmetic and functions are refused.
//
// An empty or all-blank expression compiles to a filter that matches every record.
// Expressions are limited in length and in nesting depth; beyond either, compiling
// fails with an error that says so.

// One field of the table the filter runs on; its index is its position in the list.
struct FilterField
{
    QString name;
    TFieldType type = ftUnknown;
    int size = 0;
};

// The record the filter looks at, one field at a time, by the field's position in the
// list the filter was compiled with. The evaluator asks only for the fields the
// expression names, and only as far as it must to decide.
//
// value() is the one member to implement. The others are fast paths that a table can
// override to spare the decoding of whole values; their defaults go through value().
class RecordAccess
{
public:
    virtual ~RecordAccess() = default;

    // The field's value (Null when blank).
    virtual Value value(int field) const = 0;

    // A text field's text; an empty view when blank. The view may point into `buffer`,
    // which the caller keeps from record to record so that its capacity is reused;
    // the view must stay valid until the buffer is next written or the record changes.
    virtual QStringView text(int field, QString &buffer) const;

    // The value of a number, logical, date, time or timestamp field as the filter
    // compares it: the number itself, 0 or 1, the day number, milliseconds since
    // midnight, or the timestamp's milliseconds (Value's units). Nothing when blank.
    virtual std::optional<double> number(int field) const;

    // True when the field is blank; used for fields of other types.
    virtual bool isNull(int field) const;
};

// A record held as a list of values, one per field (tests, in-memory rows). Fields
// beyond the end of the list are blank. The values must outlive the object.
class ValueRecord final : public RecordAccess
{
public:
    explicit ValueRecord(std::span<const Value> values)
        : m_values(values)
    { }

    Value value(int field) const override;
    QStringView text(int field, QString &buffer) const override;
    std::optional<double> number(int field) const override;
    bool isNull(int field) const override;

private:
    const Value *at(int field) const;
    std::span<const Value> m_values;
};

class CompiledFilter;

// Compiles `expression` for a table with `fields`, comparing under `options` and
// ordering texts by `sortOrder`. Dates, times and numbers in quoted constants are
// read with `locale`'s formats (see FieldText.h). A fault gives an Error of code
// Syntax (the expression cannot be read), NotFound (an unknown field) or Conversion
// (a constant that does not fit its field), with a message that names the fault and,
// where it helps, its position (counted in characters from 1).
Result<CompiledFilter> compileFilter(QStringView expression, std::span<const FilterField> fields,
    TFilterOptions options, SortOrder sortOrder, const QLocale &locale = QLocale());

// The limits compileFilter enforces.
constexpr qsizetype kMaxFilterLength = 65536;
constexpr int kMaxFilterDepth = 100;

// A compiled filter. Copies share the compiled program and are cheap. matches() keeps
// scratch buffers in the object, so one object must not be used by two threads at
// once; give each thread its own copy.
class CompiledFilter
{
public:
    // The empty filter, which matches every record.
    CompiledFilter();

    bool isEmpty() const;
    bool matches(const RecordAccess &record) const;

    // The positions of the fields the expression names, ascending, each once.
    const std::vector<int> &usedFields() const;

    struct Program;

private:
    explicit CompiledFilter(std::shared_ptr<const Program> program);
    friend Result<CompiledFilter> compileFilter(
        QStringView, std::span<const FilterField>, TFilterOptions, SortOrder, const QLocale &);

    std::shared_ptr<const Program> m_program;
    mutable QString m_scratchA;
    mutable QString m_scratchB;
};

} // namespace qb
