// Reports saved as PDF files and read back with poppler's tools: what is printed, in
// which order, on which page, where, and in which font.

#include "platform/reports/ReportEngine.h"
#include "tests/platform/reports/ReportFixtures.h"
#include "tests/support/PdfTools.h"

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace qb;
using namespace qbtest;
using namespace Qt::StringLiterals;

namespace {

constexpr qreal kPointsPerPixel = 0.75;
constexpr qreal kMillimetre = 96 / 25.4; // pixels
// A4 is 297 mm high, which is 841.89 points or about 1122.5 pixels.
constexpr qreal kA4Height = 841.8898 / kPointsPerPixel; // pixels

// Finds each pattern after the previous one; returns the first that is missing or out of
// order, or an empty text when all are there in order.
QString missingInOrder(const QString &text, const QStringList &patterns)
{
    qsizetype from = 0;
    for (const QString &p : patterns) {
        const QRegularExpressionMatch m = QRegularExpression(p).match(text, from);
        if (!m.hasMatch())
            return p;
        // Going on from the end of the match keeps two patterns from sharing the same text, so a
        // pattern listed twice needs two occurrences.
        from = m.capturedEnd();
    }
    return {};
}

// Numbers the lines so that a lost, repeated or swapped one can be told from its neighbours:
// notes(3) is "alpha1\nalpha2\nalpha3". There is no final line break, so the text has exactly as
// many lines as asked for.
QString notes(int lines)
{
    QStringList l;
    for (int i = 1; i <= lines; ++i)
        l << u"alpha%1"_s.arg(i);
    return l.join(u'\n');
}

// The lines of a page of CompactReport: its header's record, the records of its bands,
// its footer's record; header and footer must be its first and last lines.
struct CompactPage
{
    QString header;
    QStringList bands;
    QString footer;
    bool framed = false; // header first and footer last
};

// Blank lines are dropped and runs of blanks inside a line become one, so the spacing of the
// extracted text does not matter to the callers. With fewer than two lines left there cannot be
// both a header and a footer; the page then comes back with framed false and the rest empty.
CompactPage readCompactPage(const QString &pageText)
{
    CompactPage page;
    const QStringList lines = pageText.split(u'\n', Qt::SkipEmptyParts);
    QStringList kept;
    for (const QString &l : lines) {
        if (!l.trimmed().isEmpty())
            kept << l.simplified();
    }
    if (kept.size() < 2)
        return page;
    static const QRegularExpression top(u"^PageTop (\\S+)$"_s);
    static const QRegularExpression end(u"^PageEnd (\\S+)$"_s);
    const QRegularExpressionMatch t = top.match(kept.first());
    const QRegularExpressionMatch e = end.match(kept.last());
    page.framed = t.hasMatch() && e.hasMatch();
    // After a failed match captured(1) is a null string, so header and footer need no check of
    // their own; framed tells whether they can be used.
    page.header = t.captured(1);
    page.footer = e.captured(1);
    // Stops before the last line, which is the footer's. With just two lines the loop does not run
    // and the page has no bands.
    for (qsizetype i = 1; i + 1 < kept.size(); ++i)
        page.bands << kept[i];
    return page;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name without the ending. save() stays out of the
// slots so that it is not run as a test. The tests share only the folder and the file counter, so
// they do not depend on one another's results.
class TestReportPdf : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void bandsPrintInOrder();
    void detailAndSubDetailPairs_data();
    void detailAndSubDetailPairs();
    void pageBreaks_data();
    void pageBreaks();
    void growingBoxPushesItsBand_data();
    void growingBoxPushesItsBand();
    void longTextContinuesOnTheNextPages();
    void positionsMatchTheDefinition();
    void fontsFallBackToLiberationSans_data();
    void fontsFallBackToLiberationSans();
    void pageSetupAndTitle_data();
    void pageSetupAndTitle();
    void failedSaveKeepsTheOldFile_data();
    void failedSaveKeepsTheOldFile();

private:
    QString save(const ReportDefinition &definition, int *pages = nullptr);

    // One folder serves the whole run and is removed with its contents when the test object is
    // destroyed.
    QTemporaryDir m_dir;
    // Counts on across tests and data rows, so that no save meets a PDF left by an earlier one.
    int m_files = 0;
};

// Runs before the other tests. If it fails, Qt Test skips them, as none of them could save into
// the folder.
void TestReportPdf::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

// Saves the definition under a new name and returns the path. A failure is logged with the
// engine's message and gives an empty path; *pages is then left as it was, so callers set their
// counter to 0 first. A caller that passes no pointer simply does not learn the page count.
QString TestReportPdf::save(const ReportDefinition &definition, int *pages)
{
    const QString path = m_dir.filePath(u"report%1.pdf"_s.arg(++m_files));
    ReportEngine engine(definition);
    Result<int> saved = engine.savePdf(path);
    if (!saved) {
        qWarning("savePdf failed: %s", qPrintable(saved.error().message));
        return {};
    }
    if (pages)
        *pages = *saved;
    return path;
}

void TestReportPdf::bandsPrintInOrder()
{
    // The text mixes a bare line feed with a carriage return and line feed, and adds quotes and
    // accented letters, so both kinds of line break and characters outside ASCII have to survive
    // the way into the PDF.
    const QString longText = u"RxLib is a set of components for Delphi and C++ Builder: "
                             "data-aware controls, a speed bar and an INI store.\n"
                             "Second paragraph, after a line break.\r\n"
                             "Third paragraph with quotes \"like these\" and accents: éàü."_s;
    CatalogLikeReport report({fileRow(u"a.zip"_s, u"ann"_s, u"tools"_s, u"The first file."_s),
        fileRow(u"b.zip"_s, u"bob"_s, u"games"_s, longText)});
    report.addAuthor(u"ann"_s, u"Ann Archer"_s, u"http://ann.example"_s);
    report.addAuthor(u"bob"_s, u"Bob Baker"_s, u"http://bob.example"_s);
    report.addCategory(u"tools"_s, u"Tools"_s);
    report.addCategory(u"games"_s, u"Games"_s);

    int count = 0;
    const QString pdf = save(report.definition, &count);
    QVERIFY(!pdf.isEmpty());
    const QStringList pages = pdfPages(pdf);
    // Header, detail, sub-detail and footer take most of an A4 page: one file a page.
    QCOMPARE(count, 2);
    QCOMPARE(pages.size(), 2);

    // The strings are pieces of regular expressions, hence the escaped dots. The first paragraph
    // is given by its beginning and its end as two patterns, so a line wrapped between them does
    // no harm.
    const struct
    {
        QString file, author, url, category;
        QStringList description;
    } expected[] = {
        {u"a\\.zip"_s, u"Ann Archer"_s, u"http://ann\\.example"_s, u"Tools"_s,
            {u"The first file\\."_s}},
        {u"b\\.zip"_s, u"Bob Baker"_s, u"http://bob\\.example"_s, u"Games"_s,
            {u"RxLib is a set of components"_s, u"an INI store\\."_s,
                u"Second paragraph, after a line break\\."_s,
                u"Third paragraph with quotes \"like these\" and accents: éàü\\."_s}},
    };
    for (int p = 0; p < 2; ++p) {
        const auto &e = expected[p];
        // The gap between a caption and its value depends on how the page is turned into text, so
        // \s+ accepts any run of blanks. The list follows the bands down the page: header, detail,
        // sub-detail, footer.
        QStringList order {u"Quillbase"_s, u"File name:\\s+%1\\s+With demo:\\s+Yes"_s.arg(e.file),
            u"File size:\\s+12345"_s, u"File URL:\\s+http://example\\.org/files/%1"_s.arg(e.file),
            u"Condition:\\s+Freeware"_s,
            u"Author name:\\s+%1\\s+Author URL:\\s+%2"_s.arg(e.author, e.url),
            u"Category:\\s+%1"_s.arg(e.category), u"Description:"_s};
        order += e.description;
        const QString missing = missingInOrder(pages[p], order);
        QVERIFY2(missing.isEmpty(),
            qPrintable(
                u"page %1 lacks /%2/ in its place:\n%3"_s.arg(p + 1).arg(missing, pages[p])));
        // missingInOrder() is content with one match and would not notice a header printed twice.
        QCOMPARE(pages[p].count(u"Quillbase"_s), 1);
    }
}

// Two records with the same file name but different authors show that the sub-detail follows the
// current record: a lookup by file name would print one author on both pages. A null author stands
// for a sub-detail that is printed with its captions but without a name.
void TestReportPdf::detailAndSubDetailPairs_data()
{
    QTest::addColumn<QList<Row>>("files");
    QTest::addColumn<QStringList>("authors"); // as each record's sub-detail should show it

    QTest::newRow("three authors")
        << QList<Row> {fileRow(u"a.zip"_s, u"ann"_s, u"tools"_s),
               fileRow(u"b.zip"_s, u"bob"_s, u"tools"_s), fileRow(u"c.zip"_s, u"cid"_s, u"tools"_s)}
        << QStringList {u"Ann Archer"_s, u"Bob Baker"_s, u"Cid Cooper"_s};
    QTest::newRow("one file name in two directories")
        << QList<Row> {fileRow(u"same.zip"_s, u"bob"_s, u"tools"_s),
               fileRow(u"same.zip"_s, u"ann"_s, u"tools"_s)}
        << QStringList {u"Bob Baker"_s, u"Ann Archer"_s};
    QTest::newRow("a file whose author is missing")
        << QList<Row> {fileRow(u"a.zip"_s, u"ann"_s, u"tools"_s),
               fileRow(u"b.zip"_s, u"nobody"_s, u"tools"_s),
               fileRow(u"c.zip"_s, u"cid"_s, u"tools"_s)}
        << QStringList {u"Ann Archer"_s, QString(), u"Cid Cooper"_s};
}

void TestReportPdf::detailAndSubDetailPairs()
{
    QFETCH(QList<Row>, files);
    QFETCH(QStringList, authors);

    CatalogLikeReport report(files);
    report.addAuthor(u"ann"_s, u"Ann Archer"_s, u"http://ann.example"_s);
    report.addAuthor(u"bob"_s, u"Bob Baker"_s, u"http://bob.example"_s);
    report.addAuthor(u"cid"_s, u"Cid Cooper"_s, u"http://cid.example"_s);
    report.addCategory(u"tools"_s, u"Tools"_s);
    const QString pdf = save(report.definition);
    const QStringList pages = pdfPages(pdf);
    // A record takes a page here, so page i belongs to record i, and the loop below relies on it.
    // Checking the size first also keeps pages[i] in range.
    QCOMPARE(pages.size(), files.size());

    const QStringList everyAuthor {u"Ann Archer"_s, u"Bob Baker"_s, u"Cid Cooper"_s};
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString &page = pages[i];
        const QString name = QRegularExpression::escape(files[i][u"FileName"_s]);
        // With no author to show, the next thing after "Author name:" has to be the caption of the
        // next field. The pattern becomes "Author name:\s+Author URL:", which fails if a value
        // stands in between.
        const QString author = authors[i].isEmpty() ? u"Author URL:"_s : authors[i];
        const QString missing = missingInOrder(
            page, {u"File name:\\s+%1"_s.arg(name), u"Author name:\\s+%1"_s.arg(author)});
        QVERIFY2(
            missing.isEmpty(), qPrintable(u"record %1: /%2/\n%3"_s.arg(i + 1).arg(missing, page)));
        // Only its own author's sub-detail follows the record.
        for (const QString &other : everyAuthor) {
            // For the record without an author the comparison holds for all three names, so none
            // of them may appear, not even one left over from the record before.
            if (other != authors[i])
                QVERIFY2(
                    !page.contains(other), qPrintable(u"%1 on page %2"_s.arg(other).arg(i + 1)));
        }
    }
}

// The rows follow from filling the room of 962.5 pixels. With detail 100 and sub-detail 50, six
// records take 900 and the seventh does not fit in the 62.5 left. With 100 and 150, three records
// take 750 and R4 brings it to 850, so S4 moves on; the second page's header then shows R4, the
// record still being printed. In the last row 942 + 20 = 962 leaves half a pixel.
void TestReportPdf::pageBreaks_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("detail");
    QTest::addColumn<int>("sub"); // -1: no sub-detail band
    // One entry a page: the bands on it, then "|", then the header's and footer's records.
    QTest::addColumn<QStringList>("pages");

    // A4 without margins is 1122.5 pixels; header 60 and footer 100 leave 962.5.
    QTest::newRow("all on one page")
        << 5 << 100 << 50 << QStringList {u"R1 S1 R2 S2 R3 S3 R4 S4 R5 S5 | R1 R5"_s};
    QTest::newRow("a break between records")
        << 7 << 100 << 50
        << QStringList {u"R1 S1 R2 S2 R3 S3 R4 S4 R5 S5 R6 S6 | R1 R6"_s, u"R7 S7 | R7 R7"_s};
    QTest::newRow("a sub-detail goes on to the next page")
        << 5 << 100 << 150
        << QStringList {u"R1 S1 R2 S2 R3 S3 R4 | R1 R4"_s, u"S4 R5 S5 | R4 R5"_s};
    QTest::newRow("one record a page")
        << 3 << 500 << 300
        << QStringList {u"R1 S1 | R1 R1"_s, u"R2 S2 | R2 R2"_s, u"R3 S3 | R3 R3"_s};
    QTest::newRow("no sub-detail")
        << 7 << 300 << -1
        << QStringList {u"R1 R2 R3 | R1 R3"_s, u"R4 R5 R6 | R4 R6"_s, u"R7 | R7 R7"_s};
    QTest::newRow("a band exactly filling the room")
        << 2 << 942 << 20 << QStringList {u"R1 S1 | R1 R1"_s, u"R2 S2 | R2 R2"_s};
}

void TestReportPdf::pageBreaks()
{
    QFETCH(int, records);
    QFETCH(int, detail);
    QFETCH(int, sub);
    QFETCH(QStringList, pages);

    // The heights of 60 and 100 are those the expected pages were worked out with; changing either
    // moves the breaks.
    CompactReport report(records, 60, detail, sub, 100);
    const QStringList text = pdfPages(save(report.definition));
    QCOMPARE(text.size(), pages.size());
    for (qsizetype p = 0; p < pages.size(); ++p) {
        const CompactPage page = readCompactPage(text[p]);
        QVERIFY2(page.framed,
            qPrintable(
                u"page %1 does not start with its header and end with its footer:\n%2"_s.arg(p + 1)
                    .arg(text[p])));
        // Brings the page into the form of the data rows, for example "R7 S7 | R7 R7", so that one
        // comparison covers the bands, their order and both records of the frame.
        const QString seen = u"%1 | %2 %3"_s.arg(page.bands.join(u' '), page.header, page.footer);
        QCOMPARE(seen, pages[p]);
    }
}

// The text starts 4 pixels down in a band of 40, and the test accepts a line pitch between 13 and
// 17 pixels. Two lines then end at 38 at the most and stay inside the band, while three end at 43
// at the least and push.
void TestReportPdf::growingBoxPushesItsBand_data()
{
    QTest::addColumn<int>("lines");
    QTest::newRow("one line") << 1;
    QTest::newRow("two lines still fit") << 2;
    QTest::newRow("three lines push") << 3;
    QTest::newRow("twelve lines push") << 12;
}

void TestReportPdf::growingBoxPushesItsBand()
{
    QFETCH(int, lines);

    // The band and its field refer to the data set by address, so it has to live until the report
    // is saved.
    RecordsDataSet data({Row {{u"Notes"_s, notes(lines)}}});
    ReportDefinition d;
    // Without margins a position in the first band is also the position on the page.
    d.page.margins = {0, 0, 0, 0};
    ReportBand &detail = d.addBand(ReportBand::Kind::Detail, u"D"_s, 40);
    detail.dataSet = &data;
    detail.addCaption(u"Notes:"_s, {10, 4, 60, 16});
    detail.addField(data, u"Notes"_s, {100, 4, 300, 16}, {}, BoxSizing::GrowDown);
    ReportBand &after = d.addBand(ReportBand::Kind::SubDetail, u"S"_s, 30);
    after.addCaption(u"After"_s, {10, 2, 60, 16});

    const QString pdf = save(d);
    const QList<PdfWord> words = pdfWords(pdf);
    std::vector<PdfWord> notesLines;
    for (int i = 1; i <= lines; ++i) {
        const PdfWord w = findWord(words, u"alpha%1"_s.arg(i));
        QVERIFY2(!w.text.isNull(), qPrintable(u"line %1 is missing"_s.arg(i)));
        QVERIFY(qAbs(w.box.left() - 100 * kPointsPerPixel) < 0.5);
        // Each line has to lie below the one before. Half a point of overlap is allowed, since
        // word boxes may be a little higher than the line they stand on.
        if (!notesLines.empty())
            QVERIFY(w.box.top() > notesLines.back().box.bottom() - 0.5);
        notesLines.push_back(w);
    }
    QVERIFY(qAbs(notesLines[0].box.top() - 4 * kPointsPerPixel) < 0.5);
    const PdfWord afterWord = findWord(words, u"After"_s);
    QVERIFY(!afterWord.text.isNull());

    // The line pitch as printed, from two lines of the same box.
    RecordsDataSet two({Row {{u"Notes"_s, notes(2)}}});
    // The band and the field each hold their own pointer, so both are switched. The field is
    // element 1 because the caption was added before it.
    detail.dataSet = &two;
    detail.elements[1].dataSet = &two;
    const QList<PdfWord> twoWords = pdfWords(save(d));
    const qreal pitch
        = findWord(twoWords, u"alpha2"_s).box.top() - findWord(twoWords, u"alpha1"_s).box.top();
    // A pitch outside this range would make the expected positions below meaningless, so it is
    // checked before it is used.
    QVERIFY(pitch > 13 * kPointsPerPixel && pitch < 17 * kPointsPerPixel);

    // The band ends at its defined height or at the end of the text, whichever is lower on the
    // page. At a pitch of 15 pixels (11.25 points) one line ends at 14.25 points, so the band
    // keeps its 30 and "After" is due at 31.5; twelve lines end at 138 and move it to 139.5.
    const qreal textBottom = 4 * kPointsPerPixel + lines * pitch;
    const qreal bandBottom = qMax(40 * kPointsPerPixel, textBottom);
    QVERIFY2(qAbs(afterWord.box.top() - (bandBottom + 2 * kPointsPerPixel)) < 0.5,
        qPrintable(u"the next band starts at %1 pt, the grown band ends at %2 pt"_s
                       .arg(afterWord.box.top())
                       .arg(bandBottom)));
    QVERIFY(afterWord.box.top() >= notesLines.back().box.bottom() - 0.01);
}

// A single band higher than a page has to be split. At 13 to 17 pixels a line, 150 lines need 1950
// to 2550 pixels, while a page has 962.5 between its header and footer, so at least three pages
// are needed.
void TestReportPdf::longTextContinuesOnTheNextPages()
{
    const int lineCount = 150;
    CompactReport report(1, 60, 40, 30, 100);
    report.data.records[0].insert(u"Notes"_s, notes(lineCount));
    report.definition.bands[1].addField(
        report.data, u"Notes"_s, {100, 4, 300, 16}, {}, BoxSizing::GrowDown);

    int count = 0;
    const QStringList pages = pdfPages(save(report.definition, &count));
    QVERIFY2(count >= 3, qPrintable(QString::number(count)));
    QCOMPARE(pages.size(), count);
    QString all;
    for (qsizetype p = 0; p < pages.size(); ++p) {
        const CompactPage page = readCompactPage(pages[p]);
        QVERIFY2(page.framed, qPrintable(u"page %1:\n%2"_s.arg(p + 1).arg(pages[p])));
        // There is a single record, so the pages that merely continue its text still name it at
        // the top and the bottom.
        QCOMPARE(page.header, u"R1"_s);
        QCOMPARE(page.footer, u"R1"_s);
        // The closing line break keeps the last word of a page from running into the first of the
        // next.
        all += page.bands.join(u'\n') + u'\n';
    }
    // Every line once, in order, none cut; the sub-detail after the last.
    QStringList expected {u"R1"_s};
    for (int i = 1; i <= lineCount; ++i)
        expected << u"alpha%1"_s.arg(i);
    expected << u"S1"_s;
    QStringList seen;
    // The word boundaries make a token count only when it stands alone. As the whole list is
    // compared, a line lost, printed twice at a page break or out of order fails, and so does an
    // R1 repeated on a continuation page.
    static const QRegularExpression token(u"\\b(R1|S1|alpha\\d+)\\b"_s);
    for (auto it = token.globalMatch(all); it.hasNext();)
        seen << it.next().captured(1);
    QCOMPARE(seen, expected);
}

// An expected position is the sum of the page margin, the top of the band and the place of the box
// in its band. The words checked come from the header, the detail and the footer, so a shift of
// any of these bands shows.
void TestReportPdf::positionsMatchTheDefinition()
{
    CatalogLikeReport report({fileRow(u"a.zip"_s, u"ann"_s, u"tools"_s, u"Text"_s)});
    const QList<PdfWord> words = pdfWords(save(report.definition));

    const qreal top = 10 * kMillimetre; // the top margin; no left margin
    const qreal detailTop = top + 24;
    // The footer is measured from the bottom of the page, not from the last band: 1122.5 - 37.8 -
    // 420 is about 664.7 pixels, or 498.5 points.
    const qreal footerTop = kA4Height - 10 * kMillimetre - 420;
    struct Expect
    {
        QString word;
        qreal x; // pixels: the left edge, or the right edge where `right`
        bool right;
        qreal y; // pixels: the box's top
    };
    const Expect expected[] = {
        {u"Quillbase"_s, 318, false, top - 4}, // the title reaches above its band
        {u"name:"_s, 36 + 61, true, detailTop + 4}, // right-aligned caption
        {u"a.zip"_s, 114, false, detailTop + 4},
        {u"demo:"_s, 406 + 67, true, detailTop + 4},
        {u"Freeware"_s, 112, false, detailTop + 362},
        {u"Description:"_s, 26 + 69, true, footerTop + 22},
        {u"Text"_s, 36, false, footerTop + 42},
    };
    for (const Expect &e : expected) {
        const PdfWord w = findWord(words, e.word);
        QVERIFY2(!w.text.isNull(), qPrintable(e.word));
        // For right-aligned text the left edge depends on the width of the letters, so the right
        // edge is compared: 36 + 61 = 97 pixels, or 72.75 points, for "name:".
        const qreal x = e.right ? w.box.right() : w.box.left();
        QVERIFY2(qAbs(x - e.x * kPointsPerPixel) < 0.4,
            qPrintable(
                u"%1: x %2 pt, defined %3 pt"_s.arg(e.word).arg(x).arg(e.x * kPointsPerPixel)));
        QVERIFY2(qAbs(w.box.top() - e.y * kPointsPerPixel) < 0.4,
            qPrintable(u"%1: y %2 pt, defined %3 pt"_s.arg(e.word)
                           .arg(w.box.top())
                           .arg(e.y * kPointsPerPixel)));
    }
    // The title is 20 pixels high, the rest 13: the heights of their words tell.
    const qreal titleHeight = findWord(words, u"Quillbase"_s).box.height();
    const qreal valueHeight = findWord(words, u"a.zip"_s).box.height();
    QVERIFY2(qAbs(titleHeight / valueHeight - 20.0 / 13.0) < 0.02,
        qPrintable(u"%1 / %2"_s.arg(titleHeight).arg(valueHeight)));
}

void TestReportPdf::fontsFallBackToLiberationSans_data()
{
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<QString>("pdfFont");

    QTest::newRow("regular values") << false << false << u"LiberationSans"_s;
    QTest::newRow("italic captions") << false << true << u"LiberationSans-Italic"_s;
    QTest::newRow("bold italic title") << true << true << u"LiberationSans-BoldItalic"_s;
}

void TestReportPdf::fontsFallBackToLiberationSans()
{
    QFETCH(bool, bold);
    QFETCH(bool, italic);
    QFETCH(QString, pdfFont);

    TextStyle style;
    style.bold = bold;
    style.italic = italic;
    // QFont keeps the family that was asked for; QFontInfo tells which font the system really
    // supplies. The test therefore needs Liberation Sans to be installed and to stand in for
    // Arial.
    const QFontInfo info(style.font());
    QCOMPARE(style.family, u"Arial"_s);
    QCOMPARE(info.family(), u"Liberation Sans"_s);
    QCOMPARE(info.bold(), bold);
    QCOMPARE(info.italic(), italic);
    QCOMPARE(info.pixelSize(), 13);

    RecordsDataSet data({Row {{u"Text"_s, u"value"_s}}});
    ReportDefinition d;
    ReportBand &detail = d.addBand(ReportBand::Kind::Detail, u"D"_s, 40);
    detail.dataSet = &data;
    detail.addField(data, u"Text"_s, {10, 4, 60, 16}, style);
    // The report has one field and no captions, so the list must hold exactly this font; a second
    // entry would mean that some text was set in another face.
    QCOMPARE(pdfFonts(save(d)), QStringList {pdfFont});
}

// Header and footer take 444 pixels of each page. In A4 landscape that leaves 274: the detail of
// 415 prints 274 and then 141, and the 133 left cannot take the sub-detail of 154, hence three
// pages. Letter leaves about 536, of which the detail uses 415, so the sub-detail moves to a
// second page.
void TestReportPdf::pageSetupAndTitle_data()
{
    QTest::addColumn<QPageSize>("size");
    QTest::addColumn<bool>("landscape");
    QTest::addColumn<QString>("pdfSize");
    QTest::addColumn<int>("pages");

    // Header 24, detail 415, sub-detail 154 and footer 420 pixels need 1013 pixels
    // between the 10 mm margins.
    QTest::newRow("A4 portrait") << QPageSize(QPageSize::A4) << false << u"595 x 842 pts (A4)"_s
                                 << 1;
    // 718 pixels: the detail is split, the sub-detail goes on to a third page.
    QTest::newRow("A4 landscape") << QPageSize(QPageSize::A4) << true << u"842 x 595 pts (A4)"_s
                                  << 3;
    // 981 pixels: the sub-detail goes on to the next page.
    QTest::newRow("Letter") << QPageSize(QPageSize::Letter) << false << u"612 x 792 pts (letter)"_s
                            << 2;
}

void TestReportPdf::pageSetupAndTitle()
{
    QFETCH(QPageSize, size);
    QFETCH(bool, landscape);
    QFETCH(QString, pdfSize);
    QFETCH(int, pages);

    CatalogLikeReport report({fileRow(u"a.zip"_s, u"ann"_s, u"tools"_s)});
    report.definition.page.pageSize = size;
    report.definition.page.orientation = landscape ? QPageLayout::Landscape : QPageLayout::Portrait;
    int count = 0;
    const QString pdf = save(report.definition, &count);
    QCOMPARE(pdfInfo(pdf, u"Page size"_s), pdfSize);
    QCOMPARE(pdfInfo(pdf, u"Title"_s), u"Quillbase"_s);
    // The count returned by the save and the one stored in the file are found independently and
    // have to agree.
    QCOMPARE(pdfInfo(pdf, u"Pages"_s), QString::number(count));
    QCOMPARE(count, pages);
}

// The fault number selects the case of the switch in the test. Faults 0 and 1 lie in the report, 2
// and 3 in the path.
void TestReportPdf::failedSaveKeepsTheOldFile_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("the report does not fit the paper") << 0 << u"does not fit on this paper"_s;
    QTest::newRow("the report is not valid") << 1 << u"cannot be printed"_s;
    QTest::newRow("the path is a folder") << 2 << u"could not be written"_s;
    QTest::newRow("the folder is missing") << 3 << u"could not be written"_s;
}

void TestReportPdf::failedSaveKeepsTheOldFile()
{
    QFETCH(int, fault);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.filePath(u"report.pdf"_s);
    // Three records need 60 + 3 * 150 + 100 = 610 pixels, so without a fault the report fits on
    // one A4 page.
    CompactReport report(3, 60, 100, 50, 100);
    {
        // The inner scope closes the file, so its bytes are on disk before the engine gets the
        // path.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("the old file");
    }
    switch (fault) {
    case 0:
        // 140 at the top and again at the bottom leaves too little of the page's height for the
        // bands.
        report.definition.page.margins = {0, 140, 0, 140};
        break;
    case 1:
        report.definition.bands[1].dataSet = nullptr;
        break;
    case 2:
        path = dir.path();
        break;
    case 3:
        path = dir.filePath(u"missing/report.pdf"_s);
        break;
    }
    ReportEngine engine(report.definition);
    Result<int> saved = engine.savePdf(path);
    QVERIFY(!saved);
    QVERIFY2(saved.error().message.contains(message), qPrintable(saved.error().message));
    // When the path is at fault the message has to name it, so that the user can tell which file
    // was meant.
    if (fault >= 2)
        QVERIFY2(saved.error().message.contains(path), qPrintable(saved.error().message));

    // The name is built anew because faults 2 and 3 have changed path. Hidden entries are listed
    // as well, so a temporary file left behind by the failed save would show up.
    QFile old(dir.filePath(u"report.pdf"_s));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("the old file"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList {u"report.pdf"_s});

    // Once the fault is gone the file is replaced.
    if (fault < 2) {
        CompactReport good(3, 60, 100, 50, 100);
        ReportEngine fixed(good.definition);
        Result<int> again = fixed.savePdf(dir.filePath(u"report.pdf"_s));
        QVERIFY(again);
        QCOMPARE(pdfInfo(dir.filePath(u"report.pdf"_s), u"Pages"_s), u"1"_s);
    }
}

// Fonts need a GUI application object, which this macro creates. The .moc file is included because
// a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestReportPdf)
#include "tst_reportpdf.moc"
