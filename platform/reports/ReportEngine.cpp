#include "platform/reports/ReportEngine.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPageRanges>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Qt::StringLiterals;

namespace qb {

namespace {

constexpr qreal kPixelsPerInch = 96;
// PDF output at a printer's resolution: positions keep sub-pixel precision.
constexpr int kPdfDotsPerInch = 1200;

ModalReportDialogs &modalDialogs()
{
    static ModalReportDialogs dialogs;
    return dialogs;
}

QString reportName(const ReportDefinition &definition)
{
    return definition.title.isEmpty() ? u"the report"_s : u"\"%1\""_s.arg(definition.title);
}

QString pagesText(int count)
{
    return count == 1 ? u"1 page"_s : u"%1 pages"_s.arg(count);
}

// Draws the given pages, one sheet each, on a device that `painter` has begun on; the
// painter is scaled from 96-dpi pixels to the device's resolution.
void paintPages(QPainter &painter, QPagedPaintDevice &device, const ReportLayout &layout,
    const std::vector<int> &pages)
{
    const qreal sx = device.logicalDpiX() / kPixelsPerInch;
    const qreal sy = device.logicalDpiY() / kPixelsPerInch;
    bool first = true;
    for (int page : pages) {
        if (!first)
            device.newPage();
        first = false;
        painter.save();
        painter.scale(sx, sy);
        paintReportPage(painter, layout, page);
        painter.restore();
    }
}

std::vector<int> allPages(const ReportLayout &layout)
{
    std::vector<int> pages(layout.pages.size());
    for (size_t i = 0; i < pages.size(); ++i)
        pages[i] = int(i);
    return pages;
}

QString printerLabel(const QPrinter &printer)
{
    if (!printer.outputFileName().isEmpty())
        return u"the file \"%1\""_s.arg(printer.outputFileName());
    if (!printer.printerName().isEmpty())
        return u"the printer \"%1\""_s.arg(printer.printerName());
    return u"the printer"_s;
}

} // namespace

bool ModalReportDialogs::runPrintDialog(QPrintDialog &dialog)
{
    return dialog.exec() == QDialog::Accepted;
}

void ModalReportDialogs::runPreview(QPrintPreviewDialog &dialog)
{
    dialog.exec();
}

QString ReportDialogs::choosePdfFile(QWidget *, const QString &)
{
    return {};
}

QString ModalReportDialogs::choosePdfFile(QWidget *parent, const QString &suggested)
{
    QString path = QFileDialog::getSaveFileName(
        parent, u"Save as PDF"_s, suggested, u"PDF files (*.pdf);;All files (*)"_s);
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += u".pdf"_s;
    return path;
}

ReportEngine::ReportEngine(const ReportDefinition &definition)
    : m_definition(definition)
{ }

void ReportEngine::setDialogs(ReportDialogs *dialogs)
{
    m_dialogs = dialogs;
}

void ReportEngine::preparePrinter(QPrinter &printer) const
{
    printer.setDocName(m_definition.title);
    printer.setCreator(u"Quillbase"_s);
    printer.setPageSize(m_definition.page.pageSize);
    printer.setPageOrientation(m_definition.page.orientation);
    // The layout places everything from the paper's corner, margins included, so that
    // the sheet looks as defined whatever margins the printer would suggest.
    printer.setFullPage(true);
}

Result<void> ReportEngine::printLayout(QPrinter &printer, const ReportContent &content)
{
    const QSizeF paper = paperPixels(printer.pageLayout());
    Result<ReportLayout> layout = layoutReport(m_definition, content, paper);
    if (!layout)
        return layout.error();
    const int count = int(layout->pages.size());

    std::vector<int> pages;
    if (printer.printRange() == QPrinter::PageRange) {
        const QPageRanges ranges = printer.pageRanges();
        for (int p = 1; p <= count; ++p) {
            if (ranges.contains(p))
                pages.push_back(p - 1);
        }
        if (pages.empty())
            return makeError(Error::InvalidRequest,
                u"The pages chosen for printing (%1) are not in %2, which has %3."_s.arg(
                    ranges.toString(), reportName(m_definition), pagesText(count)));
    } else {
        pages = allPages(*layout);
    }
    if (printer.pageOrder() == QPrinter::LastPageFirst)
        std::reverse(pages.begin(), pages.end());

    // A printer that cannot make copies itself gets every copy sent to it.
    const int copies = printer.supportsMultipleCopies() ? 1 : qMax(1, printer.copyCount());
    std::vector<int> sheets;
    if (printer.collateCopies()) {
        for (int c = 0; c < copies; ++c)
            sheets.insert(sheets.end(), pages.begin(), pages.end());
    } else {
        for (int p : pages)
            sheets.insert(sheets.end(), size_t(copies), p);
    }

    QPainter painter;
    if (!painter.begin(&printer))
        return makeError(Error::Io,
            u"Printing %1 could not start on %2."_s.arg(
                reportName(m_definition), printerLabel(printer)));
    paintPages(painter, printer, *layout, sheets);
    painter.end();
    if (printer.printerState() == QPrinter::Error)
        return makeError(Error::Io,
            u"Printing %1 on %2 failed."_s.arg(reportName(m_definition), printerLabel(printer)));
    return {};
}

Result<PrintOutcome> ReportEngine::print(QWidget *parent)
{
    Result<ReportContent> content = readReport(m_definition);
    if (!content)
        return content.error();
    // Laid out once on the report's own paper before the dialog, so that a report that
    // cannot be printed fails before the user is asked anything, and the dialog can
    // offer the report's page numbers.
    Result<ReportLayout> planned
        = layoutReport(m_definition, *content, paperPixels(m_definition.page));
    if (!planned)
        return planned.error();

    QPrinter printer(QPrinter::HighResolution);
    preparePrinter(printer);
    QPrintDialog dialog(&printer, parent);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog.setOption(QAbstractPrintDialog::PrintCollateCopies, true);
    dialog.setMinMax(1, int(planned->pages.size()));

    ReportDialogs &dialogs = m_dialogs ? *m_dialogs : modalDialogs();
    if (!dialogs.runPrintDialog(dialog))
        return PrintOutcome::Cancelled;
    if (Result<void> printed = printLayout(printer, *content); !printed)
        return printed.error();
    return PrintOutcome::Printed;
}

Result<void> ReportEngine::preview(QWidget *parent)
{
    Result<ReportContent> content = readReport(m_definition);
    if (!content)
        return content.error();
    if (Result<ReportLayout> planned
        = layoutReport(m_definition, *content, paperPixels(m_definition.page));
        !planned)
        return planned.error();

    QPrinter printer(QPrinter::HighResolution);
    preparePrinter(printer);
    QPrintPreviewDialog dialog(&printer, parent);
    if (!m_definition.title.isEmpty())
        dialog.setWindowTitle(u"%1 - Print Preview"_s.arg(m_definition.title));

    // The window asks for the pages again whenever its paper or orientation changes, and
    // its print button sends them to the printer it sets up: both land here. The last
    // request's failure is kept to be given back once the window has closed; a preview
    // that cannot be laid out shows the reason on its page.
    Result<void> lastPaint;
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&](QPrinter *target) {
        lastPaint = printLayout(*target, *content);
        if (!lastPaint && lastPaint.error().code == Error::InvalidRequest) {
            QPainter painter(target);
            const qreal scale = target->logicalDpiX() / kPixelsPerInch;
            painter.scale(scale, scale);
            painter.setFont(TextStyle().font());
            const QSizeF paper = paperPixels(target->pageLayout());
            painter.drawText(QRectF(QPointF(0, 0), paper).adjusted(16, 16, -16, -16),
                Qt::TextWordWrap, lastPaint.error().message);
        }
    });

    ReportDialogs &dialogs = m_dialogs ? *m_dialogs : modalDialogs();
    dialogs.runPreview(dialog);
    return lastPaint;
}

Result<int> ReportEngine::savePdf(const QString &path)
{
    Result<ReportLayout> laidOut = layout();
    if (!laidOut)
        return laidOut.error();

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return makeError(Error::Io,
            u"The PDF file \"%1\" could not be written: %2."_s.arg(path, file.errorString()));
    {
        QPdfWriter writer(&file);
        writer.setPageLayout(m_definition.page.pageLayout());
        writer.setResolution(kPdfDotsPerInch);
        writer.setTitle(m_definition.title);
        writer.setCreator(u"Quillbase"_s);
        QPainter painter;
        if (!painter.begin(&writer))
            return makeError(Error::Io, u"The PDF file \"%1\" could not be started."_s.arg(path));
        paintPages(painter, writer, *laidOut, allPages(*laidOut));
        painter.end();
    }
    if (file.error() != QFileDevice::NoError || !file.commit())
        return makeError(Error::Io,
            u"The PDF file \"%1\" could not be written: %2."_s.arg(path, file.errorString()));
    return int(laidOut->pages.size());
}

Result<QImage> ReportEngine::renderPage(int pageIndex, qreal dotsPerInch)
{
    Result<ReportLayout> laidOut = layout();
    if (!laidOut)
        return laidOut.error();
    const int count = int(laidOut->pages.size());
    if (pageIndex < 0 || pageIndex >= count)
        return makeError(Error::NotFound,
            u"Page %1 is not in %2, which has %3."_s.arg(
                QString::number(pageIndex + 1), reportName(m_definition), pagesText(count)));
    if (!(dotsPerInch > 0))
        return makeError(
            Error::InvalidRequest, u"A page cannot be drawn at %1 dpi."_s.arg(dotsPerInch));

    const qreal scale = dotsPerInch / kPixelsPerInch;
    const QSize size(int(std::ceil(laidOut->paper.width() * scale - 0.01)),
        int(std::ceil(laidOut->paper.height() * scale - 0.01)));
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull())
        return makeError(Error::InvalidRequest,
            u"A page of %1 × %2 dots is too large to draw."_s.arg(size.width()).arg(size.height()));
    const int dotsPerMetre = qRound(dotsPerInch / 0.0254);
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(scale, scale);
    paintReportPage(painter, *laidOut, pageIndex);
    painter.end();
    return image;
}

Result<ReportLayout> ReportEngine::layout()
{
    Result<ReportContent> content = readReport(m_definition);
    if (!content)
        return content.error();
    return layoutReport(m_definition, *content, paperPixels(m_definition.page));
}

} // namespace qb
