/*
 * Checks the conversion between values and the texts shown for them, in both directions and in
 * many locales. The tests of fieldText(), of the two formats and of the parsers set the default
 * locale from their data row and rely on cleanup() to restore it, whereas the writer tests hand
 * the locale over explicitly. Fixed expected texts pin the rules first. The round trip then joins
 * fieldText() to the parsers, and the broader writer tests take fieldText() as the reference for
 * FieldTextWriter, which keeps caches and forms some dates by itself.
 */
#include "platform/tables/FieldText.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <vector>

using namespace qb;
using namespace Qt::StringLiterals;

// Lets a data column hold a Value. The macro specialises a template of the global namespace, so it
// has to stay outside every namespace and name the type in full.
Q_DECLARE_METATYPE(qb::Value)

namespace {

Value stamp(int y, int m, int d, int h, int min, int s)
{
    return Value::fromDateTime(QDateTime(QDate(y, m, d), QTime(h, min, s)));
}

} // namespace

// Field texts follow the default locale, as the grid and find see them; every test
// sets the locale it needs and cleanup() puts the original back.
class TestFieldText : public QObject
{
    Q_OBJECT

private slots:
    // A QLocale made without arguments is a copy of the current default, so this has to run before
    // a test changes it.
    void initTestCase() { m_saved = QLocale(); }
    // QtTest calls this after each data row, also after a failed one, so a locale set by one row
    // does not reach the next.
    void cleanup() { QLocale::setDefault(m_saved); }

    void text_data();
    void text();
    void formats_data();
    void formats();
    void roundTrip_data();
    void roundTrip();
    void parseDate_data();
    void parseDate();
    void parseTime_data();
    void parseTime();
    void parseDateTime_data();
    void parseDateTime();
    void parseNumber_data();
    void parseNumber();
    // The writer is held to the very table of fieldText(), so a row added to text_data() tests
    // both.
    void writerAppendsTheFieldText_data() { text_data(); }
    void writerAppendsTheFieldText();
    void writerAgreesOnManyValues_data();
    void writerAgreesOnManyValues();
    void writerWritesUsualDateFormatsDirectly_data();
    void writerWritesUsualDateFormatsDirectly();
    void directDatesAgreeWithTheFormatterInEveryLocale();

private:
    QLocale m_saved;
};

// Each row names the locale, the value and the exact text. The en_US rows go through the kinds of
// value and their edges; the other locales add what differs there, such as the decimal comma, the
// 24-hour clock and the place of the time zone in the locale's long time format.
void TestFieldText::text_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<Value>("value");
    QTest::addColumn<QString>("expected");

    const QString us = u"en_US"_s, de = u"de_DE"_s;
    const Value date = Value::fromDate(QDate(1999, 3, 5));
    const Value time = Value::fromTime(QTime(13, 5, 7));
    const Value noon = stamp(1999, 3, 5, 13, 5, 7);
    const Value midnight = stamp(1999, 3, 5, 0, 0, 0);

    QTest::newRow("us blank") << us << Value() << u""_s;
    QTest::newRow("us text as is")
        << us << Value::text(u" O'Brien, Äpfel "_s) << u" O'Brien, Äpfel "_s;
    QTest::newRow("us integer") << us << Value::integer(-42) << u"-42"_s;
    QTest::newRow("us big integer") << us << Value::integer(2147483647) << u"2147483647"_s;
    QTest::newRow("us true") << us << Value::boolean(true) << u"True"_s;
    QTest::newRow("us false") << us << Value::boolean(false) << u"False"_s;
    QTest::newRow("us bytes") << us << Value::bytes("\x01\x02"_ba) << u""_s;
    QTest::newRow("us date, widened year") << us << date << u"3/5/1999"_s;
    QTest::newRow("us date 2049") << us << Value::fromDate(QDate(2049, 12, 31)) << u"12/31/2049"_s;
    QTest::newRow("us date year 1") << us << Value::fromDate(QDate(1, 1, 1)) << u"1/1/0001"_s;
    QTest::newRow("us time, no zone") << us << time << u"1:05:07 PM"_s;
    QTest::newRow("us time midnight") << us << Value::time(0) << u"12:00:00 AM"_s;
    // A time counts milliseconds from midnight and must lie below 86400000, the length of a day.
    // That value itself and -1 are out of range and give an empty text rather than a wrapped clock
    // time.
    QTest::newRow("us time beyond a day") << us << Value::time(86400000) << u""_s;
    QTest::newRow("us time negative") << us << Value::time(-1) << u""_s;
    QTest::newRow("us stamp") << us << noon << u"3/5/1999 1:05:07 PM"_s;
    QTest::newRow("us stamp midnight") << us << midnight << u"3/5/1999"_s;
    QTest::newRow("us float") << us << Value::real(3.5) << u"3.5"_s;
    QTest::newRow("us float whole") << us << Value::real(10.0) << u"10"_s;
    QTest::newRow("us float no grouping") << us << Value::real(1234567.25) << u"1234567.25"_s;
    // Floats are written with 15 significant digits, which gives fifteen threes here. The sum in
    // the next row is 0.30000000000000004 as a double; rounded to 15 digits it becomes 0.3.
    QTest::newRow("us float 15 digits") << us << Value::real(1.0 / 3) << u"0.333333333333333"_s;
    QTest::newRow("us float sum rounds") << us << Value::real(0.1 + 0.2) << u"0.3"_s;
    QTest::newRow("us float negative") << us << Value::real(-0.25) << u"-0.25"_s;
    QTest::newRow("us float minus zero") << us << Value::real(-0.0) << u"0"_s;
    QTest::newRow("us float 15 digit whole")
        << us << Value::real(123456789012345.0) << u"123456789012345"_s;
    // Very large and very small numbers take the exponent form: 123456789012345 stays plain while
    // 1e20 does not, and 0.0001 stays plain while 0.00001 becomes 1e-05, with two digits in the
    // exponent.
    QTest::newRow("us float huge") << us << Value::real(1e20) << u"1e+20"_s;
    QTest::newRow("us float tiny") << us << Value::real(0.00001) << u"1e-05"_s;
    QTest::newRow("us float small ordinary") << us << Value::real(0.0001) << u"0.0001"_s;
    QTest::newRow("us nan") << us << Value::real(std::nan("")) << u"NaN"_s;
    QTest::newRow("us inf") << us << Value::real(-INFINITY) << u"-INF"_s;

    QTest::newRow("de date, widened year") << de << date << u"05.03.1999"_s;
    QTest::newRow("de time, no zone") << de << time << u"13:05:07"_s;
    QTest::newRow("de stamp") << de << noon << u"05.03.1999 13:05:07"_s;
    QTest::newRow("de stamp midnight") << de << midnight << u"05.03.1999"_s;
    QTest::newRow("de float comma") << de << Value::real(3.5) << u"3,5"_s;
    QTest::newRow("de float no grouping") << de << Value::real(1234567.25) << u"1234567,25"_s;
    QTest::newRow("de float exponent") << de << Value::real(2.5e-7) << u"2,5e-07"_s;
    QTest::newRow("de integer") << de << Value::integer(1000000) << u"1000000"_s;
    QTest::newRow("de true") << de << Value::boolean(true) << u"True"_s;

    QTest::newRow("fr date") << u"fr_FR"_s << date << u"05/03/1999"_s;
    // Finnish writes its minus as U+2212, but field texts keep the ASCII hyphen. The parser takes
    // the Finnish sign all the same, see the last row of parseNumber_data().
    QTest::newRow("fi minus is ascii") << u"fi_FI"_s << Value::real(-2.5) << u"-2,5"_s;
    QTest::newRow("hr time, zone in brackets dropped") << u"hr_HR"_s << time << u"13:05:07"_s;
    QTest::newRow("zh time, leading zone dropped") << u"zh_CN"_s << time << u"13:05:07"_s;
}

void TestFieldText::text()
{
    QFETCH(QString, locale);
    QFETCH(Value, value);
    QFETCH(QString, expected);
    QLocale::setDefault(QLocale(locale));
    QCOMPARE(fieldText(value), expected);
}

void TestFieldText::formats_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");

    QTest::newRow("en_US") << u"en_US"_s << u"M/d/yyyy"_s << u"h:mm:ss AP"_s;
    QTest::newRow("de_DE") << u"de_DE"_s << u"dd.MM.yyyy"_s << u"HH:mm:ss"_s;
    QTest::newRow("it_IT") << u"it_IT"_s << u"dd/MM/yyyy"_s << u"HH:mm:ss"_s;
    QTest::newRow("en_GB already four digits") << u"en_GB"_s << u"dd/MM/yyyy"_s << u"HH:mm:ss"_s;
    QTest::newRow("hr_HR bracketed zone") << u"hr_HR"_s << u"dd. MM. yyyy."_s << u"HH:mm:ss"_s;
    QTest::newRow("zh_CN leading zone") << u"zh_CN"_s << u"yyyy/M/d"_s << u"HH:mm:ss"_s;
    QTest::newRow("bg_BG quoted text kept")
        << u"bg_BG"_s << u"d.MM.yyyy 'г'."_s << u"H:mm:ss 'ч'."_s;
    QTest::newRow("ko_KR") << u"ko_KR"_s << u"yyyy. M. d."_s << u"AP h시 m분 s초"_s;
}

void TestFieldText::formats()
{
    QFETCH(QString, locale);
    QFETCH(QString, date);
    QFETCH(QString, time);
    QLocale::setDefault(QLocale(locale));
    QCOMPARE(fieldDateFormat(), date);
    QCOMPARE(fieldTimeFormat(), time);
}

// What the grid shows reads back as the same value, in every locale we know of.
void TestFieldText::roundTrip_data()
{
    QTest::addColumn<QString>("locale");
    // The list mixes 12-hour and 24-hour clocks, blanks and literal text inside the formats,
    // digits other than 0 to 9 (ar_EG) and a month written by name (C).
    for (const char *name : {"en_US", "de_DE", "fr_FR", "en_GB", "it_IT", "hr_HR", "zh_CN", "ja_JP",
             "ko_KR", "bg_BG", "fi_FI", "sv_SE", "nl_NL", "ar_EG", "C"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestFieldText::roundTrip()
{
    QFETCH(QString, locale);
    QLocale::setDefault(QLocale(locale));

    // Several of these years lie outside 1950 to 2049, the span of two-digit years. Had the text
    // only two digits, 1949 would return as 2049 and 2050 as 1950.
    for (const QDate d : {QDate(1999, 3, 5), QDate(2000, 2, 29), QDate(1949, 12, 31),
             QDate(2050, 1, 1), QDate(1900, 1, 1), QDate(9999, 12, 31), QDate(2024, 11, 30)}) {
        const QString text = fieldText(Value::fromDate(d));
        // The qualifier is needed: inside the class the plain name parseDate finds the test slot,
        // which hides the function under test.
        QCOMPARE(qb::parseDate(text), std::optional<QDate>(d));
    }
    // Whole seconds only, since the time format has no milliseconds that could be read back.
    // Midnight and noon are the two hours a 12-hour clock writes as 12.
    for (const QTime t :
        {QTime(0, 0, 0), QTime(12, 0, 0), QTime(13, 5, 7), QTime(23, 59, 59), QTime(9, 30, 0)}) {
        const QString text = fieldText(Value::fromTime(t));
        QCOMPARE(qb::parseTime(text), std::optional<QTime>(t));
    }
    const QDateTime dt(QDate(2000, 2, 29), QTime(23, 59, 58));
    const auto back = qb::parseDateTime(fieldText(Value::fromDateTime(dt)));
    QVERIFY(back.has_value());
    QCOMPARE(back->date, dt.date());
    QCOMPARE(back->time, std::optional<QTime>(dt.time()));

    // These numbers need at most 15 significant digits, so their text names the same double again;
    // 1.0 / 3 would not come back. Inside std::optional the values are compared with ==, not with
    // the tolerance QCOMPARE allows plain doubles.
    for (const double x : {0.1, -3.25, 1234567.89, 123456789012345.0, 1e20, -2.5e-7, 0.0}) {
        const QString text = fieldText(Value::real(x));
        QCOMPARE(qb::parseNumber(text), std::optional<double>(x));
    }
}

// The rows show how far the parser bends: leading zeros, two-digit years, outer blanks and missing
// inner blanks or end dots are accepted, while a foreign separator, a three-digit year, a missing
// part or anything left over is refused.
void TestFieldText::parseDate_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("expected"); // invalid: not a date

    const QString us = u"en_US"_s, de = u"de_DE"_s;
    QTest::newRow("us widened") << us << u"3/5/1999"_s << QDate(1999, 3, 5);
    QTest::newRow("us leading zeros") << us << u"03/05/1999"_s << QDate(1999, 3, 5);
    QTest::newRow("us two-digit year") << us << u"3/5/99"_s << QDate(1999, 3, 5);
    // A two-digit year falls into 1950 to 2049: 49 gives 2049 and 50 gives 1950.
    QTest::newRow("us window top") << us << u"3/5/49"_s << QDate(2049, 3, 5);
    QTest::newRow("us window bottom") << us << u"3/5/50"_s << QDate(1950, 3, 5);
    // 2/29/00 is a date only if 00 means 2000, because 1900 was not a leap year.
    QTest::newRow("us 00 is 2000, a leap year") << us << u"2/29/00"_s << QDate(2000, 2, 29);
    QTest::newRow("us blanks around") << us << u"  12/31/2049 "_s << QDate(2049, 12, 31);
    QTest::newRow("us no leap day 2001") << us << u"2/29/01"_s << QDate();
    QTest::newRow("us month 13") << us << u"13/1/1999"_s << QDate();
    QTest::newRow("us day 32") << us << u"1/32/1999"_s << QDate();
    QTest::newRow("us three-digit year") << us << u"3/5/199"_s << QDate();
    QTest::newRow("us year missing") << us << u"3/5"_s << QDate();
    QTest::newRow("us wrong separator") << us << u"3-5-1999"_s << QDate();
    QTest::newRow("us trailing junk") << us << u"3/5/1999x"_s << QDate();
    QTest::newRow("us trailing time") << us << u"3/5/1999 1:00 PM"_s << QDate();
    QTest::newRow("us empty") << us << u""_s << QDate();
    QTest::newRow("us german form") << us << u"05.03.1999"_s << QDate();
    QTest::newRow("us huge text") << us << QString(5000, u'1') << QDate();

    QTest::newRow("de widened") << de << u"05.03.1999"_s << QDate(1999, 3, 5);
    QTest::newRow("de one digit day and month") << de << u"5.3.1999"_s << QDate(1999, 3, 5);
    QTest::newRow("de two-digit year") << de << u"05.03.99"_s << QDate(1999, 3, 5);
    QTest::newRow("de window") << de << u"1.1.08"_s << QDate(2008, 1, 1);
    QTest::newRow("de 31 February") << de << u"31.02.2000"_s << QDate();
    QTest::newRow("de us form") << de << u"3/5/1999"_s << QDate();

    QTest::newRow("hr own form") << u"hr_HR"_s << u"05. 03. 1999."_s << QDate(1999, 3, 5);
    QTest::newRow("hr without blanks and end dot")
        << u"hr_HR"_s << u"05.03.1999"_s << QDate(1999, 3, 5);
    QTest::newRow("fr two-digit year in a four-digit locale")
        << u"fr_FR"_s << u"05/03/99"_s << QDate(1999, 3, 5);
    QTest::newRow("ar native digits and marks")
        << u"ar_EG"_s << QLocale(u"ar_EG"_s).toString(QDate(1999, 3, 5), u"d/M/yyyy"_s)
        << QDate(1999, 3, 5);
    QTest::newRow("C month name") << u"C"_s << u"5 Mar 1999"_s << QDate(1999, 3, 5);
    QTest::newRow("C bad month name") << u"C"_s << u"5 Mxr 1999"_s << QDate();
}

void TestFieldText::parseDate()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(QDate, expected);
    QLocale::setDefault(QLocale(locale));
    const std::optional<QDate> got = qb::parseDate(text);
    // An empty optional differs from one that holds an invalid QDate, so invalid rows are checked
    // apart from the comparison below. The condition in the message keeps an empty got from being
    // dereferenced.
    if (!expected.isValid()) {
        QVERIFY2(!got, qPrintable(got ? got->toString(Qt::ISODate) : QString()));
        return;
    }
    QCOMPARE(got, std::optional<QDate>(expected));
}

void TestFieldText::parseTime_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QTime>("expected"); // invalid: not a time

    const QString us = u"en_US"_s, de = u"de_DE"_s;
    QTest::newRow("us long") << us << u"1:05:07 PM"_s << QTime(13, 5, 7);
    QTest::newRow("us small pm") << us << u"1:05:07 pm"_s << QTime(13, 5, 7);
    QTest::newRow("us short") << us << u"1:05 PM"_s << QTime(13, 5);
    // A 24-hour time is accepted even where the locale writes AM and PM, and the seconds may be
    // left out, which makes them zero.
    QTest::newRow("us 24 hours") << us << u"13:05:07"_s << QTime(13, 5, 7);
    QTest::newRow("us 24 hours short") << us << u"08:30"_s << QTime(8, 30);
    QTest::newRow("us midnight") << us << u"12:00:00 AM"_s << QTime(0, 0);
    QTest::newRow("us hour 25") << us << u"25:00"_s << QTime();
    QTest::newRow("us minute 60") << us << u"1:60 PM"_s << QTime();
    QTest::newRow("us word") << us << u"noon"_s << QTime();
    QTest::newRow("us empty") << us << u""_s << QTime();
    QTest::newRow("de long") << de << u"13:05:07"_s << QTime(13, 5, 7);
    QTest::newRow("de short") << de << u"13:05"_s << QTime(13, 5);
    QTest::newRow("de one digit parts") << de << u"9:5:3"_s << QTime(9, 5, 3);
    QTest::newRow("de blanks") << de << u" 9:05 "_s << QTime(9, 5);
}

void TestFieldText::parseTime()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(QTime, expected);
    QLocale::setDefault(QLocale(locale));
    const std::optional<QTime> got = qb::parseTime(text);
    if (!expected.isValid()) {
        QVERIFY(!got);
        return;
    }
    QCOMPARE(got, std::optional<QTime>(expected));
}

void TestFieldText::parseDateTime_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time"); // invalid: no time part

    const QString us = u"en_US"_s;
    QTest::newRow("us date alone") << us << u"3/5/1999"_s << true << QDate(1999, 3, 5) << QTime();
    QTest::newRow("us date and time")
        << us << u"3/5/1999 1:05:07 PM"_s << true << QDate(1999, 3, 5) << QTime(13, 5, 7);
    // The two halves take the same short forms as alone: 99 becomes 1999, 13:05 is read on the
    // 24-hour clock, and more than one blank may stand between them.
    QTest::newRow("us two blanks between")
        << us << u"3/5/99  13:05"_s << true << QDate(1999, 3, 5) << QTime(13, 5);
    QTest::newRow("us bad time") << us << u"3/5/1999 25:00"_s << false << QDate() << QTime();
    QTest::newRow("us bad date") << us << u"3/35/1999 1:00 PM"_s << false << QDate() << QTime();
    QTest::newRow("de date and time")
        << u"de_DE"_s << u"05.03.1999 13:05:07"_s << true << QDate(1999, 3, 5) << QTime(13, 5, 7);
    // The date itself contains blanks here, so the time cannot be found by cutting at the first
    // one.
    QTest::newRow("hr blanks inside the date") << u"hr_HR"_s << u"05. 03. 1999. 13:05:07"_s << true
                                               << QDate(1999, 3, 5) << QTime(13, 5, 7);
    QTest::newRow("long junk") << us << QString(3000, u' ') + u"x"_s << false << QDate() << QTime();
}

void TestFieldText::parseDateTime()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QDate, date);
    QFETCH(QTime, time);
    QLocale::setDefault(QLocale(locale));
    const auto got = qb::parseDateTime(text);
    QCOMPARE(got.has_value(), valid);
    if (!valid)
        return;
    QCOMPARE(got->date, date);
    // A missing time part is reported as an empty optional, not as midnight. The invalid QTime of
    // the table is turned into that.
    QCOMPARE(got->time, time.isValid() ? std::optional<QTime>(time) : std::nullopt);
}

void TestFieldText::parseNumber_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("expected");

    const QString us = u"en_US"_s, de = u"de_DE"_s;
    QTest::newRow("us decimal") << us << u"3.5"_s << true << 3.5;
    QTest::newRow("us negative") << us << u"-3.5"_s << true << -3.5;
    QTest::newRow("us plus") << us << u"+2"_s << true << 2.0;
    QTest::newRow("us exponent") << us << u"1e3"_s << true << 1000.0;
    QTest::newRow("us exponent negative") << us << u"1.5E-2"_s << true << 0.015;
    QTest::newRow("us leading point") << us << u".5"_s << true << 0.5;
    QTest::newRow("us trailing point") << us << u"5."_s << true << 5.0;
    QTest::newRow("us blanks") << us << u"  42 "_s << true << 42.0;
    QTest::newRow("us grouping refused") << us << u"1,000"_s << false << 0.0;
    QTest::newRow("us two points") << us << u"1.2.3"_s << false << 0.0;
    QTest::newRow("us word") << us << u"abc"_s << false << 0.0;
    QTest::newRow("us empty") << us << u""_s << false << 0.0;
    QTest::newRow("us sign alone") << us << u"-"_s << false << 0.0;
    QTest::newRow("us point alone") << us << u"."_s << false << 0.0;
    QTest::newRow("us exponent without digits") << us << u"1e"_s << false << 0.0;
    QTest::newRow("us overflow") << us << u"1e999"_s << false << 0.0;
    QTest::newRow("us hex") << us << u"0x10"_s << false << 0.0;
    QTest::newRow("us inner blank") << us << u"1 000"_s << false << 0.0;
    QTest::newRow("us native digits refused") << us << u"١٢"_s << false << 0.0;
    QTest::newRow("de comma") << de << u"3,5"_s << true << 3.5;
    QTest::newRow("de point also") << de << u"3.5"_s << true << 3.5;
    // In de_DE too the point is read as a decimal point, so 1.000 is 1 and not a thousand.
    QTest::newRow("de point is never grouping") << de << u"1.000"_s << true << 1.0;
    QTest::newRow("de grouped refused") << de << u"1.000,5"_s << false << 0.0;
    QTest::newRow("de negative") << de << u"-0,25"_s << true << -0.25;
    QTest::newRow("fi locale minus") << u"fi_FI"_s << u"−2,5"_s << true << -2.5;
}

void TestFieldText::parseNumber()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(double, expected);
    QLocale::setDefault(QLocale(locale));
    const std::optional<double> got = qb::parseNumber(text);
    QCOMPARE(got.has_value(), valid);
    // For a refused text there is no value to read; the 0.0 in such rows only fills the column.
    if (valid)
        QCOMPARE(*got, expected);
}

void TestFieldText::writerAppendsTheFieldText()
{
    QFETCH(QString, locale);
    QFETCH(Value, value);
    QFETCH(QString, expected);
    // Braces, because with parentheses the line would declare a function named writer that takes a
    // QLocale called locale.
    FieldTextWriter writer {QLocale(locale)};
    QString out = u"kept "_s;
    writer.append(value, out);
    QCOMPARE(out, u"kept "_s + expected);
    // Again, now from the writer's caches.
    writer.append(value, out);
    QCOMPARE(out, u"kept "_s + expected + expected);
}

void TestFieldText::writerAgreesOnManyValues_data()
{
    QTest::addColumn<QString>("locale");
    for (const QString &locale :
        {u"en_US"_s, u"de_DE"_s, u"fr_FR"_s, u"ar_EG"_s, u"ja_JP"_s, u"hr_HR"_s, u"fa_IR"_s})
        QTest::newRow(qPrintable(locale)) << locale;
}

void TestFieldText::writerAgreesOnManyValues()
{
    // More distinct days, times and numbers than the writer's caches hold, twice over,
    // so that every text is made, evicted and made again.
    QFETCH(QString, locale);
    const QLocale l(locale);
    FieldTextWriter writer(l);
    std::vector<Value> values;
    // Each round holds 9000 consecutive days and 12349 times of day. The second one asks for the
    // same values in the same order, long after each was first written.
    for (int round = 0; round < 2; ++round) {
        for (qint32 day = 700000; day < 700000 + 9000; day += 1)
            values.push_back(Value::date(day));
        for (qint32 day : {std::numeric_limits<qint32>::min(), -1, 0, 1, 3652059, 3652060,
                 std::numeric_limits<qint32>::max()})
            values.push_back(Value::date(day));
        // The first time, -1000, is out of range; the step of 6997 ms then moves the rest through
        // changing hours, minutes, seconds and milliseconds.
        for (qint32 ms = -1000; ms <= Value::kMsecsPerDay + 1000; ms += 6997)
            values.push_back(Value::time(ms));
        // An hour and a millisecond per step: only the first timestamp falls exactly on midnight,
        // and 24 steps later the time is 24 ms past it.
        for (qint64 stamp = -3 * Value::kMsecsPerDay; stamp < 3 * Value::kMsecsPerDay;
             stamp += 3600000 + 1)
            values.push_back(Value::dateTime(qint64(730000) * Value::kMsecsPerDay + stamp));
        for (qint64 stamp : {qint64(0), qint64(-1), Value::kMsecsPerDay, -Value::kMsecsPerDay,
                 qint64(1e16), qint64(-1e16)})
            values.push_back(Value::dateTime(stamp));
    }
    // The smallest qint64 has no positive counterpart, so a writer that negates before writing
    // digits would fail on it. The values around the largest quint32 lie where a 32-bit shortcut
    // would cut a number off.
    for (qint64 i : {std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(),
             qint64(std::numeric_limits<quint32>::max()),
             qint64(std::numeric_limits<quint32>::max()) + 1,
             -qint64(std::numeric_limits<quint32>::max()), qint64(0), qint64(-1)})
        values.push_back(Value::integer(i));
    // Around each power of ten the number of digits changes, as from 999 to 1000, for both signs.
    // p stops at 1e17, so 7 * p + 3 and the next p still fit in qint64.
    for (qint64 p = 1; p < qint64(1e18); p *= 10) {
        for (qint64 i : {p - 1, p, p + 1, -p + 1, -p, -p - 1, 7 * p + 3})
            values.push_back(Value::integer(i));
    }
    for (double p = 1; p < 1e17; p *= 10) {
        for (double d : {p - 1, p, p + 1, -p, p / 3, -p / 7, p + 0.5, p * 1.25})
            values.push_back(Value::real(d));
    }
    // At 1e15 the whole part grows from 15 to 16 digits, one more than the precision of the text,
    // so the neighbours on both sides are compared. 5e-324 is the smallest double above zero.
    for (double d : {0.0, -0.0, 1e15 - 1, 1e15, 1e15 + 1, -1e15 + 1, 0.1, 1e-5, 1e-300, 5e-324,
             std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity(),
             std::nan("")})
        values.push_back(Value::real(d));
    for (bool b : {true, false, true})
        values.push_back(Value::boolean(b));

    QString out;
    for (const Value &v : values) {
        out.truncate(0);
        writer.append(v, out);
        QCOMPARE(out, fieldText(v, l));
    }
}

// The direct column tells whether the writer is expected to form the date itself. For ar_EG the
// expected text comes from QLocale, as its digits are not the ASCII ones.
void TestFieldText::writerWritesUsualDateFormatsDirectly_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("direct");
    QTest::addColumn<QString>("expected"); // 9 March 2005
    QTest::newRow("C: month abbreviation") << u"C"_s << true << u"9 Mar 2005"_s;
    QTest::newRow("en_US: M/d/yyyy") << u"en_US"_s << true << u"3/9/2005"_s;
    QTest::newRow("de_DE: dd.MM.yyyy") << u"de_DE"_s << true << u"09.03.2005"_s;
    QTest::newRow("ar_EG: digits of its own")
        << u"ar_EG"_s << false
        << QLocale(u"ar_EG"_s).toString(QDate(2005, 3, 9), fieldDateFormat(QLocale(u"ar_EG"_s)));
}

void TestFieldText::writerWritesUsualDateFormatsDirectly()
{
    // The writer writes the dates of the usual short formats itself; locales whose dates it
    // cannot write so keep to the formatter. Either way the text is the field text.
    QFETCH(QString, locale);
    QFETCH(bool, direct);
    QFETCH(QString, expected);
    const QLocale l(locale);
    FieldTextWriter writer(l);
    // The texts alone cannot tell the two ways apart, since both give the same result, so the
    // writer is asked which one it uses.
    QCOMPARE(writer.writesDatesDirectly(), direct);
    const Value date
        = Value::date(qint32(QDate(2005, 3, 9).toJulianDay() - Value::kJulianDayOfDay0));
    QString out = u"kept "_s;
    writer.append(date, out);
    QCOMPARE(out, u"kept "_s + expected);
    QCOMPARE(fieldText(date, l), expected);
}

void TestFieldText::directDatesAgreeWithTheFormatterInEveryLocale()
{
    // In every locale Qt knows, dates and timestamps written by the writer (directly
    // where it can) are those fieldText makes through the locale's formatter: days
    // spread over the years the direct path writes, every day of a leap February and
    // of a year's turn, and the days around its limits (years 1000 and 9999), where it
    // hands over to the formatter; each twice, the second time from the writer's cache
    // of texts or after their eviction from it.
    std::vector<qint64> julianDays;
    // 3659 days are ten years and about a week, so the 900 samples wander through the months
    // instead of hitting the same day again and again.
    for (qint64 jd = QDate(995, 1, 1).toJulianDay(); jd < QDate(10005, 1, 1).toJulianDay();
         jd += 3659)
        julianDays.push_back(jd);
    // Each date starts a run of 45 days: 25 December 999 leads to 7 February 1000 and so crosses
    // the lower limit. 1900 is here because it has no 29 February, unlike 1600 and 2000.
    for (const QDate &from : {QDate(2024, 2, 1), QDate(1999, 12, 1), QDate(1900, 2, 20),
             QDate(2000, 2, 20), QDate(999, 12, 25), QDate(9999, 12, 25), QDate(1600, 2, 25)}) {
        for (int i = 0; i < 45; ++i)
            julianDays.push_back(from.toJulianDay() + i);
    }
    int direct = 0;
    const QList<QLocale> locales
        = QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    // An empty or short list would let the loop below pass without testing much.
    QVERIFY(locales.size() > 100);
    QString out;
    for (const QLocale &l : locales) {
        FieldTextWriter writer(l);
        direct += writer.writesDatesDirectly() ? 1 : 0;
        // Twice: the second time, many texts come from the writer's cache.
        for (int i = 0; i < 2 * int(julianDays.size()); ++i) {
            const qint64 jd = julianDays[size_t(i) % julianDays.size()];
            const Value date = Value::date(qint32(jd - Value::kJulianDayOfDay0));
            out.truncate(0);
            writer.append(date, out);
            // The failure is reported by hand because it has to name the locale and the day, which
            // a comparison of the two texts would not show.
            if (out != fieldText(date, l))
                QFAIL(qPrintable(
                    u"%1, Julian day %2: the writer gives \"%3\", fieldText \"%4\""_s.arg(l.name())
                        .arg(jd)
                        .arg(out, fieldText(date, l))));
        }
        // 4 July 2031 at 1:02:03, as 3723000 ms are one hour, two minutes and three seconds.
        const Value stamp = Value::dateTime(
            (QDate(2031, 7, 4).toJulianDay() - Value::kJulianDayOfDay0) * Value::kMsecsPerDay
            + 3723000);
        out.truncate(0);
        writer.append(stamp, out);
        QCOMPARE(out, fieldText(stamp, l));
    }
    // Most locales have numeric short dates: the direct path was taken.
    QVERIFY2(direct > locales.size() / 2, qPrintable(QString::number(direct)));
}

QTEST_GUILESS_MAIN(TestFieldText)
#include "tst_fieldtext.moc"
