// Laying bands out and breaking them into pages, checked on the layout itself: box
// sizes, band growth, where every band lands and what a page holds.

#include "platform/reports/ReportLayout.h"
#include "tests/platform/reports/ReportFixtures.h"

#include <QPainter>
#include <QTextLayout>
#include <QtTest>

#include <map>
#include <random>

using namespace qb;
using namespace qbtest;
using namespace Qt::StringLiterals;

// Lets a data row carry a BoxSizing, for QFETCH in boxSizing().
Q_DECLARE_METATYPE(qb::BoxSizing)

namespace {

// In pixels. Positions are sums of fractional line heights, so two ways of adding them up may
// differ slightly; a twentieth of a pixel is far less than a line.
constexpr qreal kTolerance = 0.05;

// Runs the two steps behind every printout: readReport() checks the definition and collects the
// texts, then layoutReport() places them on the definition's paper. An error of the first step is
// handed on as the error of the whole, so tests need to look in one place only.
Result<ReportLayout> layOut(const ReportDefinition &definition)
{
    Result<ReportContent> content = readReport(definition);
    if (!content)
        return content.error();
    return layoutReport(definition, *content, paperPixels(definition.page));
}

// Empty on success, since error() is asked for only when there is one; it can therefore be passed
// to QVERIFY2 unconditionally.
QString messageOf(const Result<ReportLayout> &r)
{
    return r ? QString() : r.error().message;
}

// "D3" for the detail of the third record, "S3~" for part of a split band.
QString describePage(const ReportLayout &layout, const ReportPage &page)
{
    QStringList parts;
    for (const PagePiece &piece : page.pieces) {
        const LaidOutBand &b = layout.bands[size_t(piece.band)];
        // Records count from 0 inside and from 1 here; -1, a band without a record, becomes a
        // dash. Where a band's name ends in a digit the two run together: "QRBand21" is band
        // QRBand2 of record 1.
        QString s = b.band->name + (b.record >= 0 ? QString::number(b.record + 1) : u"-"_s);
        if (!piece.isWholeBand(b))
            s += u'~';
        parts << s;
    }
    return parts.join(u' ');
}

// Puts together what the visible lines show, without the separators between them. A wrapped text
// comes back whole, and "one", "two" on two lines give "onetwo".
QString visibleText(const LaidOutText &t)
{
    QString s;
    for (int i = 0; i < t.visibleLines; ++i) {
        const QTextLine line = t.lines->lineAt(i);
        s += t.text.mid(line.textStart(), line.textLength());
    }
    s.remove(QChar::LineSeparator);
    return s;
}

// Returns the first text whose field name or caption matches, or null when the band has none. The
// pointer leads into the layout and is good only while that lives.
const LaidOutText *findText(const LaidOutBand &band, const QString &fieldOrCaption)
{
    for (const LaidOutText &t : band.texts) {
        if (t.element->fieldName == fieldOrCaption || t.element->caption == fieldOrCaption)
            return &t;
    }
    return nullptr;
}

// One band with one element, on a page of its own.
struct OneBoxReport
{
    OneBoxReport(BoxSizing sizing, const QString &text, QRect box, int bandHeight = 40)
    {
        // One record makes one detail and one sub-detail, so the second band shows where the first
        // one ended.
        data.records = {Row {{u"Text"_s, text}}};
        // Without margins the whole paper is available and bands start at 0.
        definition.page.margins = {0, 0, 0, 0};
        ReportBand &detail = definition.addBand(ReportBand::Kind::Detail, u"D"_s, bandHeight);
        detail.dataSet = &data;
        detail.addField(data, u"Text"_s, box, {}, sizing);
        ReportBand &after = definition.addBand(ReportBand::Kind::SubDetail, u"After"_s, 20);
        after.addCaption(u"after"_s, {0, 0, 40, 16});
    }
    // The band and its field point to this member, so the report must stay where it was built.
    RecordsDataSet data;
    ReportDefinition definition;
};

QString manyLines(int count, const QString &prefix = u"line"_s)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << u"%1 %2"_s.arg(prefix).arg(i);
    return lines.join(u'\n');
}

} // namespace

// Works on the layout without a printer: most tests build a definition, change its data or bands,
// call layOut() and walk through pages, pieces and bands. A page holds pieces, and a piece names a
// band by index and the stretch `from`..`to` of it that is shown at `top`. The tests of reading
// and of faulty definitions stop after readReport().
class TestReportLayout : public QObject
{
    Q_OBJECT

private slots:
    void boxSizing_data();
    void boxSizing();
    void growingBoxGrowsItsBand_data();
    void growingBoxGrowsItsBand();
    void negativeTopReachesAboveTheBand();
    void pagesHoldTheirBands_data();
    void pagesHoldTheirBands();
    void footerGrowsUpwardFromThePageBottom();
    void footerTallerThanThePageContinues();
    void longFooterGoesOnBelowASplitDetail();
    void longFootersPrintEveryLineOnce_data();
    void longFootersPrintEveryLineOnce();
    void tallDetailIsSplitBetweenLines();
    void withoutRecordsOnePage_data();
    void withoutRecordsOnePage();
    void readsEachRecordOnceAndLeavesLookupsAlone();
    void invalidDefinitions_data();
    void invalidDefinitions();
    void paperTooSmall_data();
    void paperTooSmall();
    void hostileTexts_data();
    void hostileTexts();
};

void TestReportLayout::boxSizing_data()
{
    QTest::addColumn<BoxSizing>("sizing");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("lines"); // -1: more than one
    QTest::addColumn<bool>("clipped");

    const QString longName = u"A-rather-long-file-name-for-a-box.zip"_s;
    QTest::newRow("fixed keeps its box")
        << BoxSizing::Fixed << longName << 50 << longName << 1 << true;
    // The pair \r\n is one break and gives one space. `clipped` is expected for each fixed box,
    // here too, where the text is short: it says that the box cuts, not that something was cut
    // off.
    QTest::newRow("fixed shows breaks as spaces")
        << BoxSizing::Fixed << u"one\ntwo\r\nthree\tfour\rfive"_s << 300
        << u"one two three four five"_s << 1 << true;
    // The defined width gives way to the text in both directions, from 20 pixels here and from 200
    // in the next row.
    QTest::newRow("auto grows to its text")
        << BoxSizing::AutoWidth << longName << 20 << longName << 1 << false;
    QTest::newRow("auto shrinks to a short text")
        << BoxSizing::AutoWidth << u"ab"_s << 200 << u"ab"_s << 1 << false;
    QTest::newRow("auto shows breaks as spaces")
        << BoxSizing::AutoWidth << u"a\nb"_s << 69 << u"a b"_s << 1 << false;
    // \n, \r and \r\n each end one line, so three breaks make four lines. The expected text has no
    // spaces because visibleText() leaves the separators out.
    QTest::newRow("grow keeps every line break")
        << BoxSizing::GrowDown << u"one\ntwo\rthree\r\nfour"_s << 300 << u"onetwothreefour"_s << 4
        << false;
    // How many lines this takes depends on the font, so the row asks only for more than one.
    const QString sentence = u"Components for Delphi and C++ Builder with full source code"_s;
    QTest::newRow("grow wraps at words")
        << BoxSizing::GrowDown << sentence << 120 << sentence << -1 << false;
    // 150 letters without a space offer no place to wrap, so the line must be broken inside the
    // word to stay in 50 pixels.
    const QString word(150, u'x');
    QTest::newRow("grow breaks an overlong word")
        << BoxSizing::GrowDown << word << 50 << word << -1 << false;
    QTest::newRow("grow with a short text")
        << BoxSizing::GrowDown << u"short"_s << 300 << u"short"_s << 1 << false;
}

void TestReportLayout::boxSizing()
{
    QFETCH(BoxSizing, sizing);
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QString, shown);
    QFETCH(int, lines);
    QFETCH(bool, clipped);

    const QRect box(30, 5, width, 16);
    OneBoxReport report(sizing, text, box);
    Result<ReportLayout> layout = layOut(report.definition);
    QVERIFY2(layout, qPrintable(messageOf(layout)));
    QCOMPARE(layout->bands[0].band->name, u"D"_s);
    const LaidOutText &t = layout->bands[0].texts.at(0);

    QCOMPARE(visibleText(t), shown);
    if (lines > 0)
        QCOMPARE(t.visibleLines, lines);
    else
        QVERIFY2(t.visibleLines > 1, "the text should wrap");
    QCOMPARE(t.clipped, clipped);
    QCOMPARE(t.box.topLeft(), QPointF(box.topLeft()));

    // The width the first line needs for its glyphs, not the width it was given.
    const qreal natural = t.lines->lineAt(0).naturalTextWidth();
    switch (sizing) {
    case BoxSizing::Fixed:
        QCOMPARE(t.box.size(), QSizeF(box.size()));
        break;
    case BoxSizing::AutoWidth:
        QVERIFY(natural > 0);
        // The box takes exactly the width of its text while its height stays as defined.
        QCOMPARE(t.box.width(), natural);
        QCOMPARE(t.box.height(), qreal(box.height()));
        break;
    case BoxSizing::GrowDown:
        QCOMPARE(t.box.width(), qreal(box.width()));
        for (int i = 0; i < t.visibleLines; ++i) {
            QVERIFY2(t.lines->lineAt(i).naturalTextWidth() <= box.width() + kTolerance,
                qPrintable(u"line %1 is wider than its box"_s.arg(i)));
        }
        // A growing box never shrinks: a single short line still leaves it at its 16 pixels.
        QVERIFY(t.box.height() >= box.height());
        break;
    }
}

void TestReportLayout::growingBoxGrowsItsBand_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("bandHeight");
    QTest::addColumn<bool>("grows");

    QTest::newRow("one line stays in the band") << 1 << 40 << false;
    // The box starts 6 pixels down, so two lines fit in a band of 40 as long as each is no higher
    // than 17.
    QTest::newRow("two lines still fit") << 2 << 40 << false;
    QTest::newRow("five lines push the band") << 5 << 40 << true;
    QTest::newRow("forty lines push the band") << 40 << 40 << true;
    QTest::newRow("a band of height zero") << 3 << 0 << true;
}

void TestReportLayout::growingBoxGrowsItsBand()
{
    QFETCH(int, lines);
    QFETCH(int, bandHeight);
    QFETCH(bool, grows);

    const int top = 6;
    OneBoxReport report(BoxSizing::GrowDown, manyLines(lines), {30, top, 300, 16}, bandHeight);
    Result<ReportLayout> layout = layOut(report.definition);
    QVERIFY2(layout, qPrintable(messageOf(layout)));
    QCOMPARE(layout->pages.size(), size_t(1));
    const ReportPage &page = layout->pages[0];
    QCOMPARE(describePage(*layout, page), u"D1 After1"_s);

    const LaidOutBand &detail = layout->bands[size_t(page.pieces[0].band)];
    const LaidOutText &t = detail.texts.at(0);
    QCOMPARE(t.visibleLines, lines);
    const QTextLine last = t.lines->lineAt(lines - 1);
    // Line positions count from the top of the box, so the top of the box is added to get a
    // position in the band.
    const qreal textBottom = top + last.y() + last.height();
    const qreal expected = grows ? textBottom : qreal(bandHeight);
    // Checks the row itself against the real font: if line heights change so far that a row no
    // longer grows, or starts to, it fails here and not in the heights below.
    QCOMPARE(textBottom > bandHeight, grows);
    QVERIFY(qAbs(detail.height - expected) < kTolerance);
    // The next band starts where the grown band ends.
    QVERIFY(qAbs(page.pieces[1].top - (page.pieces[0].top + expected)) < kTolerance);
}

void TestReportLayout::negativeTopReachesAboveTheBand()
{
    CatalogLikeReport report({fileRow(u"a.zip"_s, u"ann"_s, u"tools"_s)});
    Result<ReportLayout> layout = layOut(report.definition);
    QVERIFY2(layout, qPrintable(messageOf(layout)));
    const PagePiece &headerPiece = layout->pages[0].pieces.front();
    const LaidOutBand &header = layout->bands[size_t(headerPiece.band)];
    QCOMPARE(header.band->kind, ReportBand::Kind::PageHeader);
    // The band itself starts at the top of the body; only the title's box, at -4, reaches into the
    // margin above. The box ends at 20, inside the band's 24, so the band does not grow.
    QCOMPARE(headerPiece.top, layout->body.top());
    QCOMPARE(header.height, 24.0);
    const LaidOutText *title = findText(header, u"Quillbase"_s);
    QVERIFY(title);
    QCOMPARE(title->box, QRectF(318, -4, 100, 24));
}

// Random definitions and data; whatever they are, every band must land on a page whole
// or in parts that cover it once, between the page's header and footer, in order.
void TestReportLayout::pagesHoldTheirBands_data()
{
    QTest::addColumn<int>("seed");
    // Fixed seeds make a failing row repeatable under the name it was reported with.
    for (int seed = 1; seed <= 60; ++seed)
        QTest::newRow(qPrintable(u"seed %1"_s.arg(seed))) << seed;
}

void TestReportLayout::pagesHoldTheirBands()
{
    QFETCH(int, seed);
    std::mt19937 rng {quint32(seed)};
    // Both ends are included. The values are drawn in sequence from one generator, so a draw added
    // or moved here changes the reports of all the seeds.
    auto between = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

    // Header and footer take at most 400 pixels together, so A4 keeps room for the data whatever
    // is drawn.
    const int headerHeight = between(0, 150);
    const int footerHeight = between(0, 250);
    const int detailHeight = between(0, 700);
    // In one case out of four the height is -1, which stands for a report without a sub-detail
    // band; 0 is a band that exists but takes no room.
    const int subHeight = between(0, 3) == 0 ? -1 : between(0, 400);
    CompactReport report(between(0, 12), headerHeight, detailHeight, subHeight, footerHeight);
    // Some records carry notes that grow the detail, some far past a page.
    for (Row &row : report.data.records) {
        // About one record in five gets notes of up to 120 lines; the others get an empty text, so
        // the field exists in each record.
        const int n = between(0, 4) == 0 ? between(0, 120) : 0;
        row.insert(u"Notes"_s, manyLines(n));
    }
    report.definition.bands[1].addField(
        report.data, u"Notes"_s, {100, between(-10, 30), 400, 16}, {}, BoxSizing::GrowDown);

    Result<ReportLayout> result = layOut(report.definition);
    QVERIFY2(result, qPrintable(messageOf(result)));
    const ReportLayout &layout = *result;
    QVERIFY(!layout.pages.empty());
    const int recordCount = int(report.data.records.size());
    if (recordCount == 0)
        QCOMPARE(layout.pages.size(), size_t(1));

    int expectRecord = 0; // the next record whose detail should come
    bool expectSub = false;
    // Holds the index of the band that the last page cut, or -1; `openFrom` is how far down it was
    // shown.
    int openBand = -1; // a band split across pages, waiting for its next part
    qreal openFrom = 0;
    for (size_t p = 0; p < layout.pages.size(); ++p) {
        const ReportPage &page = layout.pages[p];
        const QString where = u"page %1: %2"_s.arg(p + 1).arg(describePage(layout, page));
        // Each page has a header and a footer piece, even when the bands are 0 pixels high.
        QVERIFY2(page.pieces.size() >= 2, qPrintable(where));
        const LaidOutBand &header = layout.bands[size_t(page.pieces.front().band)];
        const LaidOutBand &footer = layout.bands[size_t(page.pieces.back().band)];
        QCOMPARE(header.band->kind, ReportBand::Kind::PageHeader);
        QCOMPARE(footer.band->kind, ReportBand::Kind::PageFooter);
        QCOMPARE(page.pieces.front().top, layout.body.top());
        QVERIFY2(qAbs(page.pieces.back().top + footer.height - layout.body.bottom()) < kTolerance,
            qPrintable(where));

        // Follows the data down the page: each piece must start where the one before it ended, the
        // first directly below the header.
        qreal y = layout.body.top() + header.height;
        const qreal footerTop = page.pieces.back().top;
        int firstRecord = -1, lastRecord = -1;
        // Leaves out the first and last pieces, the header and the footer.
        for (size_t i = 1; i + 1 < page.pieces.size(); ++i) {
            const PagePiece &piece = page.pieces[i];
            const LaidOutBand &b = layout.bands[size_t(piece.band)];
            QVERIFY2(qAbs(piece.top - y) < kTolerance, qPrintable(where));
            // An empty piece is right only for a band without height; otherwise it would show
            // nothing of its band and the split would make no progress.
            QVERIFY2(piece.to > piece.from || b.height == 0, qPrintable(where));
            y += piece.to - piece.from;
            QVERIFY2(y <= footerTop + kTolerance, qPrintable(where + u" reaches the footer"_s));
            if (firstRecord < 0)
                firstRecord = b.record;
            lastRecord = b.record;

            // The rest of a split band must come before anything else on the next page and start
            // exactly at the cut. The expected record is not moved on here, because that was done
            // when the band first appeared.
            if (openBand >= 0) {
                QVERIFY2(piece.band == openBand && qAbs(piece.from - openFrom) < kTolerance,
                    qPrintable(where + u" does not go on with the split band"_s));
            } else {
                QCOMPARE(piece.from, 0.0);
                const bool isSub = b.band->kind == ReportBand::Kind::SubDetail;
                QCOMPARE(isSub, expectSub);
                QCOMPARE(b.record, expectRecord);
                // A record ends with its sub-detail, or with its detail when the report has no
                // sub-detail band. Otherwise the sub-detail of the same record is due next.
                if (isSub || subHeight < 0) {
                    expectSub = false;
                    ++expectRecord;
                } else {
                    expectSub = true;
                }
            }
            // The band goes on below this piece. With the pieces header, D1~ and footer, i is 1
            // and i + 2 equals the size of 3: nothing but the footer may follow a cut.
            if (piece.to < b.height - kTolerance) {
                QVERIFY2(i + 2 == page.pieces.size(),
                    qPrintable(where + u": only a page's last band may be split"_s));
                openBand = piece.band;
                openFrom = piece.to;
            } else {
                QVERIFY2(qAbs(piece.to - b.height) < kTolerance, qPrintable(where));
                openBand = -1;
            }
        }
        // The header belongs to the first record on its page and the footer to the last one, also
        // when only the rest of a split band is there.
        if (firstRecord >= 0) {
            QCOMPARE(header.record, firstRecord);
            QCOMPARE(footer.record, lastRecord);
        } else {
            QVERIFY2(recordCount == 0, qPrintable(where + u" holds no record"_s));
            QCOMPARE(footer.record, -1);
        }
        // The header and footer show the fields of their own record.
        const QString headerName = findText(header, u"Name"_s)->text;
        const QString footerName = findText(footer, u"Name"_s)->text;
        // Records count from 0 and names from 1, so record 2 must show "R3". Without records the
        // field shows the fixture's text for a data set at its end.
        QCOMPARE(headerName, header.record < 0 ? u"none"_s : u"R%1"_s.arg(header.record + 1));
        QCOMPARE(footerName, footer.record < 0 ? u"none"_s : u"R%1"_s.arg(footer.record + 1));
    }
    // After the last page no band may be half shown, all records must have come and no sub-detail
    // may be outstanding.
    QCOMPARE(openBand, -1);
    QCOMPARE(expectRecord, recordCount);
    QVERIFY(!expectSub);
}

void TestReportLayout::footerGrowsUpwardFromThePageBottom()
{
    // 30 lines need more than the 378 pixels below the description's top, but less
    // than the page can give the footer while the detail still fits.
    CatalogLikeReport report({fileRow(u"a.zip"_s, u"ann"_s, u"tools"_s, manyLines(30))});
    Result<ReportLayout> layout = layOut(report.definition);
    QVERIFY2(layout, qPrintable(messageOf(layout)));
    QVERIFY(layout->shortened.isEmpty());

    const PagePiece &footerPiece = layout->pages[0].pieces.back();
    const LaidOutBand &footer = layout->bands[size_t(footerPiece.band)];
    const LaidOutText *description = findText(footer, u"Description"_s);
    QVERIFY(description);
    QCOMPARE(description->visibleLines, 30);
    const QTextLine last = description->lines->lineAt(29);
    // The description starts 42 pixels down in the footer, so the band is exactly as high as 42
    // plus its text.
    QVERIFY(qAbs(footer.height - (42 + last.y() + last.height())) < kTolerance);
    QVERIFY(footer.height > 420);
    // The bottom edge stays on the margin, so the added height moves the top of the footer up.
    QVERIFY(qAbs(footerPiece.top + footer.height - layout->body.bottom()) < kTolerance);

    // The taller footer leaves no room for the sub-detail after the detail: it goes on
    // to the next page, which has the same footer.
    QCOMPARE(layout->pages.size(), size_t(2));
    // QRBand2 is the detail, Detail the sub-detail and QRBand1 the footer; the last digit of each
    // is the record.
    QCOMPARE(describePage(*layout, layout->pages[0]), u"PageHeader1 QRBand21 QRBand11"_s);
    QCOMPARE(describePage(*layout, layout->pages[1]), u"PageHeader1 Detail1 QRBand11"_s);
    const LaidOutBand &secondFooter = layout->bands[size_t(layout->pages[1].pieces.back().band)];
    QCOMPARE(secondFooter.height, footer.height);
}

void TestReportLayout::footerTallerThanThePageContinues()
{
    const int lineCount = 300;
    const QString text = manyLines(lineCount, u"word"_s);
    CatalogLikeReport report({fileRow(u"a.zip"_s, u"ann"_s, u"tools"_s, text),
        fileRow(u"b.zip"_s, u"bob"_s, u"tools"_s, u"short"_s)});
    Result<ReportLayout> layout = layOut(report.definition);
    QVERIFY2(layout, qPrintable(messageOf(layout)));
    QVERIFY(layout->shortened.isEmpty());
    // One page for each of the two records and at least two more for the rest of the long footer.
    QVERIFY(layout->pages.size() >= 4);

    // The first page holds the whole record, its detail and sub-detail, and the start of
    // the footer below them, down to the bottom margin.
    const ReportPage &first = layout->pages[0];
    QCOMPARE(describePage(*layout, first), u"PageHeader1 QRBand21 Detail1 QRBand11~"_s);
    const PagePiece &sub = first.pieces[2];
    const PagePiece &start = first.pieces.back();
    QCOMPARE(start.from, 0.0);
    // 154 is the height of the sub-detail. A part of the footer is cut between lines, so it seldom
    // fills its room exactly; the rest is less than a line and may lie above or below the part,
    // hence the 16 pixels allowed at either end.
    QVERIFY(qAbs(start.top - (sub.top + 154)) < 16);
    QVERIFY(start.top >= sub.top + 154 - kTolerance);
    QVERIFY(qAbs(start.top + (start.to - start.from) - layout->body.bottom()) < 16);

    // The footer's own pages go on with it, each under the record's header, until its
    // last line; every line lies whole in exactly one part, none with an ellipsis.
    const int footerIndex = start.band;
    // Other footers in the layout belong to other records, so the parts are recognised by this
    // index.
    const LaidOutBand &footer = layout->bands[size_t(footerIndex)];
    QCOMPARE(footer.record, 0);
    const LaidOutText *description = findText(footer, u"Description"_s);
    QVERIFY(!description->shortened);
    QCOMPARE(description->visibleLines, lineCount);
    QVERIFY(!visibleText(*description).contains(QChar(0x2026)));
    qreal from = start.to;
    size_t p = 1;
    // Follows the footer from page to page. When the loop ends, p is the first page after it.
    for (; from < footer.height - kTolerance; ++p) {
        QVERIFY(p < layout->pages.size());
        const ReportPage &page = layout->pages[p];
        QCOMPARE(describePage(*layout, page), u"PageHeader1 QRBand11~"_s);
        const PagePiece &part = page.pieces.back();
        QCOMPARE(part.band, footerIndex);
        QCOMPARE(part.from, from);
        // On a page without data the footer starts right under the 24-pixel header instead of
        // standing on the bottom margin.
        QCOMPARE(part.top, layout->body.top() + 24);
        QVERIFY(part.top + (part.to - part.from) <= layout->body.bottom() + kTolerance);
        from = part.to;
    }
    QCOMPARE(from, footer.height);
    for (int l = 0; l < lineCount; ++l) {
        const QTextLine line = description->lines->lineAt(l);
        const qreal top = description->box.top() + line.y();
        int holders = 0;
        // The footer is the last piece of its page, so that is the only one to look at. A line cut
        // in two would be whole in no part, and a repeated one would be counted twice.
        for (const ReportPage &page : layout->pages) {
            const PagePiece &part = page.pieces.back();
            if (part.band == footerIndex && top >= part.from - kTolerance
                && top + line.height() <= part.to + kTolerance)
                ++holders;
        }
        QVERIFY2(holders == 1, qPrintable(u"line %1 in %2 parts"_s.arg(l + 1).arg(holders)));
    }

    // The second record then starts a page of its own, with its own short footer.
    QCOMPARE(p + 1, layout->pages.size());
    QCOMPARE(describePage(*layout, layout->pages[p]), u"PageHeader2 QRBand22 Detail2 QRBand12"_s);
    const LaidOutBand &lastFooter = layout->bands[size_t(layout->pages[p].pieces.back().band)];
    // A short text leaves the footer at its defined height.
    QCOMPARE(lastFooter.height, 420.0);
}

void TestReportLayout::longFooterGoesOnBelowASplitDetail()
{
    // A detail taller than a page and a footer taller than the room left on each: the
    // footer's parts follow the detail's on the same pages, and what is left of it has
    // pages of its own.
    CompactReport report(1, 30, 60, 20, 100);
    report.data.records[0].insert(u"Notes"_s, manyLines(120));
    report.data.records[0].insert(u"Long"_s, manyLines(200, u"tail"_s));
    report.definition.bands[1].addField(
        report.data, u"Notes"_s, {100, 4, 400, 16}, {}, BoxSizing::GrowDown);
    // Band 3 is the footer, after header, detail and sub-detail. Its field and the one in the
    // detail both grow, so both bands have to be cut.
    report.definition.bands[3].addField(
        report.data, u"Long"_s, {100, 20, 400, 16}, {}, BoxSizing::GrowDown);
    Result<ReportLayout> layout = layOut(report.definition);
    QVERIFY2(layout, qPrintable(messageOf(layout)));

    int footerIndex = -1;
    qreal footerFrom = 0;
    bool detailDone = false;
    bool subSeen = false;
    for (size_t p = 0; p < layout->pages.size(); ++p) {
        const ReportPage &page = layout->pages[p];
        const QString where = u"page %1: %2"_s.arg(p + 1).arg(describePage(*layout, page));
        const PagePiece &last = page.pieces.back();
        const LaidOutBand &lastBand = layout->bands[size_t(last.band)];
        QVERIFY2(lastBand.band->kind == ReportBand::Kind::PageFooter, qPrintable(where));
        // With a single record all pages share one footer, so the index found on the first page
        // must come back on each later one.
        if (footerIndex < 0)
            footerIndex = last.band;
        QCOMPARE(last.band, footerIndex);
        // Each part starts where the part on the page before ended, so no line of the footer is
        // lost or repeated across a page break.
        QVERIFY2(qAbs(last.from - footerFrom) < kTolerance, qPrintable(where));
        footerFrom = last.to;
        // More than header and footer means that the page also holds a piece of detail or
        // sub-detail.
        const bool dataOnPage = page.pieces.size() > 2;
        if (dataOnPage) {
            // Below the page's data, ending on the bottom margin.
            QVERIFY2(qAbs(last.top + (last.to - last.from) - layout->body.bottom()) < kTolerance,
                qPrintable(where));
            const PagePiece &above = page.pieces[page.pieces.size() - 2];
            QVERIFY2(
                last.top >= above.top + (above.to - above.from) - kTolerance, qPrintable(where));
            const LaidOutBand &b = layout->bands[size_t(above.band)];
            // Once the detail has reached its end, the sub-detail is the only band that can still
            // stand above the footer.
            QVERIFY2(!detailDone || b.band->kind == ReportBand::Kind::SubDetail, qPrintable(where));
            if (b.band->kind == ReportBand::Kind::SubDetail)
                subSeen = true;
            if (above.to >= b.height - kTolerance)
                detailDone = true;
        } else {
            // A page of the footer's own, after all the data.
            QVERIFY2(subSeen, qPrintable(where));
            // The footer's own pages have only the 30-pixel header above it.
            QCOMPARE(last.top, layout->body.top() + 30);
        }
    }
    QVERIFY(subSeen);
    // The last part ends at the full height of the footer, so it was printed to its last line.
    QCOMPARE(footerFrom, layout->bands[size_t(footerIndex)].height);
    QVERIFY(layout->pages.size() >= 4);
}

void TestReportLayout::longFootersPrintEveryLineOnce_data()
{
    QTest::addColumn<int>("seed");
    for (int seed = 1; seed <= 40; ++seed)
        QTest::newRow(qPrintable(u"seed %1"_s.arg(seed))) << seed;
}

// Records with short and long footers, and details of every size: every footer that is
// printed at all is printed to its end, each part following on from the one before, and
// no piece of any band overlaps another or leaves its page.
void TestReportLayout::longFootersPrintEveryLineOnce()
{
    QFETCH(int, seed);
    std::mt19937 rng {quint32(seed)};
    auto between = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

    // At most 420 pixels for header and footer as defined, so only the texts added below can fill
    // a page.
    const int headerHeight = between(0, 120);
    const int footerHeight = between(0, 300);
    CompactReport report(between(1, 6), headerHeight, between(0, 500),
        between(0, 2) == 0 ? -1 : between(0, 300), footerHeight);
    for (Row &row : report.data.records) {
        // One record in four has notes of up to 150 lines, which can make its detail taller than a
        // page.
        row.insert(u"Notes"_s, manyLines(between(0, 3) == 0 ? between(0, 150) : 0));
        // About half the records get a footer text of 60 to 260 lines, the others one of at most
        // 5. The prefix carries the record's name, so a line tells whose footer it belongs to.
        row.insert(u"Long"_s,
            manyLines(between(0, 1) == 0 ? between(60, 260) : between(0, 5),
                u"r%1 tail"_s.arg(row.value(u"Name"_s))));
    }
    report.definition.bands[1].addField(
        report.data, u"Notes"_s, {100, 4, 400, 16}, {}, BoxSizing::GrowDown);
    // The footer is the last band, but its index is 3 or 2 depending on whether the report has a
    // sub-detail, so it is taken from the end.
    report.definition.bands.back().addField(
        report.data, u"Long"_s, {100, between(0, 40), 400, 16}, {}, BoxSizing::GrowDown);

    Result<ReportLayout> result = layOut(report.definition);
    QVERIFY2(result, qPrintable(messageOf(result)));
    const ReportLayout &layout = *result;

    // Per band (index into layout.bands): how far down its pieces have reached so far.
    std::map<int, qreal> reached;
    int lastDataRecord = -1;
    for (size_t p = 0; p < layout.pages.size(); ++p) {
        const ReportPage &page = layout.pages[p];
        const QString where = u"page %1: %2"_s.arg(p + 1).arg(describePage(layout, page));
        qreal y = layout.body.top();
        for (size_t i = 0; i < page.pieces.size(); ++i) {
            const PagePiece &piece = page.pieces[i];
            const LaidOutBand &b = layout.bands[size_t(piece.band)];
            // No overlap, inside the page.
            QVERIFY2(piece.top >= y - kTolerance, qPrintable(where + u" overlaps"_s));
            y = piece.top + (piece.to - piece.from);
            QVERIFY2(y <= layout.body.bottom() + kTolerance, qPrintable(where + u" leaves it"_s));
            // Each band's parts follow on from each other.
            const qreal expected = reached.count(piece.band) ? reached[piece.band] : 0;
            // A band met for the first time must start at 0, one met before at the point it had
            // reached. A header or footer shown again from its start on a later page therefore has
            // to be an entry of its own in layout.bands.
            QVERIFY2(qAbs(piece.from - expected) < kTolerance, qPrintable(where + u" skips"_s));
            reached[piece.band] = piece.to;
            if (b.band->kind == ReportBand::Kind::PageFooter) {
                QVERIFY2(i + 1 == page.pieces.size(), qPrintable(where + u": footer not last"_s));
                // A footer never comes after another record's data.
                QVERIFY2(b.record == lastDataRecord, qPrintable(where));
            } else if (b.band->kind != ReportBand::Kind::PageHeader) {
                // Records may stay the same from piece to piece, for a sub-detail or a split band,
                // but never go back.
                QVERIFY2(b.record >= lastDataRecord, qPrintable(where));
                lastDataRecord = b.record;
            }
        }
    }
    // Every band that was begun is printed to its end.
    for (const auto &[band, to] : reached) {
        const LaidOutBand &b = layout.bands[size_t(band)];
        QVERIFY2(qAbs(to - b.height) < kTolerance || b.band->kind == ReportBand::Kind::PageHeader,
            qPrintable(u"%1 of record %2 ends at %3 of %4"_s.arg(b.band->name)
                           .arg(b.record + 1)
                           .arg(to)
                           .arg(b.height)));
    }
    // The last record's footer, long or short, is printed.
    const int last = int(report.data.records.size()) - 1;
    bool lastFooterPrinted = false;
    // The loop above says nothing about a footer that was never begun, so the last record's footer
    // is looked for by its kind and record.
    for (const auto &[band, to] : reached) {
        const LaidOutBand &b = layout.bands[size_t(band)];
        lastFooterPrinted = lastFooterPrinted
            || (b.band->kind == ReportBand::Kind::PageFooter && b.record == last);
    }
    QVERIFY(lastFooterPrinted);
}

void TestReportLayout::tallDetailIsSplitBetweenLines()
{
    const int lineCount = 250;
    OneBoxReport report(BoxSizing::GrowDown, manyLines(lineCount), {30, 5, 300, 16});
    Result<ReportLayout> layout = layOut(report.definition);
    QVERIFY2(layout, qPrintable(messageOf(layout)));
    // 250 lines at any common line height for this font are far more than two pages of 1122 pixels
    // can hold.
    QVERIFY(layout->pages.size() >= 3);
    QVERIFY(layout->shortened.isEmpty());

    // The report has no header or footer, so the first piece of the first page is the detail.
    const int detailIndex = layout->pages[0].pieces[0].band;
    const LaidOutBand &detail = layout->bands[size_t(detailIndex)];
    const LaidOutText &t = detail.texts.at(0);
    QCOMPARE(t.visibleLines, lineCount);

    std::vector<PagePiece> parts;
    for (const ReportPage &page : layout->pages) {
        for (const PagePiece &piece : page.pieces) {
            if (piece.band == detailIndex)
                parts.push_back(piece);
        }
    }
    // Each page holds exactly one part of the detail, the last page included, where the sub-detail
    // follows it.
    QCOMPARE(parts.size(), layout->pages.size());
    QCOMPARE(parts.front().from, 0.0);
    QCOMPARE(parts.back().to, detail.height);
    // Every line lies whole inside exactly one part; every cut is a line's top.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        // The parts meet without gap or overlap, so together they cover the detail from 0 to its
        // height.
        QCOMPARE(parts[i].to, parts[i + 1].from);
        bool atLineTop = false;
        for (int l = 0; l < lineCount; ++l) {
            // Both sides are positions within the band: the top of the box plus the line's own
            // offset, and the place of the cut.
            if (qAbs(t.box.top() + t.lines->lineAt(l).y() - parts[i].to) < kTolerance)
                atLineTop = true;
        }
        QVERIFY2(atLineTop, qPrintable(u"cut %1 at %2 splits a line"_s.arg(i).arg(parts[i].to)));
        QVERIFY(parts[i].top + (parts[i].to - parts[i].from) <= layout->body.bottom() + kTolerance);
    }
    for (int l = 0; l < lineCount; ++l) {
        const qreal top = t.box.top() + t.lines->lineAt(l).y();
        const qreal bottom = top + t.lines->lineAt(l).height();
        int holders = 0;
        // Each comparison adds 0 or 1. A sum of 0 means that a cut went through the line, 2 that
        // it was printed twice.
        for (const PagePiece &part : parts)
            holders += (top >= part.from - kTolerance && bottom <= part.to + kTolerance);
        QVERIFY2(holders == 1, qPrintable(u"line %1 is in %2 parts"_s.arg(l + 1).arg(holders)));
    }
    // The sub-detail follows the last part on the last page.
    QCOMPARE(layout->bands[size_t(layout->pages.back().pieces.back().band)].band->name, u"After"_s);
}

void TestReportLayout::withoutRecordsOnePage_data()
{
    QTest::addColumn<bool>("withDetail");
    QTest::newRow("empty data set") << true;
    QTest::newRow("no detail band") << false;
}

void TestReportLayout::withoutRecordsOnePage()
{
    QFETCH(bool, withDetail);
    CompactReport report(0, 30, 100, 50, 40);
    if (!withDetail) {
        // Removes bands 1 and 2, detail and sub-detail, so that header and footer remain.
        report.definition.bands.erase(
            report.definition.bands.begin() + 1, report.definition.bands.begin() + 3);
        // The data set now has a record and stands on it. With its end text cleared as well, the
        // footer can show "R1" only by reading the data set where it stands.
        report.data.records.append(Row {{u"Name"_s, u"R1"_s}});
        report.data.pos = 0;
        report.data.endText = {};
    }
    Result<ReportLayout> layout = layOut(report.definition);
    QVERIFY2(layout, qPrintable(messageOf(layout)));
    QCOMPARE(layout->pages.size(), size_t(1));
    // The dashes mean that neither band belongs to a record; the page is made all the same, so an
    // empty report still gives a printout.
    QCOMPARE(describePage(*layout, layout->pages[0]), u"H- F-"_s);
    const LaidOutBand &footer = layout->bands[size_t(layout->pages[0].pieces.back().band)];
    // The footer's field shows the data set where it stands: past the end, or untouched.
    QCOMPARE(findText(footer, u"Name"_s)->text, withDetail ? u"none"_s : u"R1"_s);
    // Without a detail band nothing drives the data set, so it must not be moved to its first
    // record.
    QCOMPARE(report.data.firstCalls, withDetail ? 1 : 0);
}

void TestReportLayout::readsEachRecordOnceAndLeavesLookupsAlone()
{
    // The first and third records have the same file name but different authors, so equal names
    // must not be merged or confused.
    CatalogLikeReport report({fileRow(u"a.zip"_s, u"ann"_s, u"tools"_s),
        fileRow(u"b.zip"_s, u"bob"_s, u"games"_s), fileRow(u"a.zip"_s, u"cid"_s, u"tools"_s)});
    report.addAuthor(u"ann"_s, u"Ann Archer"_s, u"http://ann.example"_s);
    report.addAuthor(u"bob"_s, u"Bob Baker"_s, u"http://bob.example"_s);
    report.addAuthor(u"cid"_s, u"Cid Cooper"_s, u"http://cid.example"_s);
    report.addCategory(u"tools"_s, u"Tools"_s);
    report.addCategory(u"games"_s, u"Games"_s);

    Result<ReportContent> content = readReport(report.definition);
    QVERIFY(content);
    QCOMPARE(report.files.firstCalls, 1);
    // Three records take three steps: two to reach the second and third, and one more that finds
    // the end.
    QCOMPARE(report.files.nextCalls, 3);
    // The report must not move the lookup data sets itself, although it reads their fields.
    QCOMPARE(report.sites.moves, 0);
    QCOMPARE(report.categories.moves, 0);
    QCOMPARE(content->records.size(), size_t(3));
    // The sub-detail's lookups were read while the master stood on each record.
    const QStringList expected[] = {{u"Author name:"_s, u"Ann Archer"_s, u"Author URL:"_s,
                                        u"http://ann.example"_s, u"Category:"_s, u"Tools"_s},
        {u"Author name:"_s, u"Bob Baker"_s, u"Author URL:"_s, u"http://bob.example"_s,
            u"Category:"_s, u"Games"_s},
        {u"Author name:"_s, u"Cid Cooper"_s, u"Author URL:"_s, u"http://cid.example"_s,
            u"Category:"_s, u"Tools"_s}};
    for (size_t r = 0; r < 3; ++r) {
        QCOMPARE(content->records[r].subDetails.size(), size_t(1));
        // Texts come in the order of the band's elements, each caption followed by its value.
        QCOMPARE(content->records[r].subDetails[0], expected[r]);
        QCOMPARE(
            content->records[r].detail.at(1), report.files.records[qsizetype(r)][u"FileName"_s]);
    }
}

void TestReportLayout::invalidDefinitions_data()
{
    // Selects the damage that invalidDefinitions() does to a sound definition; the numbers must
    // agree with the cases of its switch.
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("message");

    QTest::newRow("two page headers") << 0 << u"more than one page header band"_s;
    QTest::newRow("two page footers") << 1 << u"more than one page footer band"_s;
    QTest::newRow("two detail bands") << 2 << u"more than one detail band"_s;
    QTest::newRow("sub-detail without detail") << 3 << u"sub-detail band but no detail band"_s;
    QTest::newRow("detail without data") << 4 << u"band \"D\" has no data set"_s;
    QTest::newRow("field without data set") << 5 << u"names no data set or no field"_s;
    QTest::newRow("field without name") << 6 << u"names no data set or no field"_s;
    QTest::newRow("negative band height") << 7 << u"band \"S\" has a negative height"_s;
    QTest::newRow("negative box") << 8
                                  << u"caption \"PageTop\" in band \"H\" has a negative size"_s;
    QTest::newRow("no font size") << 9 << u"has no font size"_s;
    QTest::newRow("invalid paper") << 10 << u"paper size is not valid"_s;
    QTest::newRow("negative margin") << 11 << u"page margin is negative"_s;
}

void TestReportLayout::invalidDefinitions()
{
    QFETCH(int, fault);
    QFETCH(QString, message);

    // A sound report whose bands are 0 the header, 1 the detail, 2 the sub-detail and 3 the
    // footer. Each case breaks one thing, so the message must come from that.
    CompactReport report(2, 30, 100, 50, 40);
    ReportDefinition &d = report.definition;
    switch (fault) {
    case 0:
        d.addBand(ReportBand::Kind::PageHeader, u"H2"_s, 10);
        break;
    case 1:
        d.addBand(ReportBand::Kind::PageFooter, u"F2"_s, 10);
        break;
    case 2:
        d.addBand(ReportBand::Kind::Detail, u"D2"_s, 10).dataSet = &report.data;
        break;
    case 3:
        // Taking out only the detail leaves the sub-detail behind without a master.
        d.bands.erase(d.bands.begin() + 1);
        break;
    case 4:
        d.bands[1].dataSet = nullptr;
        break;
    case 5:
        d.bands[1].elements[0].dataSet = nullptr;
        break;
    case 6:
        d.bands[2].elements[0].fieldName.clear();
        break;
    case 7:
        d.bands[2].height = -1;
        break;
    case 8:
        d.bands[0].elements[0].box.setWidth(-5);
        break;
    case 9:
        d.bands[3].elements[0].style.pixelSize = 0;
        break;
    case 10:
        // A default-constructed QPageSize is not valid.
        d.page.pageSize = QPageSize();
        break;
    case 11:
        d.page.margins.setTop(-1);
        break;
    }
    Result<ReportContent> content = readReport(d);
    QVERIFY(!content);
    QCOMPARE(content.error().code, Error::InvalidRequest);
    // The row gives only the part of the message that names the fault; the common opening is
    // checked separately.
    QVERIFY2(content.error().message.contains(message), qPrintable(content.error().message));
    QVERIFY(content.error().message.startsWith(u"The report \"Compact\" cannot be printed: "_s));
    // The definition is checked before any data is touched, so a refused report leaves the data
    // set where it was.
    QCOMPARE(report.data.firstCalls, 0);
}

void TestReportLayout::paperTooSmall_data()
{
    QTest::addColumn<QSizeF>("paperMm");
    QTest::addColumn<QMarginsF>("margins");
    QTest::addColumn<bool>("fits");

    // Header 30 + footer 40 px; a detail of 100 px needs 16 px of room at least.
    QTest::newRow("A4 fits") << QSizeF(210, 297) << QMarginsF(10, 10, 10, 10) << true;
    // 18 mm are 68 pixels, less than the 70 of header and footer.
    QTest::newRow("header and footer fill the page")
        << QSizeF(100, 18) << QMarginsF(0, 0, 0, 0) << false;
    // 22 mm are 83.1 pixels, which leaves 13.1 for the detail: too little.
    QTest::newRow("room for a sliver only") << QSizeF(100, 22) << QMarginsF(0, 0, 0, 0) << false;
    // One millimetre more gives 86.9 pixels and leaves 16.9, just over the 16 needed, so the
    // detail can be printed piece by piece.
    QTest::newRow("room for a line") << QSizeF(100, 23) << QMarginsF(0, 0, 0, 0) << true;
    // Top and bottom margins of 50 mm add up to the whole height; in the next row 60 and 40 mm do
    // the same to the width.
    QTest::newRow("margins eat the page") << QSizeF(100, 100) << QMarginsF(0, 50, 0, 50) << false;
    QTest::newRow("margins eat the width") << QSizeF(100, 100) << QMarginsF(60, 0, 40, 0) << false;
}

void TestReportLayout::paperTooSmall()
{
    QFETCH(QSizeF, paperMm);
    QFETCH(QMarginsF, margins);
    QFETCH(bool, fits);

    CompactReport report(3, 30, 100, 50, 40);
    report.definition.page.pageSize = QPageSize(paperMm, QPageSize::Millimeter);
    report.definition.page.margins = margins;
    Result<ReportLayout> layout = layOut(report.definition);
    QCOMPARE(bool(layout), fits);
    if (!fits) {
        QCOMPARE(layout.error().code, Error::InvalidRequest);
        QVERIFY2(layout.error().message.startsWith(
                     u"The report \"Compact\" does not fit on this paper: "_s),
            qPrintable(layout.error().message));
        QVERIFY(layout.error().message.endsWith(u"Choose a larger paper or smaller margins."_s));
    } else {
        // Whatever the paper, every record is there.
        int details = 0;
        for (const ReportPage &page : layout->pages) {
            // A split detail has several pieces but only one that starts at 0, so counting those
            // gives each record once. On the paper 23 mm high each detail of 100 pixels is spread
            // over several pages.
            for (const PagePiece &piece : page.pieces)
                details
                    += layout->bands[size_t(piece.band)].band->name == u"D"_s && piece.from == 0;
        }
        QCOMPARE(details, 3);
    }
}

void TestReportLayout::hostileTexts_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("control characters")
        << QString::fromUtf16(u"a\u0000b\u0001\u0007\u001b[2Jc\u007f");
    // Halves of surrogate pairs without their partners, which is not valid UTF-16.
    QTest::newRow("lone surrogates") << QString::fromUtf16(u"x\xd800y\xdc00z");
    // Hebrew next to Latin, followed by U+202E, which turns the direction of the text after it.
    QTest::newRow("right to left")
        << QString::fromUtf16(u"\u05e9\u05dc\u05d5\u05dd abc \u202e txt.exe");
    // 500 accents on a single letter: a long string that offers no place to break between letters.
    QTest::newRow("combining marks") << u"e"_s + QString(500, QChar(0x0301));
    // 1,048,576 letters without a space, so wrapping can only happen inside the word.
    QTest::newRow("a megabyte in one word") << QString(1 << 20, u'w');
    // 10,000 breaks make a text with height but no glyphs.
    QTest::newRow("ten thousand empty lines") << QString(10000, u'\n');
    // Includes U+2028 and U+2029, the line and paragraph separators of Unicode, besides an
    // unpaired \r.
    QTest::newRow("mixed line breaks") << QString::fromUtf16(u"a\r\r\n\n\u2028\u2029b");
}

// Texts from a downloaded catalog go into every kind of box; none of them may break the
// layout, and a footer full of them is still held to its page.
void TestReportLayout::hostileTexts()
{
    QFETCH(QString, text);

    CatalogLikeReport report({fileRow(text, text, text, text)});
    // These two fields are not among the arguments of fileRow() used here, so they are filled in
    // the record itself before the layout reads it.
    report.files.records[0][u"FileURL"_s] = text;
    report.files.records[0][u"WithDemo"_s] = text;
    Result<ReportLayout> layout = layOut(report.definition);
    QVERIFY2(layout, qPrintable(messageOf(layout)));
    QVERIFY(!layout->pages.empty());
    for (const ReportPage &page : layout->pages) {
        const PagePiece &footer = page.pieces.back();
        // The footer may take all the room below the 24-pixel header but must not reach up into
        // it.
        QVERIFY(footer.top >= layout->body.top() + 24 - kTolerance);
        for (const PagePiece &piece : page.pieces)
            QVERIFY(piece.top + (piece.to - piece.from) <= layout->body.bottom() + kTolerance);
    }
    for (const LaidOutBand &band : layout->bands) {
        for (const LaidOutText &t : band.texts) {
            // Boxes that do not grow show one line only, so their text is held to 20,000 UTF-16
            // units. The megabyte word must have been cut before it is laid out; growing boxes are
            // left out because they keep their text.
            if (t.element->sizing != BoxSizing::GrowDown) {
                QCOMPARE(t.visibleLines, 1);
                QVERIFY(t.text.size() <= 20000);
            }
        }
    }
    // Drawing it must hold up as well.
    QImage image(200, 300, QImage::Format_RGB32);
    QPainter painter(&image);
    // A quarter of the size brings an A4 page of 794 by 1123 pixels to about 199 by 281, which
    // fits on the small image.
    painter.scale(0.25, 0.25);
    paintReportPage(painter, *layout, 0);
}

QTEST_MAIN(TestReportLayout)
#include "tst_reportlayout.moc"
