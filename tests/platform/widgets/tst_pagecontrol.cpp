#include "platform/widgets/PageControl.h"

#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace qb;
using namespace Qt::StringLiterals;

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

QImage rendered(QWidget &w)
{
    QImage image(w.size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    w.render(&image);
    return image;
}

} // namespace

class TestPageControl : public QObject
{
    Q_OBJECT

private slots:
    void bandsPaintWhatTheTabWidgetPaints_data();
    void bandsPaintWhatTheTabWidgetPaints();
};

// The frame painted in bands has the pixels of the tab widget's own painting, at
// any size (taller and shorter than a band, of odd heights), with the tabs on any
// side, on any page, in document mode, and painted in parts.
void TestPageControl::bandsPaintWhatTheTabWidgetPaints_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QTabWidget::TabPosition>("position");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("documentMode");
    QTest::addColumn<QString>("style"); // "" the application's (Fusion)
    QTest::newRow("main window") << QSize(535, 368) << QTabWidget::North << 0 << false << QString();
    QTest::newRow("odd size") << QSize(333, 401) << QTabWidget::North << 0 << false << QString();
    QTest::newRow("lower than a band")
        << QSize(300, TPageControl::BandHeight + 3) << QTabWidget::North << 0 << false << QString();
    QTest::newRow("one band") << QSize(200, TPageControl::BandHeight) << QTabWidget::North << 0
                              << false << QString();
    QTest::newRow("empty page") << QSize(535, 368) << QTabWidget::North << 2 << false << QString();
    QTest::newRow("tabs below") << QSize(420, 300) << QTabWidget::South << 0 << false << QString();
    QTest::newRow("tabs left") << QSize(420, 300) << QTabWidget::West << 1 << false << QString();
    QTest::newRow("tabs right") << QSize(420, 300) << QTabWidget::East << 0 << false << QString();
    QTest::newRow("document mode")
        << QSize(420, 300) << QTabWidget::North << 0 << true << QString();
    QTest::newRow("windows style")
        << QSize(535, 368) << QTabWidget::North << 0 << false << u"Windows"_s;
}

void TestPageControl::bandsPaintWhatTheTabWidgetPaints()
{
    QFETCH(QSize, size);
    QFETCH(QTabWidget::TabPosition, position);
    QFETCH(int, page);
    QFETCH(bool, documentMode);
    QFETCH(QString, style);
    QCOMPARE(QApplication::style()->name(), u"fusion"_s);
    std::unique_ptr<QStyle> own(style.isEmpty() ? nullptr : QStyleFactory::create(style));
    QVERIFY(style.isEmpty() || own);
    QTabWidget plain;
    TPageControl banded;
    QVERIFY(banded.bandedPainting());
    for (QTabWidget *tabs : {&plain, static_cast<QTabWidget *>(&banded)}) {
        if (own)
            tabs->setStyle(own.get());
        addPages(*tabs);
        tabs->setTabPosition(position);
        tabs->setDocumentMode(documentMode);
        tabs->setCurrentIndex(page);
        tabs->resize(size);
        tabs->show();
        QVERIFY(QTest::qWaitForWindowExposed(tabs));
    }
    QCOMPARE(banded.paintsInBands(), style.isEmpty() && !documentMode);
    const QImage expected = rendered(plain);
    QCOMPARE(rendered(banded), expected);
    banded.setBandedPainting(false);
    QVERIFY(!banded.paintsInBands());
    QCOMPARE(rendered(banded), expected);
    banded.setBandedPainting(true);

    // Painted in parts: a strip across the middle, as a partial update paints it.
    const QRect strip(0, size.height() / 3, size.width(), size.height() / 3 + 1);
    QImage part(size, QImage::Format_RGB32);
    part.fill(Qt::magenta);
    banded.render(&part, strip.topLeft(), QRegion(strip));
    QImage expectedPart(size, QImage::Format_RGB32);
    expectedPart.fill(Qt::magenta);
    plain.render(&expectedPart, strip.topLeft(), QRegion(strip));
    QCOMPARE(part, expectedPart);
}

QTEST_MAIN(TestPageControl)
#include "tst_pagecontrol.moc"
