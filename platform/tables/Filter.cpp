/*
 * Turns a filter expression into a small tree program and tests records against it.
 * compileFilter() runs the Lexer over the text, and the Compiler parses the tokens by recursive
 * descent, checks each comparison against the field's type and appends nodes to a Program.
 * CompiledFilter::matches() then walks that tree with an Evaluator, which reads fields through
 * RecordAccess as texts or doubles. Truth has three values: a comparison with a blank field is
 * unknown, and a record passes only when the root is true. Dates, times and logical values are
 * compared as doubles, so the compiler must put its constants on the scales that numberOf() gives.
 * Faults in the expression come back as an Error with a message and, where it helps, a position
 * counted from 1.
 */
#include "platform/tables/Filter.h"

#include "platform/tables/FieldText.h"

#include <algorithm>
#include <cmath>

namespace qb {

using namespace Qt::StringLiterals;

// ---------------------------------------------------------------------------------
// Record access

QStringView RecordAccess::text(int field, QString &buffer) const
{
    // The view returned points into `buffer`, since `v` ends with this call, so it holds only
    // until the caller changes the buffer. A value of another kind gives an empty view, which the
    // evaluator takes for a blank field.
    const Value v = value(field);
    if (v.kind() != Value::Kind::Text)
        return {};
    buffer = v.textValue(); // shares the value's text, no copy
    return buffer;
}

namespace {

// Puts the kinds that compare as numbers on one type: the integer kinds by their stored value,
// logical values as 1 and 0. Nothing is given for nulls, texts and bytes, and the evaluator turns
// that into an unknown comparison. compareConstant() builds its constants on the same scales, so a
// change here needs one there.
std::optional<double> numberOf(const Value &v)
{
    switch (v.kind()) {
    case Value::Kind::Integer:
    case Value::Kind::Date:
    case Value::Kind::Time:
    case Value::Kind::DateTime:
        return double(v.intValue());
    case Value::Kind::Float:
        return v.realValue();
    case Value::Kind::Bool:
        return v.boolValue() ? 1.0 : 0.0;
    case Value::Kind::Null:
    case Value::Kind::Text:
    case Value::Kind::Bytes:
        break;
    }
    return std::nullopt;
}

} // namespace

std::optional<double> RecordAccess::number(int field) const
{
    return numberOf(value(field));
}

// An empty text counts as null here, so a text field has a single notion of blank whether the
// value is missing or has no characters.
bool RecordAccess::isNull(int field) const
{
    const Value v = value(field);
    return v.isNull() || (v.kind() == Value::Kind::Text && v.textValue().isEmpty());
}

// Gives nullptr for an index outside the record, and the accessors below treat that as a null
// value. The pointer refers to an element of m_values and is good only while that vector is
// unchanged.
const Value *ValueRecord::at(int field) const
{
    if (field < 0 || size_t(field) >= m_values.size())
        return nullptr;
    return &m_values[size_t(field)];
}

Value ValueRecord::value(int field) const
{
    const Value *v = at(field);
    return v ? *v : Value();
}

QStringView ValueRecord::text(int field, QString &) const
{
    const Value *v = at(field);
    if (!v || v->kind() != Value::Kind::Text)
        return {};
    return v->textValue();
}

std::optional<double> ValueRecord::number(int field) const
{
    const Value *v = at(field);
    return v ? numberOf(*v) : std::nullopt;
}

bool ValueRecord::isNull(int field) const
{
    const Value *v = at(field);
    return !v || v->isNull() || (v->kind() == Value::Kind::Text && v->textValue().isEmpty());
}

// ---------------------------------------------------------------------------------
// The compiled program: a tree of nodes in one vector, children of AND and OR in a
// second one. Leaves read one or two fields and compare.

namespace {

enum class Cmp : quint8 { Eq, Ne, Lt, Gt, Le, Ge };

// What a field holds, for comparing.
enum class Kind : quint8 { Text, Number, Logical, Date, Time, Timestamp, Binary };

enum class Op : quint8 {
    And, // children [first, first + count)
    Or,
    Not, // child a
    Const, // truth
    IsBlank, // field a of kind
    NotBlank,
    TextEqual, // field a =/<> text (Eq or Ne), exact or ignoring case
    TextPrefix, // field a begins / does not begin with text
    TextOrder, // field a <, >, <=, >= text by the sort order
    Number, // field a against number
    TextFields, // field a against field b
    NumberFields,
    TextIn, // field a equals one of the texts of set b (an OR of many TextEqual)
    NumberIn, // field a equals one of the numbers of set b (an OR of many Number)
};

// Three-valued truth: a comparison with a blank value is unknown.
enum class Truth : quint8 { False, True, Unknown };

} // namespace

// Nodes refer to each other by index, because the vector grows while the expression is compiled.
// Children are added before their parents, so the root is known only at the end. Equalities that
// were merged into a set stay in `nodes` but are no longer reached from the root. Once
// compileFilter() has finished, the program is held as const and shared between copies of the
// filter.
struct CompiledFilter::Program
{
    struct Node
    {
        Op op = Op::Const;
        Cmp cmp = Cmp::Eq;
        Kind kind = Kind::Text;
        bool ignoreCase = false;
        bool dayA = false; // field a is a timestamp compared by its day
        bool dayB = false;
        bool truth = true; // Const
        int a = -1; // field, or the child of Not, or the first child of And/Or
        int b = -1; // second field, or the number of children of And/Or
        // The constant of a Number node, on the scale of the field it is compared with: a day
        // count for a date, milliseconds for a time or timestamp, 1 or 0 for a logical field. With
        // dayA set it is a day count for a timestamp too.
        double number = 0;
        QString text;
    };
    std::vector<Node> nodes;
    std::vector<int> children;
    // The sets of TextIn and NumberIn, sorted; texts compared ignoring case are kept
    // case-folded.
    std::vector<std::vector<QString>> textSets;
    std::vector<std::vector<double>> numberSets;
    int root = -1;
    SortOrder sortOrder = SortOrder::Ascii;
    // Gathered in order of mention, with repeats, during parsing; Compiler::run() sorts them and
    // removes the duplicates at the end.
    std::vector<int> usedFields;
};

namespace {

using Program = CompiledFilter::Program;
using Node = Program::Node;

// With a NaN on either side the usual floating-point rules apply: Ne holds and the other five
// comparisons fail.
template<typename T>
bool compareBy(Cmp cmp, const T &x, const T &y)
{
    switch (cmp) {
    case Cmp::Eq:
        return x == y;
    case Cmp::Ne:
        return x != y;
    case Cmp::Lt:
        return x < y;
    case Cmp::Gt:
        return x > y;
    case Cmp::Le:
        return x <= y;
    case Cmp::Ge:
        return x >= y;
    }
    return false;
}

// Turns a three-way result into an answer by comparing it with 0: an order of -1 with Le asks
// whether -1 <= 0, which is true.
bool orderIs(Cmp cmp, int order)
{
    return compareBy(cmp, order, 0);
}

// Rounds down rather than towards zero, so that stamps before day 0 land on the right day: -1
// millisecond belongs to day -1, where cutting off the fraction would give day 0.
double dayOf(double stamp)
{
    return std::floor(stamp / double(Value::kMsecsPerDay));
}

Truth truthOf(bool b)
{
    return b ? Truth::True : Truth::False;
}

// The text with every character case-folded on its own, as a comparison that ignores
// case folds them: two texts are equal ignoring case when their foldings are equal.
void foldInto(QStringView text, QString &out)
{
    // The result needs no more room than the source, since a surrogate pair is written as a pair
    // and a single unit as one unit. `text` must not be a view of `out`, because the resize may
    // replace the buffer it points to.
    out.resize(text.size());
    QChar *dst = out.data();
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(c, text[i + 1]));
            dst[n++] = QChar(QChar::highSurrogate(folded));
            dst[n++] = QChar(QChar::lowSurrogate(folded));
            ++i;
        } else {
            dst[n++] = QChar(char16_t(QChar::toCaseFolded(char32_t(c.unicode()))));
        }
    }
    out.truncate(n);
}

// The set must be sorted by the QStringView order used here, as collectSets() does. With another
// order the binary search would miss texts that are present. For a comparison that ignores case,
// both the set and `v` must already be folded.
bool inTextSet(const std::vector<QString> &set, QStringView v)
{
    const auto it = std::lower_bound(set.begin(), set.end(), v,
        [](const QString &a, QStringView b) { return QStringView(a) < b; });
    return it != set.end() && QStringView(*it) == v;
}

// The search finds the first number not below `v`, which still has to be checked for equality: in
// {1, 3, 7} a 4 lands on 7 and is not found, and a 9 lands on the end.
bool inNumberSet(const std::vector<double> &set, double v)
{
    const auto it = std::lower_bound(set.begin(), set.end(), v);
    return it != set.end() && *it == v;
}

// Evaluates the program for one record and holds references only, so it must not outlive what it
// was made from. The scratch strings are reused by one leaf after another; a text view taken from
// them is finished with before the next leaf is evaluated.
struct Evaluator
{
    const Program &program;
    const RecordAccess &record;
    QString &scratchA;
    QString &scratchB;

    // Asks in the way the field's comparisons read it: a text field is blank when its text is
    // empty, a numeric, logical or dated one when it gives no number. Binary data gives neither,
    // so only isNull() can tell there.
    bool blank(int field, Kind kind) const
    {
        switch (kind) {
        case Kind::Text:
            return record.text(field, scratchA).isEmpty();
        case Kind::Binary:
            return record.isNull(field);
        default:
            return !record.number(field).has_value();
        }
    }

    // Depth is bounded by the parser's nesting limit.
    Truth eval(int index) const
    {
        const Node &n = program.nodes[size_t(index)];
        switch (n.op) {
        case Op::And: {
            // False wins over unknown, so the loop cannot stop at an unknown part: unknown AND
            // false is false, unknown AND true is unknown.
            Truth result = Truth::True;
            for (int i = 0; i < n.b; ++i) {
                const Truth t = eval(program.children[size_t(n.a + i)]);
                if (t == Truth::False)
                    return Truth::False;
                if (t == Truth::Unknown)
                    result = Truth::Unknown;
            }
            return result;
        }
        case Op::Or: {
            // The mirror image of And: one true part decides, even after an unknown one. With a
            // blank Price, Price > 5 OR True is true.
            Truth result = Truth::False;
            for (int i = 0; i < n.b; ++i) {
                const Truth t = eval(program.children[size_t(n.a + i)]);
                if (t == Truth::True)
                    return Truth::True;
                if (t == Truth::Unknown)
                    result = Truth::Unknown;
            }
            return result;
        }
        case Op::Not: {
            // Unknown stays unknown under NOT. A record with a blank Price therefore passes
            // neither Price > 5 nor NOT Price > 5; only a blank test finds it.
            const Truth t = eval(n.a);
            return t == Truth::Unknown ? Truth::Unknown : truthOf(t == Truth::False);
        }
        case Op::Const:
            return truthOf(n.truth);
        case Op::IsBlank:
            return truthOf(blank(n.a, n.kind));
        case Op::NotBlank:
            return truthOf(!blank(n.a, n.kind));
        case Op::TextEqual: {
            const QStringView v = record.text(n.a, scratchA);
            if (v.isEmpty())
                return Truth::Unknown;
            const bool equal
                = n.ignoreCase ? v.compare(n.text, Qt::CaseInsensitive) == 0 : v == n.text;
            // The operator is Eq or Ne here, and the comparison of the two flags reverses the
            // answer for Ne: different texts give false == false, which is true.
            return truthOf(equal == (n.cmp == Cmp::Eq));
        }
        case Op::TextPrefix: {
            const QStringView v = record.text(n.a, scratchA);
            if (v.isEmpty())
                return Truth::Unknown;
            const bool begins
                = v.startsWith(n.text, n.ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive);
            return truthOf(begins == (n.cmp == Cmp::Eq));
        }
        case Op::TextOrder: {
            const QStringView v = record.text(n.a, scratchA);
            if (v.isEmpty())
                return Truth::Unknown;
            return truthOf(orderIs(n.cmp, compareText(v, n.text, program.sortOrder)));
        }
        case Op::Number: {
            const std::optional<double> v = record.number(n.a);
            if (!v)
                return Truth::Unknown;
            // With dayA the stamp is first reduced to its day, so equality with a date holds for
            // any time within that day.
            return truthOf(compareBy(n.cmp, n.dayA ? dayOf(*v) : *v, n.number));
        }
        case Op::TextFields: {
            // Two buffers are needed because `x` may still point into scratchA while the second
            // field is read.
            const QStringView x = record.text(n.a, scratchA);
            if (x.isEmpty())
                return Truth::Unknown;
            const QStringView y = record.text(n.b, scratchB);
            if (y.isEmpty())
                return Truth::Unknown;
            // Equality between two fields is exact, as the case option is applied only to quoted
            // constants. The other operators follow the program's sort order.
            if (n.cmp == Cmp::Eq || n.cmp == Cmp::Ne)
                return truthOf((x == y) == (n.cmp == Cmp::Eq));
            return truthOf(orderIs(n.cmp, compareText(x, y, program.sortOrder)));
        }
        case Op::NumberFields: {
            const std::optional<double> x = record.number(n.a);
            if (!x)
                return Truth::Unknown;
            const std::optional<double> y = record.number(n.b);
            if (!y)
                return Truth::Unknown;
            return truthOf(compareBy(n.cmp, n.dayA ? dayOf(*x) : *x, n.dayB ? dayOf(*y) : *y));
        }
        case Op::TextIn: {
            const QStringView v = record.text(n.a, scratchA);
            if (v.isEmpty())
                return Truth::Unknown;
            const std::vector<QString> &set = program.textSets[size_t(n.b)];
            if (!n.ignoreCase)
                return truthOf(inTextSet(set, v));
            // `v` may be a view of scratchA, so the folded text goes into scratchB. foldInto()
            // also prepared the set, which is why plain equality is enough for the lookup.
            foldInto(v, scratchB);
            return truthOf(inTextSet(set, scratchB));
        }
        case Op::NumberIn: {
            const std::optional<double> v = record.number(n.a);
            if (!v)
                return Truth::Unknown;
            return truthOf(inNumberSet(program.numberSets[size_t(n.b)], n.dayA ? dayOf(*v) : *v));
        }
        }
        return Truth::Unknown;
    }
};

// ---------------------------------------------------------------------------------
// Tokens

enum class Tok : quint8 {
    End,
    Name, // bare or bracketed field name, or a keyword
    String,
    Number,
    LParen,
    RParen,
    Compare,
    Arithmetic,
};

enum class Keyword : quint8 { None, And, Or, Not, Is, Null, True, False, Like };

// `pos` and `len` cover the source as typed, quotes and brackets included, while `text` holds the
// content: 'it''s' has a length of 7 and the four-character text it's. Messages are cut from the
// source, comparisons use the content.
struct Token
{
    Tok kind = Tok::End;
    Keyword keyword = Keyword::None; // bare names only
    Cmp cmp = Cmp::Eq;
    bool bracketed = false;
    qsizetype pos = 0; // in the expression, from 0
    qsizetype len = 0;
    QString text; // name, or string contents, or number as written
};

// Matches in any letter case. None means the word is an ordinary field name. The lexer does not
// ask for bracketed names, so a field called Not can be written as [Not].
Keyword keywordOf(QStringView name)
{
    static const struct
    {
        QStringView word;
        Keyword keyword;
    } words[] = {
        {u"AND", Keyword::And},
        {u"OR", Keyword::Or},
        {u"NOT", Keyword::Not},
        {u"IS", Keyword::Is},
        {u"NULL", Keyword::Null},
        {u"TRUE", Keyword::True},
        {u"FALSE", Keyword::False},
        {u"LIKE", Keyword::Like},
    };
    for (const auto &w : words) {
        if (name.compare(w.word, Qt::CaseInsensitive) == 0)
            return w.keyword;
    }
    return Keyword::None;
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Typographic quotes, as pasted from a word processor, are never part of a name: they
// are meant as quotes, and the message should say how to write those.
bool isTypographicQuote(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x2018 || u == 0x2019 || u == 0x201C || u == 0x201D;
}

// Tests a single UTF-16 unit. Beyond ASCII all but blanks and typographic quotes pass, so accented
// letters and both halves of a surrogate pair can stand in a bare name.
bool isNameStart(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_'
        || (u > 0x7F && !c.isSpace() && !isTypographicQuote(c));
}

// Digits and dots are allowed only after the first character. A field name with a blank or a
// hyphen cannot be written bare and needs brackets.
bool isNameChar(QChar c)
{
    return isNameStart(c) || isAsciiDigit(c) || c == u'.';
}

// Tokens count positions from 0, messages from 1.
QString position(qsizetype pos)
{
    return QString::number(pos + 1);
}

// A piece of the expression for a message, shortened when long.
QString excerpt(QStringView text)
{
    constexpr qsizetype kMax = 40;
    if (text.size() <= kMax)
        return text.toString();
    return text.left(kMax).toString() + u"..."_s;
}

// Characters that would not show in a message are given by code: a tab unit of 9 would read
// U+0009, padded to four hexadecimal digits.
QString describeChar(QChar c)
{
    if (c.isPrint() && !c.isSpace())
        return u"'"_s + c + u"'"_s;
    return u"U+%1"_s.arg(c.unicode(), 4, 16, QChar(u'0')).toUpper();
}

Error syntaxError(QString message)
{
    return makeError(Error::Syntax, std::move(message));
}

// Splits the expression into tokens that own their text. It keeps only a view of the expression,
// which must stay alive during run(). The locale contributes its decimal mark and nothing else.
class Lexer
{
public:
    Lexer(QStringView text, const QLocale &locale)
        : m_text(text)
        , m_mark(locale.decimalPoint())
    { }

    // The whole expression as tokens, ending with End; or the first lexical fault.
    Result<std::vector<Token>> run()
    {
        std::vector<Token> tokens;
        const qsizetype n = m_text.size();
        qsizetype i = 0;
        while (true) {
            while (i < n && m_text[i].isSpace())
                ++i;
            Token t;
            t.pos = i;
            // End is added even for a text of blanks and is the last token of each successful run.
            // The parser relies on this to look one token beyond a name without a bounds check.
            if (i == n) {
                tokens.push_back(t);
                return tokens;
            }
            const QChar c = m_text[i];
            if (c == u'\'') {
                t.kind = Tok::String;
                qsizetype j = i + 1;
                bool closed = false;
                while (j < n) {
                    if (m_text[j] == u'\'') {
                        // Two quotes in a row stand for one quote within the text: 'a''b' gives
                        // a'b. For the same reason 'ab'' is unterminated, as its last two quotes
                        // are read as one character.
                        if (j + 1 < n && m_text[j + 1] == u'\'') {
                            t.text += u'\'';
                            j += 2;
                            continue;
                        }
                        closed = true;
                        ++j;
                        break;
                    }
                    t.text += m_text[j];
                    ++j;
                }
                if (!closed)
                    return syntaxError(
                        u"Unterminated string constant starting at position %1"_s.arg(position(i)));
                i = j;
            } else if (c == u'[') {
                // Everything up to the next closing bracket is the name, with blanks, quotes and
                // operators taken as they are and nothing trimmed. There is no escape, so a name
                // containing ] cannot be written.
                const qsizetype close = m_text.indexOf(u']', i + 1);
                if (close < 0)
                    return syntaxError(
                        u"Unterminated field name starting at position %1"_s.arg(position(i)));
                if (close == i + 1)
                    return syntaxError(u"Empty field name [] at position %1"_s.arg(position(i)));
                t.kind = Tok::Name;
                t.bracketed = true;
                t.text = m_text.sliced(i + 1, close - i - 1).toString();
                i = close + 1;
            } else if (c == u'(' || c == u')') {
                t.kind = c == u'(' ? Tok::LParen : Tok::RParen;
                ++i;
            } else if (c == u'=' || c == u'<' || c == u'>') {
                t.kind = Tok::Compare;
                // At the end of the text `next` is a null character, which equals neither > nor =,
                // so a trailing < is read as a plain Lt. An = is taken alone: => becomes two
                // operators, and the parser reports the second one where it expects a value.
                const QChar next = i + 1 < n ? m_text[i + 1] : QChar();
                if (c == u'=') {
                    t.cmp = Cmp::Eq;
                    ++i;
                } else if (c == u'<' && next == u'>') {
                    t.cmp = Cmp::Ne;
                    i += 2;
                } else if (next == u'=') {
                    t.cmp = c == u'<' ? Cmp::Le : Cmp::Ge;
                    i += 2;
                } else {
                    t.cmp = c == u'<' ? Cmp::Lt : Cmp::Gt;
                    ++i;
                }
            } else if (c == u'!' && i + 1 < n && m_text[i + 1] == u'=') {
                return syntaxError(
                    u"Unknown operator '!=' at position %1; write '<>' for 'not equal'"_s.arg(
                        position(i)));
            } else if (startsNumber(i, tokens)) {
                // This branch stands before those for arithmetic and names, so that -5 after an
                // operator becomes one token.
                const qsizetype end = numberEnd(i);
                // A number that runs straight into name characters is an error instead of two
                // tokens. In 1.2.3 the number ends after 1.2, the rest is gathered and the message
                // quotes 1.2.3 whole; 5. fails in the same way, as a mark needs a digit after it.
                if (end < n && isNameChar(m_text[end])) {
                    qsizetype bad = end;
                    while (bad < n && isNameChar(m_text[bad]))
                        ++bad;
                    return syntaxError(u"Invalid number '%1' at position %2"_s.arg(
                        excerpt(m_text.sliced(i, bad - i)), position(i)));
                }
                t.kind = Tok::Number;
                t.text = m_text.sliced(i, end - i).toString();
                i = end;
            } else if (c == u'+' || c == u'-' || c == u'*' || c == u'/' || c == u'%'
                || (c == u'|' && i + 1 < n && m_text[i + 1] == u'|')) {
                // Arithmetic is passed on as a token though no expression may use it, because the
                // parser can see the name before it and suggest brackets for a hyphenated field. A
                // single | does not come here and is reported as an unexpected character.
                t.kind = Tok::Arithmetic;
                i += c == u'|' ? 2 : 1;
            } else if (isNameStart(c)) {
                qsizetype j = i;
                while (j < n && isNameChar(m_text[j]))
                    ++j;
                t.kind = Tok::Name;
                t.text = m_text.sliced(i, j - i).toString();
                t.keyword = keywordOf(t.text);
                i = j;
            } else {
                QString message
                    = u"Unexpected character %1 at position %2"_s.arg(describeChar(c), position(i));
                if (c == u'"' || isTypographicQuote(c))
                    message += u"; write texts in single quotes and field names in brackets"_s;
                return syntaxError(message);
            }
            t.len = i - t.pos;
            tokens.push_back(std::move(t));
        }
    }

private:
    bool digitAt(qsizetype i) const { return i < m_text.size() && isAsciiDigit(m_text[i]); }

    // The length of a decimal mark at i that is followed by a digit, else 0.
    qsizetype markAt(qsizetype i) const
    {
        // The point is accepted in each locale, the locale's own mark in addition. The digit
        // required after it keeps a trailing mark out of the number. sliced() below needs an index
        // no larger than the text's size, which the callers keep to by looking at most one place
        // past a character they have read.
        if (i < m_text.size() && m_text[i] == u'.' && digitAt(i + 1))
            return 1;
        if (!m_mark.isEmpty() && m_mark != u"." && m_text.sliced(i).startsWith(m_mark)
            && digitAt(i + m_mark.size()))
            return m_mark.size();
        return 0;
    }

    // A "-" starts a number only where a value is expected, not after an operand
    // ("N -1" is arithmetic).
    bool startsNumber(qsizetype i, const std::vector<Token> &before) const
    {
        if (digitAt(i) || markAt(i) > 0)
            return true;
        if (m_text[i] != u'-' || !(digitAt(i + 1) || markAt(i + 1) > 0))
            return false;
        if (before.empty())
            return true;
        const Token &last = before.back();
        // NULL, TRUE and FALSE are values, so a minus after them is arithmetic, as it is after a
        // field name. After AND, a comparison or an opening parenthesis it belongs to the number:
        // in N = -1 the last token is -1.
        const bool afterOperand = last.kind == Tok::String || last.kind == Tok::Number
            || last.kind == Tok::RParen
            || (last.kind == Tok::Name
                && (last.keyword == Keyword::None || last.keyword == Keyword::Null
                    || last.keyword == Keyword::True || last.keyword == Keyword::False));
        return !afterOperand;
    }

    // Expects that startsNumber() has accepted position i, and gives the index just past the
    // number.
    qsizetype numberEnd(qsizetype i) const
    {
        if (m_text[i] == u'-')
            ++i;
        while (digitAt(i))
            ++i;
        if (const qsizetype mark = markAt(i)) {
            i += mark;
            while (digitAt(i))
                ++i;
        }
        // An exponent counts only if a digit follows the letter and its optional sign. 5e3 is
        // taken whole, while 5e stops before the e, and run() then reports it as an invalid
        // number.
        if (i < m_text.size() && (m_text[i] == u'e' || m_text[i] == u'E')) {
            qsizetype j = i + 1;
            if (j < m_text.size() && (m_text[j] == u'+' || m_text[j] == u'-'))
                ++j;
            if (digitAt(j)) {
                while (digitAt(j))
                    ++j;
                i = j;
            }
        }
        return i;
    }

    QStringView m_text;
    QString m_mark;
};

// ---------------------------------------------------------------------------------
// Parser and compiler

Kind kindOf(TFieldType type)
{
    // Types not listed, among them formatted memos, graphics and ftUnknown, fall to Binary, for
    // which compareConstant() and compareFields() allow nothing but a blank test.
    switch (type) {
    case ftString:
    case ftMemo:
        return Kind::Text;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftAutoInc:
        return Kind::Number;
    case ftBoolean:
        return Kind::Logical;
    case ftDate:
        return Kind::Date;
    case ftTime:
        return Kind::Time;
    case ftDateTime:
        return Kind::Timestamp;
    default:
        return Kind::Binary;
    }
}

QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::Text:
        return u"text"_s;
    case Kind::Number:
        return u"number"_s;
    case Kind::Logical:
        return u"logical"_s;
    case Kind::Date:
        return u"date"_s;
    case Kind::Time:
        return u"time"_s;
    case Kind::Timestamp:
        return u"timestamp"_s;
    case Kind::Binary:
        break;
    }
    return u"binary"_s;
}

// The operator to use when the two sides change places: 5 < Price becomes Price > 5. Eq and Ne are
// the same either way round.
Cmp mirrored(Cmp cmp)
{
    switch (cmp) {
    case Cmp::Lt:
        return Cmp::Gt;
    case Cmp::Gt:
        return Cmp::Lt;
    case Cmp::Le:
        return Cmp::Ge;
    case Cmp::Ge:
        return Cmp::Le;
    default:
        return cmp;
    }
}

QString cmpText(Cmp cmp)
{
    switch (cmp) {
    case Cmp::Eq:
        return u"="_s;
    case Cmp::Ne:
        return u"<>"_s;
    case Cmp::Lt:
        return u"<"_s;
    case Cmp::Gt:
        return u">"_s;
    case Cmp::Le:
        return u"<="_s;
    case Cmp::Ge:
        return u">="_s;
    }
    return {};
}

// One side of a comparison.
struct Operand
{
    enum Type { Field, String, Number, True, False, Null } type = Null;
    int field = -1;
    // For True and False this is the word as typed, which the conversion message quotes. Fields
    // and Null leave it empty.
    QString text; // string contents or number as written
    qsizetype pos = 0;
    QString written; // as it stands in the expression, for messages
};

// What a piece of the expression turned out to be: a condition (a node), or a lone
// operand that becomes a condition only if it is a logical field.
struct Parsed
{
    // Exactly one of the two is filled: `node` is -1 while `operand` is set.
    int node = -1;
    std::optional<Operand> operand;
};

// Parses and generates code in one pass. parseOr() calls parseAnd(), that calls parseNot(), and
// that parsePrimary(), so NOT binds tighter than AND, and AND tighter than OR. Each returns either
// a finished node or a lone operand, and toCondition() settles the latter once its surroundings
// are known. An object serves one run(), as m_next is not set back; after a failure the Program is
// left half filled.
class Compiler
{
public:
    Compiler(QStringView text, std::span<const FilterField> fields, TFilterOptions options,
        const QLocale &locale)
        : m_text(text)
        , m_fields(fields)
        , m_options(options)
        , m_locale(locale)
    { }

    Result<void> run(std::vector<Token> tokens, Program &program)
    {
        m_tokens = std::move(tokens);
        m_program = &program;
        auto top = parseOr(0);
        if (!top)
            return top.error();
        // Parsing stops at the first token that cannot continue the expression, such as the extra
        // parenthesis in A = 1). Without this test the rest would be dropped silently.
        if (peek().kind != Tok::End)
            return syntaxError(
                u"Filter expression incorrectly terminated: %1"_s.arg(describe(peek())));
        auto root = toCondition(*top);
        if (!root)
            return root.error();
        program.root = *root;
        std::sort(program.usedFields.begin(), program.usedFields.end());
        program.usedFields.erase(std::unique(program.usedFields.begin(), program.usedFields.end()),
            program.usedFields.end());
        return {};
    }

private:
    const Token &peek() const { return m_tokens[m_next]; }
    // Does not move past the last token, End, so peek() has a token to give at any time. The token
    // list is not changed during parsing, so the references returned here and by peek() stay good
    // after further calls.
    const Token &take() { return m_tokens[m_next < m_tokens.size() - 1 ? m_next++ : m_next]; }

    bool isKeyword(const Token &t, Keyword k) const
    {
        return t.kind == Tok::Name && !t.bracketed && t.keyword == k;
    }

    // The token as it stands in the expression, in quotes (a text constant brings its own).
    QString written(const Token &t) const
    {
        const QString source = excerpt(m_text.sliced(t.pos, t.len));
        return source.startsWith(u'\'') ? source : u"'"_s + source + u"'"_s;
    }

    // "'X' at position N", or "nothing" at the end.
    QString describe(const Token &t) const
    {
        if (t.kind == Tok::End)
            return u"nothing"_s;
        return u"%1 at position %2"_s.arg(written(t), position(t.pos));
    }

    // "'X' found at position N", or "nothing found" at the end.
    QString found(const Token &t) const
    {
        if (t.kind == Tok::End)
            return u"nothing found"_s;
        return u"%1 found at position %2"_s.arg(written(t), position(t.pos));
    }

    QString fieldName(int field) const { return m_fields[size_t(field)].name; }
    Kind fieldKind(int field) const { return kindOf(m_fields[size_t(field)].type); }

    // Gives the node's index. Adding may move the vector, so a reference to a node taken earlier
    // must not be used after this call.
    int addNode(Node node)
    {
        m_program->nodes.push_back(std::move(node));
        return int(m_program->nodes.size() - 1);
    }

    // An OR of equalities of one field with constants, as a list of used values gives
    // them, is one lookup in a sorted set instead of a comparison per constant: the
    // equalities of each field (and kind of comparison) become one set node. The truth
    // is the same, as OR gives true when any part is true, unknown when any is
    // unknown, whatever their order: a blank field makes each equality and the set
    // node unknown.
    std::vector<int> collectSets(const std::vector<int> &items)
    {
        // Groups below this size stay as separate comparisons: three equalities of one field are
        // left alone, four become a set.
        constexpr size_t kMinimumSet = 4;
        struct Group
        {
            int first; // a member's node, which tells the group's field and comparison
            std::vector<int> members;
        };
        const auto node = [&](int i) -> const Node & { return m_program->nodes[size_t(i)]; };
        std::vector<Group> groups;
        const auto setKind = [&](const Node &n) {
            // Only Eq fits, since a lookup answers whether one of several values is equal. A NaN
            // is kept out because it has no place in a sorted sequence and would upset both the
            // sort and the search.
            if (n.cmp != Cmp::Eq)
                return false;
            return n.op == Op::TextEqual || (n.op == Op::Number && !std::isnan(n.number));
        };
        for (int item : items) {
            const Node &n = m_program->nodes[size_t(item)];
            if (!setKind(n))
                continue;
            // Members must agree in the way they read the field. With dayA a timestamp is compared
            // by day count, without it by milliseconds, and the two scales cannot share a set.
            auto g = std::find_if(groups.begin(), groups.end(), [&](const Group &group) {
                const Node &f = node(group.first);
                return f.op == n.op && f.a == n.a && f.ignoreCase == n.ignoreCase
                    && f.dayA == n.dayA;
            });
            if (g == groups.end())
                groups.push_back({item, {item}});
            else
                g->members.push_back(item);
        }
        std::vector<int> result = items;
        for (const Group &g : groups) {
            if (g.members.size() < kMinimumSet)
                continue;
            Node set;
            set.a = node(g.first).a;
            set.kind = node(g.first).kind;
            set.ignoreCase = node(g.first).ignoreCase;
            set.dayA = node(g.first).dayA;
            if (node(g.first).op == Op::TextEqual) {
                set.op = Op::TextIn;
                std::vector<QString> texts;
                for (int m : g.members) {
                    const QString &text = m_program->nodes[size_t(m)].text;
                    QString key;
                    if (set.ignoreCase)
                        foldInto(text, key);
                    else
                        key = text;
                    texts.push_back(std::move(key));
                }
                // The order must be the one inTextSet() searches by. Sorting also brings equal
                // texts together, which the removal of duplicates below depends on.
                std::sort(texts.begin(), texts.end(), [](const QString &a, const QString &b) {
                    return QStringView(a) < QStringView(b);
                });
                texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
                set.b = int(m_program->textSets.size());
                m_program->textSets.push_back(std::move(texts));
            } else {
                set.op = Op::NumberIn;
                std::vector<double> numbers;
                for (int m : g.members)
                    numbers.push_back(m_program->nodes[size_t(m)].number);
                std::sort(numbers.begin(), numbers.end());
                numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
                set.b = int(m_program->numberSets.size());
                m_program->numberSets.push_back(std::move(numbers));
            }
            // The set node takes the place of the group's first member.
            const int setNode = addNode(std::move(set));
            // A sorted copy serves the lookup, while g.members keeps the order of the expression,
            // whose first member marks where the set goes. With A = 1, B = 2, A = 3, A = 4, A = 5
            // the list becomes the set for A followed by B = 2.
            std::vector<int> sortedMembers = g.members;
            std::sort(sortedMembers.begin(), sortedMembers.end());
            std::vector<int> kept;
            for (int item : result) {
                if (item == g.members.front())
                    kept.push_back(setNode);
                else if (!std::binary_search(sortedMembers.begin(), sortedMembers.end(), item))
                    kept.push_back(item);
            }
            result = std::move(kept);
        }
        return result;
    }

    int addList(Op op, const std::vector<int> &given)
    {
        const std::vector<int> items = op == Op::Or ? collectSets(given) : given;
        // When one set has absorbed all parts of an OR, it is the whole condition and needs no Or
        // node around it.
        if (items.size() == 1)
            return items.front();
        Node n;
        n.op = op;
        // The operands are complete by now, and nested lists have already stored their own
        // children, so this list's indexes form one unbroken block from n.a on.
        n.a = int(m_program->children.size());
        n.b = int(items.size());
        m_program->children.insert(m_program->children.end(), items.begin(), items.end());
        return addNode(std::move(n));
    }

    // `depth` is the number of levels already open. Starting from 0, exactly kMaxFilterDepth
    // levels are accepted and the next one is refused, which bounds the recursion of the parser
    // too.
    Result<void> enter(int depth, const Token &at) const
    {
        if (depth >= kMaxFilterDepth)
            return syntaxError(
                u"Filter expression nested too deeply at position %1 (more than %2 levels of parentheses and NOT)"_s
                    .arg(position(at.pos))
                    .arg(kMaxFilterDepth));
        return {};
    }

    Result<Parsed> parseOr(int depth)
    {
        return parseList(depth, Keyword::Or, Op::Or, &Compiler::parseAnd);
    }

    Result<Parsed> parseAnd(int depth)
    {
        return parseList(depth, Keyword::And, Op::And, &Compiler::parseNot);
    }

    // One operand, or two and more joined by `joiner` into one `op` node.
    Result<Parsed> parseList(
        int depth, Keyword joiner, Op op, Result<Parsed> (Compiler::*operand)(int))
    {
        auto first = (this->*operand)(depth);
        if (!first)
            return first;
        // Without a joiner the part goes up as it is, not yet turned into a condition. In (Price)
        // = 5 the lone field must still reach parsePrimary() as an operand, where the comparison
        // follows.
        if (!isKeyword(peek(), joiner))
            return first;
        std::vector<int> items;
        auto c = toCondition(*first);
        if (!c)
            return c.error();
        items.push_back(*c);
        // The loop makes A AND B AND C one node with three children instead of nested pairs, so
        // long lists do not add to the depth.
        while (isKeyword(peek(), joiner)) {
            take();
            auto next = (this->*operand)(depth);
            if (!next)
                return next;
            auto nc = toCondition(*next);
            if (!nc)
                return nc.error();
            items.push_back(*nc);
        }
        return Parsed {addList(op, items), std::nullopt};
    }

    // NOT applies to a whole comparison, because parsePrimary() reads the operand together with
    // what follows it: NOT A = 1 means NOT (A = 1).
    Result<Parsed> parseNot(int depth)
    {
        if (!isKeyword(peek(), Keyword::Not))
            return parsePrimary(depth);
        // NOT NOT ... nests like parentheses; count it against the same limit, but
        // walk the chain in a loop.
        int nots = 0;
        while (isKeyword(peek(), Keyword::Not)) {
            if (auto ok = enter(depth + nots, peek()); !ok)
                return ok.error();
            take();
            ++nots;
        }
        auto inner = parsePrimary(depth + nots);
        if (!inner)
            return inner;
        auto c = toCondition(*inner);
        if (!c)
            return c.error();
        int node = *c;
        for (int i = 0; i < nots; ++i) {
            Node n;
            n.op = Op::Not;
            n.a = node;
            node = addNode(std::move(n));
        }
        return Parsed {node, std::nullopt};
    }

    Result<Parsed> parsePrimary(int depth)
    {
        const Token &t = peek();
        if (t.kind == Tok::LParen) {
            if (auto ok = enter(depth, t); !ok)
                return ok.error();
            take();
            auto inner = parseOr(depth + 1);
            if (!inner)
                return inner;
            if (peek().kind != Tok::RParen)
                return syntaxError(u"')' expected but "_s + found(peek()));
            take();
            // Parentheses around a single field or constant change nothing, so (Price) > 5 goes on
            // as Price > 5. A finished condition has no value to compare, hence the error for (A =
            // 1) = 2.
            if (inner->operand)
                return comparisonTail(*inner->operand);
            if (peek().kind == Tok::Compare || isKeyword(peek(), Keyword::Is))
                return syntaxError(
                    u"A condition cannot be compared with a value: %1"_s.arg(describe(peek())));
            return inner;
        }
        auto left = parseOperand(u"Expression expected but "_s);
        if (!left)
            return left.error();
        return comparisonTail(*left);
    }

    // A field name or a constant. `expected` begins the message when there is neither;
    // what was found is added to it.
    Result<Operand> parseOperand(const QString &expected)
    {
        const Token &t = peek();
        Operand o;
        o.pos = t.pos;
        o.written = written(t);
        switch (t.kind) {
        case Tok::String:
            o.type = Operand::String;
            o.text = t.text;
            break;
        case Tok::Number:
            o.type = Operand::Number;
            o.text = t.text;
            break;
        case Tok::Arithmetic:
            return arithmeticError(t);
        case Tok::Name:
            // Brackets switch off the keyword meaning, so [Null] is looked up as a field.
            switch (t.bracketed ? Keyword::None : t.keyword) {
            case Keyword::None: {
                // The next token exists, since a name is not the last one in the list. The test
                // comes before the field lookup so that UPPER(Name) is reported as a function and
                // not as an unknown field.
                if (m_tokens[m_next + 1].kind == Tok::LParen)
                    return syntaxError(
                        u"Arithmetic in filter expressions not supported: function '%1' at position %2"_s
                            .arg(excerpt(t.text), position(t.pos)));
                const int field = findField(t.text);
                if (field < 0)
                    return makeError(Error::NotFound,
                        u"Field '%1' not found"_s.arg(excerpt(t.text)) + hyphenHint(t));
                o.type = Operand::Field;
                o.field = field;
                m_program->usedFields.push_back(field);
                break;
            }
            case Keyword::Null:
                o.type = Operand::Null;
                break;
            case Keyword::True:
                o.type = Operand::True;
                o.text = t.text;
                break;
            case Keyword::False:
                o.type = Operand::False;
                o.text = t.text;
                break;
            // The remaining keywords, AND, OR, NOT, IS and LIKE, cannot begin a value.
            default:
                return syntaxError(expected + found(t));
            }
            break;
        default:
            return syntaxError(expected + found(t));
        }
        take();
        return o;
    }

    Error arithmeticError(const Token &t) const
    {
        QString message
            = u"Arithmetic in filter expressions not supported: %1 at position %2"_s.arg(
                written(t), position(t.pos));
        // `t` must be the token that peek() gives, as it is for the callers here; m_next - 1 is
        // then the name before the minus.
        if (m_text[t.pos] == u'-' && m_next > 0)
            message += hyphenHint(m_tokens[m_next - 1]);
        return syntaxError(message);
    }

    // A bare name such as Contact-EMAIL reads as a subtraction; when the name with its
    // hyphens is a field, say how to write it.
    QString hyphenHint(const Token &name) const
    {
        if (name.kind != Tok::Name || name.bracketed)
            return {};
        // Works on the source text, because the lexer has already split the name. Beginning with
        // the name it runs over name characters and hyphens, so in Contact-EMAIL = 'x' it stops at
        // the blank and looks up Contact-EMAIL. The hint appears only if the minus touches the
        // name and the joined name is a field.
        qsizetype end = name.pos + name.len;
        if (end >= m_text.size() || m_text[end] != u'-')
            return {};
        while (end < m_text.size() && (isNameChar(m_text[end]) || m_text[end] == u'-'))
            ++end;
        const QStringView joined = m_text.sliced(name.pos, end - name.pos);
        if (findField(joined) < 0)
            return {};
        return u"; write the field name in brackets: [%1]"_s.arg(joined);
    }

    // Ignores case and gives the first match when names repeat. The result is an index into the
    // fields given to compileFilter(), and the same index is passed to RecordAccess, so records
    // must number their fields in that order.
    int findField(QStringView name) const
    {
        for (size_t i = 0; i < m_fields.size(); ++i) {
            if (name.compare(m_fields[i].name, Qt::CaseInsensitive) == 0)
                return int(i);
        }
        return -1;
    }

    // Decides what becomes of an operand just read: a comparison, an IS NULL test, or nothing. In
    // the last case it returns the operand itself, since a closing parenthesis, AND, OR or the end
    // may follow a logical field standing alone.
    Result<Parsed> comparisonTail(const Operand &left)
    {
        const Token &t = peek();
        if (t.kind == Tok::Arithmetic)
            return arithmeticError(t);
        if (t.kind == Tok::Compare) {
            const Cmp cmp = t.cmp;
            const QString opText = cmpText(cmp);
            take();
            auto right = parseOperand(u"Value expected after '%1' but "_s.arg(opText));
            if (!right)
                return right.error();
            // Tested before the comparison is built, so that A = B + 1 is reported as arithmetic
            // and not as an expression that ends in the wrong place.
            if (peek().kind == Tok::Arithmetic)
                return arithmeticError(peek());
            auto node = compare(left, cmp, *right);
            if (!node)
                return node.error();
            return Parsed {*node, std::nullopt};
        }
        if (isKeyword(t, Keyword::Is)) {
            take();
            bool negated = false;
            if (isKeyword(peek(), Keyword::Not)) {
                take();
                negated = true;
            }
            if (!isKeyword(peek(), Keyword::Null))
                return syntaxError(u"NULL expected after %1 but %2"_s.arg(
                    negated ? u"IS NOT"_s : u"IS"_s, found(peek())));
            take();
            // Tested only after the whole IS NULL has been read, so a misspelt test is reported
            // before a wrong left side.
            if (left.type != Operand::Field)
                return syntaxError(
                    u"IS NULL needs a field, but %1 at position %2 is a constant"_s.arg(
                        left.written, position(left.pos)));
            return Parsed {blankTest(left.field, negated), std::nullopt};
        }
        if (isKeyword(t, Keyword::Like))
            return syntaxError(
                u"LIKE not supported at position %1; use '=' with a text ending in '*' to match its beginning"_s
                    .arg(position(t.pos)));
        // Another operand right after this one: a missing operator.
        const bool operandNext
            = (t.kind == Tok::Name && !isKeyword(t, Keyword::And) && !isKeyword(t, Keyword::Or))
            || t.kind == Tok::String || t.kind == Tok::Number || t.kind == Tok::LParen;
        if (operandNext)
            return syntaxError(
                u"Comparison operator expected after %1 but %2"_s.arg(left.written, found(t)));
        return Parsed {-1, left};
    }

    Result<int> toCondition(const Parsed &p)
    {
        if (!p.operand)
            return p.node;
        const Operand &o = *p.operand;
        switch (o.type) {
        case Operand::Field: {
            if (fieldKind(o.field) != Kind::Logical)
                return syntaxError(
                    u"Field '%1' is not a logical field and cannot stand alone as a condition; compare it with a value"_s
                        .arg(fieldName(o.field)));
            // A logical field standing alone means field = True, compared with the 1 that
            // numberOf() gives for true. A blank field makes it unknown, so NOT Active does not
            // find blank records either.
            Node n;
            n.op = Op::Number;
            n.kind = Kind::Logical;
            n.cmp = Cmp::Eq;
            n.a = o.field;
            n.number = 1;
            return addNode(std::move(n));
        }
        case Operand::True:
        case Operand::False: {
            Node n;
            n.op = Op::Const;
            n.truth = o.type == Operand::True;
            return addNode(std::move(n));
        }
        default:
            return syntaxError(u"Condition expected but %1 found at position %2"_s.arg(
                o.written, position(o.pos)));
        }
    }

    // A blank test gives true or false but not unknown, which makes it the way to find records
    // with a blank field. The kind is stored because Evaluator::blank() chooses its question by
    // it.
    int blankTest(int field, bool negated)
    {
        Node n;
        n.op = negated ? Op::NotBlank : Op::IsBlank;
        n.kind = fieldKind(field);
        n.a = field;
        return addNode(std::move(n));
    }

    // Takes the operands by value because it may exchange them. The checks run in order, so NULL <
    // 5 is refused for its operator and NULL = NULL as a comparison of two constants.
    Result<int> compare(Operand left, Cmp cmp, Operand right)
    {
        const bool nullSide = left.type == Operand::Null || right.type == Operand::Null;
        if (nullSide && cmp != Cmp::Eq && cmp != Cmp::Ne)
            return syntaxError(u"NULL only allowed with '=' and '<>'"_s);
        if (left.type != Operand::Field && right.type != Operand::Field)
            return syntaxError(
                u"Comparison of two constants (%1 at position %2 and %3); one side must be a field"_s
                    .arg(left.written, position(left.pos), right.written));
        // From here on the left side is a field. The exchange comes before the NULL test, so NULL
        // = Price ends as the same blank test as Price = NULL.
        if (left.type != Operand::Field) {
            std::swap(left, right);
            cmp = mirrored(cmp);
        }
        if (right.type == Operand::Null)
            return blankTest(left.field, cmp == Cmp::Ne);
        if (right.type == Operand::Field)
            return compareFields(left.field, cmp, right.field);
        return compareConstant(left.field, cmp, right);
    }

    Result<int> compareFields(int a, Cmp cmp, int b)
    {
        const Kind ka = fieldKind(a), kb = fieldKind(b);
        const auto dated = [](Kind k) { return k == Kind::Date || k == Kind::Timestamp; };
        // The kinds must be equal, except that a date and a timestamp may meet. Two binary fields
        // do not fit even though their kinds agree.
        const bool fits = ka != Kind::Binary && (ka == kb || (dated(ka) && dated(kb)));
        if (!fits)
            return makeError(Error::Conversion,
                u"Field '%1' (%2) cannot be compared with field '%3' (%4)"_s.arg(
                    fieldName(a), kindName(ka), fieldName(b), kindName(kb)));
        Node n;
        n.op = ka == Kind::Text ? Op::TextFields : Op::NumberFields;
        n.cmp = cmp;
        n.a = a;
        n.b = b;
        // A date against a timestamp compares days.
        n.dayA = ka == Kind::Timestamp && kb == Kind::Date;
        n.dayB = kb == Kind::Timestamp && ka == Kind::Date;
        return addNode(std::move(n));
    }

    Error conversionError(
        const Operand &c, int field, const QString &what, const QString &hint = {}) const
    {
        return makeError(Error::Conversion,
            u"'%1' is not a valid %2 for field '%3'%4"_s.arg(
                excerpt(c.text), what, fieldName(field), hint));
    }

    // Leaves `kind` at its default, which does no harm because the evaluation of Number and
    // NumberIn nodes does not read it.
    int numberNode(int field, Cmp cmp, double number, bool byDay = false)
    {
        Node n;
        n.op = Op::Number;
        n.cmp = cmp;
        n.a = field;
        n.number = number;
        n.dayA = byDay;
        return addNode(std::move(n));
    }

    Result<int> compareConstant(int field, Cmp cmp, const Operand &c)
    {
        const Kind kind = fieldKind(field);
        const QString name = fieldName(field);
        if (kind == Kind::Binary)
            return makeError(Error::Conversion,
                u"Field '%1' holds binary data and can only be tested with IS NULL or IS NOT NULL"_s
                    .arg(name));
        const bool logicalConstant = c.type == Operand::True || c.type == Operand::False;
        // Past this check a True or False constant belongs to a logical field, so the cases for
        // the other kinds have only quoted texts and numbers to deal with.
        if (logicalConstant && kind != Kind::Logical)
            return makeError(Error::Conversion,
                u"%1 can only be compared with a logical field, but '%2' is a %3 field"_s.arg(
                    c.text.toUpper(), name, kindName(kind)));
        // An empty quoted text is the blank value.
        if (c.type == Operand::String && c.text.isEmpty()) {
            // Handled before the conversions below, which would have to refuse '' as a number or a
            // date. A date field can thus be tested with = '' as well as with IS NULL.
            if (cmp != Cmp::Eq && cmp != Cmp::Ne)
                return syntaxError(
                    u"An empty text ('') stands for a blank value and is only allowed with '=' and '<>'"_s);
            return blankTest(field, cmp == Cmp::Ne);
        }

        switch (kind) {
        case Kind::Text: {
            Node n;
            n.a = field;
            n.cmp = cmp;
            n.text = c.text;
            if (cmp == Cmp::Eq || cmp == Cmp::Ne) {
                // An unquoted number against a text field is compared as typed and exactly: Code =
                // 007 looks for the text 007, not for 7, and the case option has no bearing on it.
                const bool quoted = c.type == Operand::String;
                n.ignoreCase = quoted && m_options.testFlag(foCaseInsensitive);
                n.op = Op::TextEqual;
                // 'Ab*' becomes the prefix Ab, and with <> the test is that the text does not
                // begin so. A lone '*' is too short for this and is compared as a literal star, as
                // is any final star when foNoPartialCompare is set.
                if (quoted && !m_options.testFlag(foNoPartialCompare) && c.text.size() > 1
                    && c.text.endsWith(u'*')) {
                    n.op = Op::TextPrefix;
                    n.text.chop(1);
                }
            } else {
                // For the ordering operators a star is an ordinary character, and upper and lower
                // case are weighed by the sort order alone, whatever the options say.
                n.op = Op::TextOrder;
            }
            return addNode(std::move(n));
        }
        case Kind::Number: {
            // Quoted and unquoted numbers take the same path, so Price = '5' and Price = 5 give
            // the same node.
            const auto number = parseNumber(c.text, m_locale);
            if (!number)
                return conversionError(c, field, u"number"_s);
            return numberNode(field, cmp, *number);
        }
        case Kind::Logical: {
            bool truth = c.type == Operand::True;
            if (!logicalConstant) {
                // Quoted words are accepted in any letter case and with blanks around them. A
                // number is not, so Active = 1 ends in the conversion error even though the node
                // stores 1 for true.
                const QString text = c.text.trimmed();
                if (text.compare(u"true"_s, Qt::CaseInsensitive) == 0)
                    truth = true;
                else if (text.compare(u"false"_s, Qt::CaseInsensitive) == 0)
                    truth = false;
                else
                    return conversionError(
                        c, field, u"logical value"_s, u"; write True or False"_s);
            }
            return numberNode(field, cmp, truth ? 1 : 0);
        }
        case Kind::Date: {
            // A date must be quoted. An unquoted number such as 1.5 is refused here instead of
            // being read as a day and a month.
            const auto date
                = c.type == Operand::String ? parseDate(c.text, m_locale) : std::nullopt;
            if (!date)
                return conversionError(
                    c, field, u"date"_s, u"; write it as %1"_s.arg(fieldDateFormat(m_locale)));
            return numberNode(field, cmp, double(Value::fromDate(*date).day()));
        }
        case Kind::Time: {
            // An unquoted number is taken as milliseconds since midnight, the scale of the field's
            // own values: 3600000 is one o'clock. A quoted '10:30' goes through parseTime()
            // instead and becomes 37800000.
            if (c.type == Operand::Number) {
                const auto ms = parseNumber(c.text, m_locale);
                if (!ms)
                    return conversionError(c, field, u"time"_s);
                return numberNode(field, cmp, *ms);
            }
            const auto time = parseTime(c.text, m_locale);
            if (!time)
                return conversionError(
                    c, field, u"time"_s, u"; write it as %1"_s.arg(fieldTimeFormat(m_locale)));
            return numberNode(field, cmp, double(time->msecsSinceStartOfDay()));
        }
        case Kind::Timestamp: {
            const auto stamp
                = c.type == Operand::String ? parseDateTime(c.text, m_locale) : std::nullopt;
            if (!stamp)
                return conversionError(c, field, u"date"_s,
                    u"; write it as %1 or %1 %2"_s.arg(
                        fieldDateFormat(m_locale), fieldTimeFormat(m_locale)));
            const double day = double(Value::fromDate(stamp->date).day());
            // A constant without a time compares whole days. With <= the given day is included up
            // to its last millisecond, and with > the match begins on the day after. With a time
            // the comparison is exact to the millisecond.
            if (!stamp->time)
                return numberNode(field, cmp, day, true);
            // Days times the length of a day plus the time within the day gives the scale of the
            // timestamp itself, so the field's value is compared without rounding to a day.
            return numberNode(field, cmp,
                day * double(Value::kMsecsPerDay) + double(stamp->time->msecsSinceStartOfDay()));
        }
        case Kind::Binary:
            break;
        }
        return makeError(Error::Conversion, u"Field '%1' cannot be compared"_s.arg(name));
    }

    QStringView m_text;
    std::span<const FilterField> m_fields;
    TFilterOptions m_options;
    QLocale m_locale;
    std::vector<Token> m_tokens;
    size_t m_next = 0;
    Program *m_program = nullptr;
};

} // namespace

// ---------------------------------------------------------------------------------

CompiledFilter::CompiledFilter() = default;

// Copies of a filter share one program, which is const from here on, while each copy has scratch
// strings of its own.
CompiledFilter::CompiledFilter(std::shared_ptr<const Program> program)
    : m_program(std::move(program))
{ }

bool CompiledFilter::isEmpty() const
{
    return !m_program;
}

// Without a program each record passes. Otherwise unknown counts as a failure just like false. The
// call writes to the filter's scratch strings although it is const, so one filter object must not
// be used by two threads at once; a thread can work on its own copy.
bool CompiledFilter::matches(const RecordAccess &record) const
{
    if (!m_program)
        return true;
    const Evaluator evaluator {*m_program, record, m_scratchA, m_scratchB};
    return evaluator.eval(m_program->root) == Truth::True;
}

const std::vector<int> &CompiledFilter::usedFields() const
{
    // Static, so that a filter without a program can return a reference that outlives the call.
    static const std::vector<int> none;
    return m_program ? m_program->usedFields : none;
}

Result<CompiledFilter> compileFilter(QStringView expression, std::span<const FilterField> fields,
    TFilterOptions options, SortOrder sortOrder, const QLocale &locale)
{
    // The limit applies to the text as given, surrounding blanks included, and is checked before
    // any token is made.
    if (expression.size() > kMaxFilterLength)
        return syntaxError(u"Filter expression too long (%1 characters; at most %2)"_s.arg(
            QString::number(expression.size()), QString::number(kMaxFilterLength)));
    // A blank expression is no error: it gives a filter without a program, which lets each record
    // through.
    if (expression.trimmed().isEmpty())
        return CompiledFilter();

    auto tokens = Lexer(expression, locale).run();
    if (!tokens)
        return tokens.error();
    auto program = std::make_shared<Program>();
    program->sortOrder = sortOrder;
    Compiler compiler(expression, fields, options, locale);
    // On an error the half-built program is dropped with the local pointer, so a caller receives
    // either a complete filter or the message.
    if (auto ok = compiler.run(std::move(*tokens), *program); !ok)
        return ok.error();
    return CompiledFilter(std::move(program));
}

} // namespace qb
