#pragma once

#include "platform/base/Result.h"
#include "platform/reports/ReportDefinition.h"
#include "platform/reports/ReportLayout.h"

#include <QImage>

class QPrintDialog;
class QPrintPreviewDialog;
class QPrinter;
class QWidget;

namespace qb {

// Shows the engine's dialogs. The engine creates each dialog, sets it up and hands it
// over here; the implementation shows it modally and says how it ended. Tests put their
// own in place to answer the dialogs.
class ReportDialogs
{
public:
    virtual ~ReportDialogs() = default;

    // Shows the printer dialog; true when the user chose to print. The dialog's printer
    // holds the report's page setup and title when it arrives.
    virtual bool runPrintDialog(QPrintDialog &dialog) = 0;

    // Shows the preview window and returns once it has closed. The pages are drawn
    // whenever the window asks for them.
    virtual void runPreview(QPrintPreviewDialog &dialog) = 0;

    // Asks where to save the report as a PDF file, offering `suggested`: the path
    // chosen, or an empty text when the user cancelled. Unless overridden nothing is
    // asked, and the answer is "cancelled".
    virtual QString choosePdfFile(QWidget *parent, const QString &suggested);
};

// The dialogs as a user meets them: each one run with exec().
class ModalReportDialogs final : public ReportDialogs
{
public:
    bool runPrintDialog(QPrintDialog &dialog) override;
    void runPreview(QPrintPreviewDialog &dialog) override;
    // The toolkit's file dialog; a name chosen without a suffix gets ".pdf".
    QString choosePdfFile(QWidget *parent, const QString &suggested) override;
};

enum class PrintOutcome { Printed, Cancelled };

// The operations on a report definition. Each one reads the data once, before any
// dialog appears (see ReportLayout.h), and lays the pages out for the paper it prints
// on. Failures come back as errors that say what failed; the engine never shows a
// message itself. Exceptions thrown by a data set pass through unchanged, before any
// dialog is shown or page printed.
//
// Use on the GUI thread only. The definition and its data sets must outlive the engine.
class ReportEngine
{
public:
    explicit ReportEngine(const ReportDefinition &definition);

    // The dialogs to show; not owned. Null (the default) shows them modally with exec().
    void setDialogs(ReportDialogs *dialogs);

    // Shows the printer dialog, set to the report's paper and title, then prints on the
    // printer and paper chosen there, honouring its page range, copies and page order.
    // A cancelled dialog prints nothing and gives PrintOutcome::Cancelled.
    Result<PrintOutcome> print(QWidget *parent = nullptr);

    // Shows the report in the modal preview window and returns when it closes. The
    // window lays the pages out again for the paper and orientation chosen in it, and its
    // own print button prints as the user sets it up there (with Qt's printer dialog,
    // not through ReportDialogs). When the window's last drawing failed (a paper too
    // small chosen there, a printer that would not start) that failure is given back;
    // a preview page that cannot be laid out shows the reason instead of the report.
    Result<void> preview(QWidget *parent = nullptr);

    // Writes the report as a PDF file at `path` on the definition's paper and gives the
    // number of pages. The file is replaced only once the whole document is written: a
    // failure leaves any earlier file at `path` as it was.
    Result<int> savePdf(const QString &path);

    // Draws page `pageIndex` (from 0) on white, at `dotsPerInch` (96 gives the
    // definition's pixels one to one).
    Result<QImage> renderPage(int pageIndex, qreal dotsPerInch = 96);

    // The layout on the definition's paper, as print and save use it.
    Result<ReportLayout> layout();

private:
    // Lays `content` out on the printer's paper and prints it, honouring the printer's
    // page range, copies and page order. Serves the printer dialog's printer and the
    // preview's.
    Result<void> printLayout(QPrinter &printer, const ReportContent &content);
    void preparePrinter(QPrinter &printer) const;

    const ReportDefinition &m_definition;
    ReportDialogs *m_dialogs = nullptr;
};

} // namespace qb
