#pragma once

#include "platform/base/Result.h"

#include <QColor>
#include <QFont>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QRect>
#include <QString>

#include <deque>
#include <utility>

namespace qb {

class ReportDataSet;

// A report is written down as bands of elements, the way a report designer lays it
// out: every position and size is in pixels at 96 per inch, measured from the top left
// corner of the element's band. The engine scales them to the device it prints on, so a
// page looks the same on paper, in a PDF and in the preview.
//
// Definitions are plain values. They hold pointers to the data sets their bands read,
// which the caller owns and keeps alive while an operation runs. A definition reads
// one element a line:
//
//     ReportDefinition report;
//     report.title = u"Quillbase"_s;
//     report.page.margins.setLeft(0);
//     ReportBand &detail = report.addBand(ReportBand::Kind::Detail, u"QRBand2"_s, 415);
//     detail.dataSet = &files;
//     detail.addCaption(u"File name:"_s, {36, 4, 61, 16}, captionStyle, TextAlign::Right);
//     detail.addField(files, u"FileName"_s, {114, 4, 69, 16}); // grows to its text
//     detail.addField(files, u"FileURL"_s, {114, 243, 283, 16}, {}, BoxSizing::Fixed);

// The font and colour of an element's text. The family is used by name and falls back
// through the system's font configuration ("Arial" gives Liberation Sans, its metric
// twin, where Arial itself is missing).
struct TextStyle
{
    QString family = QStringLiteral("Arial");
    int pixelSize = 13; // the font's height in pixels (13 px is 10 pt at 96 per inch)
    QColor color = Qt::black;
    bool bold = false;
    bool italic = false;
    bool underline = false;

    QFont font() const;
};

enum class TextAlign { Left, Right, Center };

// How an element's box takes its text.
enum class BoxSizing {
    // The box keeps its size; the text is one line, clipped to the box. The clip leaves
    // a quarter of the font's size around the box for glyphs that reach past their
    // advance (italic slants), so a caption sized to its text on another system's font
    // metrics is not shaved by a pixel; anything beyond is cut off.
    Fixed,
    // The box keeps its left edge and becomes as wide as its one line of text; nothing
    // is clipped. Alignment has no effect.
    AutoWidth,
    // The box keeps its width and grows downward to hold the whole text, word wrapped
    // (a word longer than the box is broken), line breaks kept. The box never gets
    // shorter than defined, and its band grows with it when it reaches past the band's
    // bottom.
    GrowDown,
};

// One element of a band: a caption (fixed text) or a field box (the text of a named
// field of a data set). Texts of Fixed and AutoWidth boxes are shown on one line: line
// breaks and tabs in them show as spaces.
struct ReportElement
{
    enum class Kind { Caption, Field };

    Kind kind = Kind::Caption;
    QString name; // optional; names the element in layout notes and errors
    QString caption; // Kind::Caption: the text shown
    ReportDataSet *dataSet = nullptr; // Kind::Field: where the text comes from (not owned)
    QString fieldName; // Kind::Field
    QRect box; // left, top (may be negative: the text reaches above the band), width, height
    TextStyle style;
    TextAlign align = TextAlign::Left;
    BoxSizing sizing = BoxSizing::Fixed;

    // Chainable setters, so that a definition reads one element per line.
    ReportElement &withName(QString n)
    {
        name = std::move(n);
        return *this;
    }
    ReportElement &withStyle(TextStyle s)
    {
        style = std::move(s);
        return *this;
    }
    ReportElement &withAlign(TextAlign a)
    {
        align = a;
        return *this;
    }
    ReportElement &withSizing(BoxSizing s)
    {
        sizing = s;
        return *this;
    }

    // How the element is named in messages: its name, else its caption or field.
    QString describe() const;
};

// A horizontal strip of the page. Bands span the width between the page's left and right
// margins; the engine prints them in this order: the page header at the top of every
// page, the detail once per record of its data set, each sub-detail right after every
// detail (in the order they were added), and the page footer at the bottom of every page.
struct ReportBand
{
    enum class Kind { PageHeader, Detail, SubDetail, PageFooter };

    Kind kind = Kind::Detail;
    QString name;
    int height = 0; // pixels; grows when a GrowDown box needs it
    QColor color = Qt::white; // the band's background; Qt::transparent for none
    bool frame = false; // a thin black line around the band
    // Kind::Detail: the master whose records the detail repeats for (not owned). Other
    // kinds have no data of their own; their fields read whatever data set they name.
    ReportDataSet *dataSet = nullptr;
    // Stable references: adding an element never moves the others.
    std::deque<ReportElement> elements;

    ReportElement &addCaption(
        QString text, QRect box, TextStyle style = {}, TextAlign align = TextAlign::Left);
    ReportElement &addField(ReportDataSet &source, QString fieldName, QRect box,
        TextStyle style = {}, BoxSizing sizing = BoxSizing::AutoWidth);
};

// The paper, in the paper's own terms. The engine lays out one column that spans the
// page between the left and right margins, so there is no column margin to set.
struct PageSetup
{
    QPageSize pageSize = QPageSize(QPageSize::A4);
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QMarginsF margins = {10, 10, 10, 10}; // millimetres: left, top, right, bottom
    bool frame = false; // a thin black line around the space between the margins

    QPageLayout pageLayout() const; // with zero margins: the engine places everything itself
};

struct ReportDefinition
{
    QString title; // the document's name: the printer job, the PDF title, the preview
    PageSetup page;
    // Stable references: adding a band never moves the others.
    std::deque<ReportBand> bands;

    ReportBand &addBand(ReportBand::Kind kind, QString name, int height);

    // Checks that the definition can be printed: at most one page header, one page
    // footer and one detail band; sub-details only with a detail; the detail has a data
    // set; every field names a data set and a field; sizes are not negative. The error
    // names the band or element at fault.
    Result<void> validate() const;

    const ReportBand *band(ReportBand::Kind kind) const; // the first of that kind, or null
};

} // namespace qb
