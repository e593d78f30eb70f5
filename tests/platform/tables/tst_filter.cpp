/*
 * Checks the filter language from text to result: compileFilter() turns an expression into a
 * CompiledFilter, and matches() then decides for one record at a time. Most tests work on one
 * table of six records and eighteen fields, whose descriptions, enum constants and row values
 * share one order. run() puts a filter to the records through three kinds of access, so a shortcut
 * in one cannot change the outcome unseen. The tests also pin the error messages, the limits on
 * length and nesting, and which fields are read. Constants follow the default locale, en_US unless
 * a row sets another.
 */
#include "platform/tables/Filter.h"

#include <QtTest>

#include <set>

using namespace qb;
using namespace Qt::StringLiterals;

namespace {

// The fields of the test table: the catalog's own fields and one of every other kind.
enum F {
    FileName,
    StoredInDir,
    Category,
    N,
    State,
    WithDemo,
    UploadDate,
    Stamp,
    At,
    Price,
    ContactEmail,
    LastName,
    Description,
    Picture,
    Alias,
    Groesse,
    VerMajor,
    NullNamed, // a field named like a keyword
    FieldCount
};

// The names also test the reading of expressions: a hyphen, a blank, a dot, letters outside ASCII
// and a keyword. The list is static and returned by reference, so each test compiles against the
// same one.
const std::vector<FilterField> &fields()
{
    static const std::vector<FilterField> list {
        {u"FileName"_s, ftString, 20},
        {u"StoredInDir"_s, ftInteger, 4},
        {u"Category"_s, ftSmallint, 2},
        {u"N"_s, ftFloat, 8},
        {u"State"_s, ftString, 2},
        {u"WithDemo"_s, ftBoolean, 1},
        {u"UploadDate"_s, ftDate, 4},
        {u"Stamp"_s, ftDateTime, 8},
        {u"At"_s, ftTime, 4},
        {u"Price"_s, ftCurrency, 8},
        {u"Contact-EMAIL"_s, ftString, 60},
        {u"Last Name"_s, ftString, 30},
        {u"Description"_s, ftMemo, 10},
        {u"Picture"_s, ftGraphic, 10},
        {u"Alias"_s, ftString, 20},
        {u"Größe"_s, ftSmallint, 2},
        {u"Ver.Major"_s, ftSmallint, 2},
        {u"Null"_s, ftString, 4},
    };
    return list;
}

Value day(int y, int m, int d)
{
    return Value::fromDate(QDate(y, m, d));
}
Value clock(int h, int m, int s)
{
    return Value::fromTime(QTime(h, m, s));
}
Value stamp(int y, int mo, int d, int h, int mi, int s)
{
    return Value::fromDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s)));
}
Value t(const char16_t *s)
{
    return Value::text(QString::fromUtf16(s));
}

using Row = std::vector<Value>;

// Six records; the expected matches below are worked out from this table by hand.
//
//  # FileName     Dir Cat N       State WithDemo UploadDate Stamp               At       Price
//  0 rxlib.zip    3   7   12.5    CA    True     1999-03-05 1999-03-05 13:05:07 13:05:07 10.25
//  1 o'brien.zip  3   8   10      NY    False    1998-12-31 1999-03-05 00:00:00 00:00:00 0
//  2 RXTOOLS.ZIP  4   7   9.99    ''    -        -          -                   -        -
//  3 abc          12  7   -3      ca    True     2000-02-29 2000-02-29 23:59:59 23:59:59 100
//  4 abc*         12  1   -       CA    False    2049-01-01 2049-01-01 12:00:00 12:00:00 5
//  5 Äpfel.zip    3   7   1000000 TX    True     1950-06-15 1950-06-15 08:30:00 08:30:00 2.5
//
//  # Contact-EMAIL Last Name Description Picture Alias      Größe Ver.Major
//  0 a@x.org       Smith     Library     bytes   rxlib.zip  1     1
//  1 b@y.org       O'Brien   Tools       -       other      2     -
//  2 -             smith     -           -       -          -     -
//  3 -             Smith     -           -       abc        -     2
//  4 c@z.org       -         -           -       ABC*       -     -
//  5 -             Müller    1E5         -       apfel.zip  -     -
//
// Record 2's State is an empty text rather than Null: both are blank. The field "Null"
// holds "x" in record 0 and is blank elsewhere.
const std::vector<Row> &records()
{
    static const std::vector<Row> rows = [] {
        // Each row begins with default values in all its fields, which are blank; a field not set
        // below stays so.
        std::vector<Row> r(6, Row(FieldCount));
        // Fills a record from its first field on, in the order of the enum. The lists hold 17
        // values and leave out the last field, the one named Null. A value missed in the middle
        // would shift all those after it unnoticed.
        auto set = [&](int rec, std::initializer_list<Value> values) {
            int i = 0;
            for (const Value &v : values)
                r[size_t(rec)][size_t(i++)] = v;
        };
        const Value null;
        set(0,
            {t(u"rxlib.zip"), Value::integer(3), Value::integer(7), Value::real(12.5), t(u"CA"),
                Value::boolean(true), day(1999, 3, 5), stamp(1999, 3, 5, 13, 5, 7), clock(13, 5, 7),
                Value::real(10.25), t(u"a@x.org"), t(u"Smith"), t(u"Library"),
                Value::bytes("\x89PNG"_ba), t(u"rxlib.zip"), Value::integer(1), Value::integer(1)});
        set(1,
            {t(u"o'brien.zip"), Value::integer(3), Value::integer(8), Value::real(10), t(u"NY"),
                Value::boolean(false), day(1998, 12, 31), stamp(1999, 3, 5, 0, 0, 0),
                clock(0, 0, 0), Value::real(0), t(u"b@y.org"), t(u"O'Brien"), t(u"Tools"), null,
                t(u"other"), Value::integer(2), null});
        set(2,
            {t(u"RXTOOLS.ZIP"), Value::integer(4), Value::integer(7), Value::real(9.99), t(u""),
                null, null, null, null, null, null, t(u"smith"), null, null, null, null, null});
        set(3,
            {t(u"abc"), Value::integer(12), Value::integer(7), Value::real(-3), t(u"ca"),
                Value::boolean(true), day(2000, 2, 29), stamp(2000, 2, 29, 23, 59, 59),
                clock(23, 59, 59), Value::real(100), null, t(u"Smith"), null, null, t(u"abc"), null,
                Value::integer(2)});
        set(4,
            {t(u"abc*"), Value::integer(12), Value::integer(1), null, t(u"CA"),
                Value::boolean(false), day(2049, 1, 1), stamp(2049, 1, 1, 12, 0, 0),
                clock(12, 0, 0), Value::real(5), t(u"c@z.org"), null, null, null, t(u"ABC*"), null,
                null});
        set(5,
            {t(u"Äpfel.zip"), Value::integer(3), Value::integer(7), Value::real(1e6), t(u"TX"),
                Value::boolean(true), day(1950, 6, 15), stamp(1950, 6, 15, 8, 30, 0),
                clock(8, 30, 0), Value::real(2.5), null, t(u"Müller"), t(u"1E5"), null,
                t(u"apfel.zip"), null, null});
        r[0][NullNamed] = t(u"x");
        return r;
    }();
    return rows;
}

// Three ways a table may hand values to the filter; each must give the same matches.

// Only value(): every fast path takes its default.
class ValueOnlyRecord final : public RecordAccess
{
public:
    explicit ValueOnlyRecord(const Row &row)
        : m_row(row)
    { }
    Value value(int field) const override { return m_row.at(size_t(field)); }

private:
    const Row &m_row;
};

// Decodes every text into the caller's buffer, as a table decoding bytes would: two
// texts compared with each other must come in two buffers.
class DecodingRecord final : public RecordAccess
{
public:
    explicit DecodingRecord(const Row &row)
        : m_row(row)
    { }
    Value value(int field) const override { return m_row.at(size_t(field)); }
    QStringView text(int field, QString &buffer) const override
    {
        const Value &v = m_row.at(size_t(field));
        // The view returned points into the caller's buffer and is valid only until that buffer
        // changes. With one buffer for both sides, Alias = FileName would compare the later text
        // with itself and also select record 1, where the texts are other and o'brien.zip.
        buffer.clear();
        if (v.kind() == Value::Kind::Text)
            buffer.append(QStringView(v.textValue()));
        return buffer;
    }

private:
    const Row &m_row;
};

// Counts what the evaluator asks for.
class CountingRecord final : public RecordAccess
{
public:
    explicit CountingRecord(const Row &row)
        : m_row(row)
    { }
    // value() is the general way that hands over a whole Value, so it is counted apart; the three
    // functions below note the field number in asked.
    Value value(int field) const override
    {
        ++valueCalls;
        return m_row.at(size_t(field));
    }
    // Returns a view straight into the row and leaves the buffer unused; a field that holds no
    // text gives an empty view.
    QStringView text(int field, QString &) const override
    {
        asked.insert(field);
        const Value &v = m_row.at(size_t(field));
        return v.kind() == Value::Kind::Text ? QStringView(v.textValue()) : QStringView();
    }
    // An empty optional stands for a blank. Every kind but Float answers with intValue(), so the
    // filter sees those as whole numbers turned into double.
    std::optional<double> number(int field) const override
    {
        asked.insert(field);
        const Value &v = m_row.at(size_t(field));
        if (v.isNull())
            return std::nullopt;
        return v.kind() == Value::Kind::Float ? v.realValue() : double(v.intValue());
    }
    bool isNull(int field) const override
    {
        asked.insert(field);
        return m_row.at(size_t(field)).isNull();
    }

    // mutable, because the access functions are const and yet have to note each call.
    mutable int valueCalls = 0;
    mutable std::set<int> asked;

private:
    const Row &m_row;
};

struct Matches
{
    QList<int> viaValues, viaValueOnly, viaDecoding;
};

Matches run(const CompiledFilter &filter)
{
    Matches m;
    const auto &rows = records();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (filter.matches(ValueRecord(rows[i])))
            m.viaValues.append(int(i));
        if (filter.matches(ValueOnlyRecord(rows[i])))
            m.viaValueOnly.append(int(i));
        if (filter.matches(DecodingRecord(rows[i])))
            m.viaDecoding.append(int(i));
    }
    return m;
}

// Goes into an int column of the data table and is turned into a SortOrder in matches().
enum Sort { Intl, Ascii };

QString describe(const Error &e)
{
    return u"code %1: %2"_s.arg(int(e.code)).arg(e.message);
}

} // namespace

class TestFilter : public QObject
{
    Q_OBJECT

private slots:
    // Numbers, dates and times in expressions are read by the default locale. en_US is set here
    // and again after each data row, so a row that names another locale does not affect the next;
    // the saved locale returns at the end.
    void initTestCase()
    {
        m_saved = QLocale();
        QLocale::setDefault(QLocale(u"en_US"_s));
    }
    void cleanupTestCase() { QLocale::setDefault(m_saved); }
    void cleanup() { QLocale::setDefault(QLocale(u"en_US"_s)); }

    void matches_data();
    void matches();
    void errors_data();
    void errors();
    void emptyExpressionMatchesAll_data();
    void emptyExpressionMatchesAll();
    void nestingLimit_data();
    void nestingLimit();
    void hugeInputs();
    void asksOnlyForUsedFields();
    void copiesEvaluateAlike();
    void orOfEqualitiesEvaluatesAsItsTerms_data();
    void orOfEqualitiesEvaluatesAsItsTerms();

private:
    QLocale m_saved;
};

// Each row gives an expression and the records it selects, worked out from the table above. A
// blank field makes a comparison with a value unknown, neither true nor false, and only records
// for which the whole expression is true are selected.
void TestFilter::matches_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<int>("options");
    QTest::addColumn<int>("sort");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QList<int>>("expected");

    const int none = 0, ci = foCaseInsensitive, exact = foNoPartialCompare;
    const QString us = u"en_US"_s, de = u"de_DE"_s;
    // Options, sort order and locale can be left out; a row then runs with no option, in
    // International order and under en_US.
    auto row = [&](const char *name, const QString &expr, QList<int> expected, int options = 0,
                   int sort = Intl, const QString &locale = u"en_US"_s) {
        QTest::newRow(name) << expr << options << sort << locale << expected;
    };

    // The expressions the program writes.
    row("directory", u"StoredInDir ='3'"_s, {0, 1, 5});
    row("directory and category", u"StoredInDir ='3' AND Category ='7'"_s, {0, 5});
    row("category alone", u"Category ='7'"_s, {0, 2, 3, 5});
    row("dialog text", u"FileName='abc'"_s, {3});
    row("dialog number", u"N> 10 "_s, {0, 5});
    row("dialog two conditions", u"(FileName='abc') OR (N> 10 )"_s, {0, 3, 5});
    row("dialog doubled quote", u"FileName='o''brien.zip'"_s, {1});
    row("dialog logical", u"(StoredInDir ='3') AND (WithDemo='True')"_s, {0, 5});
    row("dialog date", u"(UploadDate<'1/1/1999') OR (Price> 50 )"_s, {1, 3, 5});

    // Numbers: a constant takes the field's type.
    row("number bare", u"StoredInDir = 12"_s, {3, 4});
    row("number quoted with blanks", u"StoredInDir = ' 12 '"_s, {3, 4});
    row("number with fraction", u"StoredInDir = 12.0"_s, {3, 4});
    row("number with exponent", u"StoredInDir = '1.2e1'"_s, {3, 4});
    row("at least", u"N >= 10"_s, {0, 1, 5});
    row("below zero", u"N < 0"_s, {3});
    // A minus that touches the digits and follows an operator is a sign. Record 3 holds exactly -3
    // and is left out; the next row goes down to -3.5 and takes it in.
    row("negative glued", u"N>-3"_s, {0, 1, 2, 5});
    row("negative fraction", u"N > -3.5"_s, {0, 1, 2, 3, 5});
    row("exponent", u"N = 1e6"_s, {5});
    row("quoted exponent", u"N = '1E6'"_s, {5});
    row("constant first", u"-3 = N"_s, {3});
    // With the constant in front the operator is mirrored: 10 < N means N > 10 and selects 12.5
    // and 1000000.
    row("constant first mirrors", u"10 < N"_s, {0, 5});
    row("constant first <>", u"'CA' <> State"_s, {1, 3, 5});
    row("constant first >=", u"10 >= N"_s, {1, 2, 3});
    row("null first <>", u"NULL <> State"_s, {0, 1, 3, 4, 5});
    // Record 4 has no N. The comparison is unknown for it, so it is missing here just as it is
    // from N = 10.
    row("not equal leaves out blank", u"N <> 10"_s, {0, 2, 3, 5});
    row("at most", u"N <= 9.99"_s, {2, 3});
    row("currency", u"Price = 10.25"_s, {0});
    row("currency quoted", u"Price > '4.99'"_s, {0, 3, 4});
    row("currency zero is not blank", u"Price = 0"_s, {1});

    // Logical fields.
    row("logical alone", u"WithDemo"_s, {0, 3, 5});
    // NOT leaves unknown as unknown, so record 2, whose WithDemo is blank, is selected neither
    // with NOT nor without it.
    row("not logical leaves out blank", u"NOT WithDemo"_s, {1, 4});
    row("logical TRUE", u"WithDemo = TRUE"_s, {0, 3, 5});
    row("logical quoted", u"WithDemo = 'False'"_s, {1, 4});
    row("logical quoted any case", u"WithDemo <> 'true'"_s, {1, 4});
    row("logical keyword any case", u"withdemo = false"_s, {1, 4});
    row("logical and", u"WithDemo AND State = 'CA'"_s, {0});
    row("logical or", u"WithDemo OR N < 0"_s, {0, 3, 5});
    row("double not", u"NOT NOT WithDemo"_s, {0, 3, 5});

    // Texts and blanks.
    row("blank not shown by <>", u"State <> 'CA'"_s, {1, 3, 5});
    // An empty constant asks for blanks, so this is the same as IS NULL and finds record 2, the
    // only one without a State.
    row("empty text is blank", u"State = ''"_s, {2});
    row("not empty text", u"State <> ''"_s, {0, 1, 3, 4, 5});
    row("is null", u"State IS NULL"_s, {2});
    row("= null", u"State = NULL"_s, {2});
    row("null first", u"NULL = State"_s, {2});
    row("is not null", u"State IS NOT NULL"_s, {0, 1, 3, 4, 5});
    row("<> null", u"State <> NULL"_s, {0, 1, 3, 4, 5});
    row("not of comparison", u"NOT (State = 'CA')"_s, {1, 3, 5});
    // NOT takes the whole comparison after it: NOT State = 'CA' is NOT (State = 'CA').
    row("not binds looser than =", u"NOT State = 'CA'"_s, {1, 3, 5});
    row("case sensitive", u"State = 'ca'"_s, {3});
    row("case insensitive", u"State = 'ca'"_s, {0, 3, 4}, ci);
    row("case insensitive <>", u"State <> 'ca'"_s, {1, 5}, ci);
    row("number null", u"N IS NULL"_s, {4});
    row("number = null", u"N = NULL"_s, {4});

    // Partial values.
    row("partial", u"FileName = 'rx*'"_s, {0});
    row("partial ignoring case", u"FileName = 'rx*'"_s, {0, 2}, ci);
    // A star at the end asks for texts that begin with what stands before it. abc* therefore finds
    // abc as well as abc*; with foNoPartialCompare the star is an ordinary character and only
    // record 4 is left.
    row("partial covers the star itself", u"FileName = 'abc*'"_s, {3, 4});
    row("no partial: star literal", u"FileName = 'abc*'"_s, {4}, exact);
    row("no partial: no prefix", u"FileName = 'rx*'"_s, {}, exact);
    // With nothing before it the star is no wildcard, or this row would select every file name.
    row("lone star is literal", u"FileName = '*'"_s, {});
    row("partial <>", u"FileName <> 'rx*'"_s, {1, 2, 3, 4, 5});
    row("partial <> ignoring case", u"FileName <> 'rx*'"_s, {1, 3, 4, 5}, ci);
    row("no partial ignoring case", u"FileName = 'ABC*'"_s, {4}, ci | exact);
    row("partial accented", u"FileName = 'Äpfel*'"_s, {5});
    row("ignoring case accented", u"FileName = 'äPFEL.ZIP'"_s, {5}, ci);
    row("ignoring case whole", u"FileName = 'rxlib.ZIP'"_s, {0}, ci);
    row("case counts by default", u"FileName = 'RXLIB.ZIP'"_s, {}, none);
    // An ordering takes the star as a character: abc is a prefix of abc* and comes before it, so
    // record 3 is out. RXTOOLS.ZIP is out because by code R comes before a.
    row("star only for = and <>", u"FileName >= 'abc*'"_s, {0, 1, 4, 5}, none, Ascii);

    // Order by the table's sort order.
    row("international order", u"FileName < 'b'"_s, {3, 4, 5}, none, Intl);
    row("ascii order", u"FileName < 'b'"_s, {2, 3, 4}, none, Ascii);
    row("ordering ignores the case option", u"FileName < 'b'"_s, {2, 3, 4}, ci, Ascii);
    row("international order of names", u"[Last Name] > 'r'"_s, {0, 2, 3}, none, Intl);
    row("ascii order of names", u"[Last Name] > 'r'"_s, {2}, none, Ascii);

    // Dates, timestamps and times.
    row("date", u"UploadDate = '3/5/1999'"_s, {0});
    row("date before", u"UploadDate < '1/1/1999'"_s, {1, 5});
    row("date after", u"UploadDate > '12/31/1999'"_s, {3, 4});
    row("date two-digit leap year", u"UploadDate = '2/29/00'"_s, {3});
    row("date window 2049", u"UploadDate >= '1/1/49'"_s, {4});
    row("date window 1950", u"UploadDate < '12/31/50'"_s, {5});
    row("date blank", u"UploadDate IS NULL"_s, {2});
    row("date <>", u"UploadDate <> '3/5/1999'"_s, {1, 3, 4, 5});
    // A constant without a time compares by day, so both timestamps of 5 March 1999 are equal to
    // it, 13:05:07 as well as midnight. With > neither is selected and with <= both are.
    row("stamp by day", u"Stamp = '3/5/1999'"_s, {0, 1});
    row("stamp exact", u"Stamp = '3/5/1999 1:05:07 PM'"_s, {0});
    row("stamp after day", u"Stamp > '3/5/1999'"_s, {3, 4});
    row("stamp up to day", u"Stamp <= '3/5/1999'"_s, {0, 1, 5});
    row("stamp before instant", u"Stamp < '3/5/1999 1:05:07 PM'"_s, {1, 5});
    row("stamp 24 hour time", u"Stamp >= '2/29/2000 23:59:59'"_s, {3, 4});
    row("time", u"At = '1:05:07 PM'"_s, {0});
    row("time short", u"At <= '08:30'"_s, {1, 5});
    row("time noon", u"At = '12:00:00 PM'"_s, {4});
    // 43200000 ms are 12 hours. Record 4 holds exactly noon and is therefore not greater.
    row("time as milliseconds", u"At > 43200000"_s, {0, 3});
    row("time midnight", u"At = 0"_s, {1});

    // Field against field.
    row("text fields", u"Alias = FileName"_s, {0, 3});
    // The case option applies to quoted constants, not to two fields: ABC* and abc* in record 4
    // stay different.
    row("text fields ignore the case option", u"Alias = FileName"_s, {0, 3}, ci);
    row("text fields differ", u"Alias <> FileName"_s, {1, 4, 5});
    // Only record 5 qualifies: apfel.zip and Äpfel.zip tie until the accent decides. In record 4
    // abc* comes before ABC*, as lower case wins a tie.
    row("text fields in order", u"FileName > Alias"_s, {5}, none, Intl);
    // Against a date field the timestamp counts by its day only: record 0 matches in spite of its
    // 13:05:07.
    row("date with stamp by day", u"UploadDate = Stamp"_s, {0, 3, 4, 5});
    row("date before stamp", u"UploadDate < Stamp"_s, {1});
    row("stamp after date", u"Stamp > UploadDate"_s, {1});
    row("integer fields", u"StoredInDir < Category"_s, {0, 1, 2, 5});
    row("currency and float", u"Price < N"_s, {0, 1, 5});

    // Names.
    row("bracketed hyphen", u"[Contact-EMAIL] = 'a@x.org'"_s, {0});
    row("bracketed blank", u"[Last Name] = 'Smith'"_s, {0, 3});
    row("bracketed any case", u"[last name] IS NULL"_s, {4});
    row("hyphen null", u"[Contact-EMAIL] IS NULL"_s, {2, 3, 5});
    row("name any case", u"filename = 'abc'"_s, {3});
    row("keywords any case", u"FILENAME='abc' and n < 0"_s, {3});
    row("lower-case keywords", u"state is null or state = 'TX'"_s, {2, 5});
    row("name above ascii", u"Größe = 2"_s, {1});
    row("name above ascii any case", u"GRÖßE = 2"_s, {1});
    row("name with dot", u"Ver.Major = 2"_s, {3});
    row("bracketed dot", u"[Ver.Major] >= 1"_s, {0, 3});
    // Brackets make a name of what would otherwise be a keyword.
    row("keyword name in brackets", u"[Null] = 'x'"_s, {0});
    row("keyword name in brackets, is null", u"[null] IS NULL"_s, {1, 2, 3, 4, 5});
    row("memo", u"Description = 'Library'"_s, {0});
    row("memo blank", u"Description IS NULL"_s, {2, 3, 4});
    // A bare number against a text field is compared as it was typed, so 1E5 matches and 1e5 does
    // not. The case option does not help it; the quoted form, two rows further down, does match.
    row("bare number against text", u"Description = 1E5"_s, {5});
    row("case option only for quoted texts", u"Description = 1e5"_s, {}, ci);
    row("quoted under the case option", u"Description = '1e5'"_s, {5}, ci);
    row("binary null", u"Picture IS NULL"_s, {1, 2, 3, 4, 5});
    row("binary not null", u"Picture IS NOT NULL"_s, {0});
    row("binary = null", u"Picture = NULL"_s, {1, 2, 3, 4, 5});

    // Structure and three-valued logic.
    row("true", u"TRUE"_s, {0, 1, 2, 3, 4, 5});
    row("false", u"FALSE"_s, {});
    row("true and", u"TRUE AND N > 10"_s, {0, 5});
    row("not false", u"NOT FALSE"_s, {0, 1, 2, 3, 4, 5});
    row("bracketed operand", u"(N) > 10"_s, {0, 5});
    row("deep brackets", u"((((StoredInDir = 3))))"_s, {0, 1, 5});
    // Record 4 has no N, so both comparisons, their OR and its negation are unknown and the record
    // is left out.
    row("not of or", u"NOT (N > 10 OR N < 0)"_s, {1, 2});
    row("and before or", u"N < 0 OR State = 'NY' AND WithDemo = FALSE"_s, {1, 3});
    row("brackets over and", u"(N < 0 OR State = 'NY') AND WithDemo = TRUE"_s, {3});
    // One true side is enough for OR, even beside an unknown one: record 4 has no N but its State
    // is CA.
    row("unknown or true", u"N > 100 OR State = 'CA'"_s, {0, 4, 5});
    // For AND an unknown side leaves the result unknown unless the other is false, so record 4
    // drops out. In the next row it stays out, since the negation is unknown as well.
    row("unknown and true", u"N < 100 AND State = 'CA'"_s, {0});
    row("not of unknown", u"NOT (N < 100 AND State = 'CA')"_s, {1, 3, 5});
    row("null or", u"N IS NULL OR N > 100"_s, {4, 5});
    row("blanks everywhere", u"  N\t>\n10  "_s, {0, 5});

    // The user's locale for dates, times and numbers.
    row("de date", u"UploadDate = '05.03.1999'"_s, {0}, none, Intl, de);
    row("de short date", u"UploadDate = '5.3.99'"_s, {0}, none, Intl, de);
    // Under de_DE the comma is the decimal sign. The same character is an error under en_US, see
    // errors_data().
    row("de number comma", u"N > 10,5 "_s, {0, 5}, none, Intl, de);
    row("de quoted comma", u"N = '12,5'"_s, {0}, none, Intl, de);
    row("de point also", u"N = 12.5"_s, {0}, none, Intl, de);
    row("de stamp", u"Stamp = '05.03.1999 13:05:07'"_s, {0}, none, Intl, de);
    row("de time", u"At = '13:05:07'"_s, {0}, none, Intl, de);
    row("de dialog form", u"(StoredInDir = 3 ) AND (N> 9,99 )"_s, {0, 1, 5}, none, Intl, de);
}

void TestFilter::matches()
{
    QFETCH(QString, expression);
    QFETCH(int, options);
    QFETCH(int, sort);
    QFETCH(QString, locale);
    QFETCH(QList<int>, expected);
    QLocale::setDefault(QLocale(locale));

    const auto filter = compileFilter(expression, fields(), TFilterOptions(options),
        sort == Ascii ? SortOrder::Ascii : SortOrder::International);
    QVERIFY2(filter.ok(), qPrintable(filter.ok() ? QString() : describe(filter.error())));
    // Only a blank expression gives an empty filter; even TRUE, which selects all records, does
    // not.
    QVERIFY(!filter->isEmpty());
    const Matches m = run(*filter);
    QCOMPARE(m.viaValues, expected);
    QCOMPARE(m.viaValueOnly, expected);
    QCOMPARE(m.viaDecoding, expected);
}

// Positions count characters from 1: in FileName = 'abc the quote is the twelfth. The messages are
// compared word for word, so a change to a text in the compiler needs the same change here.
void TestFilter::errors_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    const int syntax = Error::Syntax, missing = Error::NotFound, conversion = Error::Conversion;
    auto row = [](const char *name, const QString &expr, int code, const QString &message) {
        QTest::newRow(name) << expr << code << message;
    };

    row("unterminated string", u"FileName = 'abc"_s, syntax,
        u"Unterminated string constant starting at position 12"_s);
    // The two quotes at the end stand for one quote inside the text, so the constant is still
    // open. The error names its start, not the end of the expression.
    row("unterminated after doubled quote", u"FileName = 'o''"_s, syntax,
        u"Unterminated string constant starting at position 12"_s);
    row("unterminated field name", u"[Last Name = 'x'"_s, syntax,
        u"Unterminated field name starting at position 1"_s);
    row("empty field name", u"[] = 1"_s, syntax, u"Empty field name [] at position 1"_s);
    row("closing bracket left over", u"FileName = 'abc' )"_s, syntax,
        u"Filter expression incorrectly terminated: ')' at position 18"_s);
    row("second condition without AND", u"FileName = 'abc' N > 1"_s, syntax,
        u"Filter expression incorrectly terminated: 'N' at position 18"_s);
    row("empty brackets", u"()"_s, syntax, u"Expression expected but ')' found at position 2"_s);
    row("open bracket alone", u"("_s, syntax, u"Expression expected but nothing found"_s);
    row("and at the end", u"FileName = 'a' AND"_s, syntax,
        u"Expression expected but nothing found"_s);
    row("not alone", u"NOT"_s, syntax, u"Expression expected but nothing found"_s);
    row("or twice", u"N = 1 OR OR N = 2"_s, syntax,
        u"Expression expected but 'OR' found at position 10"_s);
    row("bracket not closed", u"(FileName = 'a'"_s, syntax, u"')' expected but nothing found"_s);
    row("bracket not closed before name", u"(FileName = 'a' N"_s, syntax,
        u"')' expected but 'N' found at position 17"_s);
    row("value missing", u"FileName ="_s, syntax, u"Value expected after '=' but nothing found"_s);
    row("keyword as value", u"FileName = AND"_s, syntax,
        u"Value expected after '=' but 'AND' found at position 12"_s);
    row("double equals", u"FileName == 'a'"_s, syntax,
        u"Value expected after '=' but '=' found at position 11"_s);
    row("bang equals", u"FileName != 'a'"_s, syntax,
        u"Unknown operator '!=' at position 10; write '<>' for 'not equal'"_s);
    row("null with <", u"N < NULL"_s, syntax, u"NULL only allowed with '=' and '<>'"_s);
    row("null with >=", u"NULL >= N"_s, syntax, u"NULL only allowed with '=' and '<>'"_s);
    row("plus", u"N + 1 > 2"_s, syntax,
        u"Arithmetic in filter expressions not supported: '+' at position 3"_s);
    row("times on the right", u"N > 1 * 2"_s, syntax,
        u"Arithmetic in filter expressions not supported: '*' at position 7"_s);
    // A blank after the minus makes it an operator, unlike the glued -3 of matches_data(); so does
    // a field in front of it, as the next row shows.
    row("minus with blank", u"N > - 1"_s, syntax,
        u"Arithmetic in filter expressions not supported: '-' at position 5"_s);
    row("minus after field", u"N -1 > 0"_s, syntax,
        u"Arithmetic in filter expressions not supported: '-' at position 3"_s);
    row("concatenation", u"FileName || 'x' = 'y'"_s, syntax,
        u"Arithmetic in filter expressions not supported: '||' at position 10"_s);
    row("function", u"UPPER(FileName) = 'A'"_s, syntax,
        u"Arithmetic in filter expressions not supported: function 'UPPER' at position 1"_s);
    // Without brackets the hyphen ends the name, so Contact is looked up and not found; the
    // message then proposes the bracketed name.
    row("hyphenated name bare", u"Contact-EMAIL = 'a'"_s, missing,
        u"Field 'Contact' not found; write the field name in brackets: [Contact-EMAIL]"_s);
    row("unknown field", u"Nope = 1"_s, missing, u"Field 'Nope' not found"_s);
    row("unknown bracketed field", u"[nope] = 1"_s, missing, u"Field 'nope' not found"_s);
    row("unknown field on the right", u"N = Nope"_s, missing, u"Field 'Nope' not found"_s);
    row("not a number", u"N = 'abc'"_s, conversion, u"'abc' is not a valid number for field 'N'"_s);
    row("not a number, accented name", u"Größe < 'x'"_s, conversion,
        u"'x' is not a valid number for field 'Größe'"_s);
    row("grouped number", u"Price = '1,000'"_s, conversion,
        u"'1,000' is not a valid number for field 'Price'"_s);
    // The message quotes the date format of en_US, the locale in force here. For a timestamp field
    // it names the date alone as well as date and time.
    row("not a date", u"UploadDate = '32/1/1999'"_s, conversion,
        u"'32/1/1999' is not a valid date for field 'UploadDate'; write it as M/d/yyyy"_s);
    row("number for a date", u"UploadDate = 5"_s, conversion,
        u"'5' is not a valid date for field 'UploadDate'; write it as M/d/yyyy"_s);
    row("not a stamp", u"Stamp = '3/5/1999 25:00'"_s, conversion,
        u"'3/5/1999 25:00' is not a valid date for field 'Stamp'; write it as M/d/yyyy or M/d/yyyy h:mm:ss AP"_s);
    row("not a time", u"At = 'noon'"_s, conversion,
        u"'noon' is not a valid time for field 'At'; write it as h:mm:ss AP"_s);
    row("not a logical value", u"WithDemo = 'maybe'"_s, conversion,
        u"'maybe' is not a valid logical value for field 'WithDemo'; write True or False"_s);
    row("number for a logical field", u"WithDemo = 1"_s, conversion,
        u"'1' is not a valid logical value for field 'WithDemo'; write True or False"_s);
    row("TRUE for a text field", u"FileName = TRUE"_s, conversion,
        u"TRUE can only be compared with a logical field, but 'FileName' is a text field"_s);
    row("false for a number field", u"N = false"_s, conversion,
        u"FALSE can only be compared with a logical field, but 'N' is a number field"_s);
    row("binary compared", u"Picture = 'x'"_s, conversion,
        u"Field 'Picture' holds binary data and can only be tested with IS NULL or IS NOT NULL"_s);
    row("text with number field", u"FileName = N"_s, conversion,
        u"Field 'FileName' (text) cannot be compared with field 'N' (number)"_s);
    row("date with time field", u"UploadDate < At"_s, conversion,
        u"Field 'UploadDate' (date) cannot be compared with field 'At' (time)"_s);
    row("binary fields", u"Picture = Picture"_s, conversion,
        u"Field 'Picture' (binary) cannot be compared with field 'Picture' (binary)"_s);
    // Only a logical field is a condition by itself; any other field needs a comparison, also as
    // one side of AND.
    row("number field alone", u"N"_s, syntax,
        u"Field 'N' is not a logical field and cannot stand alone as a condition; compare it with a value"_s);
    row("number field in and", u"WithDemo AND N"_s, syntax,
        u"Field 'N' is not a logical field and cannot stand alone as a condition; compare it with a value"_s);
    row("text alone", u"'abc'"_s, syntax, u"Condition expected but 'abc' found at position 1"_s);
    row("null alone", u"NULL"_s, syntax, u"Condition expected but 'NULL' found at position 1"_s);
    row("two constants", u"1 = 1"_s, syntax,
        u"Comparison of two constants ('1' at position 1 and '1'); one side must be a field"_s);
    row("like", u"FileName LIKE 'a%'"_s, syntax,
        u"LIKE not supported at position 10; use '=' with a text ending in '*' to match its beginning"_s);
    row("operator missing", u"FileName 'a'"_s, syntax,
        u"Comparison operator expected after 'FileName' but 'a' found at position 10"_s);
    row("is without null", u"N IS 5"_s, syntax,
        u"NULL expected after IS but '5' found at position 6"_s);
    row("is not at the end", u"N IS NOT"_s, syntax,
        u"NULL expected after IS NOT but nothing found"_s);
    row("is null on a constant", u"5 IS NULL"_s, syntax,
        u"IS NULL needs a field, but '5' at position 1 is a constant"_s);
    // An empty text means blank, and a blank has no place in an order, so the rule is that of
    // NULL: = and <> only.
    row("empty text ordered", u"State < ''"_s, syntax,
        u"An empty text ('') stands for a blank value and is only allowed with '=' and '<>'"_s);
    row("double quotes", u"\"FileName\" = 'a'"_s, syntax,
        u"Unexpected character '\"' at position 1; write texts in single quotes and field names in brackets"_s);
    row("typographic quotes", u"FileName = “abc”"_s, syntax,
        u"Unexpected character '“' at position 12; write texts in single quotes and field names in brackets"_s);
    row("comma in en_US", u"N > 1,5"_s, syntax, u"Unexpected character ',' at position 6"_s);
    row("control character", u"N = 1 "_s + QChar(1), syntax,
        u"Unexpected character U+0001 at position 7"_s);
    row("number glued to name", u"N > 12abc"_s, syntax, u"Invalid number '12abc' at position 5"_s);
    row("number with two points", u"N > 1.2.3"_s, syntax,
        u"Invalid number '1.2.3' at position 5"_s);
    row("condition compared", u"(N = 1) = 2"_s, syntax,
        u"A condition cannot be compared with a value: '=' at position 9"_s);
    // A constant of 100 characters is cut to its first 40 and three dots, which keeps the message
    // short.
    row("long text shortened", u"N = '"_s + QString(100, u'x') + u"'"_s, conversion,
        u"'"_s + QString(40, u'x') + u"...' is not a valid number for field 'N'"_s);
}

void TestFilter::errors()
{
    QFETCH(QString, expression);
    QFETCH(int, code);
    QFETCH(QString, message);

    const auto filter = compileFilter(expression, fields(), {}, SortOrder::International);
    QVERIFY2(!filter.ok(), "the expression compiled");
    QCOMPARE(filter.error().message, message);
    QCOMPARE(int(filter.error().code), code);
}

void TestFilter::emptyExpressionMatchesAll_data()
{
    QTest::addColumn<QString>("expression");
    QTest::newRow("empty") << QString();
    QTest::newRow("blanks") << u"  \t\n "_s;
}

void TestFilter::emptyExpressionMatchesAll()
{
    QFETCH(QString, expression);
    const auto filter = compileFilter(expression, fields(), {}, SortOrder::International);
    QVERIFY(filter.ok());
    QVERIFY(filter->isEmpty());
    QVERIFY(filter->usedFields().empty());
    const Matches m = run(*filter);
    QCOMPARE(m.viaValues, (QList<int> {0, 1, 2, 3, 4, 5}));
    // A filter that was never compiled behaves like an empty expression. The record has no fields
    // at all, so there is nothing the filter could read.
    QVERIFY(CompiledFilter().matches(ValueRecord({})));
}

// Brackets and NOTs up to the limit compile; one more is refused with a message that
// says where, before the parser's recursion can grow.
void TestFilter::nestingLimit_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("message"); // empty: compiles and selects {1, 4}

    const int max = kMaxFilterDepth;
    auto brackets
        = [](int n) { return QString(n, u'(') + u"WithDemo = FALSE"_s + QString(n, u')'); };
    // The text has an odd number of NOTs for each n, which is the same as a single NOT and so
    // selects records 1 and 4. An odd n is followed by the bare field; an even n gets one more
    // NOT.
    auto nots = [](int n) {
        QString s;
        for (int i = 0; i < n; ++i)
            s += u"NOT "_s;
        return s + (n % 2 ? u"WithDemo"_s : u"NOT WithDemo"_s);
    };
    const QString tooDeep
        = u"Filter expression nested too deeply at position %1 (more than 100 levels of parentheses and NOT)"_s;

    QTest::newRow("brackets at the limit") << brackets(max) << QString();
    // The position is that of the first bracket too many: with a limit of 100 it is the 101st
    // character, however many follow.
    QTest::newRow("brackets beyond") << brackets(max + 1) << tooDeep.arg(max + 1);
    QTest::newRow("thousands of brackets") << brackets(30000) << tooDeep.arg(max + 1);
    // The missing closing brackets are not reported, because the depth is exceeded first. 60000
    // characters still lie below the length limit of 65536, so that check does not answer instead.
    QTest::newRow("unclosed brackets") << QString(60000, u'(') << tooDeep.arg(max + 1);
    QTest::newRow("nots within the limit") << nots(max - 1) << QString();
    // Each NOT with its blank takes four characters, so the 101st begins at 4 * 100 + 1 = 401.
    QTest::newRow("nots beyond") << nots(max + 1) << tooDeep.arg(4 * max + 1);
    QString mixed;
    for (int i = 0; i < 60; ++i)
        mixed += u"NOT ("_s;
    // Each round adds two levels in five characters. After 50 rounds the limit of 100 is reached,
    // and the next NOT, at 5 * 50 + 1 = 251, is refused.
    QTest::newRow("nots and brackets add up") << mixed + u"WithDemo"_s << tooDeep.arg(5 * 50 + 1);
}

void TestFilter::nestingLimit()
{
    QFETCH(QString, expression);
    QFETCH(QString, message);
    const auto filter = compileFilter(expression, fields(), {}, SortOrder::International);
    if (!message.isEmpty()) {
        QVERIFY(!filter.ok());
        QCOMPARE(filter.error().message, message);
        return;
    }
    QVERIFY2(filter.ok(), qPrintable(filter.ok() ? QString() : filter.error().message));
    QCOMPARE(run(*filter).viaValues, (QList<int> {1, 4}));
}

void TestFilter::hugeInputs()
{
    // A long chain at the length limit compiles and evaluates correctly.
    QString chain = u"StoredInDir = 4"_s;
    const QString term = u" OR StoredInDir = 99"_s;
    // The first condition has 15 characters and each term 20, so 3276 terms bring the chain to
    // 65535, one below the limit. Only record 2 has 4 in StoredInDir.
    while (chain.size() + term.size() <= kMaxFilterLength)
        chain += term;
    QVERIFY(chain.size() <= kMaxFilterLength);
    auto filter = compileFilter(chain, fields(), {}, SortOrder::International);
    QVERIFY(filter.ok());
    QCOMPARE(run(*filter).viaValues, QList<int> {2});
    QCOMPARE(filter->usedFields(), std::vector<int> {StoredInDir});

    // One character more is refused before anything is read.
    const QString tooLong = chain + QString(kMaxFilterLength + 1 - chain.size(), u' ');
    filter = compileFilter(tooLong, fields(), {}, SortOrder::International);
    QVERIFY(!filter.ok());
    QCOMPARE(
        filter.error().message, u"Filter expression too long (65537 characters; at most 65536)"_s);

    // A text constant that fills the limit, full of doubled quotes.
    QString quotes = u"FileName = '"_s;
    while (quotes.size() + 3 <= kMaxFilterLength)
        quotes += u"''"_s;
    quotes += u"'"_s;
    filter = compileFilter(quotes, fields(), {}, SortOrder::International);
    QVERIFY(filter.ok());
    QCOMPARE(run(*filter).viaValues, QList<int> {});

    // Junk of every kind gives an error, never a crash.
    for (const QString &junk : {QString(kMaxFilterLength, u'\''), QString(kMaxFilterLength, u'['),
             QString(kMaxFilterLength, u')'), QString(kMaxFilterLength, u'-'),
             QString(kMaxFilterLength, u'9')}) {
        QVERIFY(!compileFilter(junk, fields(), {}, SortOrder::International).ok());
    }
}

void TestFilter::asksOnlyForUsedFields()
{
    const auto filter = compileFilter(u"FileName = 'abc' AND (N > 1 OR [Last Name] IS NULL)"_s,
        fields(), {}, SortOrder::International);
    QVERIFY(filter.ok());
    QCOMPARE(filter->usedFields(), (std::vector<int> {FileName, N, LastName}));

    // Record 0 fails the first condition: nothing else is read.
    CountingRecord first(records()[0]);
    QVERIFY(!filter->matches(first));
    QCOMPARE(first.asked, (std::set<int> {FileName}));

    // Record 4 ("abc*") fails too; record 3 ("abc", N = -3) reads all three.
    CountingRecord third(records()[3]);
    QVERIFY(third.asked.empty());
    // N = -3 fails N > 1, so the OR has to look at the last name as well; Smith is not blank, and
    // the record is refused only after three reads.
    QVERIFY(!filter->matches(third));
    QCOMPARE(third.asked, (std::set<int> {FileName, N, LastName}));

    // The fast paths were used throughout: no whole value was built.
    QCOMPARE(first.valueCalls + third.valueCalls, 0);

    const auto blob = compileFilter(u"Picture IS NULL"_s, fields(), {}, SortOrder::International);
    QVERIFY(blob.ok());
    CountingRecord withPicture(records()[0]);
    // The test for blank is answered without value(), so the picture's bytes are not fetched as a
    // Value.
    QVERIFY(!blob->matches(withPicture));
    QCOMPARE(withPicture.asked, (std::set<int> {Picture}));
    QCOMPARE(withPicture.valueCalls, 0);
}

// Copies evaluate alike, also when used in turn over records that decode into the
// filter's buffers.
void TestFilter::copiesEvaluateAlike()
{
    const auto a = compileFilter(u"Alias = FileName"_s, fields(), {}, SortOrder::International);
    QVERIFY(a.ok());
    CompiledFilter b = *a;
    CompiledFilter c;
    c = b;
    // The fields come in ascending index order, not in that of the expression, which names Alias
    // first.
    QCOMPARE(b.usedFields(), (std::vector<int> {FileName, Alias}));
    QList<int> viaA, viaB, viaC;
    const auto &rows = records();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (a->matches(DecodingRecord(rows[i])))
            viaA.append(int(i));
        if (b.matches(DecodingRecord(rows[i])))
            viaB.append(int(i));
        if (c.matches(DecodingRecord(rows[i])))
            viaC.append(int(i));
    }
    QCOMPARE(viaA, (QList<int> {0, 3}));
    QCOMPARE(viaB, viaA);
    QCOMPARE(viaC, viaA);
}

// Each row lists terms that are joined with OR later. The rows vary what an equality can be:
// numbers, texts with and without case, dates, timestamps by day, and lists that also hold terms
// which are no plain equality.
void TestFilter::orOfEqualitiesEvaluatesAsItsTerms_data()
{
    QTest::addColumn<QStringList>("terms");
    QTest::addColumn<int>("options");

    const int ci = foCaseInsensitive;
    auto row = [](const char *name, const QStringList &terms, int options = 0) {
        QTest::newRow(name) << terms << options;
    };
    row("integers",
        {u"StoredInDir = 3"_s, u"StoredInDir = '4'"_s, u"StoredInDir = 99"_s,
            u"StoredInDir = 100"_s, u"StoredInDir = 101"_s});
    // 12.5 stands twice, so a repeated constant must not change the result, and N is blank in
    // record 4.
    row("numbers with a blank",
        {u"N = 12.5"_s, u"N = -3"_s, u"N = 0"_s, u"N = 7"_s, u"N = 8"_s, u"N = 12.5"_s});
    // Without the case option RXLIB.ZIP and äpfel.zip match no record; in the next row the option
    // lets names in other cases match.
    row("texts exactly",
        {u"FileName = 'abc'"_s, u"FileName = 'rxlib.zip'"_s, u"FileName = 'RXLIB.ZIP'"_s,
            u"FileName = 'x'"_s, u"FileName = 'äpfel.zip'"_s});
    row("texts ignoring case",
        {u"FileName = 'ABC'"_s, u"FileName = 'RXLIB.ZIP'"_s, u"FileName = 'rxtools.zip'"_s,
            u"FileName = 'x'"_s, u"FileName = 'äPFEL.zip'"_s},
        ci);
    row("texts with a blank",
        {u"State = 'CA'"_s, u"State = 'TX'"_s, u"State = 'NY'"_s, u"State = 'ZZ'"_s});
    row("blank texts ignoring case",
        {u"State = 'ca'"_s, u"State = 'tx'"_s, u"State = 'zz'"_s, u"State = 'yy'"_s}, ci);
    row("dates",
        {u"UploadDate = '3/5/1999'"_s, u"UploadDate = '2/29/2000'"_s, u"UploadDate = '1/1/2049'"_s,
            u"UploadDate = '1/2/2049'"_s});
    row("timestamps by day",
        {u"Stamp = '3/5/1999'"_s, u"Stamp = '2/29/2000'"_s, u"Stamp = '1/3/2049'"_s,
            u"Stamp = '1/4/2049'"_s});
    // Equalities of State and FileName alternate, with an ordering and a blank test in between.
    // However the filter groups the terms of one field, the result has to be that of the terms one
    // by one.
    row("two fields and other conditions",
        {u"State = 'CA'"_s, u"FileName = 'abc'"_s, u"State = 'NY'"_s, u"N > 100"_s,
            u"State = 'TX'"_s, u"FileName = 'x'"_s, u"State = 'ZZ'"_s, u"FileName = 'y'"_s,
            u"FileName = 'z'"_s, u"Alias IS NULL"_s});
    // A star at the end lets a term match many texts, so it cannot be treated as a single value.
    row("partial compares among them",
        {u"FileName = 'abc*'"_s, u"FileName = 'rx*'"_s, u"FileName = 'q'"_s,
            u"FileName = 'o''brien.zip'"_s, u"FileName = 'w'"_s, u"FileName = 'v'"_s});
    row("unequal among them",
        {u"Category = 7"_s, u"Category <> 8"_s, u"Category = 1"_s, u"Category = 2"_s,
            u"Category = 3"_s});
    // The terms are 0, 4, 8 and so on up to 11996, so records with 4 and 12 match. Joined, they
    // take about 60000 characters and stay below the length limit.
    QStringList many;
    for (int i = 0; i < 3000; ++i)
        many << u"StoredInDir=%1"_s.arg(i * 4);
    row("three thousand", many);
}

// An OR of many equalities of one field is looked up in a set: it selects what its
// terms select one by one, and its negation what none of them leaves unknown or true.
void TestFilter::orOfEqualitiesEvaluatesAsItsTerms()
{
    QFETCH(QStringList, terms);
    QFETCH(int, options);
    const auto compile = [&](const QString &expression) {
        auto f = compileFilter(
            expression, fields(), TFilterOptions(options), SortOrder::International);
        // QVERIFY cannot be used here: it leaves the function with a bare return, but this lambda
        // returns a filter. qFatal() ends the program instead.
        if (!f.ok())
            qFatal("%s: %s", qPrintable(expression.left(80)), qPrintable(describe(f.error())));
        return *f;
    };
    const auto &rows = records();
    std::vector<CompiledFilter> single, negated;
    for (const QString &term : terms) {
        single.push_back(compile(term));
        // Each term is also compiled negated, because NOT (term) matches just where the term is
        // false, which tells false from unknown.
        negated.push_back(compile(u"NOT ("_s + term + u")"_s));
    }
    QList<int> anyTrue, noneTrueOrUnknown;
    for (size_t r = 0; r < rows.size(); ++r) {
        const ValueRecord record(rows[r]);
        // A NOT over the whole OR is true only if every term is false, thus if each negated term
        // matches. When all terms test State, a record with a blank State leaves each of them
        // unknown and lands in neither list.
        bool any = false, all = true;
        for (size_t i = 0; i < single.size(); ++i) {
            any = any || single[i].matches(record);
            all = all && negated[i].matches(record);
        }
        if (any)
            anyTrue << int(r);
        if (all)
            noneTrueOrUnknown << int(r);
    }
    QVERIFY(!anyTrue.isEmpty());

    const QString expression = terms.join(u" OR "_s);
    const CompiledFilter whole = compile(expression);
    const CompiledFilter notWhole = compile(u"NOT ("_s + expression + u")"_s);
    QList<int> viaWhole, viaNotWhole;
    for (size_t r = 0; r < rows.size(); ++r) {
        // The two filters read the records in different ways, and the last check repeats the first
        // one through decoded texts.
        if (whole.matches(ValueRecord(rows[r])))
            viaWhole << int(r);
        if (notWhole.matches(DecodingRecord(rows[r])))
            viaNotWhole << int(r);
    }
    QCOMPARE(viaWhole, anyTrue);
    QCOMPARE(viaNotWhole, noneTrueOrUnknown);
    QCOMPARE(run(whole).viaDecoding, anyTrue);
}

QTEST_GUILESS_MAIN(TestFilter)
#include "tst_filter.moc"
