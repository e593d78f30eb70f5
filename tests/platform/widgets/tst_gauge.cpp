/*
 * Checks the limits of a gauge, its percentage, its change signal, its painting and what it
 * reports to assistive technology. The range and percent tests feed data rows through the setters
 * and read the results back. The painting tests draw the widget into an image through render and
 * compare single pixels, so no window has to be shown.
 */
#include "platform/widgets/Gauge.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QtTest>

#include <climits>

using namespace qb;
using namespace Qt::StringLiterals;

namespace {

QImage render(QWidget &widget, qreal dpr)
{
    // The image is sized in device pixels, so 285 x 8 at ratio 2 becomes 570 x 16. Setting the
    // ratio on it lets the widget go on painting in its own coordinates.
    QImage image(widget.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    // A new QImage has undefined content. The fill also leaves pixels the widget does not paint
    // transparent, as render is called without the flag for the window background.
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

class TestGauge : public QObject
{
    Q_OBJECT

private slots:
    void range_data();
    void range();
    void percent_data();
    void percent();
    void signalsOnlyOnChange();
    void barIsSharp_data();
    void barIsSharp();
    void textReadsOverBarAndBackground();
    void accessibleValue();
};

void TestGauge::range_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("progress");
    QTest::addColumn<int>("add");
    QTest::addColumn<int>("wantMax");
    QTest::addColumn<int>("wantProgress");

    QTest::newRow("inside") << 0 << 100 << 40 << 0 << 100 << 40;
    QTest::newRow("held at the maximum") << 0 << 100 << 150 << 0 << 100 << 100;
    QTest::newRow("held at the minimum") << 10 << 100 << -5 << 0 << 100 << 10;
    QTest::newRow("counting past the end") << 0 << 3 << 2 << 5 << 3 << 3;
    QTest::newRow("counting back past the start") << 0 << 3 << 1 << -5 << 3 << 0;
    // INT_MAX - 1 plus INT_MAX does not fit in an int, so the sum has to be held at the maximum
    // without overflowing.
    QTest::newRow("adding near the int limit")
        << 0 << INT_MAX << INT_MAX - 1 << INT_MAX << INT_MAX << INT_MAX;
    // The maximum 2 is raised to the minimum 5, and the progress 4 is then held at 5, the one
    // value left.
    QTest::newRow("maximum below minimum becomes minimum") << 5 << 2 << 4 << 0 << 5 << 5;
    QTest::newRow("empty range") << 0 << 0 << 7 << 0 << 0 << 0;
}

void TestGauge::range()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, progress);
    QFETCH(int, add);
    QFETCH(int, wantMax);
    QFETCH(int, wantProgress);

    TGauge gauge;
    gauge.setMinValue(min);
    gauge.setMaxValue(max);
    gauge.setProgress(progress);
    gauge.AddProgress(add);
    QCOMPARE(gauge.MinValue(), min);
    QCOMPARE(gauge.MaxValue(), wantMax);
    QCOMPARE(gauge.Progress(), wantProgress);

    // Lowering the maximum below the progress brings the progress along.
    gauge.setMaxValue(gauge.MinValue());
    QCOMPARE(gauge.Progress(), gauge.MinValue());
    // Raising the minimum above the maximum raises the maximum.
    gauge.setMinValue(gauge.MaxValue() == INT_MAX ? INT_MAX : gauge.MaxValue() + 10);
    // In the "inside" row the maximum has just been lowered to 0, so the minimum went to 10 and
    // had to take the other two values with it.
    QVERIFY(gauge.MaxValue() >= gauge.MinValue());
    QVERIFY(gauge.Progress() >= gauge.MinValue());
}

void TestGauge::percent_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("progress");
    QTest::addColumn<int>("percent");

    // An empty range would mean dividing by zero; the answer is 0.
    QTest::newRow("empty range") << 0 << 0 << 0 << 0;
    QTest::newRow("half") << 0 << 200 << 100 << 50;
    // 2 * 100 / 3 is 66.67, and the fraction is dropped.
    QTest::newRow("rounded down") << 0 << 3 << 2 << 66;
    QTest::newRow("full") << 0 << 2345 << 2345 << 100;
    // The percentage counts from the minimum: 50 of 200 steps is 25.
    QTest::newRow("offset range") << 100 << 300 << 150 << 25;
    // The span is 4294967295, more than an int holds, and the progress is 2147483648 steps into
    // it, just over half.
    QTest::newRow("whole int range, no overflow") << INT_MIN << INT_MAX << 0 << 50;
    // 1999999999 * 100 needs more than 32 bits. The result, 99.99, stays 99, so 100 is not shown
    // before the end is reached.
    QTest::newRow("large byte count") << 0 << 2000000000 << 1999999999 << 99;
}

void TestGauge::percent()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, progress);
    QFETCH(int, percent);
    TGauge gauge;
    gauge.setMaxValue(max);
    gauge.setMinValue(min);
    gauge.setProgress(progress);
    QCOMPARE(gauge.PercentDone(), percent);
}

void TestGauge::signalsOnlyOnChange()
{
    TGauge gauge;
    QSignalSpy changed(&gauge, &TGauge::progressChanged);
    gauge.setProgress(10);
    gauge.setProgress(10);
    gauge.setProgress(500); // held at 100
    gauge.setProgress(100);
    gauge.AddProgress(1);
    // Five calls give two signals: the repeated 10 changes nothing, 500 is held at 100, and the
    // last two calls leave it there.
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed[0].first().toInt(), 10);
    QCOMPARE(changed[1].first().toInt(), 100);
    gauge.setMaxValue(50); // the progress follows, and says so
    QCOMPARE(changed.size(), 3);
    QCOMPARE(gauge.Progress(), 50);
}

void TestGauge::barIsSharp_data()
{
    QTest::addColumn<qreal>("dpr");
    QTest::addColumn<int>("progress");
    QTest::addColumn<bool>("border");

    for (qreal dpr : {1.0, 2.0}) {
        for (int progress : {0, 1, 33, 50, 99, 100}) {
            for (bool border : {true, false}) {
                QTest::addRow("%gx %d%% %s", dpr, progress, border ? "framed" : "bare")
                    << dpr << progress << border;
            }
        }
    }
}

void TestGauge::barIsSharp()
{
    QFETCH(qreal, dpr);
    QFETCH(int, progress);
    QFETCH(bool, border);

    // The download dialogs' gauge: 285 x 8, blue bar on white, no text.
    TGauge gauge;
    gauge.resize(285, 8);
    // Letters would change pixels inside the bar and break the comparison below.
    gauge.setShowText(false);
    gauge.setBorder(border);
    gauge.setForeColor(QColor(0, 0, 255));
    gauge.setProgress(progress);
    const QImage image = render(gauge, dpr);
    QCOMPARE(image.size(), QSize(int(285 * dpr), int(8 * dpr)));

    // The frame is one logical pixel wide, hence dpr device pixels on each side, while inner stays
    // in logical pixels: 285 - 2 = 283.
    const int frame = border ? int(dpr) : 0;
    const int inner = 285 - (border ? 2 : 0);
    const int filled = gauge.filledDevicePixels(inner, dpr);
    // The bar's length is rounded down to whole device pixels. Framed at ratio 2 and 33 percent,
    // 566 * 33 / 100 gives 186.
    QCOMPARE(filled, int(inner * dpr) * progress / 100);
    for (int y = frame; y < image.height() - frame; ++y) {
        for (int x = frame; x < image.width() - frame; ++x) {
            // x counts from the image's edge and filled from the inside of the frame, hence the
            // subtraction. A blended pixel at the bar's end matches neither colour and fails.
            const QRgb want = (x - frame < filled) ? qRgb(0, 0, 255) : qRgb(255, 255, 255);
            if (image.pixel(x, y) != want)
                QFAIL(qPrintable(u"pixel %1,%2 is %3, not %4"_s.arg(x)
                                     .arg(y)
                                     .arg(image.pixel(x, y), 8, 16)
                                     .arg(want, 8, 16)));
        }
    }
    if (border) {
        // The frame's exact colour is left open: it must differ from bar and background and be the
        // same in opposite corners.
        const QRgb edge = image.pixel(0, 0);
        QVERIFY(edge != qRgb(255, 255, 255) && edge != qRgb(0, 0, 255));
        QCOMPARE(image.pixel(image.width() - 1, image.height() - 1), edge);
    }
}

void TestGauge::textReadsOverBarAndBackground()
{
    TGauge gauge;
    gauge.resize(120, 20);
    gauge.setBorder(false);
    gauge.setForeColor(QColor(255, 0, 0));
    gauge.setProgress(50);
    gauge.setShowText(false);
    const QImage plain = render(gauge, 1.0);
    gauge.setShowText(true);
    const QImage text = render(gauge, 1.0);
    // The text "50%" straddles the bar's edge at x = 60: it shows on both sides, white on
    // the bar and red on the white.
    bool whiteOnBar = false, redOnBack = false;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 120; ++x) {
            // Pixels equal in both images are untouched by the text, which leaves just those the
            // letters changed.
            if (text.pixel(x, y) == plain.pixel(x, y))
                continue;
            // Green tells the colours apart: it is 0 in the red and 255 in the white. On the bar
            // the letters raise it, on the background they lower it.
            if (x < 60)
                whiteOnBar = whiteOnBar || qGreen(text.pixel(x, y)) > 128;
            else
                redOnBack = redOnBack || qGreen(text.pixel(x, y)) < 128;
        }
    }
    QVERIFY(whiteOnBar);
    QVERIFY(redOnBack);
}

void TestGauge::accessibleValue()
{
    TGauge gauge;
    gauge.setMaxValue(8);
    gauge.setProgress(2);
    // The interface belongs to QAccessible's cache and must not be deleted here.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&gauge);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::ProgressBar);
    QCOMPARE(iface->text(QAccessible::Value), u"25%"_s);
    QVERIFY(iface->valueInterface());
    // The value interface gives the raw numbers, 2 of 8, while the text above gives the
    // percentage, 2 * 100 / 8 = 25.
    QCOMPARE(iface->valueInterface()->currentValue().toInt(), 2);
    QCOMPARE(iface->valueInterface()->maximumValue().toInt(), 8);
}

QTEST_MAIN(TestGauge)
#include "tst_gauge.moc"
