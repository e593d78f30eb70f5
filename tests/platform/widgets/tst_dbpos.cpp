#include "platform/tables/TTable.h"
#include "platform/widgets/DBPos.h"
#include "tests/support/FixtureCatalog.h"

#include <QSignalSpy>
#include <QtTest>

#include <climits>
#include <functional>

using namespace qb;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(qb::TGaugeKind)
Q_DECLARE_METATYPE(qb::TBorderStyle)

namespace {

const QColor kFore(255, 0, 0);
const QColor kBack(255, 255, 255);
const QColor kColor(0, 128, 0); // the inherited colour, seen only by the pie and needle
const QRgb kBlack = qRgb(0, 0, 0);

// The gauge as the screen shows it, grabbed at a pixel ratio of 1.
QImage shot(TDBPos &gauge)
{
    return gauge.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QRgb at(const QImage &image, int x, int y)
{
    return image.pixel(x, y) | 0xff000000u;
}

QString rgbName(QRgb c)
{
    return QColor(c).name();
}

// Every pixel of `image` in `rect` has colour `want`; names the first that does not.
bool allPixels(const QImage &image, const QRect &rect, QRgb want, QString *where)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (at(image, x, y) != (want | 0xff000000u)) {
                *where = u"(%1,%2) is %3, not %4"_s.arg(x).arg(y).arg(
                    rgbName(at(image, x, y)), rgbName(want));
                return false;
            }
        }
    }
    return true;
}

#define QVERIFY_PIXELS(image, rect, colour)                                                        \
    do {                                                                                           \
        QString where_;                                                                            \
        if (!allPixels(image, rect, colour, &where_))                                              \
            QFAIL(qPrintable(where_));                                                             \
    } while (false)

struct Gauge
{
    Gauge(QSize size, TGaugeKind kind, TBorderStyle border, int max, int progress)
    {
        g.resize(size);
        g.setKind(kind);
        g.setBorderStyle(border);
        g.setForeColor(kFore);
        g.setBackColor(kBack);
        g.setColor(kColor);
        g.setShowText(false);
        g.setMaxValue(max);
        g.setProgress(progress);
    }
    TDBPos g;
};

// A data set whose answers a test chooses, including ones the table engine never
// gives (a record number beyond the record count).
struct ScriptedDataSet
{
    int count = 0;
    int recNo = 0;
    bool active = true;
    bool countFails = false;
    bool recNoFails = false;
    int RecordCount() const
    {
        if (countFails)
            throw EDBEngineError(u"closed"_s);
        return count;
    }
    int RecNo() const
    {
        if (recNoFails)
            throw EDBEngineError(u"no current record"_s);
        return recNo;
    }
    bool Active() const { return active; }
};

} // namespace

class TestDBPos : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void recordPercent_data();
    void recordPercent();
    void scaleByPercent_data();
    void scaleByPercent();
    void roundsHalfToEven_data();
    void roundsHalfToEven();
    void writesRequestRepaintOnlyOnChange_data();
    void writesRequestRepaintOnlyOnChange();
    void progressStaysWithinRange();
    void syncStepsInOrderAndStopsAtTheFirstError_data();
    void syncStepsInOrderAndStopsAtTheFirstError();
    void syncWithATableOfFiles();
    void syncWith2345Records();
    void bars_data();
    void bars();
    void plainTextKindIsBackColourInsideTheFrame();
    void pie_data();
    void pie();
    void needle_data();
    void needle();
    void textIsTheInverseOfWhatLiesBeneath();
    void textOfAnEmptyRangeEndsInSlashZero();
    void makeLikeTakesSizeAndFrameColour();
    void sharpAtTwiceThePixelRatio();
};

void TestDBPos::defaults()
{
    QWidget parent;
    TDBPos g(&parent);
    QCOMPARE(g.size(), QSize(100, 100));
    QCOMPARE(g.MinValue(), 0);
    QCOMPARE(g.MaxValue(), 100);
    QCOMPARE(g.Progress(), 0);
    QCOMPARE(g.Kind(), gkHorizontalBar);
    QVERIFY(g.ShowText());
    QCOMPARE(g.BorderStyle(), bsSingle);
    QCOMPARE(g.ForeColor(), QColor(Qt::black));
    QCOMPARE(g.BackColor(), QColor(Qt::white));
    QCOMPARE(g.Dataset(), nullptr);
    QVERIFY(g.testAttribute(Qt::WA_OpaquePaintEvent));
    QCOMPARE(g.parentWidget(), &parent);
    QCOMPARE(g.repaintRequests(), 0);
    // The inherited colour comes from the parent until the gauge sets its own.
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, Qt::yellow);
    parent.setPalette(pal);
    QCOMPARE(g.Color(), QColor(Qt::yellow));
}

void TestDBPos::recordPercent_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("progress");
    QTest::addColumn<int>("percent");

    QTest::newRow("empty range") << 0 << 0 << 0 << 0;
    QTest::newRow("start") << 0 << 100 << 0 << 0;
    QTest::newRow("one of many") << 0 << 2345 << 1 << 0;
    QTest::newRow("15 of 2345") << 0 << 2345 << 15 << 0;
    QTest::newRow("24 of 2345 is still 1") << 0 << 2345 << 24 << 1;
    QTest::newRow("2344 of 2345 is 99") << 0 << 2345 << 2344 << 99;
    QTest::newRow("end") << 0 << 2345 << 2345 << 100;
    QTest::newRow("offset range") << 10 << 20 << 15 << 50;
    QTest::newRow("negative range") << -200 << -100 << -150 << 50;
    QTest::newRow("one third truncates") << 0 << 3 << 1 << 33;
    QTest::newRow("two thirds truncates") << 0 << 3 << 2 << 66;
    // 100 × 21,474,836 still fits 32 bits; 100 × 30,000,000 wraps to -1,294,967,296.
    QTest::newRow("largest product") << 0 << 40000000 << 21474836 << 53;
    QTest::newRow("product wraps") << 0 << 40000000 << 30000000 << -32;
}

void TestDBPos::recordPercent()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, progress);
    TDBPos g;
    // Writing in this order keeps every value inside the range it is written into.
    g.setMinValue(std::min(min, 0));
    g.setMaxValue(max);
    g.setMinValue(min);
    g.setProgress(progress);
    QCOMPARE(g.Progress(), progress);
    QTEST(g.RecordPercent(), "percent");
}

void TestDBPos::scaleByPercent_data()
{
    QTest::addColumn<int>("progress");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("scaled");

    QTest::newRow("0 %") << 0 << 99 << 0;
    QTest::newRow("1 % of 99") << 1 << 99 << 0;
    QTest::newRow("1 % of 100") << 1 << 100 << 1;
    // 29 × 0.01 is a little below 0.29 in double precision, so the product falls short.
    QTest::newRow("29 % of 100 in floating point") << 29 << 100 << 28;
    QTest::newRow("50 % of 99") << 50 << 99 << 49;
    QTest::newRow("57 % of 100") << 57 << 100 << 57;
    QTest::newRow("100 % of 99") << 100 << 99 << 99;
    QTest::newRow("negative length") << 50 << -9 << -4;
}

void TestDBPos::scaleByPercent()
{
    QFETCH(int, progress);
    QFETCH(int, length);
    TDBPos g; // range 0..100, so Progress is the percentage
    g.setProgress(progress);
    QCOMPARE(g.RecordPercent(), progress);
    QTEST(g.ScaleByPercent(length), "scaled");
}

void TestDBPos::roundsHalfToEven_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("rounded");
    QTest::newRow("0.5") << 0.5 << 0;
    QTest::newRow("1.5") << 1.5 << 2;
    QTest::newRow("2.5") << 2.5 << 2;
    QTest::newRow("2.5000001") << 2.5000001 << 3;
    QTest::newRow("2.4999999") << 2.4999999 << 2;
    QTest::newRow("-0.5") << -0.5 << 0;
    QTest::newRow("-1.5") << -1.5 << -2;
    QTest::newRow("-2.5") << -2.5 << -2;
    QTest::newRow("-2.6") << -2.6 << -3;
    QTest::newRow("49.99999999999999") << 49.99999999999999 << 50;
}

void TestDBPos::roundsHalfToEven()
{
    QFETCH(double, x);
    QTEST(roundHalfEven(x), "rounded");
}

void TestDBPos::writesRequestRepaintOnlyOnChange_data()
{
    using Write = std::function<void(TDBPos &)>;
    QTest::addColumn<Write>("sameValue");
    QTest::addColumn<Write>("newValue");

    QTest::newRow("Kind") << Write([](TDBPos &g) { g.setKind(gkHorizontalBar); })
                          << Write([](TDBPos &g) { g.setKind(gkPie); });
    QTest::newRow("ShowText") << Write([](TDBPos &g) { g.setShowText(true); })
                              << Write([](TDBPos &g) { g.setShowText(false); });
    QTest::newRow("BorderStyle") << Write([](TDBPos &g) { g.setBorderStyle(bsSingle); })
                                 << Write([](TDBPos &g) { g.setBorderStyle(bsNone); });
    QTest::newRow("ForeColor") << Write([](TDBPos &g) { g.setForeColor(Qt::black); })
                               << Write([](TDBPos &g) { g.setForeColor(Qt::red); });
    QTest::newRow("BackColor") << Write([](TDBPos &g) { g.setBackColor(Qt::white); })
                               << Write([](TDBPos &g) { g.setBackColor(Qt::blue); });
    QTest::newRow("MinValue") << Write([](TDBPos &g) { g.setMinValue(0); })
                              << Write([](TDBPos &g) { g.setMinValue(-5); });
    QTest::newRow("MaxValue") << Write([](TDBPos &g) { g.setMaxValue(100); })
                              << Write([](TDBPos &g) { g.setMaxValue(7); });
    QTest::newRow("Progress") << Write([](TDBPos &g) { g.setProgress(0); })
                              << Write([](TDBPos &g) { g.setProgress(50); });
}

void TestDBPos::writesRequestRepaintOnlyOnChange()
{
    using Write = std::function<void(TDBPos &)>;
    QFETCH(Write, sameValue);
    QFETCH(Write, newValue);
    TDBPos g;
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    QSignalSpy requested(&g, &TDBPos::repaintRequested);

    sameValue(g);
    QCOMPARE(g.repaintRequests(), 0);
    QCOMPARE(requested.size(), 0);
    newValue(g);
    QCOMPARE(g.repaintRequests(), 1);
    QCOMPARE(requested.size(), 1);
    newValue(g); // the value it now holds
    QCOMPARE(g.repaintRequests(), 1);

    // The gauge's own data set is stored without a repaint.
    g.setDataset(nullptr);
    QCOMPARE(g.repaintRequests(), 1);
}

void TestDBPos::progressStaysWithinRange()
{
    TDBPos g;
    g.setMaxValue(10);
    g.setProgress(7);
    const int before = g.repaintRequests();
    g.setProgress(11); // above MaxValue: ignored
    g.setProgress(-1); // below MinValue: ignored
    QCOMPARE(g.Progress(), 7);
    QCOMPARE(g.repaintRequests(), before);
    g.setProgress(10); // both ends are inside
    QCOMPARE(g.Progress(), 10);
    g.setProgress(0);
    QCOMPARE(g.Progress(), 0);
    // No write adjusts another: a range that shrinks below Progress leaves it.
    g.setProgress(8);
    g.setMaxValue(3);
    QCOMPARE(g.Progress(), 8);
    QCOMPARE(g.MaxValue(), 3);
    g.setMinValue(9);
    QCOMPARE(g.Progress(), 8);
    QCOMPARE(g.MinValue(), 9);
}

void TestDBPos::syncStepsInOrderAndStopsAtTheFirstError_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("recNo");
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("countFails");
    QTest::addColumn<bool>("recNoFails");
    QTest::addColumn<bool>("raises");
    QTest::addColumn<int>("wantMin");
    QTest::addColumn<int>("wantMax");
    QTest::addColumn<int>("wantProgress");

    // Before each row the gauge holds MinValue 5, MaxValue 50, Progress 20.
    QTest::newRow("record 15 of 2345")
        << 2345 << 15 << true << false << false << false << 0 << 2345 << 15;
    QTest::newRow("record beyond the count leaves Progress")
        << 10 << 11 << true << false << false << false << 0 << 10 << 20;
    QTest::newRow("count fails: nothing changes")
        << 0 << 0 << true << true << false << true << 5 << 50 << 20;
    QTest::newRow("record number fails: range written, Progress kept")
        << 10 << 0 << true << false << true << true << 0 << 10 << 20;
    // No position to show: 0/0, whatever the gauge showed before.
    QTest::newRow("an empty data set shows 0/0, without asking for a record number")
        << 0 << 0 << true << false << true << false << 0 << 0 << 0;
    QTest::newRow("a closed data set shows 0/0, without counting")
        << 30 << 12 << false << true << true << false << 0 << 0 << 0;
}

void TestDBPos::syncStepsInOrderAndStopsAtTheFirstError()
{
    QFETCH(int, count);
    QFETCH(int, recNo);
    QFETCH(bool, active);
    QFETCH(bool, countFails);
    QFETCH(bool, recNoFails);
    QFETCH(bool, raises);
    TDBPos g;
    g.setMaxValue(50);
    g.setProgress(20);
    g.setMinValue(5);
    const ScriptedDataSet data {count, recNo, active, countFails, recNoFails};
    bool raised = false;
    try {
        g.SyncFrom(&data);
    } catch (const EDBEngineError &) {
        raised = true;
    }
    QCOMPARE(raised, raises);
    QTEST(g.MinValue(), "wantMin");
    QTEST(g.MaxValue(), "wantMax");
    QTEST(g.Progress(), "wantProgress");

    // With no data set at all the record count is the error: nothing changes.
    TDBPos none;
    none.setProgress(40);
    QVERIFY_THROWS_EXCEPTION(EDBEngineError, none.SyncWithDataset());
    QCOMPARE(none.MaxValue(), 100);
    QCOMPARE(none.Progress(), 40);
}

void TestDBPos::syncWithATableOfFiles()
{
    QTemporaryDir dir;
    const QString e = qbtest::FixtureCatalog::standard().write(dir.path());
    QVERIFY2(e.isEmpty(), qPrintable(e));
    TTable files;
    files.setDatabaseName(dir.path());
    files.setTableName(u"FILES"_s);
    TDataSource source;
    source.setDataSet(&files);
    TDBPos g;
    g.setDataset(&files);
    QCOMPARE(g.Dataset(), &files);
    // As the data module does it: after every move and change of data, errors ignored.
    connect(&source, &TDataSource::dataChange, &g, [&] {
        try {
            g.SyncWithDataset();
        } catch (const EDBEngineError &) { }
    });

    // A closed table: no position, 0/0.
    g.setProgress(30);
    g.SyncWithDataset();
    QCOMPARE(g.MaxValue(), 0);
    QCOMPARE(g.Progress(), 0);
    QCOMPARE(g.text(), u"0/0"_s);

    files.Open();
    QCOMPARE(g.text(), u"1/10"_s);
    files.moveToRow(4);
    QCOMPARE(g.text(), u"5/10"_s);
    QCOMPARE(g.RecordPercent(), 50);
    files.Last();
    QCOMPARE(g.text(), u"10/10"_s);
    QCOMPARE(g.RecordPercent(), 100);

    // Filtered to directory 1: four records, the first current.
    files.setFilter(u"StoredInDir = '1'"_s);
    files.setFiltered(true);
    QCOMPARE(g.text(), u"1/4"_s);
    files.Next();
    QCOMPARE(g.text(), u"2/4"_s);
    // An empty directory: no record, so 0/0 and a percentage of 0.
    files.setFilter(u"StoredInDir = '4'"_s);
    QCOMPARE(g.MaxValue(), 0);
    QCOMPARE(g.MinValue(), 0);
    QCOMPARE(g.Progress(), 0);
    QCOMPARE(g.text(), u"0/0"_s);
    QCOMPARE(g.RecordPercent(), 0);
    const int requests = g.repaintRequests();
    // Again: the same values, no repaint.
    g.SyncWithDataset();
    QCOMPARE(g.repaintRequests(), requests);
    // A new gauge on the empty table: 0/0 over a plain white area.
    TDBPos fresh;
    fresh.resize(120, 17);
    fresh.setForeColor(kFore);
    fresh.setDataset(&files);
    fresh.SyncWithDataset();
    QCOMPARE(fresh.text(), u"0/0"_s);
    const QImage empty = shot(fresh);
    int white = 0, black = 0;
    for (int y = 1; y < 16; ++y) {
        for (int x = 1; x < 119; ++x) {
            const QRgb c = at(empty, x, y);
            white += c == qRgb(255, 255, 255);
            black += c == kBlack;
        }
    }
    QCOMPARE(white + black, 118 * 15); // no bar: only the area and the text
    QVERIFY(black > 0);

    files.setFiltered(false);
    QCOMPARE(g.text(), u"1/10"_s);
}

void TestDBPos::syncWith2345Records()
{
    QTemporaryDir dir;
    const QString e = qbtest::writeGeneratedFiles(dir.path(), 2345);
    QVERIFY2(e.isEmpty(), qPrintable(e));
    TTable files;
    files.setDatabaseName(dir.path());
    files.setTableName(u"FILES"_s);
    files.Open();
    TDBPos g;
    g.resize(200, 17);
    g.setForeColor(kFore);
    g.setShowText(false);
    g.setDataset(&files);
    files.moveToRow(14);
    g.SyncWithDataset();
    QCOMPARE(g.text(), u"15/2345"_s);
    // 0 %: no bar at all.
    QVERIFY_PIXELS(shot(g), QRect(1, 1, 198, 15), kBack.rgb());
    files.Last();
    g.SyncWithDataset();
    QCOMPARE(g.text(), u"2345/2345"_s);
    QVERIFY_PIXELS(shot(g), QRect(1, 1, 198, 15), kFore.rgb());
    files.First();
    g.SyncWithDataset();
    QCOMPARE(g.text(), u"1/2345"_s);
    QVERIFY_PIXELS(shot(g), QRect(1, 1, 198, 15), kBack.rgb());
}

void TestDBPos::bars_data()
{
    QTest::addColumn<TGaugeKind>("kind");
    QTest::addColumn<TBorderStyle>("border");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("progress");
    // The rectangle that must be ForeColor, and one that must be BackColor (empty: none).
    QTest::addColumn<QRect>("fore");
    QTest::addColumn<QRect>("back");

    // A 100 × 40 gauge. bsSingle: the paint rectangle is x 1..98, y 1..38, and the
    // bars' lengths are W = 99 and H = 39; bsNone: the whole control, W = 101, H = 41.
    const QRect inner(1, 1, 98, 38);
    const QRect whole(0, 0, 100, 40);
    QTest::newRow("horizontal 0 %") << gkHorizontalBar << bsSingle << 100 << 0 << QRect() << inner;
    QTest::newRow("horizontal, 1 record of many")
        << gkHorizontalBar << bsSingle << 2345 << 1 << QRect() << inner;
    QTest::newRow("horizontal, record 15 of 2345")
        << gkHorizontalBar << bsSingle << 2345 << 15 << QRect() << inner;
    // 50 % of W = 99 is 49: the bar's right edge is x = 49, so it covers x 1..48.
    QTest::newRow("horizontal 50 %")
        << gkHorizontalBar << bsSingle << 100 << 50 << QRect(1, 1, 48, 38) << QRect(49, 1, 50, 38);
    QTest::newRow("horizontal 100 % fills the paint rectangle")
        << gkHorizontalBar << bsSingle << 2345 << 2345 << inner << QRect();
    QTest::newRow("horizontal 100 % without frame fills the control")
        << gkHorizontalBar << bsNone << 100 << 100 << whole << QRect();
    // 50 % of H = 39 is 19: the bar runs from y = 39 - 19 = 20 to the bottom edge 39.
    QTest::newRow("vertical 50 %")
        << gkVerticalBar << bsSingle << 100 << 50 << QRect(1, 20, 98, 19) << QRect(1, 1, 98, 19);
    QTest::newRow("vertical 0 %") << gkVerticalBar << bsSingle << 100 << 0 << QRect() << inner;
    QTest::newRow("vertical 100 % fills the paint rectangle")
        << gkVerticalBar << bsSingle << 100 << 100 << inner << QRect();
    QTest::newRow("vertical 100 % without frame leaves the top row")
        << gkVerticalBar << bsNone << 100 << 100 << QRect(0, 1, 100, 39) << QRect(0, 0, 100, 1);
}

void TestDBPos::bars()
{
    QFETCH(TGaugeKind, kind);
    QFETCH(TBorderStyle, border);
    QFETCH(int, max);
    QFETCH(int, progress);
    QFETCH(QRect, fore);
    QFETCH(QRect, back);
    Gauge gauge(QSize(100, 40), kind, border, max, progress);
    QCOMPARE(gauge.g.Progress(), progress);
    const QImage image = shot(gauge.g);
    QCOMPARE(image.size(), QSize(100, 40));
    if (!fore.isNull())
        QVERIFY_PIXELS(image, fore, kFore.rgb());
    if (!back.isNull())
        QVERIFY_PIXELS(image, back, kBack.rgb());
    if (border == bsSingle) {
        QVERIFY_PIXELS(image, QRect(0, 0, 100, 1), kBlack);
        QVERIFY_PIXELS(image, QRect(0, 39, 100, 1), kBlack);
        QVERIFY_PIXELS(image, QRect(0, 0, 1, 40), kBlack);
        QVERIFY_PIXELS(image, QRect(99, 0, 1, 40), kBlack);
    }
}

void TestDBPos::plainTextKindIsBackColourInsideTheFrame()
{
    Gauge gauge(QSize(60, 20), gkText, bsSingle, 100, 70);
    const QImage image = shot(gauge.g);
    QVERIFY_PIXELS(image, QRect(1, 1, 58, 18), kBack.rgb());
    QVERIFY_PIXELS(image, QRect(0, 0, 60, 1), kBlack);
    QVERIFY_PIXELS(image, QRect(0, 19, 60, 1), kBlack);
    QVERIFY_PIXELS(image, QRect(0, 0, 1, 20), kBlack);
    QVERIFY_PIXELS(image, QRect(59, 0, 1, 20), kBlack);
}

void TestDBPos::pie_data()
{
    QTest::addColumn<int>("progress");
    QTest::addColumn<QList<QPoint>>("fore");
    QTest::addColumn<QList<QPoint>>("back");

    // A 101 × 101 gauge with a frame: the ellipse fills x, y 1..99 around (50, 50);
    // the slice grows clockwise from twelve o'clock.
    const QPoint topRight(75, 25), bottomRight(75, 75), bottomLeft(25, 75), topLeft(25, 25);
    QTest::newRow("0 %") << 0 << QList<QPoint>()
                         << QList<QPoint> {topRight, bottomRight, bottomLeft, topLeft};
    QTest::newRow("25 %") << 25 << QList<QPoint> {topRight}
                          << QList<QPoint> {bottomRight, bottomLeft, topLeft};
    QTest::newRow("50 %") << 50 << QList<QPoint> {topRight, bottomRight}
                          << QList<QPoint> {bottomLeft, topLeft};
    QTest::newRow("75 %") << 75 << QList<QPoint> {topRight, bottomRight, bottomLeft}
                          << QList<QPoint> {topLeft};
    QTest::newRow("100 %") << 100 << QList<QPoint> {topRight, bottomRight, bottomLeft, topLeft}
                           << QList<QPoint>();
}

void TestDBPos::pie()
{
    QFETCH(int, progress);
    QFETCH(QList<QPoint>, fore);
    QFETCH(QList<QPoint>, back);
    Gauge gauge(QSize(101, 101), gkPie, bsSingle, 100, progress);
    const QImage image = shot(gauge.g);
    for (const QPoint &p : fore)
        QCOMPARE(rgbName(at(image, p.x(), p.y())), kFore.name());
    for (const QPoint &p : back)
        QCOMPARE(rgbName(at(image, p.x(), p.y())), kBack.name());
    // Outside the ellipse, inside the frame: the inherited colour; the frame: black.
    QCOMPARE(rgbName(at(image, 4, 4)), kColor.name());
    QCOMPARE(rgbName(at(image, 96, 96)), kColor.name());
    QCOMPARE(at(image, 0, 50), kBlack);
    QCOMPARE(at(image, 100, 100), kBlack);
    // The outline runs along the paint rectangle's edges.
    QCOMPARE(rgbName(at(image, 1, 50)), kFore.name());
    QCOMPARE(rgbName(at(image, 50, 1)), kFore.name());
}

void TestDBPos::needle_data()
{
    QTest::addColumn<int>("progress");
    QTest::addColumn<QList<QPoint>>("fore");
    QTest::addColumn<QList<QPoint>>("back");
    QTest::addColumn<QPoint>("end"); // the needle's end point, which it leaves out

    // A 101 × 51 gauge with a frame: B = 50, the half ellipse stands on the bottom
    // row; the needle turns from nine o'clock (0 %) to three o'clock (100 %) about
    // (50, 49).
    QTest::newRow("0 %") << 0 << QList<QPoint>() << QList<QPoint> {{50, 25}, {50, 5}} << QPoint();
    QTest::newRow("50 % points up") << 50 << QList<QPoint> {{50, 25}, {50, 5}, {50, 48}}
                                    << QList<QPoint> {{45, 25}, {55, 25}} << QPoint(50, 0);
    // 25 %: to (N(50 × (1 − cos π/4)), N(49 × (1 − sin π/4))) = (15, 14), the end point
    // itself left out; 75 %: to (85, 14).
    QTest::newRow("25 % leans left") << 25 << QList<QPoint> {{40, 39}, {16, 15}}
                                     << QList<QPoint> {{50, 25}, {60, 39}} << QPoint(15, 14);
    QTest::newRow("75 % leans right") << 75 << QList<QPoint> {{60, 39}, {84, 15}}
                                      << QList<QPoint> {{50, 25}, {40, 39}} << QPoint(85, 14);
}

void TestDBPos::needle()
{
    QFETCH(int, progress);
    QFETCH(QList<QPoint>, fore);
    QFETCH(QList<QPoint>, back);
    QFETCH(QPoint, end);
    Gauge gauge(QSize(101, 51), gkNeedle, bsSingle, 100, progress);
    const QImage image = shot(gauge.g);
    for (const QPoint &p : fore)
        QVERIFY2(at(image, p.x(), p.y()) == kFore.rgb(),
            qPrintable(
                u"(%1,%2) is %3"_s.arg(p.x()).arg(p.y()).arg(rgbName(at(image, p.x(), p.y())))));
    for (const QPoint &p : back)
        QVERIFY2(at(image, p.x(), p.y()) == kBack.rgb(),
            qPrintable(
                u"(%1,%2) is %3"_s.arg(p.x()).arg(p.y()).arg(rgbName(at(image, p.x(), p.y())))));
    if (!end.isNull())
        QVERIFY(at(image, end.x(), end.y()) != kFore.rgb());
    // Above the half ellipse, the inherited colour.
    QCOMPARE(rgbName(at(image, 4, 4)), kColor.name());
    QCOMPARE(rgbName(at(image, 96, 4)), kColor.name());
    // The base line lies on the bottom row, over the frame, up to but not including
    // x = L + W = 101.
    QVERIFY_PIXELS(image, QRect(1, 50, 100, 1), kFore.rgb());
    QCOMPARE(at(image, 0, 50), kBlack);
    QCOMPARE(at(image, 50, 0), kBlack);
}

void TestDBPos::textIsTheInverseOfWhatLiesBeneath()
{
    // A red bar over the left half and white on the right; the text straddles both.
    Gauge gauge(QSize(200, 30), gkHorizontalBar, bsSingle, 100, 50);
    QFont f(u"Liberation Sans"_s);
    f.setPixelSize(20);
    gauge.g.setFont(f);
    const QImage plain = shot(gauge.g);
    gauge.g.setShowText(true);
    QCOMPARE(gauge.g.text(), u"50/100"_s);
    const QImage withText = shot(gauge.g);

    int changed = 0, black = 0, cyan = 0;
    QRect ink;
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            const QRgb under = at(plain, x, y), over = at(withText, x, y);
            if (under == over)
                continue;
            ++changed;
            ink |= QRect(x, y, 1, 1);
            // Exactly the inverse of the colour beneath.
            if (over != ((~under & 0xffffffu) | 0xff000000u))
                QFAIL(qPrintable(u"(%1,%2): %3 over %4 is no inverse"_s.arg(x).arg(y).arg(
                    rgbName(over), rgbName(under))));
            if (over == kBlack)
                ++black;
            if (over == qRgb(0, 255, 255))
                ++cyan;
        }
    }
    QVERIFY2(changed > 50, "the text left too few pixels");
    QVERIFY(black > 10); // over white
    QVERIFY(cyan > 10); // over red
    // Inside the paint rectangle, and centred in it within the slack of the glyphs.
    QVERIFY(QRect(1, 1, 198, 28).contains(ink));
    QVERIFY2(std::abs(ink.center().x() - 100) <= 3, qPrintable(u"ink %1"_s.arg(ink.center().x())));
    QVERIFY2(std::abs(ink.center().y() - 15) <= 4, qPrintable(u"ink %1"_s.arg(ink.center().y())));
}

void TestDBPos::textOfAnEmptyRangeEndsInSlashZero()
{
    TDBPos g;
    g.setProgress(15);
    g.setMaxValue(0); // as an empty data set leaves it: Progress kept, range 0..0
    QCOMPARE(g.RecordPercent(), 0);
    QCOMPARE(g.text(), u"15/0"_s);
    g.setMaxValue(2345);
    QCOMPARE(g.text(), u"15/2345"_s);
    // With the text and no bar, the area is white but for the text's black pixels.
    g.resize(100, 17);
    g.setMaxValue(0);
    const QImage image = shot(g);
    int white = 0, black = 0;
    for (int y = 1; y < 16; ++y)
        for (int x = 1; x < 99; ++x)
            (at(image, x, y) == qRgb(255, 255, 255) ? white : black) += 1;
    QVERIFY(black > 0);
    QVERIFY(white > black);
}

void TestDBPos::makeLikeTakesSizeAndFrameColour()
{
    QImage templ(33, 7, QImage::Format_ARGB32);
    templ.setDevicePixelRatio(2);
    templ.fill(Qt::green);
    TBltBitmap b;
    b.MakeLike(templ);
    QCOMPARE(b.size(), templ.size());
    QCOMPARE(b.devicePixelRatio(), 2.0);
    const QRgb frame = TBltBitmap::windowFrameColor().rgb();
    QVERIFY_PIXELS(b, QRect(0, 0, 33, 7), frame);
}

void TestDBPos::sharpAtTwiceThePixelRatio()
{
    Gauge gauge(QSize(100, 40), gkHorizontalBar, bsSingle, 100, 50);
    const QImage image = gauge.g.picture(gauge.g.size(), 2.0);
    QCOMPARE(image.size(), QSize(200, 80));
    QCOMPARE(image.devicePixelRatio(), 2.0);
    // The frame is one logical pixel: two device pixels, black.
    QVERIFY_PIXELS(image, QRect(0, 0, 200, 2), kBlack);
    QVERIFY_PIXELS(image, QRect(0, 0, 2, 80), kBlack);
    // The bar's edge at logical x = 49 falls on device x = 98, with no blended column.
    QVERIFY_PIXELS(image, QRect(2, 2, 96, 76), kFore.rgb());
    QVERIFY_PIXELS(image, QRect(98, 2, 100, 76), kBack.rgb());
}

QTEST_MAIN(TestDBPos)
#include "tst_dbpos.moc"
