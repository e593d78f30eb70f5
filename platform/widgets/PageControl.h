#pragma once

#include <QColor>
#include <QPalette>
#include <QStyle>
#include <QTabWidget>

class QPainter;
class QStyleOptionTabWidgetFrame;

namespace qb {

// The page control of a window: a tab widget whose frame (the pane around the pages)
// is painted as a few solid fills instead of by the style's frame primitive, where
// that gives exactly the style's pixels.
//
// The Fusion style paints the pane as a one-pixel outline and a one-pixel line inside
// it around a flat fill, with a faint shadow row below. Qt's raster engine hands a
// blended fill of 96 spans or more (96 rows of a rectangle, at any width) to its pool
// of worker threads, and the style's lines, painted unclipped, make that many spans
// even in a pane of a hundred pixels; the first such fill starts the pool's threads,
// which costs more than the rest of the window's first painting, and the lines'
// strokes cost much even on one thread. An opaque fill of one colour is written
// straight into the image on the painting thread at any size, so the control paints
// the lines and the pane as opaque rectangles and the shadow as one row.
//
// The colours are the style's own: the control lets the style paint a small pane of
// the same shape with the same palette and state, takes the colours from its pixels
// and paints the small pane itself to check that the two agree pixel for pixel; the
// result is kept until the palette, the state, the shape or the style changes. Where
// they do not agree, in document mode, with triangular tabs, right to left, in a
// pane too small to hold the outline, on a screen of another pixel ratio than 1,
// the Fusion frame is painted by the style in
// bands BandHeight rows high, each clipped to its band (no band reaches the pool's
// threshold; the same steps give the same pixels); in any other style the frame is
// painted as QTabWidget paints it. With setFastPainting(false) it is always painted
// as QTabWidget paints it.
class TPageControl : public QTabWidget
{
    Q_OBJECT

public:
    explicit TPageControl(QWidget *parent = nullptr);

    // How the frame is painted.
    enum class FramePainting {
        ByStyle, // by the style, as QTabWidget paints it
        ByStyleInBands, // by the style, in clipped bands
        ByFills, // as solid fills in the style's colours
    };

    bool fastPainting() const { return m_fast; }
    void setFastPainting(bool on);
    // How the frame is painted now, with the current style, palette, state and size.
    FramePainting framePainting() const;

    // The height of the bands.
    static constexpr int BandHeight = 24;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The colours of the frame, taken from the style's painting of a small pane.
    struct FrameColours
    {
        QColor outline;
        QColor innerLine; // just inside the outline
        QColor pane;
        QColor shadow; // painted over what lies below; fully transparent: no shadow row
    };
    struct Sample
    {
        const QStyle *style = nullptr;
        QPalette palette;
        QStyle::State state;
        int shape = -1;
        bool agrees = false; // the fills paint what the style paints
        FrameColours colours;
    };

    QStyleOptionTabWidgetFrame frameOption() const;
    FramePainting framePainting(const QStyleOptionTabWidgetFrame &option) const;
    bool canPaintByFills(const QStyleOptionTabWidgetFrame &option) const;
    const Sample &sample(const QStyleOptionTabWidgetFrame &option) const;
    static void paintFills(QPainter &painter, const QRect &pane, int shape,
        const FrameColours &colours, const QRect &within);

    bool m_fast = true;
    mutable Sample m_sample;
};

} // namespace qb
