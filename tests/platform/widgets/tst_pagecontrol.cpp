#include "platform/widgets/PageControl.h"

#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace qb;
using namespace Qt::StringLiterals;

using FramePainting = TPageControl::FramePainting;
Q_DECLARE_METATYPE(TPageControl::FramePainting)

namespace {

// Three pages as the main window has them: a page with a control, two empty ones.
template<typename Tabs>
void addPages(Tabs &tabs)
{
    auto *first = new QWidget;
    auto *layout = new QVBoxLayout(first);
    layout->addWidget(new QPlainTextEdit(u"A description\nof two lines"_s));
    layout->addWidget(new QLabel(u"Record 1/40"_s));
    tabs.addTab(first, u"Quill-Files"_s);
    tabs.addTab(new QWidget, u"More info"_s);
    tabs.addTab(new QWidget, u"Options"_s);
}

// The widget's painting of a region of it (all of it if empty), at its place in an
// image of the widget's size, in the pixels of its screen.
QImage rendered(QWidget &w, const QRegion &region = {})
{
    const qreal ratio = w.devicePixelRatioF();
    QImage image((QSizeF(w.size()) * ratio).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::magenta);
    w.render(&image, region.boundingRect().topLeft(), region);
    return image;
}

// Where two paintings differ, for the failure message.
QByteArray firstDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return "sizes differ";
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return QByteArray::number(x) + ',' + QByteArray::number(y) + ": "
                    + QByteArray::number(a.pixel(x, y), 16) + " against "
                    + QByteArray::number(b.pixel(x, y), 16);
    return {};
}

QPalette palette(const QString &name)
{
    QPalette p = QApplication::palette();
    if (name == u"dark") {
        p = QPalette(QColor(0x35, 0x35, 0x35));
        p.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
        p.setColor(QPalette::WindowText, Qt::white);
        p.setColor(QPalette::Text, Qt::white);
        p.setColor(QPalette::ButtonText, Qt::white);
    } else if (name == u"window colour") {
        p.setColor(QPalette::Window, QColor(0xd4, 0xc8, 0xa0));
    } else if (name == u"button colour") {
        p.setColor(QPalette::Button, QColor(0x20, 0x80, 0x40));
    } else if (name == u"inactive differs" || name == u"inactive window") {
        p.setColor(QPalette::Inactive, QPalette::Window, QColor(0x80, 0x30, 0x30));
        p.setColor(QPalette::Inactive, QPalette::Button, QColor(0x30, 0x30, 0x80));
    }
    return p;
}

// A style that leaves Fusion's frame to Fusion but reports its name.
class FramedFusion : public QProxyStyle
{
public:
    FramedFusion()
        : QProxyStyle(QStyleFactory::create(u"Fusion"_s))
    { }
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
        const QWidget *widget) const override
    {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (element == PE_FrameTabWidget)
            painter->fillRect(option->rect.adjusted(4, 4, -4, -4), Qt::darkCyan);
    }
};

} // namespace

class TestPageControl : public QObject
{
    Q_OBJECT

private slots:
    void framePaintsWhatTheTabWidgetPaints_data();
    void framePaintsWhatTheTabWidgetPaints();
    void framePaintsWhatTheTabWidgetPaintsAfterChanges();
};

// The control's frame has the pixels of the tab widget's own painting (the style's
// frame primitive), painted whole and in parts, at any size (shorter and taller
// than a band, taller than the main window and than a 4K screen), with the tabs on
// any side, on any page, in document mode, in several palettes, right to left, and
// with other tab shapes and styles; and it is painted the quick way wherever the
// style is Fusion's with rounded tabs and room for the outline.
void TestPageControl::framePaintsWhatTheTabWidgetPaints_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QTabWidget::TabPosition>("position");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("documentMode");
    QTest::addColumn<QString>("palette"); // see palette()
    QTest::addColumn<QString>("style"); // "" the application's (Fusion)
    QTest::addColumn<FramePainting>("expected");

    const auto N = QTabWidget::North;
    const auto S = QTabWidget::South;
    const auto W = QTabWidget::West;
    const auto E = QTabWidget::East;
    const auto fills = FramePainting::ByFills;
    const auto bands = FramePainting::ByStyleInBands;
    const auto style = FramePainting::ByStyle;
    const QString none;
    QTest::newRow("main window") << QSize(535, 368) << N << 0 << false << none << none << fills;
    QTest::newRow("main window, empty page")
        << QSize(535, 368) << N << 2 << false << none << none << fills;
    QTest::newRow("odd size") << QSize(333, 401) << N << 1 << false << none << none << fills;
    QTest::newRow("small") << QSize(90, 40) << N << 1 << false << none << none << fills;
    QTest::newRow("lower than a band")
        << QSize(300, TPageControl::BandHeight + 3) << N << 0 << false << none << none << bands;
    QTest::newRow("one band") << QSize(200, TPageControl::BandHeight) << N << 0 << false << none
                              << none << bands;
    QTest::newRow("taller than a 4K screen")
        << QSize(640, 2300) << N << 1 << false << none << none << fills;
    QTest::newRow("wider and taller than a 4K screen")
        << QSize(3900, 2200) << N << 1 << false << none << none << fills;
    QTest::newRow("tabs below") << QSize(420, 300) << S << 1 << false << none << none << fills;
    QTest::newRow("tabs below, tall")
        << QSize(300, 2300) << S << 1 << false << none << none << fills;
    QTest::newRow("tabs left") << QSize(420, 300) << W << 1 << false << none << none << fills;
    QTest::newRow("tabs left, tall")
        << QSize(300, 2300) << W << 1 << false << none << none << fills;
    QTest::newRow("tabs right") << QSize(420, 300) << E << 0 << false << none << none << fills;
    QTest::newRow("tabs right, tall")
        << QSize(300, 2300) << E << 2 << false << none << none << fills;
    for (const QString &name : {u"dark"_s, u"window colour"_s, u"button colour"_s,
             u"inactive differs"_s, u"inactive window"_s}) {
        const QByteArray row = name.toUtf8();
        QTest::newRow(row + ", main window")
            << QSize(535, 368) << N << 1 << false << name << none << fills;
        QTest::newRow(row + ", tabs below")
            << QSize(420, 300) << S << 1 << false << name << none << fills;
        QTest::newRow(row + ", tabs left")
            << QSize(420, 300) << W << 1 << false << name << none << fills;
        QTest::newRow(row + ", tall")
            << QSize(300, 2300) << E << 1 << false << name << none << fills;
    }
    QTest::newRow("document mode") << QSize(420, 300) << N << 0 << true << none << none << style;
    QTest::newRow("document mode, tabs below")
        << QSize(420, 300) << S << 1 << true << u"dark"_s << none << style;
    QTest::newRow("triangular tabs")
        << QSize(420, 300) << N << 1 << false << none << u"triangular"_s << bands;
    QTest::newRow("right to left")
        << QSize(420, 300) << W << 1 << false << none << u"right to left"_s << bands;
    QTest::newRow("windows style")
        << QSize(535, 368) << N << 1 << false << none << u"Windows"_s << style;
    QTest::newRow("windows style, tall")
        << QSize(300, 2300) << W << 1 << false << u"dark"_s << u"Windows"_s << style;
    QTest::newRow("a style over Fusion")
        << QSize(420, 300) << N << 1 << false << none << u"framed fusion"_s << style;
}

void TestPageControl::framePaintsWhatTheTabWidgetPaints()
{
    QFETCH(QSize, size);
    QFETCH(QTabWidget::TabPosition, position);
    QFETCH(int, page);
    QFETCH(bool, documentMode);
    QFETCH(QString, palette);
    QFETCH(QString, style);
    QFETCH(FramePainting, expected);
    QCOMPARE(QApplication::style()->name(), u"fusion"_s);
    std::unique_ptr<QStyle> own;
    if (style == u"framed fusion")
        own = std::make_unique<FramedFusion>();
    else if (style == u"Windows")
        own.reset(QStyleFactory::create(style));
    QVERIFY(own || style != u"Windows");
    // Both in one window, which is active or not for both; each paints itself alone.
    QWidget window;
    window.resize(size);
    QTabWidget plain(&window);
    TPageControl control(&window);
    QVERIFY(control.fastPainting());
    for (QTabWidget *tabs : {&plain, static_cast<QTabWidget *>(&control)}) {
        if (own)
            tabs->setStyle(own.get());
        if (!palette.isEmpty())
            tabs->setPalette(::palette(palette));
        if (style == u"triangular")
            tabs->setTabShape(QTabWidget::Triangular);
        if (style == u"right to left")
            tabs->setLayoutDirection(Qt::RightToLeft);
        addPages(*tabs);
        tabs->setTabPosition(position);
        tabs->setDocumentMode(documentMode);
        tabs->setCurrentIndex(page);
        tabs->resize(size);
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(control.size(), size);
    QWidget other;
    if (palette == u"inactive window") {
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QTRY_VERIFY(!window.isActiveWindow());
    }
    // On a screen of another pixel ratio, Fusion's lines fall between the pixels of
    // the fills, and the control leaves them to the style.
    if (expected == FramePainting::ByFills && control.devicePixelRatioF() != 1)
        expected = FramePainting::ByStyleInBands;
    QCOMPARE(control.framePainting(), expected);

    const QImage expectedImage = rendered(plain);
    QImage image = rendered(control);
    QVERIFY2(image == expectedImage, firstDifference(image, expectedImage).constData());

    // Painted in parts, as a partial update paints them: a strip across the middle
    // (the outline's sides and the pane), and a region of two pieces, one holding the
    // bottom right corner with the shadow row.
    const QRect strip(0, size.height() / 3, size.width(), size.height() / 3 + 1);
    const QRegion pieces = QRegion(size.width() / 4, 2, size.width() / 3, size.height() / 2)
        + QRegion(size.width() / 2, size.height() * 3 / 4, size.width() / 2, size.height() / 4);
    for (const QRegion &part : {QRegion(strip), pieces}) {
        const QImage expectedPart = rendered(plain, part);
        image = rendered(control, part);
        QVERIFY2(image == expectedPart, firstDifference(image, expectedPart).constData());
        QVERIFY(expectedPart != expectedImage);
    }

    // The general way gives the same pixels.
    control.setFastPainting(false);
    QCOMPARE(control.framePainting(), FramePainting::ByStyle);
    image = rendered(control);
    QVERIFY2(image == expectedImage, firstDifference(image, expectedImage).constData());
}

// The colours follow the control's palette and state as they change, after the
// control has painted with the old ones.
void TestPageControl::framePaintsWhatTheTabWidgetPaintsAfterChanges()
{
    QWidget window;
    window.resize(400, 300);
    QTabWidget plain(&window);
    TPageControl control(&window);
    for (QTabWidget *tabs : {&plain, static_cast<QTabWidget *>(&control)}) {
        addPages(*tabs);
        tabs->setCurrentIndex(1);
        tabs->resize(window.size());
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto compare = [&](const char *what) {
        QCOMPARE(control.framePainting(),
            control.devicePixelRatioF() == 1 ? FramePainting::ByFills
                                             : FramePainting::ByStyleInBands);
        const QImage expected = rendered(plain);
        const QImage image = rendered(control);
        QVERIFY2(image == expected, (what + QByteArray(": ") + firstDifference(image, expected)));
    };
    compare("at first");
    const QImage before = rendered(control);
    for (const QString &name : {u"dark"_s, u"window colour"_s, u"button colour"_s}) {
        plain.setPalette(palette(name));
        control.setPalette(palette(name));
        compare(name.toUtf8().constData());
        QVERIFY(rendered(control) != before);
    }
    plain.setEnabled(false);
    control.setEnabled(false);
    compare("disabled");
    for (QTabWidget::TabPosition position : {QTabWidget::South, QTabWidget::West}) {
        plain.setTabPosition(position);
        control.setTabPosition(position);
        compare("tabs moved");
    }
}

QTEST_MAIN(TestPageControl)
#include "tst_pagecontrol.moc"
