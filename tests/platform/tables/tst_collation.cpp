/*
 * Checks the text order given by compareText() in two sort orders, the choice of an order by name,
 * and one collation key. A table of text pairs fixes the International order rule by rule, a few
 * single checks contrast it with Ascii, and a sort of eight words shows that the rules hold
 * together.
 */
#include "platform/tables/Collation.h"

#include <QtTest>

#include <algorithm>

using namespace qb;
using namespace Qt::StringLiterals;

class TestCollation : public QObject
{
    Q_OBJECT

private slots:
    void international_data();
    void international();
    void asciiIsByCode();
    void sortsLikeADictionary();
};

void TestCollation::international_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("sign");

    QTest::newRow("case is a tie-break") << u"abc"_s << u"ABC"_s << -1;
    QTest::newRow("letters before case") << u"ABC"_s << u"abd"_s << -1;
    QTest::newRow("accent ignored first") << u"éclair"_s << u"ezra"_s << -1;
    QTest::newRow("accent breaks a tie") << u"e"_s << u"é"_s << -1;
    QTest::newRow("prefix first") << u"Delphi"_s << u"delphi2"_s << -1;
    QTest::newRow("equal") << u"Rx"_s << u"Rx"_s << 0;
    QTest::newRow("empty first") << u""_s << u"a"_s << -1;
}

void TestCollation::international()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, sign);
    auto sgn = [](int v) { return (v > 0) - (v < 0); };
    // Only the sign of the result counts, so it is first reduced to -1, 0 or 1. The swapped call
    // must give the opposite sign, since std::sort needs a consistent order.
    QCOMPARE(sgn(compareText(a, b, SortOrder::International)), sign);
    QCOMPARE(sgn(compareText(b, a, SortOrder::International)), -sign);
}

void TestCollation::asciiIsByCode()
{
    // By code Z (90) comes before a (97); International puts alpha first.
    QVERIFY(compareText(u"Zeta", u"alpha", SortOrder::Ascii) < 0);
    QVERIFY(compareText(u"alpha", u"Zeta", SortOrder::International) < 0);
    QCOMPARE(sortOrderFromName(u"ascii"), SortOrder::Ascii);
    QCOMPARE(sortOrderFromName(u""), SortOrder::Ascii);
    QCOMPARE(sortOrderFromName(u"DBWINUS0"), SortOrder::International);
}

void TestCollation::sortsLikeADictionary()
{
    QStringList words {
        u"zip"_s, u"Äpfel"_s, u"apple"_s, u"Apple"_s, u"über"_s, u"uber"_s, u"Zebra"_s, u"apfel"_s};
    std::sort(words.begin(), words.end(), [](const QString &x, const QString &y) {
        return compareText(x, y, SortOrder::International) < 0;
    });
    // Äpfel follows apfel directly because the accent only breaks a tie, and both precede apple
    // because f comes before p.
    QCOMPARE(words,
        (QStringList {u"apfel"_s, u"Äpfel"_s, u"apple"_s, u"Apple"_s, u"uber"_s, u"über"_s,
            u"Zebra"_s, u"zip"_s}));
    QCOMPARE(collationKey(u"Äpfel", SortOrder::International), QStringLiteral("apfel"));
}

QTEST_GUILESS_MAIN(TestCollation)
#include "tst_collation.moc"
