// Pages drawn as images: where the ink of a caption lands against the pixels its
// definition gives, at 96 dpi and scaled, and what bands and frames look like.

#include "platform/reports/ReportEngine.h"
#include "tests/platform/reports/ReportFixtures.h"

#include <QImage>
#include <QtTest>

using namespace qb;
using namespace qbtest;
using namespace Qt::StringLiterals;

// Meta types for the "align" and "sizing" columns of the tables below.
Q_DECLARE_METATYPE(qb::TextAlign)
Q_DECLARE_METATYPE(qb::BoxSizing)

namespace {

// 96 pixels to the inch and 25.4 mm to the inch make about 3.78 pixels a millimetre.
constexpr qreal kMillimetre = 96 / 25.4; // pixels
// 841.8898 points at 72 to the inch become 1122.52 pixels at 96 to the inch.
constexpr qreal kPaperHeight = 841.8898 * 96 / 72; // A4, pixels
constexpr qreal kTop = 10 * kMillimetre; // the top and bottom margins
constexpr qreal kHeaderTop = kTop;
// The 30 is the header height in PlacedTextReport: 37.8 + 30 puts the top of the detail at 67.8.
constexpr qreal kDetailTop = kTop + 30;
// The footer stands on the bottom margin, so its top is counted from below: 1122.5 - 37.8 - 100 is
// 984.7. The 100 is the footer height in PlacedTextReport and must change with it.
constexpr qreal kFooterTop = kPaperHeight - kTop - 100;

// The bounding box of the pixels in `region` darker than mid grey; null when none.
QRect inkBox(const QImage &image, const QRect &region)
{
    // Cut to the image, so a region that reaches over its edge is never read outside it; a region
    // wholly outside leaves nothing to scan.
    const QRect r = region & image.rect();
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        // Reading a scan line as QRgb needs an image with 32 bits a pixel.
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) {
            // qGray weighs the colours: pure blue comes to 39 and counts as ink, while yellow
            // comes to 215 and counts as background. The test of coloured bands depends on both.
            if (qGray(line[x]) < 128) {
                left = qMin(left, x);
                right = qMax(right, x);
                top = qMin(top, y);
                bottom = qMax(bottom, y);
            }
        }
    }
    // No dark pixel was met, so the start value is still there and the result is a null rectangle.
    if (left == INT_MAX)
        return {};
    // Both corners belong to the box, so its width is right - left + 1 and a single pixel has
    // width 1.
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// One caption or field alone in the middle of a band of its own kind.
struct PlacedTextReport
{
    PlacedTextReport(ReportBand::Kind where, const QString &text, QRect box, TextStyle style,
        TextAlign align, BoxSizing sizing)
    {
        data.records = {Row {{u"Text"_s, text}}};
        // In millimetres, left margin first. With none on the left, the x of a box is also its x
        // on the page; the other margins are the 10 mm behind kTop.
        definition.page.margins = {0, 10, 10, 10};
        ReportBand &header = definition.addBand(ReportBand::Kind::PageHeader, u"H"_s, 30);
        ReportBand &detail = definition.addBand(ReportBand::Kind::Detail, u"D"_s, 300);
        detail.dataSet = &data;
        ReportBand &footer = definition.addBand(ReportBand::Kind::PageFooter, u"F"_s, 100);
        ReportBand &band = where == ReportBand::Kind::PageHeader ? header
            : where == ReportBand::Kind::Detail                  ? detail
                                                                 : footer;
        // A fixed box is made as a caption, the other sizings as a field that reads the same text
        // from the only record. The two ways of bringing text to the page are thus both drawn.
        if (sizing == BoxSizing::Fixed)
            band.addCaption(text, box, style, align);
        else
            band.addField(data, u"Text"_s, box, style, sizing).withAlign(align);
    }
    // The detail band and the field point to this member, so a copied or moved report would go on
    // reading from the first one. Declared before the definition, it also outlives it.
    RecordsDataSet data;
    ReportDefinition definition;
};

} // namespace

// Each test has the engine draw one page with renderPage() and measures the pixels that come back,
// without printer or dialog. inkBox() finds where the dark pixels lie, and the constants above
// give where the definition puts them.
class TestReportImage : public QObject
{
    Q_OBJECT

private slots:
    void inkLandsWhereDefined_data();
    void inkLandsWhereDefined();
    void fixedBoxClipsItsText_data();
    void fixedBoxClipsItsText();
    void pageImageSize_data();
    void pageImageSize();
    void bandsAreWhiteWithoutFrames();
    void colouredFramedBandsAndPageFrame();
    void pageOutsideTheReport();
};

void TestReportImage::inkLandsWhereDefined_data()
{
    QTest::addColumn<int>("band");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("box");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<bool>("boldItalic");
    QTest::addColumn<TextAlign>("align");
    QTest::addColumn<BoxSizing>("sizing");
    QTest::addColumn<qreal>("dpi");

    // The kind of band travels as an int, so it needs no meta type; inkLandsWhereDefined() turns
    // it back.
    const int header = int(ReportBand::Kind::PageHeader);
    const int detail = int(ReportBand::Kind::Detail);
    const int footer = int(ReportBand::Kind::PageFooter);
    // Each case runs at both resolutions with the same expected place in 96-dpi pixels. The suffix
    // keeps the row names apart.
    for (qreal dpi : {96.0, 192.0}) {
        const QByteArray at = dpi == 96 ? "" : " at 192 dpi";
        QTest::newRow("left in the detail" + at)
            << detail << u"Left"_s << QRect(40, 20, 120, 16) << 13 << false << TextAlign::Left
            << BoxSizing::Fixed << dpi;
        QTest::newRow("right in the detail" + at)
            << detail << u"File size:"_s << QRect(44, 64, 53, 16) << 13 << false << TextAlign::Right
            << BoxSizing::Fixed << dpi;
        QTest::newRow("centred in the detail" + at)
            << detail << u"HEH"_s << QRect(500, 120, 200, 16) << 13 << false << TextAlign::Center
            << BoxSizing::Fixed << dpi;
        // A box 4 pixels above its band starts in the top margin, at 37.8 - 4 = 33.8, and must not
        // be moved down or cut.
        QTest::newRow("title above its band" + at)
            << header << u"Quillbase"_s << QRect(318, -4, 100, 24) << 20 << true << TextAlign::Left
            << BoxSizing::Fixed << dpi;
        QTest::newRow("in the footer" + at)
            << footer << u"Description:"_s << QRect(26, 22, 69, 16) << 13 << false
            << TextAlign::Right << BoxSizing::Fixed << dpi;
        QTest::newRow("auto width" + at) << detail << u"Freeware"_s << QRect(112, 200, 20, 16) << 13
                                         << false << TextAlign::Left << BoxSizing::AutoWidth << dpi;
    }
}

void TestReportImage::inkLandsWhereDefined()
{
    QFETCH(int, band);
    QFETCH(QString, text);
    QFETCH(QRect, box);
    QFETCH(int, pixelSize);
    QFETCH(bool, boldItalic);
    QFETCH(TextAlign, align);
    QFETCH(BoxSizing, sizing);
    QFETCH(qreal, dpi);

    TextStyle style;
    style.pixelSize = pixelSize;
    style.bold = style.italic = boldItalic;
    const auto kind = ReportBand::Kind(band);
    PlacedTextReport report(kind, text, box, style, align, sizing);
    ReportEngine engine(report.definition);
    // Page indexes count from 0. At 192 dpi the image has twice the pixels each way, and `scale`
    // below brings what is found back to 96 dpi.
    Result<QImage> image = engine.renderPage(0, dpi);
    QVERIFY2(image, qPrintable(image ? QString() : image.error().message));

    const qreal bandTop = kind == ReportBand::Kind::PageHeader ? kHeaderTop
        : kind == ReportBand::Kind::Detail                     ? kDetailTop
                                                               : kFooterTop;
    const qreal scale = dpi / 96;
    // The box on the page, in 96-dpi pixels; the caption is alone in a wide region round it.
    const QRectF page(box.left(), bandTop + box.top(), box.width(), box.height());
    // The region reaches 200 pixels past the right edge, so that text growing out of its box is
    // measured in full. With a box from 112 to 132 it ends at 332.
    const QRectF region = page.adjusted(-30, -20, 200, 20);
    // toAlignedRect() rounds outwards, so no pixel at the edge of the region is lost.
    const QRect found = inkBox(
        *image, QRectF(region.topLeft() * scale, region.bottomRight() * scale).toAlignedRect());
    QVERIFY2(!found.isNull(), "no ink near the box");
    // QRect counts its last pixel as inside, so adding the width gives the edge just after it: ink
    // on pixels 40 to 60 ends at 61, which can be compared with the box's right edge.
    const QRectF ink(
        found.left() / scale, found.top() / scale, (found.width()) / scale, found.height() / scale);
    const QString seen = u"ink %1,%2 to %3,%4; box %5,%6 to %7,%8"_s.arg(ink.left())
                             .arg(ink.top())
                             .arg(ink.right())
                             .arg(ink.bottom())
                             .arg(page.left())
                             .arg(page.top())
                             .arg(page.right())
                             .arg(page.bottom());

    // Glyphs stand a pixel or so inside their advance; capitals start below the line's
    // top by the font's ascent less their height (about a fifth of the size in Arial).
    const qreal tolerance = 2;
    // A box as wide as its text starts at its left edge, so it is measured like left-aligned text.
    switch (sizing == BoxSizing::AutoWidth ? TextAlign::Left : align) {
    case TextAlign::Left:
        QVERIFY2(qAbs(ink.left() - page.left()) <= tolerance, qPrintable(seen));
        break;
    case TextAlign::Right:
        QVERIFY2(qAbs(ink.right() - page.right()) <= tolerance, qPrintable(seen));
        break;
    case TextAlign::Center:
        QVERIFY2(qAbs(ink.center().x() - page.center().x()) <= tolerance, qPrintable(seen));
        break;
    }
    // For a 13-pixel font this is 2.5 pixels below the top of the box: a box at 20 in the detail
    // has its capitals at about 90.3, and ink from 88.3 to 92.3 passes.
    const qreal capitalTop = page.top() + 0.19 * pixelSize;
    QVERIFY2(qAbs(ink.top() - capitalTop) <= tolerance, qPrintable(seen));
    if (sizing == BoxSizing::AutoWidth)
        QVERIFY2(ink.right() > page.right() + 20, qPrintable(seen)); // not clipped to 20 px
    // The text is as tall as its font says: the pixel size is kept, scaled.
    QVERIFY2(ink.height() > 0.6 * pixelSize && ink.height() < 1.1 * pixelSize, qPrintable(seen));
}

void TestReportImage::fixedBoxClipsItsText_data()
{
    QTest::addColumn<BoxSizing>("sizing");
    QTest::addColumn<TextAlign>("align");
    QTest::addColumn<int>("inkLeft"); // the least and most pixel the ink may reach
    QTest::addColumn<int>("inkRight");

    // A text of about 300 pixels in a box from 200 to 260; the clip leaves 3.25 pixels.
    QTest::newRow("fixed, left") << BoxSizing::Fixed << TextAlign::Left << 200 << 264;
    // Text aligned right overflows to the left, so the spare pixels of the clip lie on that side:
    // 200 - 3.25 is 196.75, which touches pixel 196.
    QTest::newRow("fixed, right") << BoxSizing::Fixed << TextAlign::Right << 196 << 260;
    QTest::newRow("auto width") << BoxSizing::AutoWidth << TextAlign::Left << 200 << 520;
}

void TestReportImage::fixedBoxClipsItsText()
{
    QFETCH(BoxSizing, sizing);
    QFETCH(TextAlign, align);
    QFETCH(int, inkLeft);
    QFETCH(int, inkRight);

    const QString text = u"http://example.org/a/very/long/path/to/the/file.zip"_s;
    const QRect box(200, 50, 60, 16);
    PlacedTextReport report(ReportBand::Kind::Detail, text, box, {}, align, sizing);
    ReportEngine engine(report.definition);
    Result<QImage> image = engine.renderPage(0);
    QVERIFY(image);
    const int top = int(kDetailTop) + box.top();
    // Searches the full width of the page, so ink that escaped the box on either side is found.
    // The 4 pixels above and below allow for glyphs that stand out of the line.
    const QRect ink = inkBox(*image, QRect(0, top - 4, image->width(), box.height() + 8));
    QVERIFY(!ink.isNull());
    QVERIFY2(ink.left() >= inkLeft && ink.right() <= inkRight,
        qPrintable(u"ink from %1 to %2"_s.arg(ink.left()).arg(ink.right())));
    // The box is filled: the text is cut, not left out.
    QVERIFY2(ink.left() <= box.left() + 4 && ink.right() >= box.right() - 4,
        qPrintable(u"ink from %1 to %2"_s.arg(ink.left()).arg(ink.right())));
    // Text starting at 200 and about 300 pixels long ends near 500; the box alone would have
    // stopped it at 260.
    if (sizing == BoxSizing::AutoWidth)
        QVERIFY(ink.right() > 450);
}

void TestReportImage::pageImageSize_data()
{
    QTest::addColumn<qreal>("dpi");
    QTest::addColumn<QSize>("size");
    // Sizes are rounded up so that no part of the paper is lost. A4 is 793.70 by 1122.52 pixels at
    // 96 dpi; at 48 dpi its height of 561.26 becomes 562, where the nearest whole number would be
    // 561.
    QTest::newRow("96 dpi") << 96.0 << QSize(794, 1123);
    QTest::newRow("192 dpi") << 192.0 << QSize(1588, 2246);
    QTest::newRow("48 dpi") << 48.0 << QSize(397, 562);
}

void TestReportImage::pageImageSize()
{
    QFETCH(qreal, dpi);
    QFETCH(QSize, size);
    CatalogLikeReport report({fileRow(u"a.zip"_s, u"ann"_s, u"tools"_s)});
    ReportEngine engine(report.definition);
    Result<QImage> image = engine.renderPage(0, dpi);
    QVERIFY(image);
    QCOMPARE(image->size(), size);
    // The image carries its resolution in dots a metre: 96 / 0.0254 is 3779.5, stored as 3780.
    QCOMPARE(image->dotsPerMeterX(), qRound(dpi / 0.0254));
    QCOMPARE(image->pixel(2, 2), qRgb(255, 255, 255));
}

void TestReportImage::bandsAreWhiteWithoutFrames()
{
    CatalogLikeReport report({fileRow(u"a.zip"_s, u"ann"_s, u"tools"_s, u"Text"_s)});
    ReportEngine engine(report.definition);
    Result<QImage> image = engine.renderPage(0);
    QVERIFY(image);
    // Between the rows of text of the detail (its top at 61.8) every pixel is white,
    // across the page: no band frame, no background, no page frame.
    for (int y : {62, 100, 200, 400}) {
        const QRect row(0, y, image->width(), 1);
        QVERIFY2(inkBox(*image, row).isNull(), qPrintable(u"ink on row %1"_s.arg(y)));
    }
    // The columns next to the first and last of an image 794 pixels wide.
    for (int x : {1, 792}) {
        QVERIFY2(inkBox(*image, QRect(x, 0, 1, image->height())).isNull(),
            qPrintable(u"ink on column %1"_s.arg(x)));
    }
}

void TestReportImage::colouredFramedBandsAndPageFrame()
{
    CompactReport report(1, 60, 200, 50, 100);
    report.definition.page.margins = {10, 10, 10, 10};
    report.definition.page.frame = true;
    // The fixture's bands stand in the order header, detail, sub-detail, footer.
    ReportBand &detail = report.definition.bands[1];
    detail.color = QColor(255, 255, 0);
    detail.frame = true;
    detail.elements[0].style.color = QColor(0, 0, 255);
    ReportEngine engine(report.definition);
    Result<QImage> image = engine.renderPage(0);
    QVERIFY(image);

    const qreal m = 10 * kMillimetre;
    // The detail lies under the 60-pixel header, from 97.8 to 297.8, and reaches from margin to
    // margin.
    const QRectF band(m, m + 60, image->width() - 2 * m, 200);
    // Right of and below the centre, far from the text at the top left. Seventy pixels further
    // down, at about 318, is the sub-detail, which ends at 347.8.
    const QPoint inside = (band.center() + QPointF(100, 50)).toPoint();
    QCOMPARE(image->pixel(inside), qRgb(255, 255, 0));
    // Its text in its own colour: blue ink on the yellow.
    const QRect text = inkBox(*image, QRect(int(band.left()) + 5, int(band.top()) + 2, 40, 20));
    QVERIFY(!text.isNull());
    bool blue = false;
    // One pixel of pure blue is enough, because smoothed glyph edges mix the blue with the yellow.
    for (int y = text.top(); y <= text.bottom(); ++y) {
        for (int x = text.left(); x <= text.right(); ++x)
            blue = blue || image->pixel(x, y) == qRgb(0, 0, 255);
    }
    QVERIFY(blue);
    // The sub-detail below it keeps its white.
    QCOMPARE(image->pixel(inside + QPoint(0, 70)), qRgb(255, 255, 255));
    // The band's frame: a dark line across at its top and bottom.
    for (qreal y : {band.top(), band.bottom()}) {
        // The edges fall between pixels, at 97.8 and 297.8, so three rows are searched. Starting
        // 20 pixels in keeps the vertical frame lines out.
        const QRect across = inkBox(*image, QRect(int(band.left()) + 20, int(y) - 1, 300, 3));
        QVERIFY2(across.width() >= 299, qPrintable(u"no frame line at %1"_s.arg(y)));
    }
    // The page frame: a dark line down the left margin.
    const QRect down = inkBox(*image, QRect(int(m) - 1, 200, 3, 600));
    QVERIFY2(down.height() >= 599, "no page frame");
    // Five pixels further out there is no ink, so the frame stands on the margin and not beyond
    // it.
    QVERIFY(inkBox(*image, QRect(int(m) - 8, 200, 3, 600)).isNull());
}

void TestReportImage::pageOutsideTheReport()
{
    CompactReport report(1, 60, 200, 50, 100);
    ReportEngine engine(report.definition);
    Result<QImage> image = engine.renderPage(1);
    QVERIFY(!image);
    QCOMPARE(image.error().code, Error::NotFound);
    // Callers count pages from 0, the message from 1: index 1 is "Page 2". With one page in the
    // report the noun is in the singular.
    QCOMPARE(image.error().message, u"Page 2 is not in \"Compact\", which has 1 page."_s);
    QVERIFY(!engine.renderPage(-1));
    QVERIFY(engine.renderPage(0));
}

QTEST_MAIN(TestReportImage)
#include "tst_reportimage.moc"
