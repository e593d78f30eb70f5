#pragma once

#include <QString>
#include <QtGlobal>

class QImage;
class QWidget;
class TDM1;

namespace qb {
class ReportDialogs;
}

// The report of the current file: the main window's "Print" and "Preview" commands,
// and saving the same report as a PDF file.
//
// Each run restricts the files table to the records that carry exactly the current
// file's name for as long as the report engine reads them, and then gives the table
// back as it was: the same filter text, filter options and filtering, and the same
// current record, so the grid shows the same list and the same row afterwards. That
// holds in every ending: printed, cancelled in the printer dialog, or failed.
//
// The procedure:
//  1. Remember Table1's filter text, options and filtering; take a mark of its record.
//  2. Create QRMDForm (owned by the application) unless one exists.
//  3. Filter Table1 on FileName = '<current file name>' (quotes in the name doubled),
//     compared exactly (case and a trailing "*" count), and switch filtering on.
//  4. Print (printer dialog first; cancelling prints nothing), preview (the modal
//     preview window) or save the PDF file.
//  5. Filtering off, the old text and options back, filtering on if it was.
//  6. Back to the marked record. A failure here is reported by the preview only.
//  7. Free the mark.
//  8. Release the form (deleteLater) and forget it.
// A failure of the tables or the report engine in steps 2 to 4 does not skip steps 5
// to 8; it is shown in the application's standard error box once they have run.
//
// Failures are shown, never raised: the functions may be connected to commands as they
// are. GUI thread only.

// How a run ended.
enum class ReportOutcome {
    Done, // printed, previewed or saved
    Cancelled, // the printer dialog was cancelled: nothing printed
    Failed, // the error box said why; nothing printed or saved
};

ReportOutcome Print1Click(QWidget *parent = nullptr);
ReportOutcome Preview1Click(QWidget *parent = nullptr);
// Writes the report to the PDF file at `path`; an older file there is replaced only
// once the new one is complete.
ReportOutcome SaveReportPdf(const QString &path, QWidget *parent = nullptr);

// "Save as PDF": asks through the report dialogs where to save (offering the current
// file's name in the home folder) and saves the report there. Cancelled when the user
// chose no file.
ReportOutcome SaveReportPdfAs(QWidget *parent = nullptr);

// The same runs on a given data module (the functions above use DM1).
enum class ReportAction { Print, Preview, SavePdf };
ReportOutcome runCatalogReport(
    TDM1 &dm, ReportAction action, const QString &pdfPath = {}, QWidget *parent = nullptr);

ReportOutcome SaveReportPdfAs(TDM1 &dm, QWidget *parent = nullptr);

// The file that "Save as PDF" offers for the current file named `fileName`: in
// `folder`, the name without its last extension, with ".pdf". The name comes from the
// catalog, so path separators and control characters in it become "_", and leading
// dots are dropped; an empty result is "Quillbase report.pdf".
QString suggestedPdfFile(const QString &folder, const QString &fileName);

// Draws page `pageIndex` (from 0) of the report at `dotsPerInch` into `image`, through
// the same procedure (a lost record is not reported, as when printing).
ReportOutcome RenderReportPage(
    TDM1 &dm, int pageIndex, qreal dotsPerInch, QImage &image, QWidget *parent = nullptr);

// The filter that restricts the files table to one file name.
QString reportFilter(const QString &fileName);

// The printer dialog and preview window the report commands show: the engine's modal
// ones unless a test put its own in place. Not owned; null puts back the modal ones.
void setReportDialogs(qb::ReportDialogs *dialogs);
qb::ReportDialogs *reportDialogs();
