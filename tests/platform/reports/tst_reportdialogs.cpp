// Printing and previewing through the engine's dialogs, answered by the tests through
// the dialog seam; what reaches the printer is read back from a PDF file.

#include "platform/reports/ReportEngine.h"
#include "tests/platform/reports/ReportFixtures.h"
#include "tests/support/PdfTools.h"
#include "tests/support/WhenShown.h"

#include <QApplication>
#include <QFile>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace qb;
using namespace qbtest;
using namespace Qt::StringLiterals;

// What the user changes in the printer dialog.
using PrinterSetUp = std::function<void(QPrinter &)>;
// Makes the callable a meta type, so that a data row can hold one in its "setUp" column and QFETCH
// can take it out again.
Q_DECLARE_METATYPE(PrinterSetUp)

namespace {

// The user at the dialogs: answers the printer dialog as told, after making the
// changes `setUp` makes, and looks at the preview before closing it.
class ScriptedDialogs : public ReportDialogs
{
public:
    // Stands in for the user without running the dialog: it notes what the engine prepared,
    // applies the test's changes to the printer and returns the scripted answer. The changes are
    // made whatever the answer is, so a cancelled dialog can leave a changed printer behind.
    bool runPrintDialog(QPrintDialog &dialog) override
    {
        ++printDialogs;
        QPrinter &printer = *dialog.printer();
        // These values are taken before the output file and `setUp` touch the printer, so they
        // show what the engine offered. Read later, the landscape row would record the user's
        // paper as if the engine had chosen it.
        docName = printer.docName();
        pageLayout = printer.pageLayout();
        fullPage = printer.fullPage();
        minPage = dialog.minPage();
        maxPage = dialog.maxPage();
        // The user picks "print to file", the way a test can see what was printed.
        printer.setOutputFileName(outputFile);
        // An empty std::function throws when called, and the "every page" row as well as the tests
        // that set no `setUp` leave it empty.
        if (setUp)
            setUp(printer);
        return acceptPrint;
    }

    // Runs the real dialog. exec() blocks until the dialog closes, so all looking and acting
    // happens in the callback, which runs while the dialog is open and ends by closing it.
    void runPreview(QPrintPreviewDialog &dialog) override
    {
        ++previews;
        // Must be set up before exec(), which does not return while the dialog is open. The
        // callback works on this object and the local `dialog` by reference; both outlive it
        // because it runs inside exec().
        WhenShown answer(dialog, [&] {
            // The flag only tells how the dialog is set up; the second test asks whether it is the
            // widget that now blocks the others.
            previewWasModal = dialog.isModal() && QApplication::activeModalWidget() == &dialog;
            previewTitle = dialog.windowTitle();
            // QPrintPreviewDialog has no accessor for its preview widget, so it is looked up among
            // the children. If none is found, previewPages stays at -1 and `inPreview` is not run,
            // but the dialog is still closed.
            auto *widget = dialog.findChild<QPrintPreviewWidget *>();
            if (widget) {
                // Counted before `inPreview` runs, so previewPages describes the preview as first
                // shown, whatever paper or orientation the test sets afterwards.
                previewPages = widget->pageCount();
                if (inPreview)
                    inPreview(dialog, *widget);
            }
            // Ends the event loop of exec(); it stands outside the `if` because a dialog left open
            // would block the test.
            dialog.reject();
        });
        dialog.exec();
        previewAnswered = answer.ran();
    }

    // The answers.
    bool acceptPrint = false;
    // Used for the printer dialog only. A test that prints from the preview sets the file on that
    // dialog's own printer.
    QString outputFile;
    PrinterSetUp setUp;
    // Runs with the preview open, after its pages are counted and before it is closed.
    std::function<void(QPrintPreviewDialog &, QPrintPreviewWidget &)> inPreview;

    // What the engine showed.
    int printDialogs = 0;
    QString docName;
    QPageLayout pageLayout;
    bool fullPage = false;
    // The -1 here and in previewPages is no possible page number or count, so a comparison fails
    // if the dialog was never reached.
    int minPage = -1;
    int maxPage = -1;
    int previews = 0;
    bool previewAnswered = false;
    bool previewWasModal = false;
    QString previewTitle;
    int previewPages = -1;
};

// The bands of every page of a CompactReport's printout, one entry a page; header and
// footer must frame each page.
QStringList compactPages(const QString &pdf)
{
    QStringList out;
    // Pages keep the order they have in the file, so the result also shows the order and
    // repetition of printed pages.
    for (const QString &page : pdfPages(pdf)) {
        QStringList lines;
        for (const QString &l : page.split(u'\n', Qt::SkipEmptyParts)) {
            if (!l.trimmed().isEmpty())
                lines << l.simplified();
        }
        // Fewer than two lines cannot hold a header and a footer, and the size is tested first
        // because first() and last() need a list that is not empty. An unframed page still gets
        // its entry: the number of pages stays right and the failed comparison shows its text.
        if (lines.size() < 2 || !lines.first().startsWith(u"PageTop "_s)
            || !lines.last().startsWith(u"PageEnd "_s)) {
            out << u"(unframed) "_s + lines.join(u' ');
            continue;
        }
        // Drops the header and footer lines. The four lines "PageTop R1", "R1", "S1", "PageEnd R1"
        // give mid(1, 2), which is joined to "R1 S1".
        out << lines.mid(1, lines.size() - 2).join(u' ');
    }
    return out;
}

} // namespace

// Each test builds a report from the fixtures, gives the engine a ScriptedDialogs through
// setDialogs() and calls print() or preview(). It then checks three things: the result returned,
// what the script saw, and the PDF left in the test's folder. The last test does without the
// engine and the script and runs ModalReportDialogs itself.
class TestReportDialogs : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cancelledPrintPrintsNothing();
    void printsWhatTheDialogChose_data();
    void printsWhatTheDialogChose();
    void pageRangeOutsideTheReport();
    void printerThatCannotStart();
    void previewIsModalAndShowsEveryPage();
    void previewFollowsItsPageSetup();
    void previewPrintsTheReport();
    void previewOnTooSmallPaperSaysWhy();
    void dataFailureComesBeforeAnyDialog();
    void modalDialogsRunTheDialogs();

private:
    // Only a path: the file does not exist until something prints to it, and the tests that expect
    // no printout rely on that.
    QString m_pdf;
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Qt Test calls this before every test function and before every row of a table. Each run gets an
// empty folder, and replacing m_dir deletes the former one with its files, so no printout of an
// earlier row can be taken for a new one.
void TestReportDialogs::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_pdf = m_dir->filePath(u"printed.pdf"_s);
}

void TestReportDialogs::cancelledPrintPrintsNothing()
{
    CatalogLikeReport report(
        {fileRow(u"a.zip"_s, u"ann"_s, u"tools"_s), fileRow(u"b.zip"_s, u"bob"_s, u"tools"_s)});
    ScriptedDialogs dialogs;
    dialogs.outputFile = m_pdf;
    dialogs.acceptPrint = false;
    ReportEngine engine(report.definition);
    engine.setDialogs(&dialogs);

    Result<PrintOutcome> outcome = engine.print();
    QVERIFY(outcome);
    QCOMPARE(*outcome, PrintOutcome::Cancelled);
    QCOMPARE(dialogs.printDialogs, 1);
    // The script gave the printer this file before refusing, so a missing file shows that nothing
    // was drawn after the refusal.
    QVERIFY(!QFile::exists(m_pdf));

    // The dialog came set up for the report.
    QCOMPARE(dialogs.docName, u"Quillbase"_s);
    QCOMPARE(dialogs.pageLayout.pageSize().id(), QPageSize::A4);
    QCOMPARE(dialogs.pageLayout.orientation(), QPageLayout::Portrait);
    QVERIFY(dialogs.fullPage);
    QCOMPARE(dialogs.minPage, 1);
    // Each of the two records fills a page of its own. The range 1 to 2 can only be offered if the
    // pages were laid out before the dialog came up.
    QCOMPARE(dialogs.maxPage, 2);
}

void TestReportDialogs::printsWhatTheDialogChose_data()
{
    QTest::addColumn<PrinterSetUp>("setUp");
    QTest::addColumn<QStringList>("pages");

    // 500 + 300 pixels of detail and sub-detail: one record a portrait page.
    QTest::newRow("every page") << PrinterSetUp()
                                << QStringList {u"R1 S1"_s, u"R2 S2"_s, u"R3 S3"_s};
    QTest::newRow("pages 2 to 3") << PrinterSetUp([](QPrinter &p) {
        p.setPrintRange(QPrinter::PageRange);
        p.setFromTo(2, 3);
    }) << QStringList {u"R2 S2"_s, u"R3 S3"_s};
    // Only the order in the file changes; each page keeps the content it has in the report.
    QTest::newRow("last page first")
        << PrinterSetUp([](QPrinter &p) { p.setPageOrder(QPrinter::LastPageFirst); })
        << QStringList {u"R3 S3"_s, u"R2 S2"_s, u"R1 S1"_s};
    // Collated copies repeat the whole run, 1 2 3 1 2 3, and the file itself must hold all six
    // pages.
    QTest::newRow("two copies collated") << PrinterSetUp([](QPrinter &p) {
        p.setCopyCount(2);
        p.setCollateCopies(true);
    }) << QStringList {u"R1 S1"_s, u"R2 S2"_s, u"R3 S3"_s, u"R1 S1"_s, u"R2 S2"_s, u"R3 S3"_s};
    // The range applies to each copy: page 2 comes twice, and pages 1 and 3 not at all.
    QTest::newRow("two copies of page 2, uncollated") << PrinterSetUp([](QPrinter &p) {
        p.setCopyCount(2);
        p.setCollateCopies(false);
        p.setPrintRange(QPrinter::PageRange);
        p.setFromTo(2, 2);
    }) << QStringList {u"R2 S2"_s, u"R2 S2"_s};
    // Landscape leaves 633 pixels between header and footer: one band a page.
    QTest::newRow("landscape") << PrinterSetUp([](QPrinter &p) {
        // A4 on its side is 793.7 pixels high; less 60 for the header and 100 for the footer that
        // is 633.7. A detail of 500 and a sub-detail of 300 do not fit together, so three records
        // take six pages.
        p.setPageOrientation(QPageLayout::Landscape);
    }) << QStringList {u"R1"_s, u"S1"_s, u"R2"_s, u"S2"_s, u"R3"_s, u"S3"_s};
}

void TestReportDialogs::printsWhatTheDialogChose()
{
    QFETCH(PrinterSetUp, setUp);
    QFETCH(QStringList, pages);

    CompactReport report(3, 60, 500, 300, 100);
    ScriptedDialogs dialogs;
    dialogs.outputFile = m_pdf;
    dialogs.acceptPrint = true;
    dialogs.setUp = setUp;
    ReportEngine engine(report.definition);
    engine.setDialogs(&dialogs);

    Result<PrintOutcome> outcome = engine.print();
    // The message may be evaluated even when the check holds, so error() is asked for only if
    // there is one.
    QVERIFY2(outcome, qPrintable(outcome ? QString() : outcome.error().message));
    QCOMPARE(*outcome, PrintOutcome::Printed);
    QCOMPARE(dialogs.printDialogs, 1);
    // The dialog is offered the three pages of the portrait layout in every row, the landscape one
    // too. Its six pages come from laying the report out again after the dialog changed the paper.
    QCOMPARE(dialogs.maxPage, 3);
    QCOMPARE(compactPages(m_pdf), pages);
    QCOMPARE(pdfInfo(m_pdf, u"Title"_s), u"Compact"_s);
    // One pass over the records serves both the count shown in the dialog and the pages printed,
    // even when the paper changed in between.
    QCOMPARE(report.data.firstCalls, 1);
}

// A range wholly past the end is an error, not an empty printout or a cancelled one. It is found
// before the printer starts, so no file is made.
void TestReportDialogs::pageRangeOutsideTheReport()
{
    CompactReport report(3, 60, 500, 300, 100);
    ScriptedDialogs dialogs;
    dialogs.outputFile = m_pdf;
    dialogs.acceptPrint = true;
    dialogs.setUp = [](QPrinter &p) {
        p.setPrintRange(QPrinter::PageRange);
        p.setFromTo(5, 6);
    };
    ReportEngine engine(report.definition);
    engine.setDialogs(&dialogs);

    Result<PrintOutcome> outcome = engine.print();
    QVERIFY(!outcome);
    QCOMPARE(outcome.error().message,
        u"The pages chosen for printing (5-6) are not in \"Compact\", which has 3 pages."_s);
    QVERIFY(!QFile::exists(m_pdf));
}

// The folders in the path do not exist, so the PDF cannot be opened. The report is one small page,
// which leaves the printer as the only thing that can fail.
void TestReportDialogs::printerThatCannotStart()
{
    CompactReport report(1, 60, 100, 50, 100);
    ScriptedDialogs dialogs;
    dialogs.outputFile = m_dir->filePath(u"no/such/folder/printed.pdf"_s);
    dialogs.acceptPrint = true;
    ReportEngine engine(report.definition);
    engine.setDialogs(&dialogs);

    Result<PrintOutcome> outcome = engine.print();
    QVERIFY(!outcome);
    QCOMPARE(outcome.error().code, Error::Io);
    QVERIFY2(
        outcome.error().message.contains(dialogs.outputFile), qPrintable(outcome.error().message));
    QVERIFY(outcome.error().message.startsWith(u"Printing \"Compact\" could not start"_s));
}

void TestReportDialogs::previewIsModalAndShowsEveryPage()
{
    CatalogLikeReport report({fileRow(u"a.zip"_s, u"ann"_s, u"tools"_s),
        fileRow(u"b.zip"_s, u"bob"_s, u"tools"_s), fileRow(u"c.zip"_s, u"cid"_s, u"tools"_s)});
    ScriptedDialogs dialogs;
    ReportEngine engine(report.definition);
    engine.setDialogs(&dialogs);

    Result<void> shown = engine.preview();
    QVERIFY2(shown, qPrintable(shown ? QString() : shown.error().message));
    QCOMPARE(dialogs.previews, 1);
    QVERIFY(dialogs.previewAnswered);
    QVERIFY(dialogs.previewWasModal);
    QCOMPARE(dialogs.previewPages, 3);
    QCOMPARE(dialogs.previewTitle, u"Quillbase - Print Preview"_s);
    QCOMPARE(report.files.firstCalls, 1);
    // Closed and gone.
    QVERIFY(!QApplication::activeModalWidget());
    // A dialog that was merely hidden would still be among the top-level widgets, so this shows
    // that the engine destroyed it.
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<QPrintPreviewDialog *>(w));
}

void TestReportDialogs::previewFollowsItsPageSetup()
{
    CompactReport report(3, 60, 500, 300, 100);
    ScriptedDialogs dialogs;
    int landscapePages = -1;
    int portraitAgain = -1;
    dialogs.inPreview = [&](QPrintPreviewDialog &, QPrintPreviewWidget &widget) {
        // Changing the orientation makes the preview ask for its pages again at once, so the count
        // can be read on the next line: 3 pages, then 6, then 3.
        widget.setLandscapeOrientation();
        landscapePages = widget.pageCount();
        widget.setPortraitOrientation();
        portraitAgain = widget.pageCount();
    };
    ReportEngine engine(report.definition);
    engine.setDialogs(&dialogs);
    QVERIFY(engine.preview());
    QCOMPARE(dialogs.previewPages, 3);
    QCOMPARE(landscapePages, 6);
    QCOMPARE(portraitAgain, 3);
    // The data was read once; the pages were laid out again from it.
    QCOMPARE(report.data.firstCalls, 1);
}

// The preview draws through the same printer path as its print button: printing from
// it to a file gives the report.
void TestReportDialogs::previewPrintsTheReport()
{
    CompactReport report(3, 60, 500, 300, 100);
    ScriptedDialogs dialogs;
    dialogs.inPreview = [&](QPrintPreviewDialog &dialog, QPrintPreviewWidget &widget) {
        // The file is set only now, when the preview already stands, and before print(), which
        // draws to the printer the preview is tied to.
        dialog.printer()->setOutputFileName(m_pdf);
        widget.print();
    };
    ReportEngine engine(report.definition);
    engine.setDialogs(&dialogs);
    QVERIFY(engine.preview());
    QCOMPARE(compactPages(m_pdf), (QStringList {u"R1 S1"_s, u"R2 S2"_s, u"R3 S3"_s}));
    QCOMPARE(pdfInfo(m_pdf, u"Title"_s), u"Compact"_s);
}

void TestReportDialogs::previewOnTooSmallPaperSaysWhy()
{
    CompactReport report(3, 60, 500, 300, 100);
    ScriptedDialogs dialogs;
    int tinyPages = -1;
    dialogs.inPreview = [&](QPrintPreviewDialog &dialog, QPrintPreviewWidget &widget) {
        // 40 mm are 151 pixels, less than the 160 that header and footer take together, so no room
        // is left for a detail. The preview does not notice the new paper until updatePreview()
        // draws it again.
        dialog.printer()->setPageSize(QPageSize(QSizeF(60, 40), QPageSize::Millimeter));
        widget.updatePreview();
        tinyPages = widget.pageCount();
        // Print the explanation page to read it.
        dialog.printer()->setOutputFileName(m_pdf);
        widget.print();
    };
    ReportEngine engine(report.definition);
    engine.setDialogs(&dialogs);
    Result<void> shown = engine.preview();
    // In place of the report the preview shows a single page with the reason. preview() returns
    // the same reason as its error once the dialog is closed.
    QCOMPARE(tinyPages, 1);
    QVERIFY(!shown);
    QVERIFY2(
        shown.error().message.startsWith(u"The report \"Compact\" does not fit on this paper"_s),
        qPrintable(shown.error().message));
    const QStringList pages = pdfPages(m_pdf);
    QCOMPARE(pages.size(), 1);
    QVERIFY2(pages[0].simplified().startsWith(u"The report \"Compact\" does not fit"_s),
        qPrintable(pages[0]));

    // Back on A4 before closing: the preview ends well.
    dialogs.inPreview = [&](QPrintPreviewDialog &dialog, QPrintPreviewWidget &widget) {
        dialog.printer()->setPageSize(QPageSize(QSizeF(60, 40), QPageSize::Millimeter));
        widget.updatePreview();
        // What preview() returns follows the last layout: a failure on the way is forgotten when
        // the report fits again. The same engine also serves a second preview after a failed one.
        dialog.printer()->setPageSize(QPageSize(QPageSize::A4));
        widget.updatePreview();
    };
    QVERIFY(engine.preview());
    QCOMPARE(dialogs.previewPages, 3);
}

void TestReportDialogs::dataFailureComesBeforeAnyDialog()
{
    CompactReport report(3, 60, 100, 50, 100);
    // Makes the record set throw part of the way through. The exception passes through print(),
    // preview() and savePdf() to the caller instead of becoming an error result.
    report.data.failAt = 2;
    ScriptedDialogs dialogs;
    dialogs.outputFile = m_pdf;
    dialogs.acceptPrint = true;
    ReportEngine engine(report.definition);
    engine.setDialogs(&dialogs);

    QVERIFY_THROWS_EXCEPTION(std::runtime_error, (void)engine.print());
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, (void)engine.preview());
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, (void)engine.savePdf(m_pdf));
    QCOMPARE(dialogs.printDialogs, 0);
    QCOMPARE(dialogs.previews, 0);
    QVERIFY(!QFile::exists(m_pdf));
    QVERIFY(!QApplication::activeModalWidget());

    // The same engine prints once the data reads again.
    report.data.failAt = -1;
    Result<PrintOutcome> outcome = engine.print();
    QVERIFY(outcome);
    QCOMPARE(*outcome, PrintOutcome::Printed);
    // Three records of 100 + 50 pixels fit on one page, so the list has a single entry.
    QCOMPARE(compactPages(m_pdf), QStringList {u"R1 S1 R2 S2 R3 S3"_s});
}

// The dialogs a user meets: run modally, they give back how they were closed.
void TestReportDialogs::modalDialogsRunTheDialogs()
{
    ModalReportDialogs modal;
    for (bool accept : {true, false}) {
        // A new printer and dialog for each answer, so the second round starts unaffected by the
        // first. The printer is declared first because the dialog keeps a pointer to it and must
        // be destroyed before it.
        QPrinter printer;
        QPrintDialog dialog(&printer);
        bool wasModal = false;
        WhenShown answer(dialog, [&] {
            wasModal = QApplication::activeModalWidget() == &dialog;
            if (accept)
                dialog.accept();
            else
                dialog.reject();
        });
        // The call returns only after the callback has closed the dialog; true stands for
        // accepted, false for rejected.
        QCOMPARE(modal.runPrintDialog(dialog), accept);
        QVERIFY(answer.ran());
        QVERIFY(wasModal);
    }

    QPrinter printer;
    QPrintPreviewDialog preview(&printer);
    int painted = 0;
    // The preview has no pages until a handler of this signal draws them. The count is checked as
    // "at least one" below because the dialog may ask more than once.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [&](QPrinter *) { ++painted; });
    bool wasModal = false;
    WhenShown answer(preview, [&] {
        wasModal = QApplication::activeModalWidget() == &preview;
        preview.reject();
    });
    modal.runPreview(preview);
    QVERIFY(answer.ran());
    QVERIFY(wasModal);
    QVERIFY(painted >= 1);
    // The dialog is a local here and still exists, so it can be asked whether it was hidden.
    QVERIFY(!preview.isVisible());
}

QTEST_MAIN(TestReportDialogs)
#include "tst_reportdialogs.moc"
