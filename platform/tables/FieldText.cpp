#include "platform/tables/FieldText.h"

#include "platform/tables/TextBuffer.h"

#include <QList>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace qb {
namespace {

using namespace Qt::StringLiterals;

// Texts longer than this are not a date or a time in any locale; the limit keeps the
// date-and-time split below cheap on hostile input.
constexpr qsizetype kMaxDateTimeText = 100;

// One piece of a Qt date or time format: a run of one pattern letter ("dd", "yyyy",
// "t") or literal text, which may have been quoted.
struct Section
{
    bool field = false;
    bool quoted = false;
    QChar letter; // field only
    int count = 0; // field only
    QString text; // literal only: the characters it stands for
    QString raw; // as written in the format
};

bool isPatternLetter(QChar c)
{
    switch (c.unicode()) {
    case 'd':
    case 'M':
    case 'y':
    case 'H':
    case 'h':
    case 'm':
    case 's':
    case 'z':
    case 't':
    case 'A':
    case 'a':
    case 'P':
    case 'p':
        return true;
    default:
        return false;
    }
}

QList<Section> splitFormat(QStringView format)
{
    QList<Section> out;
    const qsizetype n = format.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = format[i];
        if (c == u'\'') {
            Section s;
            s.quoted = true;
            qsizetype j = i + 1;
            if (j < n && format[j] == u'\'') {
                // '' outside a quoted run is one literal quote.
                s.text = u"'"_s;
                j += 1;
            } else {
                while (j < n) {
                    if (format[j] == u'\'') {
                        if (j + 1 < n && format[j + 1] == u'\'') {
                            s.text += u'\'';
                            j += 2;
                            continue;
                        }
                        ++j;
                        break;
                    }
                    s.text += format[j];
                    ++j;
                }
            }
            s.raw = format.mid(i, j - i).toString();
            out.append(s);
            i = j;
        } else if (isPatternLetter(c)) {
            qsizetype j = i;
            while (j < n && format[j] == c)
                ++j;
            Section s;
            s.field = true;
            s.letter = c;
            s.count = int(j - i);
            s.raw = format.mid(i, j - i).toString();
            out.append(s);
            i = j;
        } else {
            if (out.isEmpty() || out.last().field || out.last().quoted)
                out.append(Section {});
            out.last().text += c;
            out.last().raw += c;
            ++i;
        }
    }
    return out;
}

QString joinFormat(const QList<Section> &sections)
{
    QString out;
    for (const Section &s : sections)
        out += s.raw;
    return out;
}

void setLiteral(Section &s, QString text)
{
    s.text = text;
    s.raw = std::move(text);
}

// A two-digit year becomes four digits.
QString widenYear(QStringView format)
{
    QList<Section> sections = splitFormat(format);
    for (Section &s : sections) {
        if (s.field && s.letter == u'y' && s.count == 2) {
            s.count = 4;
            s.raw = u"yyyy"_s;
        }
    }
    return joinFormat(sections);
}

// The format without its time-zone part, and without the brackets and blanks that
// only served to set it off ("HH:mm:ss (t)", "t HH:mm:ss").
QString dropTimeZone(QStringView format)
{
    QList<Section> sections = splitFormat(format);
    for (qsizetype i = 0; i < sections.size();) {
        if (!(sections[i].field && sections[i].letter == u't')) {
            ++i;
            continue;
        }
        sections.removeAt(i);
        const bool hasPrev = i > 0 && !sections[i - 1].field && !sections[i - 1].quoted;
        const bool hasNext = i < sections.size() && !sections[i].field && !sections[i].quoted;
        if (hasPrev && hasNext && sections[i - 1].text.endsWith(u'(')
            && sections[i].text.startsWith(u')')) {
            setLiteral(sections[i - 1], sections[i - 1].text.chopped(1));
            setLiteral(sections[i], sections[i].text.mid(1));
        }
        if (hasPrev && hasNext) {
            // Join the literals on either side, with one blank where there were two.
            QString joined = sections[i - 1].text + sections[i].text;
            const QString doubled = u"  "_s;
            while (joined.contains(doubled))
                joined.replace(doubled, u" "_s);
            setLiteral(sections[i - 1], joined);
            sections.removeAt(i);
        }
    }
    if (!sections.isEmpty() && !sections.first().field && !sections.first().quoted)
        setLiteral(sections.first(), sections.first().text.trimmed());
    if (!sections.isEmpty() && !sections.last().field && !sections.last().quoted)
        setLiteral(sections.last(), sections.last().text.trimmed());
    return joinFormat(sections).trimmed();
}

// The format with its two-digit numeric parts made one-letter, which Qt's parser reads
// with one or two digits.
QString relaxForParsing(QStringView format)
{
    QList<Section> sections = splitFormat(format);
    for (Section &s : sections) {
        if (!s.field || s.count != 2)
            continue;
        switch (s.letter.unicode()) {
        case 'd':
        case 'M':
        case 'H':
        case 'h':
        case 'm':
        case 's':
            s.count = 1;
            s.raw = QString(s.letter);
            break;
        default:
            break;
        }
    }
    return joinFormat(sections);
}

// The formats of one locale, worked out once: fieldText runs for every cell of a grid
// and every field of a find scan.
struct LocaleFormats
{
    QLocale locale;
    QString date;
    QString time;
    QString decimalMark;
};

const LocaleFormats &formatsOf(const QLocale &locale)
{
    thread_local LocaleFormats cache {QLocale::c(), {}, {}, {}};
    thread_local bool filled = false;
    if (!filled || !(cache.locale == locale)) {
        cache.locale = locale;
        cache.date = widenYear(locale.dateFormat(QLocale::ShortFormat));
        cache.time = dropTimeZone(locale.timeFormat(QLocale::LongFormat));
        cache.decimalMark = locale.decimalPoint();
        filled = true;
    }
    return cache;
}

bool isFormatChar(QChar c)
{
    return c.category() == QChar::Other_Format;
}

void skipFormatChars(QStringView in, qsizetype &pos)
{
    while (pos < in.size() && isFormatChar(in[pos]))
        ++pos;
}

// Reads up to maxDigits decimal digits (in any script); -1 when there are none.
int readDigits(QStringView in, qsizetype &pos, int maxDigits, int &digits)
{
    skipFormatChars(in, pos);
    int value = 0;
    digits = 0;
    while (pos < in.size() && digits < maxDigits && in[pos].isDigit()) {
        value = value * 10 + in[pos].digitValue();
        ++pos;
        ++digits;
    }
    return digits == 0 ? -1 : value;
}

int windowYear(int twoDigits)
{
    return twoDigits < 50 ? 2000 + twoDigits : 1900 + twoDigits;
}

enum class Match { Yes, No, NotNumeric };

// Reads a date against a numeric short date format (day, month and year as digits).
Match matchNumericDate(const QList<Section> &sections, QStringView in, QDate &date)
{
    int day = -1, month = -1, year = -1;
    qsizetype pos = 0;
    bool endedEarly = false;
    for (qsizetype k = 0; k < sections.size() && !endedEarly; ++k) {
        const Section &s = sections[k];
        if (s.field) {
            int digits = 0;
            if ((s.letter == u'd' || s.letter == u'M') && s.count <= 2) {
                const int v = readDigits(in, pos, 2, digits);
                if (v < 0)
                    return Match::No;
                (s.letter == u'd' ? day : month) = v;
            } else if (s.letter == u'y' && (s.count == 2 || s.count == 4)) {
                const int v = readDigits(in, pos, 4, digits);
                if (digits == 2)
                    year = windowYear(v);
                else if (digits == 4)
                    year = v;
                else
                    return Match::No;
            } else {
                return Match::NotNumeric;
            }
            continue;
        }
        for (const QChar ch : s.text) {
            if (isFormatChar(ch))
                continue;
            if (ch.isSpace()) {
                while (pos < in.size() && (in[pos].isSpace() || isFormatChar(in[pos])))
                    ++pos;
                continue;
            }
            skipFormatChars(in, pos);
            if (pos < in.size() && in[pos].toCaseFolded() == ch.toCaseFolded()) {
                ++pos;
                continue;
            }
            // A closing literal ("1999." in some locales) may be left off.
            bool onlyLiteralsLeft = true;
            for (qsizetype r = k + 1; r < sections.size(); ++r)
                onlyLiteralsLeft = onlyLiteralsLeft && !sections[r].field;
            if (pos != in.size() || !onlyLiteralsLeft)
                return Match::No;
            endedEarly = true;
            break;
        }
    }
    while (pos < in.size() && (in[pos].isSpace() || isFormatChar(in[pos])))
        ++pos;
    if (pos != in.size() || day < 0 || month < 0 || year < 0)
        return Match::No;
    date = QDate(year, month, day);
    return date.isValid() ? Match::Yes : Match::No;
}

std::optional<QDate> parseDateTrimmed(QStringView in, const QLocale &locale)
{
    if (in.isEmpty() || in.size() > kMaxDateTimeText)
        return std::nullopt;
    const QString shortFormat = locale.dateFormat(QLocale::ShortFormat);
    QDate date;
    switch (matchNumericDate(splitFormat(shortFormat), in, date)) {
    case Match::Yes:
        return date;
    case Match::No:
        return std::nullopt;
    case Match::NotNumeric:
        break;
    }
    // Month names: Qt reads those. Its two-digit years are 1900 to 1999; move them
    // into our window.
    const QString text = in.toString();
    date = locale.toDate(text, relaxForParsing(widenYear(shortFormat)));
    if (date.isValid())
        return date;
    date = locale.toDate(text, relaxForParsing(shortFormat));
    if (!date.isValid())
        return std::nullopt;
    if (shortFormat.contains(u"yy"_s) && !shortFormat.contains(u"yyyy"_s) && date.year() < 1950)
        date = date.addYears(100);
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

std::optional<QTime> parseTimeTrimmed(QStringView in, const QLocale &locale)
{
    if (in.isEmpty() || in.size() > kMaxDateTimeText)
        return std::nullopt;
    const QString text = in.toString();
    const QString formats[] = {
        relaxForParsing(formatsOf(locale).time),
        relaxForParsing(dropTimeZone(locale.timeFormat(QLocale::ShortFormat))),
        u"H:m:s"_s,
        u"H:m"_s,
    };
    for (const QString &format : formats) {
        const QTime t = locale.toTime(text, format);
        if (t.isValid())
            return t;
    }
    return std::nullopt;
}

} // namespace

QString fieldDateFormat(const QLocale &locale)
{
    return formatsOf(locale).date;
}

QString fieldTimeFormat(const QLocale &locale)
{
    return formatsOf(locale).time;
}

QString dateText(QDate date, const QLocale &locale)
{
    if (!date.isValid())
        return {};
    return locale.toString(date, formatsOf(locale).date);
}

QString timeText(QTime time, const QLocale &locale)
{
    if (!time.isValid())
        return {};
    return locale.toString(time, formatsOf(locale).time);
}

QString numberText(double number, const QLocale &locale)
{
    if (std::isnan(number))
        return u"NaN"_s;
    if (std::isinf(number))
        return number > 0 ? u"INF"_s : u"-INF"_s;
    QString s = QString::number(number, 'g', 15);
    const QString &mark = formatsOf(locale).decimalMark;
    if (mark != u".")
        s.replace(u'.', mark);
    return s;
}

QString fieldText(const Value &value, const QLocale &locale)
{
    switch (value.kind()) {
    case Value::Kind::Null:
    case Value::Kind::Bytes:
        return {};
    case Value::Kind::Text:
        return value.textValue();
    case Value::Kind::Integer:
        return QString::number(value.intValue());
    case Value::Kind::Float:
        return numberText(value.realValue(), locale);
    case Value::Kind::Bool:
        return value.boolValue() ? u"True"_s : u"False"_s;
    case Value::Kind::Date:
        return dateText(value.toDate(), locale);
    case Value::Kind::Time:
        if (value.msecs() < 0 || value.msecs() >= Value::kMsecsPerDay)
            return {};
        return timeText(value.toTime(), locale);
    case Value::Kind::DateTime: {
        const QString date = dateText(value.toDate(), locale);
        const QTime time = value.toTime();
        if (date.isEmpty() || time.msecsSinceStartOfDay() == 0)
            return date;
        return date + u' ' + timeText(time, locale);
    }
    }
    return {};
}

// ---------------------------------------------------------------------------------
// FieldTextWriter

namespace {

// A direct-mapped cache of texts by a number (a Julian day, milliseconds of a day).
// Fixed in size, so that a table with a million distinct dates cannot make it grow.
// Spread: the multiplier that maps keys to slots; 1 keeps neighbouring keys (days) in
// neighbouring slots, so that N days in a row never evict each other.
template<size_t N, quint64 Spread>
class TextCache
{
public:
    static_assert((N & (N - 1)) == 0, "a power of two");

    // The cached text of `key`, made by make(key) on a miss.
    template<typename Make>
    const QString &get(qint64 key, Make make)
    {
        Entry &e = m_entries[slotOf(key)];
        if (!e.used || e.key != key) {
            e.text = make(key);
            e.key = key;
            e.used = true;
        }
        return e.text;
    }

private:
    struct Entry
    {
        qint64 key = 0;
        bool used = false;
        QString text;
    };
    static size_t slotOf(qint64 key)
    {
        if constexpr (Spread == 1)
            return size_t(quint64(key) & (N - 1));
        else
            return size_t((quint64(key) * Spread) >> 40) & (N - 1);
    }
    std::array<Entry, N> m_entries;
};

// The day of a timestamp, rounded down as Value's conversions round it for
// timestamps before day 0, and the milliseconds since that day's midnight.
qint64 dayOfStamp(qint64 stamp)
{
    constexpr qint64 ms = Value::kMsecsPerDay;
    return stamp / ms - ((stamp % ms != 0) && stamp < 0);
}

qint32 msecsOfStamp(qint64 stamp)
{
    constexpr qint64 ms = Value::kMsecsPerDay;
    return qint32((stamp % ms + ms) % ms);
}

void appendText(const QString &text, QString &out)
{
    px::appendChars(out, text);
}

// A date format of numbers and month names only ("d MMM yyyy", "dd.MM.yyyy",
// "M/d/yyyy"), worked out once so that a date's text is written straight into the
// buffer, without the locale's formatter. Formats with other parts (weekday names,
// other year forms), locales with digits of their own and years outside 1000..9999
// keep to the formatter.
class DatePlan
{
public:
    // The plan for the locale's field date format; nothing when the format has parts
    // the plan does not write, or when the plan's texts differ from the formatter's.
    static std::optional<DatePlan> of(const QLocale &locale)
    {
        if (locale.zeroDigit() != u"0"_s)
            return std::nullopt;
        DatePlan plan;
        for (const Section &s : splitFormat(formatsOf(locale).date)) {
            Part part;
            if (!s.field) {
                part.kind = Part::Literal;
                part.text = s.text;
            } else if (s.letter == u'd' && s.count <= 2) {
                part.kind = s.count == 1 ? Part::Day : Part::Day2;
            } else if (s.letter == u'M' && s.count <= 4) {
                part.kind = Part::Kind(Part::Month + s.count - 1);
            } else if (s.letter == u'y' && s.count == 4) {
                part.kind = Part::Year4;
            } else {
                return std::nullopt;
            }
            plan.m_maxLength += part.kind == Part::Literal ? part.text.size() : 4;
            plan.m_parts.append(part);
        }
        for (int m = 1; m <= 12; ++m) {
            plan.m_monthNames[0][m - 1] = locale.monthName(m, QLocale::ShortFormat);
            plan.m_monthNames[1][m - 1] = locale.monthName(m, QLocale::LongFormat);
        }
        qsizetype longestName = 0;
        for (const auto &names : plan.m_monthNames) {
            for (const QString &name : names)
                longestName = std::max(longestName, name.size());
        }
        for (const Part &part : plan.m_parts) {
            if (part.kind == Part::MonthShort || part.kind == Part::MonthLong)
                plan.m_maxLength += longestName;
        }
        // The plan stands in for the formatter only where it gives the same texts:
        // days of one and two digits in every month, at both ends of its years.
        for (const int year : {1000, 2000, 2024, 9999}) {
            for (int month = 1; month <= 12; ++month) {
                for (const int day : {1, 10}) {
                    const QDate date(year, month, day);
                    QString written;
                    plan.append(date.toJulianDay(), written);
                    if (written != dateText(date, locale))
                        return std::nullopt;
                }
            }
        }
        return plan;
    }

    // The most characters a date text of this plan takes.
    qsizetype maxLength() const { return m_maxLength; }

    // Appends the text of the date with this Julian day; false (and nothing
    // appended) for a year the plan does not write.
    bool append(qint64 julianDay, QString &out) const
    {
        if (!writes(julianDay))
            return false;
        const qsizetype start = out.size();
        const qsizetype length = write(julianDay, px::growText(out, m_maxLength));
        px::shrinkText(out, start + length);
        return true;
    }

    // True for the days of the years the plan writes.
    static bool writes(qint64 julianDay)
    {
        // The plan's years, 1000 to 9999, are Julian days 2086303 to 5373484.
        return julianDay >= kJulianDayOfYear1000 && julianDay <= kJulianDayOfYear9999End;
    }

    // Writes the text of a date that writes() accepts to `at`, which has room for
    // maxLength() characters; gives the characters written.
    qsizetype write(qint64 julianDay, char16_t *at) const
    {
        // The proleptic Gregorian calendar, as QDate reckons, from the days since
        // 1 March of the year 0 (a leap year), counted in 400-year eras: the day's
        // year within the era, then its month and day, with March as month 0.
        const auto days = quint32(julianDay - 1721120);
        const quint32 era = days / 146097;
        const quint32 dayOfEra = days - era * 146097;
        const quint32 yearOfEra
            = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
        const quint32 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
        const quint32 shiftedMonth = (5 * dayOfYear + 2) / 153;
        const int day = int(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
        const int month = int(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
        const int year = int(era * 400 + yearOfEra) + (month <= 2 ? 1 : 0);
        char16_t *const begin = at;
        for (const Part &part : m_parts) {
            switch (part.kind) {
            case Part::Literal:
                // Separators of one or two characters.
                for (const QChar c : part.text)
                    *at++ = c.unicode();
                break;
            case Part::Day:
            case Part::Month:
                at = writeNumber(part.kind == Part::Day ? day : month, at);
                break;
            case Part::Day2:
            case Part::Month2:
                std::memcpy(at, px::kDigitPairs.chars + 2 * (part.kind == Part::Day2 ? day : month),
                    2 * sizeof(char16_t));
                at += 2;
                break;
            case Part::MonthShort:
            case Part::MonthLong: {
                const QString &name = m_monthNames[part.kind == Part::MonthLong ? 1 : 0][month - 1];
                std::memcpy(at, name.constData(), size_t(name.size()) * 2);
                at += name.size();
                break;
            }
            case Part::Year4:
                std::memcpy(at, px::kDigitPairs.chars + 2 * (year / 100), 2 * sizeof(char16_t));
                std::memcpy(at + 2, px::kDigitPairs.chars + 2 * (year % 100), 2 * sizeof(char16_t));
                at += 4;
                break;
            }
        }
        return at - begin;
    }

private:
    static constexpr qint64 kJulianDayOfYear1000 = 2086303; // 1 January 1000
    static constexpr qint64 kJulianDayOfYear9999End = 5373484; // 31 December 9999

    struct Part
    {
        // The order of Month to MonthLong follows the count of letters (M to MMMM).
        enum Kind { Literal, Day, Day2, Month, Month2, MonthShort, MonthLong, Year4 };
        Kind kind = Literal;
        QString text; // Literal only
    };

    // 1 to 99 without a leading zero.
    static char16_t *writeNumber(int n, char16_t *at)
    {
        if (n < 10) {
            *at = char16_t(u'0' + n);
            return at + 1;
        }
        std::memcpy(at, px::kDigitPairs.chars + 2 * n, 2 * sizeof(char16_t));
        return at + 2;
    }

    QList<Part> m_parts;
    std::array<std::array<QString, 12>, 2> m_monthNames; // short, long
    qsizetype m_maxLength = 0;
};

} // namespace

// The text of one day as a DatePlan wrote it, kept in one cache line.
struct DateLine
{
    static constexpr qsizetype kChars = 29;
    qint32 julianDay = 0; // 0: empty (no plan writes day 0)
    quint16 length = 0;
    char16_t text[kChars] = {};
};
static_assert(sizeof(DateLine) == 64);

struct FieldTextWriter::Private
{
    QLocale locale;
    std::optional<DatePlan> datePlan;
    // The texts datePlan wrote, by Julian day, direct-mapped: catalogs hold few
    // distinct days, and copying a line is cheaper than writing the date again.
    // Empty when there is no plan or its texts can be longer than a line.
    std::vector<DateLine> dateLines;
    static constexpr size_t kDateLines = 4096; // eleven years without a miss

    // The line of a day that datePlan writes, with its text; dateLines must not be
    // empty.
    const DateLine &lineOf(qint64 julianDay)
    {
        DateLine &line = dateLines[size_t(julianDay) & (kDateLines - 1)];
        if (line.julianDay != julianDay) {
            line.length = quint16(datePlan->write(julianDay, line.text));
            line.julianDay = qint32(julianDay);
        }
        return line;
    }
    // Appends the date's text through datePlan; false when it cannot.
    bool appendPlannedDate(qint64 julianDay, QString &out)
    {
        if (!datePlan || !DatePlan::writes(julianDay))
            return false;
        if (dateLines.empty())
            return datePlan->append(julianDay, out);
        const DateLine &line = lineOf(julianDay);
        // The whole line is copied, then cut to the text.
        const qsizetype start = out.size();
        std::memcpy(px::growText(out, DateLine::kChars), line.text, sizeof line.text);
        px::shrinkText(out, start + line.length);
        return true;
    }
    TextCache<4096, 1> dates; // by Julian day: eleven years without a miss
    // By milliseconds since midnight, spread, as times are often whole seconds or
    // minutes.
    TextCache<1024, 0x9E3779B97F4A7C15ull> times;

    const QString &dateOfJulianDay(qint64 julianDay)
    {
        return dates.get(
            julianDay, [this](qint64 jd) { return dateText(QDate::fromJulianDay(jd), locale); });
    }
    const QString &timeOfDay(qint32 msecs)
    {
        return times.get(msecs, [this](qint64 ms) {
            return timeText(QTime::fromMSecsSinceStartOfDay(int(ms)), locale);
        });
    }
};

FieldTextWriter::FieldTextWriter(const QLocale &locale)
    : d(std::make_unique<Private>())
{
    d->locale = locale;
    d->datePlan = DatePlan::of(locale);
    if (d->datePlan && d->datePlan->maxLength() <= DateLine::kChars)
        d->dateLines.resize(Private::kDateLines);
}

FieldTextWriter::~FieldTextWriter() = default;

const QLocale &FieldTextWriter::locale() const
{
    return d->locale;
}

bool FieldTextWriter::writesDatesDirectly() const
{
    return d->datePlan.has_value();
}

void FieldTextWriter::appendInteger(qint64 number, QString &out)
{
    px::appendInteger(number, out);
}

void FieldTextWriter::appendNumber(double number, QString &out)
{
    // Whole numbers below 10^15 are written with all their digits and no decimal
    // mark or exponent in numberText's format: write those in place.
    constexpr double kWholeLimit = 1e15;
    if (std::fabs(number) < kWholeLimit && number == std::trunc(number)
        && !(number == 0 && std::signbit(number))) {
        appendInteger(qint64(number), out);
        return;
    }
    out.append(numberText(number, d->locale));
}

void FieldTextWriter::appendBoolean(bool value, QString &out)
{
    px::appendBoolean(value, out);
}

void FieldTextWriter::appendDate(qint32 day, QString &out)
{
    const qint64 julianDay = qint64(day) + Value::kJulianDayOfDay0;
    if (d->appendPlannedDate(julianDay, out))
        return;
    appendText(d->dateOfJulianDay(julianDay), out);
}

qsizetype FieldTextWriter::writeDate(qint32 day, char16_t *at)
{
    static_assert(kDateRoom == DateLine::kChars);
    const qint64 julianDay = qint64(day) + Value::kJulianDayOfDay0;
    // A line for every day the plan writes: the lines exist only with a plan.
    if (d->dateLines.empty() || !DatePlan::writes(julianDay))
        return -1;
    const DateLine &line = d->lineOf(julianDay);
    std::memcpy(at, line.text, sizeof line.text);
    return line.length;
}

void FieldTextWriter::appendTime(qint32 msecs, QString &out)
{
    if (msecs < 0 || msecs >= Value::kMsecsPerDay)
        return;
    appendText(d->timeOfDay(msecs), out);
}

void FieldTextWriter::appendDateTime(qint64 stamp, QString &out)
{
    const qint64 julianDay = dayOfStamp(stamp) + Value::kJulianDayOfDay0;
    if (!d->appendPlannedDate(julianDay, out)) {
        const QString &date = d->dateOfJulianDay(julianDay);
        if (date.isEmpty())
            return;
        appendText(date, out);
    }
    const qint32 msecs = msecsOfStamp(stamp);
    if (msecs == 0)
        return;
    out.append(u' ');
    appendText(d->timeOfDay(msecs), out);
}

void FieldTextWriter::append(const Value &value, QString &out)
{
    switch (value.kind()) {
    case Value::Kind::Null:
    case Value::Kind::Bytes:
        return;
    case Value::Kind::Text:
        out.append(value.textValue());
        return;
    case Value::Kind::Integer:
        appendInteger(value.intValue(), out);
        return;
    case Value::Kind::Float:
        appendNumber(value.realValue(), out);
        return;
    case Value::Kind::Bool:
        appendBoolean(value.boolValue(), out);
        return;
    case Value::Kind::Date:
        appendDate(value.day(), out);
        return;
    case Value::Kind::Time:
        appendTime(value.msecs(), out);
        return;
    case Value::Kind::DateTime:
        appendDateTime(value.stamp(), out);
        return;
    }
}

std::optional<QDate> parseDate(QStringView text, const QLocale &locale)
{
    return parseDateTrimmed(text.trimmed(), locale);
}

std::optional<QTime> parseTime(QStringView text, const QLocale &locale)
{
    return parseTimeTrimmed(text.trimmed(), locale);
}

std::optional<DateTimeText> parseDateTime(QStringView text, const QLocale &locale)
{
    const QStringView in = text.trimmed();
    if (in.size() > kMaxDateTimeText)
        return std::nullopt;
    if (auto date = parseDateTrimmed(in, locale))
        return DateTimeText {*date, std::nullopt};
    // Date formats may hold blanks themselves ("dd. MM. yyyy."), so try every blank
    // as the border between date and time.
    for (qsizetype i = 1; i < in.size(); ++i) {
        if (!in[i].isSpace() || in[i - 1].isSpace())
            continue;
        const auto date = parseDateTrimmed(in.left(i).trimmed(), locale);
        if (!date)
            continue;
        if (const auto time = parseTimeTrimmed(in.mid(i).trimmed(), locale))
            return DateTimeText {*date, *time};
    }
    return std::nullopt;
}

std::optional<double> parseNumber(QStringView text, const QLocale &locale)
{
    const QStringView in = text.trimmed();
    const QString &mark = formatsOf(locale).decimalMark;
    const QString minus = locale.negativeSign();
    const qsizetype n = in.size();
    qsizetype pos = 0;
    bool negative = false;
    if (pos < n && (in[pos] == u'-' || in[pos] == u'+')) {
        negative = in[pos] == u'-';
        ++pos;
    } else if (!minus.isEmpty() && in.startsWith(minus)) {
        negative = true;
        pos += minus.size();
    }
    auto isDigit = [&](qsizetype i) { return i < n && in[i] >= u'0' && in[i] <= u'9'; };
    const qsizetype intStart = pos;
    while (isDigit(pos))
        ++pos;
    const QStringView intPart = in.sliced(intStart, pos - intStart);
    QStringView fracPart;
    if (pos < n && (in[pos] == u'.' || (!mark.isEmpty() && in.sliced(pos).startsWith(mark)))) {
        pos += in[pos] == u'.' ? 1 : mark.size();
        const qsizetype fracStart = pos;
        while (isDigit(pos))
            ++pos;
        fracPart = in.sliced(fracStart, pos - fracStart);
    }
    if (intPart.isEmpty() && fracPart.isEmpty())
        return std::nullopt;
    QString exponent;
    if (pos < n && (in[pos] == u'e' || in[pos] == u'E')) {
        ++pos;
        if (pos < n && (in[pos] == u'-' || in[pos] == u'+'))
            exponent += in[pos++];
        const qsizetype expStart = pos;
        while (isDigit(pos))
            ++pos;
        if (pos == expStart)
            return std::nullopt;
        exponent += in.sliced(expStart, pos - expStart);
    }
    if (pos != n)
        return std::nullopt;

    QString ascii;
    ascii.reserve(n + 4);
    if (negative)
        ascii += u'-';
    ascii += intPart.isEmpty() ? u"0"_s : intPart.toString();
    if (!fracPart.isEmpty())
        ascii += u'.' + fracPart.toString();
    if (!exponent.isEmpty())
        ascii += u'e' + exponent;
    bool ok = false;
    const double value = ascii.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace qb
