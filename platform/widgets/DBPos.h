#pragma once

#include "platform/tables/EDBEngineError.h"
#include "platform/tables/TTable.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>

namespace qb {

enum TGaugeKind { gkText, gkHorizontalBar, gkVerticalBar, gkPie, gkNeedle };
enum TBorderStyle { bsNone, bsSingle };

// The integer nearest to x, a half going to the even neighbour (2.5 -> 2, 3.5 -> 4):
// how the gauge rounds the points of its pie and needle.
int roundHalfEven(double x);

// An off-screen bitmap of the gauge's painting.
class TBltBitmap : public QImage
{
public:
    TBltBitmap() = default;
    // Takes the template's width, height and pixel ratio and fills the whole bitmap
    // with the window-frame colour (windowFrameColor()), solid.
    void MakeLike(const QImage &templ);

    // The system's window-frame colour: the palette's window text colour, which is
    // black on the standard palettes as the frame colour of the classic desktop is.
    static QColor windowFrameColor();
};

// The record position gauge: the text Progress "/" MaxValue (for instance 15/2345)
// over a bar, a pie, a needle or a plain area, with its range and position taken
// from a data set by SyncWithDataset.
//
// Every property write stores a value that differs from the stored one and asks for
// a repaint; an equal value does nothing, and no property adjusts another. Progress
// takes only values within MinValue..MaxValue, both ends included.
//
// Painting follows the classic gauge: a picture bitmap of the control's size filled
// black, the kind drawn on an overlay and combined onto it by exclusive-or, the text
// drawn white on a third bitmap and combined by exclusive-or so it shows in the
// inverse of what lies beneath, and the picture copied onto the control in one step.
// The control is opaque: it paints its whole area.
//
// HiDPI: the geometry is computed in logical pixels, as the drawing rules state it;
// the bitmaps are made at the target's device pixel ratio and painted through a
// scaled painter, so every logical pixel covers ratio × ratio device pixels and the
// text is rasterised at full device resolution. The exclusive-or runs per device
// pixel. At ratio 1 the result is pixel for pixel the rules' picture.
//
// The Dataset is not owned. GUI thread only.
class TDBPos : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int MinValue READ MinValue WRITE setMinValue)
    Q_PROPERTY(int MaxValue READ MaxValue WRITE setMaxValue)
    Q_PROPERTY(int Progress READ Progress WRITE setProgress)
    Q_PROPERTY(bool ShowText READ ShowText WRITE setShowText)
    Q_PROPERTY(QColor ForeColor READ ForeColor WRITE setForeColor)
    Q_PROPERTY(QColor BackColor READ BackColor WRITE setBackColor)
    Q_PROPERTY(QColor Color READ Color WRITE setColor)

public:
    explicit TDBPos(QWidget *parent = nullptr);

    TTable *Dataset() const { return m_dataset; }
    // Stored when it differs; no repaint.
    void setDataset(TTable *dataset);

    int MinValue() const { return m_minValue; }
    void setMinValue(int value);
    int MaxValue() const { return m_maxValue; }
    void setMaxValue(int value);
    int Progress() const { return m_progress; }
    void setProgress(int value);
    TGaugeKind Kind() const { return m_kind; }
    void setKind(TGaugeKind kind);
    bool ShowText() const { return m_showText; }
    void setShowText(bool show);
    TBorderStyle BorderStyle() const { return m_borderStyle; }
    void setBorderStyle(TBorderStyle style);
    QColor ForeColor() const { return m_foreColor; }
    void setForeColor(const QColor &color);
    QColor BackColor() const { return m_backColor; }
    void setBackColor(const QColor &color);

    // The inherited colour (the palette's window colour, from the parent unless set);
    // used only by the pie and the needle.
    QColor Color() const;
    void setColor(const QColor &color);

    // MaxValue <- the data set's record count, MinValue <- 0, Progress <- the record
    // number of the current record, in this order and through the writes above. A
    // data set that is closed or empty has no position: the gauge shows 0/0 over an
    // empty bar. An engine error ends it where it occurs and propagates
    // (EDBEngineError); what was written before it stays. With no data set at all
    // that is the error, so nothing changes.
    void SyncWithDataset();

    // The same steps over any data set that offers RecordCount(), RecNo() and
    // Active(); SyncWithDataset runs it over Dataset.
    template<typename DataSet>
    void SyncFrom(const DataSet *dataset);

    // 0 when MaxValue equals MinValue; otherwise the integer part of
    // 100 × (Progress − MinValue) / (MaxValue − MinValue), the product in 32-bit
    // integer arithmetic (wrapping) and the quotient in floating point.
    int RecordPercent() const;
    // The integer part of length × (RecordPercent × 0.01).
    int ScaleByPercent(int length) const;

    // The text drawn over the kind: Progress, "/", MaxValue.
    QString text() const;

    // How many repaints the property writes have asked for since construction.
    int repaintRequests() const { return m_repaintRequests; }

    // Paints the gauge into a picture of `size` logical pixels at a device pixel ratio.
    QImage picture(QSize size, qreal devicePixelRatio) const;

    QSize sizeHint() const override { return {100, 100}; }

signals:
    // After each write that asked for a repaint.
    void repaintRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void requestRepaint();
    void drawKind(QPainter &painter, const QRect &paintRect, int controlWidth) const;
    void drawText(TBltBitmap &picture, const QRect &paintRect) const;

    QPointer<TTable> m_dataset;
    int m_minValue = 0;
    int m_maxValue = 100;
    int m_progress = 0;
    TGaugeKind m_kind = gkHorizontalBar;
    bool m_showText = true;
    TBorderStyle m_borderStyle = bsSingle;
    QColor m_foreColor = Qt::black;
    QColor m_backColor = Qt::white;
    int m_repaintRequests = 0;
};

template<typename DataSet>
void TDBPos::SyncFrom(const DataSet *dataset)
{
    if (!dataset)
        throw EDBEngineError(QStringLiteral("The position gauge has no data set"));
    // A closed data set counts nothing; an empty one has no current record, whose
    // number would be an error and leave the position of before ("1/0").
    const int count = dataset->Active() ? dataset->RecordCount() : 0;
    setMaxValue(count);
    setMinValue(0);
    setProgress(count > 0 ? dataset->RecNo() : 0);
}

} // namespace qb
