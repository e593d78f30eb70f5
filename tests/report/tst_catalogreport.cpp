// The catalog report of the current file, run through the print, preview and save
// commands on a real catalog written with the project's Paradox writer. What the report
// shows is read back from PDF files with poppler's tools; the printer dialog and the
// preview window are answered through the report engine's dialog seam, and the error
// box through the message box seam.

#include "catalog/Restriction.h"
#include "platform/tables/EDBEngineError.h"
#include "platform/widgets/MessageBoxes.h"
#include "report/CatalogReport.h"
#include "report/ReportForm.h"
#include "tests/report/ReportCatalog.h"
#include "tests/report/ScriptedReportDialogs.h"
#include "tests/support/PdfTools.h"
#include "tests/support/RecordingMessageBoxes.h"

#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <optional>

using namespace qbtest;
using namespace Qt::StringLiterals;

namespace {

constexpr qreal kPointsPerPixel = 0.75;
constexpr qreal kMillimetre = 96 / 25.4; // pixels
constexpr qreal kA4Height = 297 * kMillimetre;
constexpr qreal kTopMargin = 10 * kMillimetre; // the engine's top and bottom margin
constexpr qreal kHeaderTop = kTopMargin;
constexpr qreal kDetailTop = kHeaderTop + 24;
constexpr qreal kSubDetailTop = kDetailTop + 415;
constexpr qreal kFooterTop = kA4Height - kTopMargin - 420;

// The words of `phrase`, one after the other on `page`, nearest to the point (x, y) in
// pixels (x the phrase's left edge, or its right edge where `right`): their united box.
std::optional<QRectF> phraseNear(
    const QList<PdfWord> &words, const QString &phrase, int page, qreal x, bool right, qreal y)
{
    const QStringList parts = phrase.split(u' ', Qt::SkipEmptyParts);
    std::optional<QRectF> best;
    qreal bestDistance = 0;
    for (qsizetype i = 0; i + parts.size() <= words.size(); ++i) {
        bool match = true;
        for (qsizetype k = 0; k < parts.size() && match; ++k)
            match = words[i + k].page == page && words[i + k].text == parts[k];
        if (!match)
            continue;
        QRectF box = words[i].box;
        for (qsizetype k = 1; k < parts.size(); ++k)
            box = box.united(words[i + k].box);
        const qreal px = (right ? box.right() : box.left()) / kPointsPerPixel;
        const qreal py = box.top() / kPointsPerPixel;
        const qreal distance = qAbs(px - x) + qAbs(py - y);
        if (!best || distance < bestDistance) {
            best = box;
            bestDistance = distance;
        }
    }
    return best;
}

// One record of the report as its pages show it: "file|author|category|description".
// Each record takes a page of its own (detail and sub-detail leave no room for another).
QStringList recordsOnPages(const QString &pdf)
{
    static const QRegularExpression fileName(
        u"File name: *(.*?)( {2,}|$)"_s, QRegularExpression::MultilineOption);
    static const QRegularExpression author(u"Author name: *(.*?) *Author URL:"_s);
    static const QRegularExpression category(
        u"Category: *(.*?) *$"_s, QRegularExpression::MultilineOption);
    static const QRegularExpression description(
        u"Description:\\s*\\n\\s*(.*?) *$"_s, QRegularExpression::MultilineOption);
    QStringList out;
    for (const QString &page : pdfPages(pdf)) {
        out << QStringList {fileName.match(page).captured(1), author.match(page).captured(1),
            category.match(page).captured(1), description.match(page).captured(1)}
                   .join(u'|');
    }
    return out;
}

// What the files table shows, to compare before and after a command.
struct GridState
{
    QString filter;
    bool filtered = false;
    int options = 0;
    QStringList rows;
    int currentRow = -1;
    QString current;

    static GridState of(OpenCatalog &catalog)
    {
        TTable &t = catalog.files();
        GridState s;
        s.filter = t.Filter();
        s.filtered = t.Filtered();
        s.options = int(t.FilterOptions());
        s.rows = catalog.visibleFiles();
        s.currentRow = t.currentRow();
        s.current = s.currentRow >= 0 ? s.rows.value(s.currentRow) : QString();
        return s;
    }
    QString describe() const
    {
        return u"filter \"%1\" %2, options %3, current row %4 (%5) of %6"_s.arg(filter,
            filtered ? u"on"_s : u"off"_s, QString::number(options), QString::number(currentRow),
            current, QString::number(rows.size()));
    }
    bool operator==(const GridState &) const = default;
};

} // namespace

// How the grid stands before the command: its filter and its current record.
using GridSetUp = std::function<void(OpenCatalog &)>;
Q_DECLARE_METATYPE(GridSetUp)

enum class Path {
    Print,
    PrintCancelled,
    PrintToMissingFolder,
    Preview,
    Save,
    SaveToMissingFolder,
    PrintWithoutAuthors,
    PreviewWithoutAuthors,
};
Q_DECLARE_METATYPE(Path)

class TestCatalogReport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyBandInPlace();
    void reportHoldsExactlyTheRecordsOfTheName_data();
    void reportHoldsExactlyTheRecordsOfTheName();
    void longDescriptionGrowsTheFooter();
    void longDescriptionContinuesOnTheNextPages_data();
    void longDescriptionContinuesOnTheNextPages();
    void saveAsOffersTheFilesName_data();
    void saveAsOffersTheFilesName();
    void gridComesBackAsItWas_data();
    void gridComesBackAsItWas();
    void lostRecordIsReportedByThePreviewOnly_data();
    void lostRecordIsReportedByThePreviewOnly();
    void withoutACatalog();

private:
    QString home() const { return m_dir->path(); }
    QString dbDir() const { return m_dir->filePath(u"DB"_s); }
    QString savedReport(const QString &name, int dir);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<OpenCatalog> m_catalog;
    qb::RecordingMessageBoxes m_boxes;
    ScriptedReportDialogs m_dialogs;
};

void TestCatalogReport::initTestCase()
{
    // Dates as a user in the United States sees them.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestCatalogReport::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    writeCatalog(dbDir(), standardCatalog());
    m_catalog = std::make_unique<OpenCatalog>(home());
    QVERIFY(m_catalog->files().Active());
    QVERIFY(m_catalog->dm().Table2->Active());
    QVERIFY(m_catalog->dm().Table3->Active());

    m_boxes = {};
    qb::setMessageBoxes(&m_boxes);
    m_dialogs = {};
    setReportDialogs(&m_dialogs);
}

void TestCatalogReport::cleanup()
{
    setReportDialogs(nullptr);
    qb::setMessageBoxes(nullptr);
    m_catalog.reset();
    // No form outlives its command.
    QTRY_VERIFY(QCoreApplication::instance()->findChildren<TQRMDForm *>().isEmpty());
    QVERIFY(!QRMDForm);
}

QString TestCatalogReport::savedReport(const QString &name, int dir)
{
    m_catalog->moveTo(name, dir);
    const QString pdf = m_dir->filePath(u"report.pdf"_s);
    const ReportOutcome outcome = SaveReportPdf(pdf);
    if (outcome != ReportOutcome::Done)
        qWarning("the report was not saved: %s",
            qPrintable(m_boxes.texts(qb::RecordingMessageBoxes::Shown::Error).join(u"; "_s)));
    return outcome == ReportOutcome::Done ? pdf : QString();
}

// Every caption and value of every band, where the layout puts it, on a file with a
// name of its own; the fonts tell the captions' and the title's styles.
void TestCatalogReport::everyBandInPlace()
{
    const QString pdf = savedReport(u"abacus.zip"_s, 1);
    QVERIFY(!pdf.isEmpty());
    QCOMPARE(pdfInfo(pdf, u"Pages"_s), u"1"_s);
    QCOMPARE(pdfInfo(pdf, u"Title"_s), u"Quillbase"_s);
    QVERIFY2(
        pdfInfo(pdf, u"Page size"_s).endsWith(u"(A4)"_s), qPrintable(pdfInfo(pdf, u"Page size"_s)));
    const QStringList fonts = pdfFonts(pdf);
    for (const QString &font :
        {u"LiberationSans"_s, u"LiberationSans-Italic"_s, u"LiberationSans-BoldItalic"_s})
        QVERIFY2(fonts.contains(font), qPrintable(fonts.join(u", "_s)));

    struct Expect
    {
        QString text;
        qreal x; // pixels on the page: the left edge, or the right edge where `right`
        bool right;
        qreal y; // pixels on the page: the box's top
    };
    const qreal d = kDetailTop, s = kSubDetailTop, f = kFooterTop;
    const Expect expected[] = {
        {u"Quillbase"_s, 318, false, kHeaderTop - 4},
        // The detail band: captions right-aligned in their boxes, values from the left.
        {u"File name:"_s, 36 + 61, true, d + 4},
        {u"abacus.zip"_s, 114, false, d + 4},
        {u"File size:"_s, 44 + 53, true, d + 64},
        {u"123456"_s, 114, false, d + 64},
        {u"File type:"_s, 44 + 53, true, d + 123},
        {u"Component"_s, 114, false, d + 123},
        {u"File version:"_s, 27 + 70, true, d + 183},
        {u"2.01"_s, 114, false, d + 183},
        {u"File URL:"_s, 43 + 54, true, d + 243},
        {u"http://files.example.com/pub/abacus.zip"_s, 114, false, d + 243},
        {u"Upload date:"_s, 24 + 73, true, d + 302},
        {u"3/14/1997"_s, 114, false, d + 302},
        {u"Condition:"_s, 37 + 58, true, d + 362},
        {u"Freeware"_s, 112, false, d + 362},
        {u"With demo:"_s, 406 + 67, true, d + 4},
        {u"True"_s, 492, false, d + 4},
        {u"With source:"_s, 399 + 74, true, d + 64},
        {u"False"_s, 492, false, d + 64},
        {u"DSP_Support:"_s, 390 + 83, true, d + 123},
        {u"True"_s, 492, false, d + 123},
        {u"Delphi 1.0:"_s, 411 + 62, true, d + 183},
        {u"False"_s, 492, false, d + 183},
        {u"Delphi 2.0:"_s, 411 + 62, true, d + 243},
        {u"True"_s, 492, false, d + 243},
        {u"Delphi 3.0:"_s, 411 + 62, true, d + 302},
        {u"True"_s, 492, false, d + 302},
        {u"C++ Builder 1.0:"_s, 376 + 95, true, d + 362},
        {u"False"_s, 490, false, d + 362},
        // The author and the category, right after the detail band.
        {u"Author name:"_s, 19 + 78, true, s + 4},
        {u"Ann Example"_s, 114, false, s + 4},
        {u"Author URL:"_s, 402 + 71, true, s + 4},
        {u"http://ann.example.com/"_s, 492, false, s + 4},
        {u"Contact:"_s, 48 + 49, true, s + 63},
        {u"Ann"_s, 114, false, s + 63},
        {u"Author E-mail:"_s, 390 + 83, true, s + 63},
        {u"ann@example.com"_s, 492, false, s + 63},
        {u"Category:"_s, 42 + 55, true, s + 124},
        {u"Grids & Tables"_s, 112, false, s + 124},
        // The page footer, its bottom on the bottom margin.
        {u"Description:"_s, 26 + 69, true, f + 22},
        {u"An abacus component."_s, 36, false, f + 42},
    };
    const QList<PdfWord> words = pdfWords(pdf);
    for (const Expect &e : expected) {
        const std::optional<QRectF> box = phraseNear(words, e.text, 0, e.x, e.right, e.y);
        QVERIFY2(box, qPrintable(u"\"%1\" is not on the page"_s.arg(e.text)));
        const qreal x = (e.right ? box->right() : box->left()) / kPointsPerPixel;
        const qreal y = box->top() / kPointsPerPixel;
        QVERIFY2(qAbs(x - e.x) < 0.7 && qAbs(y - e.y) < 0.7,
            qPrintable(u"\"%1\" at (%2, %3), laid out at (%4, %5)"_s.arg(e.text)
                           .arg(x)
                           .arg(y)
                           .arg(e.x)
                           .arg(e.y)));
    }

    // The same read as lines: each band's rows in order, left and right column side by
    // side, and nothing else on the page.
    const QStringList pages = pdfPages(pdf);
    QCOMPARE(pages.size(), 1);
    QStringList lines;
    for (const QString &line : pages[0].split(u'\n')) {
        if (!line.trimmed().isEmpty())
            lines << line.simplified();
    }
    const QStringList expectedLines {
        u"Quillbase"_s,
        u"File name: abacus.zip With demo: True"_s,
        u"File size: 123456 With source: False"_s,
        u"File type: Component DSP_Support: True"_s,
        u"File version: 2.01 Delphi 1.0: False"_s,
        u"File URL: http://files.example.com/pub/abacus.zip Delphi 2.0: True"_s,
        u"Upload date: 3/14/1997 Delphi 3.0: True"_s,
        u"Condition: Freeware C++ Builder 1.0: False"_s,
        u"Author name: Ann Example Author URL: http://ann.example.com/"_s,
        u"Contact: Ann Author E-mail: ann@example.com"_s,
        u"Category: Grids & Tables"_s,
        u"Description:"_s,
        u"An abacus component."_s,
    };
    QCOMPARE(lines, expectedLines);
}

void TestCatalogReport::reportHoldsExactlyTheRecordsOfTheName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("dir");
    QTest::addColumn<int>("filterOptions"); // the table's, as the filter dialog left them
    QTest::addColumn<QStringList>("pages"); // file|author|category|description

    const QString first = u"dbgrid.zip|Ann Example|Grids & Tables|A data-aware grid, first copy."_s;
    const QString second
        = u"dbgrid.zip|Bob O'Brien|Database tools|A data-aware grid, second copy."_s;
    QTest::newRow("a name of its own") << u"gridpro.zip"_s << 1 << 0
                                       << QStringList {u"gridpro.zip|Søren Müller|Grids & "
                                                       u"Tables|A professional grid."_s};
    // Each record with its own author and category, and its own description below.
    QTest::newRow("one name in two directories, from the first")
        << u"dbgrid.zip"_s << 1 << 0 << QStringList {first, second};
    QTest::newRow("one name in two directories, from the second")
        << u"dbgrid.zip"_s << 2 << 0 << QStringList {first, second};
    QTest::newRow("the table's filter ignores case")
        << u"dbgrid.zip"_s << 2 << int(foCaseInsensitive) << QStringList {first, second};
    QTest::newRow("the name in capitals")
        << u"DBGRID.ZIP"_s << 3 << int(foCaseInsensitive)
        << QStringList {u"DBGRID.ZIP|Søren Müller|Internet|Another grid in capitals."_s};
    QTest::newRow("a single quote")
        << u"o'neil.zip"_s << 2 << 0
        << QStringList {u"o'neil.zip|Bob O'Brien|Database tools|A name with one quote."_s};
    QTest::newRow("two quotes")
        << u"o''neil.zip"_s << 2 << 0
        << QStringList {u"o''neil.zip|Søren Müller|Database tools|A name with two quotes."_s};
    // A trailing star would read as "begins with" in the table's own filter.
    QTest::newRow("a star at the end")
        << u"grid*"_s << 1 << 0
        << QStringList {u"grid*|Bob O'Brien|Grids & Tables|A name that ends in a star."_s};
    QTest::newRow("an author that is not listed")
        << u"noauthor.zip"_s << 4 << 0
        << QStringList {u"noauthor.zip||Internet|A file whose author is not listed."_s};
}

void TestCatalogReport::reportHoldsExactlyTheRecordsOfTheName()
{
    QFETCH(QString, name);
    QFETCH(int, dir);
    QFETCH(int, filterOptions);
    QFETCH(QStringList, pages);

    m_catalog->files().setFilterOptions(TFilterOptions::fromInt(filterOptions));
    const QString pdf = savedReport(name, dir);
    QVERIFY(!pdf.isEmpty());
    QCOMPARE(recordsOnPages(pdf), pages);
    QCOMPARE(int(m_catalog->files().FilterOptions()), filterOptions);
    QVERIFY(m_boxes.shown.isEmpty());
}

// The description's box grows downward to hold the whole text, and the page footer
// grows with it, upward from the bottom margin.
void TestCatalogReport::longDescriptionGrowsTheFooter()
{
    constexpr int lineCount = 30;
    CatalogContent content = standardCatalog();
    QStringList lines;
    for (int i = 1; i <= lineCount; ++i)
        lines << u"notes%1 of the component's description, one line of many."_s.arg(
            i, 2, 10, QLatin1Char('0'));
    content.files[0].description = lines.join(u"\r\n"_s);
    m_catalog.reset();
    writeCatalog(dbDir(), content);
    m_catalog = std::make_unique<OpenCatalog>(home());

    const QString pdf = savedReport(u"abacus.zip"_s, 1);
    QVERIFY(!pdf.isEmpty());
    const QList<PdfWord> words = pdfWords(pdf);

    const PdfWord caption = findWord(words, u"Description:"_s);
    QCOMPARE(caption.page, 0);
    QList<PdfWord> noteWords;
    for (int i = 1; i <= lineCount; ++i) {
        const PdfWord w = findWord(words, u"notes%1"_s.arg(i, 2, 10, QLatin1Char('0')));
        QVERIFY2(!w.text.isNull() && w.page == 0, qPrintable(u"line %1 is missing"_s.arg(i)));
        QVERIFY(qAbs(w.box.left() / kPointsPerPixel - 36) < 0.7);
        if (!noteWords.isEmpty())
            QVERIFY(w.box.top() > noteWords.last().box.bottom() - 0.5);
        noteWords << w;
    }
    const qreal pitch = (noteWords.last().box.top() - noteWords.first().box.top()) / (lineCount - 1)
        / kPointsPerPixel;
    QVERIFY2(pitch > 13 && pitch < 17, qPrintable(QString::number(pitch)));

    // The box keeps its place in the band (20 pixels below the caption); the band is
    // as tall as the box needs and ends on the bottom margin.
    const qreal captionTop = caption.box.top() / kPointsPerPixel;
    const qreal firstTop = noteWords.first().box.top() / kPointsPerPixel;
    QVERIFY2(
        qAbs(firstTop - captionTop - 20) < 0.7, qPrintable(QString::number(firstTop - captionTop)));
    const qreal grownHeight = 42 + lineCount * pitch;
    QVERIFY(grownHeight > 420);
    const qreal footerTop = kA4Height - kTopMargin - grownHeight;
    QVERIFY2(qAbs(captionTop - (footerTop + 22)) < 1,
        qPrintable(u"caption at %1, footer from %2"_s.arg(captionTop).arg(footerTop)));
    QVERIFY(noteWords.last().box.bottom() / kPointsPerPixel <= kA4Height - kTopMargin + 0.5);

    // Nothing of the bands above reaches into the grown footer.
    for (const PdfWord &w : words) {
        if (w.page == 0 && !w.text.startsWith(u"notes"_s) && w.box.top() < caption.box.top())
            QVERIFY2(w.box.bottom() <= caption.box.top() + 0.01, qPrintable(w.text));
    }
    QVERIFY(!findWord(words, u"abacus.zip"_s).text.isNull());
}

void TestCatalogReport::longDescriptionContinuesOnTheNextPages_data()
{
    QTest::addColumn<Path>("path");
    QTest::addColumn<QString>("otherCopy"); // a second record of the same name, or none
    QTest::newRow("print") << Path::Print << QString();
    QTest::newRow("save as PDF") << Path::Save << QString();
    QTest::newRow("preview") << Path::Preview << QString();
    QTest::newRow("save as PDF, two copies") << Path::Save << u"The second copy."_s;
}

// A description of several pages is printed whole and once: the fields on the first
// page with the start of the description below them, the rest on the pages after it.
void TestCatalogReport::longDescriptionContinuesOnTheNextPages()
{
    QFETCH(Path, path);
    QFETCH(QString, otherCopy);
    constexpr int lineCount = 160;
    CatalogContent content = standardCatalog();
    QStringList lines;
    for (int i = 1; i <= lineCount; ++i)
        lines << u"para%1 of a description that takes several pages."_s.arg(
            i, 3, 10, QLatin1Char('0'));
    content.files[0].description = lines.join(u"\r\n"_s);
    if (!otherCopy.isEmpty()) {
        FileRecord copy = content.files[0];
        copy.dir = 2;
        copy.description = otherCopy;
        content.files << copy;
    }
    m_catalog.reset();
    writeCatalog(dbDir(), content);
    m_catalog = std::make_unique<OpenCatalog>(home());
    m_catalog->moveTo(u"abacus.zip"_s, 1);

    const QString pdf = m_dir->filePath(u"long.pdf"_s);
    ReportOutcome outcome = ReportOutcome::Failed;
    if (path == Path::Print) {
        m_dialogs.outputFile = pdf;
        m_dialogs.acceptPrint = true;
        outcome = Print1Click();
    } else if (path == Path::Preview) {
        outcome = Preview1Click();
        QCOMPARE(outcome, ReportOutcome::Done);
        // The preview shows the pages that the PDF file has.
        outcome = SaveReportPdf(pdf);
    } else {
        outcome = SaveReportPdf(pdf);
    }
    QCOMPARE(outcome, ReportOutcome::Done);
    QCOMPARE(m_boxes.shown.size(), 0);

    const QStringList pages = pdfPages(pdf);
    QVERIFY2(pages.size() >= 3, qPrintable(QString::number(pages.size())));
    if (path == Path::Preview)
        QCOMPARE(m_dialogs.previewPages, int(pages.size()));
    const QList<PdfWord> words = pdfWords(pdf);

    // Every line once, in order, and nothing cut.
    int lastPage = 0;
    qreal lastTop = -1;
    for (int i = 1; i <= lineCount; ++i) {
        const QString word = u"para%1"_s.arg(i, 3, 10, QLatin1Char('0'));
        QList<PdfWord> found;
        for (const PdfWord &w : words) {
            if (w.text == word)
                found << w;
        }
        QVERIFY2(
            found.size() == 1, qPrintable(u"%1 is there %2 times"_s.arg(word).arg(found.size())));
        const PdfWord &w = found.first();
        QVERIFY2(w.page > lastPage || (w.page == lastPage && w.box.top() > lastTop),
            qPrintable(word + u" is out of order"_s));
        QVERIFY(qAbs(w.box.left() / kPointsPerPixel - 36) < 0.7);
        QVERIFY(w.box.bottom() / kPointsPerPixel <= kA4Height - kTopMargin + 0.5);
        lastPage = w.page;
        lastTop = w.box.top();
    }
    for (const QString &page : pages)
        QVERIFY2(!page.contains(QChar(0x2026)), qPrintable(page));

    // The first page holds every field and the start of the description below them.
    const PdfWord caption = findWord(words, u"Description:"_s);
    QCOMPARE(caption.page, 0);
    const PdfWord category = findWord(words, u"Category:"_s);
    QCOMPARE(category.page, 0);
    QVERIFY(caption.box.top() > category.box.bottom());
    QCOMPARE(findWord(words, u"para001"_s).page, 0);
    QVERIFY(findWord(words, u"para%1"_s.arg(lineCount)).page >= 2);
    // Every page has its page header; the description's caption is printed once.
    for (qsizetype p = 0; p < pages.size(); ++p)
        QVERIFY2(pages[p].contains(u"Quillbase"_s), qPrintable(u"page %1"_s.arg(p + 1)));
    int captions = 0;
    for (const PdfWord &w : words)
        captions += w.text == u"Description:"_s && w.page <= lastPage ? 1 : 0;
    QCOMPARE(captions, 1);

    // A second record of the name follows on a page of its own, with its own description.
    if (!otherCopy.isEmpty()) {
        const PdfWord second = findWord(words, u"second"_s);
        QVERIFY(!second.text.isNull());
        QVERIFY(second.page > lastPage);
        QCOMPARE(findWord(words, u"File"_s, lastPage + 1).page, second.page);
    } else {
        QCOMPARE(lastPage, int(pages.size()) - 1);
    }
}

void TestCatalogReport::saveAsOffersTheFilesName_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("offered");
    QTest::newRow("plain") << u"abacus.zip"_s << u"abacus.pdf"_s;
    QTest::newRow("two dots") << u"rx.lib.275.zip"_s << u"rx.lib.275.pdf"_s;
    QTest::newRow("folders in the name") << u"../../etc/passwd.zip"_s << u"_.._etc_passwd.pdf"_s;
    QTest::newRow("dot file") << u".bashrc"_s << u"bashrc.pdf"_s;
    QTest::newRow("line break") << u"a\nb.zip"_s << u"a_b.pdf"_s;
    QTest::newRow("backslashes") << u"C:\\x\\y.zip"_s << u"C:_x_y.pdf"_s;
    QTest::newRow("empty") << QString() << u"Quillbase report.pdf"_s;
    QTest::newRow("only dots") << u"..."_s << u"Quillbase report.pdf"_s;
}

// The name offered stays a plain file in the folder, whatever the catalog holds.
void TestCatalogReport::saveAsOffersTheFilesName()
{
    QFETCH(QString, fileName);
    QFETCH(QString, offered);
    const QString path = suggestedPdfFile(u"/home/user"_s, fileName);
    QCOMPARE(path, u"/home/user/"_s + offered);
    QCOMPARE(QFileInfo(path).absolutePath(), u"/home/user"_s);

    // Through the command: the dialogs are asked, the report goes to the file chosen.
    m_catalog->moveTo(u"abacus.zip"_s, 1);
    const QString pdf = m_dir->filePath(u"chosen.pdf"_s);
    m_dialogs.pdfChoice = pdf;
    QCOMPARE(SaveReportPdfAs(), ReportOutcome::Done);
    QCOMPARE(m_dialogs.pdfChoices, 1);
    QCOMPARE(QFileInfo(m_dialogs.suggestedPdf).fileName(), u"abacus.pdf"_s);
    QCOMPARE(recordsOnPages(pdf).size(), 1);
    QVERIFY(recordsOnPages(pdf).first().startsWith(u"abacus.zip|"_s));
    m_dialogs.pdfChoice.clear();
    QCOMPARE(SaveReportPdfAs(), ReportOutcome::Cancelled);
    QCOMPARE(m_boxes.shown.size(), 0);
}

void TestCatalogReport::gridComesBackAsItWas_data()
{
    QTest::addColumn<GridSetUp>("setUp");
    QTest::addColumn<QString>("reportFilter"); // the filter while the report runs
    QTest::addColumn<QStringList>("reportRows"); // what the files table shows meanwhile
    QTest::addColumn<Path>("path");

    struct Grid
    {
        const char *name;
        GridSetUp setUp;
        QString reportFilter;
        QStringList reportRows;
    };
    const Grid grids[] = {
        {"whole catalog", [](OpenCatalog &c) { c.moveTo(u"zeta.zip"_s, 4); },
            u"FileName = 'zeta.zip'"_s, {u"zeta.zip/4"_s}},
        // The directory restriction of the speed bar's list.
        {"directory restriction",
            [](OpenCatalog &c) {
                struct Lists : RestrictionLists
                {
                    QString directoryText() const override { return u"Directory 2"_s; }
                    QString categoryText() const override { return allText(); }
                    void setCategoryListEnabled(bool) override { }
                    void clearCategoryChoice() override { }
                } lists;
                QVERIFY(c.dm().Table8->Locate(u"ID"_s, u"2"_s));
                RxDBLookupCombo2Change(c.dm(), lists);
                QCOMPARE(c.visibleFiles().size(), 3);
                c.moveTo(u"o'neil.zip"_s, 2);
            },
            u"FileName = 'o''neil.zip'"_s, {u"o'neil.zip/2"_s}},
        // A filter that ignores case, as the filter dialog sets one.
        {"filter ignoring case",
            [](OpenCatalog &c) {
                c.files().setFilterOptions(foCaseInsensitive);
                c.files().setFilter(u"FileName = 'DBGRID.ZIP'"_s);
                c.files().setFiltered(true);
                QCOMPARE(c.visibleFiles().size(), 3);
                c.moveTo(u"dbgrid.zip"_s, 2);
            },
            u"FileName = 'dbgrid.zip'"_s, {u"dbgrid.zip/1"_s, u"dbgrid.zip/2"_s}},
        {"filter switched off",
            [](OpenCatalog &c) {
                c.files().setFilter(u"Category = 2"_s);
                c.files().setFilterOptions(foCaseInsensitive | foNoPartialCompare);
                c.moveTo(u"grid*"_s, 1);
            },
            u"FileName = 'grid*'"_s, {u"grid*/1"_s}},
    };
    const std::pair<const char *, Path> paths[] = {
        {"print", Path::Print},
        {"print cancelled", Path::PrintCancelled},
        {"print to a missing folder", Path::PrintToMissingFolder},
        {"preview", Path::Preview},
        {"save", Path::Save},
        {"save to a missing folder", Path::SaveToMissingFolder},
        {"print without the authors table", Path::PrintWithoutAuthors},
        {"preview without the authors table", Path::PreviewWithoutAuthors},
    };
    for (const Grid &g : grids) {
        for (const auto &[pathName, path] : paths)
            QTest::addRow("%s, %s", g.name, pathName)
                << g.setUp << g.reportFilter << g.reportRows << path;
    }
}

// Whatever the grid shows and however the command ends, the files table comes back
// with the same filter, the same rows and the same current record, and the report form
// is released.
void TestCatalogReport::gridComesBackAsItWas()
{
    QFETCH(GridSetUp, setUp);
    QFETCH(QString, reportFilter);
    QFETCH(QStringList, reportRows);
    QFETCH(Path, path);

    setUp(*m_catalog);
    if (QTest::currentTestFailed())
        return;
    const GridState before = GridState::of(*m_catalog);
    QVERIFY2(before.currentRow > 0, qPrintable(before.describe())); // not where a reset lands

    const QString pdf = (path == Path::PrintToMissingFolder || path == Path::SaveToMissingFolder)
        ? m_dir->filePath(u"missing/report.pdf"_s)
        : m_dir->filePath(u"report.pdf"_s);
    m_dialogs.outputFile = pdf;
    m_dialogs.acceptPrint = path != Path::PrintCancelled;
    if (path == Path::PrintWithoutAuthors || path == Path::PreviewWithoutAuthors)
        m_catalog->dm().Table2->Close(); // as when SITES.DB could not be opened

    // What the table shows while the dialog is up.
    QString filterMeanwhile;
    bool filteredMeanwhile = false;
    int optionsMeanwhile = -1;
    QStringList rowsMeanwhile;
    QPointer<TQRMDForm> form;
    m_dialogs.whileShown = [&] {
        TTable &t = m_catalog->files();
        filterMeanwhile = t.Filter();
        filteredMeanwhile = t.Filtered();
        optionsMeanwhile = int(t.FilterOptions());
        rowsMeanwhile = m_catalog->visibleFiles();
        form = QRMDForm;
    };

    ReportOutcome outcome = ReportOutcome::Failed;
    switch (path) {
    case Path::Print:
    case Path::PrintCancelled:
    case Path::PrintToMissingFolder:
    case Path::PrintWithoutAuthors:
        outcome = Print1Click();
        break;
    case Path::Preview:
    case Path::PreviewWithoutAuthors:
        outcome = Preview1Click();
        break;
    case Path::Save:
    case Path::SaveToMissingFolder:
        outcome = SaveReportPdf(pdf);
        break;
    }
    // The form waits for its release, owned by the application.
    const QList<TQRMDForm *> forms = QCoreApplication::instance()->findChildren<TQRMDForm *>();
    QCOMPARE(forms.size(), 1);
    if (form)
        QCOMPARE(forms[0], form.data());
    form = forms[0];
    QVERIFY(!QRMDForm);

    const GridState after = GridState::of(*m_catalog);
    QVERIFY2(after == before, qPrintable(before.describe() + u" became "_s + after.describe()));
    QCOMPARE(after.rows, before.rows);
    QCOMPARE(m_catalog->files().RecNo(), before.currentRow + 1);

    const QStringList errors = m_boxes.texts(qb::RecordingMessageBoxes::Shown::Error);
    const bool dialogShown = path == Path::Print || path == Path::PrintCancelled
        || path == Path::PrintToMissingFolder || path == Path::Preview;
    QCOMPARE(m_dialogs.printDialogs + m_dialogs.previews, dialogShown ? 1 : 0);
    if (dialogShown) {
        QCOMPARE(filterMeanwhile, reportFilter);
        QVERIFY(filteredMeanwhile);
        QCOMPARE(optionsMeanwhile, int(foNoPartialCompare));
        QCOMPARE(rowsMeanwhile, reportRows);
    }

    switch (path) {
    case Path::Print:
    case Path::Save:
        QCOMPARE(outcome, ReportOutcome::Done);
        QCOMPARE(errors, QStringList());
        QCOMPARE(recordsOnPages(pdf).size(), reportRows.size());
        break;
    case Path::Preview:
        QCOMPARE(outcome, ReportOutcome::Done);
        QCOMPARE(errors, QStringList());
        QVERIFY(m_dialogs.previewAnswered);
        QVERIFY(m_dialogs.previewWasModal);
        QCOMPARE(m_dialogs.previewPages, int(reportRows.size()));
        break;
    case Path::PrintCancelled:
        QCOMPARE(outcome, ReportOutcome::Cancelled);
        QCOMPARE(errors, QStringList());
        QVERIFY(!QFile::exists(pdf));
        break;
    case Path::PrintToMissingFolder:
        QCOMPARE(outcome, ReportOutcome::Failed);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].startsWith(u"Printing \"Quillbase\" could not start on the file"_s),
            qPrintable(errors[0]));
        QVERIFY(!QFile::exists(pdf));
        break;
    case Path::SaveToMissingFolder:
        QCOMPARE(outcome, ReportOutcome::Failed);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].startsWith(u"The PDF file \"%1\" could not be written"_s.arg(pdf)),
            qPrintable(errors[0]));
        QVERIFY(!QFile::exists(pdf));
        break;
    case Path::PrintWithoutAuthors:
    case Path::PreviewWithoutAuthors:
        // The engine reads every record before it shows anything.
        QCOMPARE(outcome, ReportOutcome::Failed);
        QCOMPARE(errors,
            QStringList {
                u"The report cannot show the field AuthorName: the table SITES.DB is not open."_s});
        QVERIFY(!QFile::exists(pdf));
        break;
    }

    QTRY_VERIFY(form.isNull());
}

void TestCatalogReport::lostRecordIsReportedByThePreviewOnly_data()
{
    QTest::addColumn<bool>("preview");
    QTest::newRow("print") << false;
    QTest::newRow("preview") << true;
}

// While the dialog is up the catalog is replaced by a smaller one (as another program
// might), so the file the grid was on is gone when the command goes back to it. The
// filter is restored all the same; the preview says what happened, printing does not.
void TestCatalogReport::lostRecordIsReportedByThePreviewOnly()
{
    QFETCH(bool, preview);

    m_catalog->files().setFilter(u"StoredInDir <> 3"_s);
    m_catalog->files().setFiltered(true);
    m_catalog->moveTo(u"zeta.zip"_s, 4);
    const QString pdf = m_dir->filePath(u"report.pdf"_s);
    m_dialogs.outputFile = pdf;
    m_dialogs.acceptPrint = true;
    m_dialogs.whileShown = [&] {
        TTable &t = m_catalog->files();
        t.Close();
        writeFilesTable(dbDir(), standardCatalog().files.mid(0, 3));
        t.Open();
    };

    const ReportOutcome outcome = preview ? Preview1Click() : Print1Click();
    TTable &t = m_catalog->files();
    QVERIFY(t.Active());
    QCOMPARE(t.Filter(), u"StoredInDir <> 3"_s);
    QVERIFY(t.Filtered());
    QCOMPARE(t.FilterOptions(), TFilterOptions());
    QCOMPARE(m_catalog->visibleFiles(),
        (QStringList {u"abacus.zip/1"_s, u"dbgrid.zip/1"_s, u"dbgrid.zip/2"_s}));
    QCOMPARE(t.currentRow(), 0);
    QVERIFY(!QRMDForm);

    const QStringList errors = m_boxes.texts(qb::RecordingMessageBoxes::Shown::Error);
    if (preview) {
        QCOMPARE(outcome, ReportOutcome::Failed);
        QCOMPARE(errors,
            QStringList {u"The file that was current before the report could not be found "
                         u"again: Record not found."_s});
    } else {
        QCOMPARE(outcome, ReportOutcome::Done);
        QCOMPARE(errors, QStringList());
        QCOMPARE(
            recordsOnPages(pdf), QStringList {u"zeta.zip|Ann Example|Internet|The last file."_s});
    }
}

// Without a data module, or with the files table closed (the catalog was never
// downloaded), the commands say so and leave everything as it was.
void TestCatalogReport::withoutACatalog()
{
    m_catalog.reset();
    QVERIFY(!DM1);
    QCOMPARE(Print1Click(), ReportOutcome::Failed);
    QCOMPARE(m_boxes.texts(qb::RecordingMessageBoxes::Shown::Error),
        QStringList {u"The report cannot be made: the catalog is not loaded."_s});
    QVERIFY(QCoreApplication::instance()->findChildren<TQRMDForm *>().isEmpty());
    QVERIFY_THROWS_EXCEPTION(EDBEngineError, TQRMDForm(nullptr));

    QTemporaryDir empty;
    OpenCatalog catalog(empty.path());
    QVERIFY(!catalog.files().Active());
    catalog.files().setFilter(u"Category = 1"_s);
    catalog.files().setFiltered(true);
    m_boxes = {};
    QCOMPARE(Preview1Click(), ReportOutcome::Failed);
    QCOMPARE(m_boxes.texts(qb::RecordingMessageBoxes::Shown::Error),
        QStringList {u"The report cannot be made: the files table FILES.DB is not open. Update "
                     u"the catalog and try again."_s});
    QCOMPARE(m_dialogs.previews, 0);
    QCOMPARE(catalog.files().Filter(), u"Category = 1"_s);
    QVERIFY(catalog.files().Filtered());
    QVERIFY(!QRMDForm);
    QTRY_VERIFY(QCoreApplication::instance()->findChildren<TQRMDForm *>().isEmpty());
}

QTEST_MAIN(TestCatalogReport)
#include "tst_catalogreport.moc"
