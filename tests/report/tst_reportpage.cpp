// A page of the catalog report drawn as an image, through the same procedure the print
// command runs: the ink of every caption sits in the box the layout gives it, right-
// aligned and underlined; values start at their boxes' left edges; the file's URL is
// cut at the end of its fixed box.

#include "platform/widgets/MessageBoxes.h"
#include "report/CatalogReport.h"
#include "report/ReportForm.h"
#include "tests/report/ReportCatalog.h"
#include "tests/support/RecordingMessageBoxes.h"

#include <QImage>
#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using namespace qbtest;
using namespace Qt::StringLiterals;

namespace {

constexpr qreal kMillimetre = 96 / 25.4; // pixels
constexpr qreal kA4Height = 297 * kMillimetre;
constexpr qreal kMargin = 10 * kMillimetre; // top and bottom
constexpr int kTolerance = 2; // pixels

bool isInk(QRgb pixel)
{
    return qGray(pixel) < 160;
}

// The smallest rectangle holding every ink pixel inside `area`, if any.
std::optional<QRect> inkBox(const QImage &image, const QRect &area)
{
    std::optional<QRect> box;
    const QRect a = area.intersected(image.rect());
    for (int y = a.top(); y <= a.bottom(); ++y) {
        for (int x = a.left(); x <= a.right(); ++x) {
            if (!isInk(image.pixel(x, y)))
                continue;
            box = box ? box->united(QRect(x, y, 1, 1)) : QRect(x, y, 1, 1);
        }
    }
    return box;
}

// The longest run of ink in one row among the lowest `rows` rows of `box`, as a share
// of the box's width: an underline runs the whole width, letters do not.
qreal longestLowRun(const QImage &image, const QRect &box, int rows)
{
    int longest = 0;
    for (int y = box.bottom(); y > box.bottom() - rows; --y) {
        int run = 0;
        for (int x = box.left(); x <= box.right(); ++x) {
            run = isInk(image.pixel(x, y)) ? run + 1 : 0;
            longest = qMax(longest, run);
        }
    }
    return qreal(longest) / box.width();
}

} // namespace

class TestReportPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void captionsSitInTheirBoxes_data();
    void captionsSitInTheirBoxes();
    void valuesStartAtTheirBoxes_data();
    void valuesStartAtTheirBoxes();
    void titleAboveItsBand();
    void urlIsCutAtItsBox();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<OpenCatalog> m_catalog;
    qb::RecordingMessageBoxes m_boxes;
    QImage m_page;
};

void TestReportPage::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QVERIFY(m_dir.isValid());
    CatalogContent content = standardCatalog();
    content.files[0].url = u"http://files.example.com/pub/components/grids/abacus-with-a-long-"
                           u"name-for-its-download-location.zip"_s;
    writeCatalog(m_dir.filePath(u"DB"_s), content);
    m_catalog = std::make_unique<OpenCatalog>(m_dir.path());
    m_catalog->moveTo(u"abacus.zip"_s, 1);
    qb::setMessageBoxes(&m_boxes);

    QCOMPARE(RenderReportPage(m_catalog->dm(), 0, 96, m_page), ReportOutcome::Done);
    QCOMPARE(m_boxes.shown.size(), 0);
    QCOMPARE(m_page.size(), QSize(794, 1123)); // A4 at 96 dpi
    QVERIFY(!QRMDForm);
    // Back on the file it was on.
    QCOMPARE(m_catalog->files().FieldByName(u"FileName"_s)->AsString(), u"abacus.zip"_s);
}

void TestReportPage::cleanupTestCase()
{
    qb::setMessageBoxes(nullptr);
    m_catalog.reset();
}

void TestReportPage::captionsSitInTheirBoxes_data()
{
    QTest::addColumn<QRect>("box"); // page pixels
    const int detail = qRound(kMargin + 24);
    const int sub = detail + 415;
    const int footer = qRound(kA4Height - kMargin - 420);
    struct Caption
    {
        const char *text;
        int band;
        int left, top, width;
    };
    const Caption captions[] = {
        {"File name:", detail, 36, 4, 61},
        {"File size:", detail, 44, 64, 53},
        {"File type:", detail, 44, 123, 53},
        {"File version:", detail, 27, 183, 70},
        {"File URL:", detail, 43, 243, 54},
        {"Upload date:", detail, 24, 302, 73},
        {"Condition:", detail, 37, 362, 58},
        {"With demo:", detail, 406, 4, 67},
        {"With source:", detail, 399, 64, 74},
        {"DSP_Support:", detail, 390, 123, 83},
        {"Delphi 1.0:", detail, 411, 183, 62},
        {"Delphi 2.0:", detail, 411, 243, 62},
        {"Delphi 3.0:", detail, 411, 302, 62},
        {"C++ Builder 1.0:", detail, 376, 362, 95},
        {"Author name:", sub, 19, 4, 78},
        {"Author URL:", sub, 402, 4, 71},
        {"Contact:", sub, 48, 63, 49},
        {"Author E-mail:", sub, 390, 63, 83},
        {"Category:", sub, 42, 124, 55},
        {"Description:", footer, 26, 22, 69},
    };
    for (const Caption &c : captions)
        QTest::newRow(c.text) << QRect(c.left, c.band + c.top, c.width, 16);
}

void TestReportPage::captionsSitInTheirBoxes()
{
    QFETCH(QRect, box);
    const QRect area
        = box.adjusted(-kTolerance - 1, -kTolerance - 1, kTolerance + 1, kTolerance + 1);
    const std::optional<QRect> ink = inkBox(m_page, area);
    QVERIFY2(ink, "nothing is drawn there");
    // Inside the box, give or take the tolerance, and not running on past the area.
    QVERIFY2(area.adjusted(1, 1, -1, -1).contains(*ink),
        qPrintable(u"ink at %1,%2 %3x%4"_s.arg(ink->x())
                       .arg(ink->y())
                       .arg(ink->width())
                       .arg(ink->height())));
    // Right-aligned: the text ends at the box's right edge, to the pixel (the captions'
    // boxes are about as wide as their texts, so a left-aligned one would miss by one or
    // two).
    const int inkEnd = ink->left() + ink->width();
    const int boxEnd = box.left() + box.width();
    QVERIFY2(qAbs(inkEnd - boxEnd) <= 1,
        qPrintable(u"the text ends at %1, its box at %2"_s.arg(inkEnd).arg(boxEnd)));
    // Most of the box is used: the caption was not drawn at some other size.
    QVERIFY2(ink->width() >= box.width() - 12, qPrintable(QString::number(ink->width())));
    // Underlined.
    QVERIFY2(longestLowRun(m_page, *ink, 3) > 0.9,
        qPrintable(QString::number(longestLowRun(m_page, *ink, 3))));
}

void TestReportPage::valuesStartAtTheirBoxes_data()
{
    QTest::addColumn<QPoint>("start"); // the box's top left corner, page pixels
    const int detail = qRound(kMargin + 24);
    const int sub = detail + 415;
    const int footer = qRound(kA4Height - kMargin - 420);
    QTest::newRow("FileName") << QPoint(114, detail + 4);
    QTest::newRow("UploadDate") << QPoint(114, detail + 302);
    QTest::newRow("Condition") << QPoint(112, detail + 362);
    QTest::newRow("WithDemo") << QPoint(492, detail + 4);
    QTest::newRow("C10") << QPoint(490, detail + 362);
    QTest::newRow("AuthorName") << QPoint(114, sub + 4);
    QTest::newRow("Contact-EMAIL") << QPoint(492, sub + 63);
    QTest::newRow("Category") << QPoint(112, sub + 124);
    QTest::newRow("Description") << QPoint(36, footer + 42);
}

void TestReportPage::valuesStartAtTheirBoxes()
{
    QFETCH(QPoint, start);
    // From a little left of the box to well into it; the line's height.
    const QRect area(start.x() - 8, start.y() - kTolerance, 48, 16 + 2 * kTolerance);
    const std::optional<QRect> ink = inkBox(m_page, area);
    QVERIFY2(ink, "nothing is drawn there");
    QVERIFY2(qAbs(ink->left() - start.x()) <= kTolerance,
        qPrintable(u"the text starts at %1, its box at %2"_s.arg(ink->left()).arg(start.x())));
    QVERIFY(ink->top() >= start.y() - 1 && ink->bottom() <= start.y() + 16);
    // Regular text: no underline.
    QVERIFY(longestLowRun(m_page, *ink, 3) < 0.5);
}

// The title is drawn from 4 pixels above the header band, larger than the rest, and not
// underlined.
void TestReportPage::titleAboveItsBand()
{
    const int top = qRound(kMargin - 4);
    const QRect box(318, top, 100, 24);
    const std::optional<QRect> ink = inkBox(m_page, box.adjusted(-3, -3, 3, 3));
    QVERIFY(ink);
    QVERIFY2(qAbs(ink->left() - 318) <= 3, qPrintable(QString::number(ink->left())));
    QVERIFY2(ink->top() >= top && ink->top() <= top + 6, qPrintable(QString::number(ink->top())));
    QVERIFY(ink->bottom() <= top + 24);
    // Twenty pixels high: its capitals stand taller than a caption's whole line.
    QVERIFY2(ink->height() >= 16, qPrintable(QString::number(ink->height())));
    QVERIFY(longestLowRun(m_page, *ink, 3) < 0.5);
    // Nothing else in the header band.
    const QRect header(0, qRound(kMargin) - 4, m_page.width(), 28);
    QCOMPARE(inkBox(m_page, header), ink);
}

// The URL's box has a fixed width of 283: a longer URL stops there, before the caption
// of the right column.
void TestReportPage::urlIsCutAtItsBox()
{
    const int row = qRound(kMargin + 24) + 243;
    const std::optional<QRect> text = inkBox(m_page, QRect(114, row, 300, 16));
    QVERIFY(text);
    QVERIFY2(text->right() >= 114 + 283 - 6, qPrintable(QString::number(text->right())));
    QCOMPARE(inkBox(m_page, QRect(114 + 283 + 4, row - 2, 8, 20)), std::optional<QRect>());
}

QTEST_MAIN(TestReportPage)
#include "tst_reportpage.moc"
