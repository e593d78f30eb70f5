/*
 * Compares packDosDateTime with fixed values, and DosTimeConverter with what the C library's
 * localtime_r gives for the same moments. The system comparison sets the zone first, since the
 * zone is shared by the whole process. It then scans for the hours where the zone's offset
 * changes, and feeds one converter the moments around them and a spread from 1975 to 2110.
 * cleanupTestCase takes the zone setting away again at the end.
 */
#include "check/DosTime.h"

#include <QDateTime>
#include <QFile>
#include <QtTest>

#include <ctime>

using namespace qb;
using namespace Qt::StringLiterals;

namespace {

// What the system's clock says, asked afresh for every moment.
qint32 expectedFromSystem(qint64 seconds)
{
    const time_t when = seconds;
    tm local {};
    if (!::localtime_r(&when, &local))
        qFatal("no local time for %lld", seconds);
    // A tm counts years from 1900 and months from 0, hence the two additions. Clamping to the
    // format's range is left to packDosDateTime, so both sides of the comparison share it.
    return packDosDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
        local.tm_min, local.tm_sec);
}

// Changing TZ alone is not enough: localtime_r need not read the variable again, so tzset has to
// follow before the next conversion.
void useZone(const QByteArray &zone)
{
    qputenv("TZ", zone);
    ::tzset();
}

// The moments (to the hour) from 1980 to 2040 where the zone's offset from UTC changes.
QList<qint64> offsetChanges()
{
    QList<qint64> changes;
    const qint64 from = QDateTime(QDate(1980, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    const qint64 to = QDateTime(QDate(2040, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    long previous = 0;
    // The scan stands on whole UTC hours, so a change within an hour is noted at the next one:
    // 00:01 in St. John's winter time is 03:31 UTC and is noted as 04:00.
    for (qint64 t = from; t < to; t += 3600) {
        const time_t when = t;
        tm local {};
        ::localtime_r(&when, &local);
        // The first moment has no predecessor. Without this test Berlin's 3600 would differ from
        // the initial 0 and count as a change.
        if (t != from && local.tm_gmtoff != previous)
            changes << t;
        previous = local.tm_gmtoff;
    }
    return changes;
}

} // namespace

class TestDosTime : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase();
    void packs_data();
    void packs();
    void matchesTheSystemClock_data();
    void matchesTheSystemClock();
};

void TestDosTime::cleanupTestCase()
{
    qunsetenv("TZ");
    ::tzset();
}

void TestDosTime::packs_data()
{
    QTest::addColumn<QList<int>>("fields"); // year, month, day, hour, minute, second
    QTest::addColumn<quint32>("packed");

    // Date 1980-01-01 is 0 << 9 | 1 << 5 | 1 = 0x21 in the high half; midnight leaves the low half
    // 0.
    QTest::newRow("first moment") << QList<int> {1980, 1, 1, 0, 0, 0} << 0x00210000u;
    QTest::newRow("odd seconds round down") << QList<int> {1980, 1, 1, 0, 0, 59} << 0x0021001du;
    QTest::newRow("a known stamp") << QList<int> {2021, 7, 14, 13, 45, 36} << 0x52ee6db2u;
    QTest::newRow("last moment") << QList<int> {2107, 12, 31, 23, 59, 59} << 0xff9fbf7du;
    // Seconds are stored halved, so 60 becomes 30 (0x1e) and still fits the five bits.
    QTest::newRow("leap second fits") << QList<int> {2016, 12, 31, 23, 59, 60} << 0x499fbf7eu;
    QTest::newRow("before 1980") << QList<int> {1979, 12, 31, 23, 59, 59} << 0x00210000u;
    QTest::newRow("long before") << QList<int> {1601, 1, 1, 0, 0, 0} << 0x00210000u;
    QTest::newRow("after 2107") << QList<int> {2108, 1, 1, 0, 0, 0} << 0xff9fbf7du;
}

void TestDosTime::packs()
{
    QFETCH(QList<int>, fields);
    QFETCH(quint32, packed);
    // The packed value is signed and turns negative from 2044 on, so it is compared as unsigned,
    // like the table.
    QCOMPARE(
        quint32(packDosDateTime(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5])),
        packed);
}

void TestDosTime::matchesTheSystemClock_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<int>("changes"); // at least, from 1980 to 2040

    QTest::newRow("UTC") << QByteArray("UTC") << 0;
    QTest::newRow("Berlin, summer time") << QByteArray("Europe/Berlin") << 100;
    QTest::newRow("St. John's, changes at 00:01 until 2011")
        << QByteArray("America/St_Johns") << 100;
    QTest::newRow("Kathmandu, +5:45 since 1986") << QByteArray("Asia/Kathmandu") << 1;
    QTest::newRow("Lord Howe, half-hour summer time") << QByteArray("Australia/Lord_Howe") << 100;
    QTest::newRow("Chatham, +12:45") << QByteArray("Pacific/Chatham") << 100;
    QTest::newRow("a clock that counts leap seconds") << QByteArray("right/Europe/Berlin") << 50;
    QTest::newRow("a zone given by rule") << QByteArray("EST5EDT,M3.2.0/2,M11.1.0/2") << 100;
}

void TestDosTime::matchesTheSystemClock()
{
    QFETCH(QByteArray, zone);
    QFETCH(int, changes);
    // A rule carries its own definition and needs no file. For a name that is not installed the C
    // library would fall back to UTC and the row would prove nothing.
    if (!zone.contains(',')
        && !QFile::exists(u"/usr/share/zoneinfo/"_s + QString::fromLatin1(zone)))
        QSKIP("the zone is not installed");
    useZone(zone);

    // Around every change of the offset, second by second, with one converter that keeps
    // what it has learnt from one moment to the next, as a walk does.
    DosTimeConverter converter;
    const QList<qint64> offsetChangeMoments = offsetChanges();
    QVERIFY2(offsetChangeMoments.size() >= changes, zone.constData());
    int checked = 0;
    for (const qint64 change : offsetChangeMoments) {
        // The start lies 80 minutes ahead because a change may have been noted up to an hour late.
        // The first hour goes in steps of 61 seconds, the rest second by second.
        for (qint64 t = change - 3600 - 1200; t < change + 1200;
             t += (t > change - 1200 ? 1 : 61)) {
            const qint32 expected = expectedFromSystem(t);
            if (converter.convert(t) != expected)
                QFAIL(qPrintable(u"%1 at %2: %3, expected %4"_s.arg(QString::fromLatin1(zone))
                                     .arg(t)
                                     .arg(converter.convert(t), 0, 16)
                                     .arg(expected, 0, 16)));
            ++checked;
        }
    }
    // And spread over the whole range, where consecutive files land in different quarter
    // hours; leap seconds included for the zone that counts them.
    const qint64 from = QDateTime(QDate(1975, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    const qint64 to = QDateTime(QDate(2110, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    const qint64 leapSecond
        = QDateTime(QDate(2016, 12, 31), QTime(23, 59, 59), Qt::UTC).toSecsSinceEpoch();
    // The list begins in 2016, then jumps to 1975 and 2110 and back, so the converter is also
    // asked out of order.
    QList<qint64> moments {leapSecond - 1, leapSecond, leapSecond + 1, leapSecond + 2, from, to};
    // A week plus 1 hour and 7 seconds shifts the time of day with each step.
    for (qint64 t = from; t < to; t += 86400 * 7 + 3607)
        moments << t;
    for (const qint64 t : moments) {
        QCOMPARE(converter.convert(t), expectedFromSystem(t));
        ++checked;
    }
    // The spread alone gives about 7000 moments, so this holds for UTC too, which has no changes.
    QVERIFY(checked > 5000);
}

QTEST_GUILESS_MAIN(TestDosTime)
#include "tst_dostime.moc"
