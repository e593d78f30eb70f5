#pragma once

#include "platform/base/Result.h"
#include "platform/reports/ReportDefinition.h"

#include <QRectF>
#include <QSizeF>
#include <QStringList>

#include <memory>
#include <vector>

class QPainter;
class QTextLayout;

namespace qb {

// A report is printed in three steps, each of which a caller may run on its own:
//
//  1. readReport() walks the master data set once and takes the text of every element
//     of every band for every record (ReportContent). This is the only step that touches
//     the data sets, and it runs before any dialog is shown.
//  2. layoutReport() lays the bands out in pixels for one paper size and breaks them
//     into pages (ReportLayout). It is pure: a preview reruns it when the user changes
//     the paper or the orientation.
//  3. paintReportPage() draws one page with a QPainter whose units are 96-dpi pixels.
//
// Page breaking:
//  - Every page starts with the page header at the top margin. A page that holds data
//    bands ends with the page footer of its last band's record, whose bottom sits on the
//    bottom margin; a footer that grows grows upward.
//  - A detail or sub-detail band goes on the current page when it fits above the
//    footer, else it starts the next page. A band taller than a whole page's free space
//    is split across pages, at the edge between two lines of text wherever it can, so
//    that nothing of it is lost.
//  - A footer that fits in the space the page leaves while the tallest detail or
//    sub-detail band as defined still fits is printed whole on every page of its record.
//  - A longer footer is printed once and whole: the data bands keep free only the
//    footer's height as defined (or what is left to print of it, if that is less), the
//    footer takes the room the page has left below its last band, and what does not fit
//    there goes on at the bottom of the next page, when the record's bands go on there,
//    and otherwise on pages of its own (under the record's page header, from the top of
//    the page) before the next record's bands begin. Later pages of the same record have
//    no footer. Without records, the one page's footer shows the data sets as they
//    stand at the end, and continues in the same way.
//  - The header of a page shows the fields of the record its first band belongs to (on
//    a footer's own pages, of the footer's record).
//  - Header boxes that grow are given at most the space that still leaves room on the
//    page for the footer and the tallest detail or sub-detail band as defined. A header
//    box whose text needs more than that shows as many whole lines as fit, the last one
//    ending in an ellipsis ("…"), and the layout lists it in `shortened`, so that the
//    caller can tell the user; it is never drawn over another band.
//  - Paper on which the margins, header and footer (as defined) leave no room between
//    them is an error; with records to print, the room must take 16 pixels (or the
//    tallest data band, if that is less).

// The texts the data gave, band by band, in the order of each band's elements.
struct ReportContent
{
    struct Record
    {
        QStringList header;
        QStringList detail;
        std::vector<QStringList> subDetails; // one list per sub-detail band
        QStringList footer;
    };
    std::vector<Record> records;
    // The page header's and footer's texts when there are no records (or no detail).
    QStringList headerAtEnd;
    QStringList footerAtEnd;
};

// One element as laid out in its band.
struct LaidOutText
{
    const ReportElement *element = nullptr;
    QRectF box; // band pixels, after sizing
    // The text shown: line breaks made spaces (one-line boxes) or line separators
    // (growing boxes, which also get a zero-width space in runs of over 1000 characters
    // without one), and shortened where the box is.
    QString text;
    // The shaped text; its lines are placed relative to box.topLeft(). Shared, so that
    // layouts copy cheaply; never changed after layout.
    std::shared_ptr<const QTextLayout> lines;
    int visibleLines = 0;
    bool clipped = false; // drawn clipped to box (Fixed; see BoxSizing::Fixed for the margin)
    bool shortened = false; // lines left out with an ellipsis (a capped header)
};

// One printing of a band: for one record, with its boxes sized.
struct LaidOutBand
{
    const ReportBand *band = nullptr;
    int record = -1; // index into ReportContent::records; -1 for none
    qreal height = 0; // after growth
    std::vector<LaidOutText> texts;
    // Open intervals of band pixels that hold a line of text: a band split across pages is
    // cut outside them where possible. Sorted and merged.
    std::vector<std::pair<qreal, qreal>> lineSpans;
};

// A band, or the part of one, placed on a page.
struct PagePiece
{
    int band = 0; // index into ReportLayout::bands
    qreal top = 0; // page pixels: where `from` lands
    qreal from = 0; // the part of the band shown, in band pixels: [from, to)
    qreal to = 0;

    bool isWholeBand(const LaidOutBand &b) const { return from <= 0 && to >= b.height; }
};

struct ReportPage
{
    std::vector<PagePiece> pieces; // header first, footer last, the rest top to bottom
};

struct ReportLayout
{
    QSizeF paper; // pixels
    QRectF body; // the space between the margins, page pixels
    bool pageFrame = false;
    std::vector<LaidOutBand> bands;
    std::vector<ReportPage> pages;
    QStringList shortened; // "band: element" of every box that lost lines, once each
};

// Reads the data (step 1). Fails when the definition does not validate. Exceptions of
// the data sets pass through.
Result<ReportContent> readReport(const ReportDefinition &definition);

// Lays the content out on paper of the given size in pixels (step 2). `content` must come
// from readReport() on the same definition, which must outlive the layout.
Result<ReportLayout> layoutReport(
    const ReportDefinition &definition, const ReportContent &content, QSizeF paperPixels);

// The paper in pixels, in its orientation.
QSizeF paperPixels(const PageSetup &page);
QSizeF paperPixels(const QPageLayout &layout);

// Draws page `pageIndex` (step 3). The painter's units must be 96-dpi pixels with the
// origin at the paper's top left corner.
void paintReportPage(QPainter &painter, const ReportLayout &layout, int pageIndex);

} // namespace qb
