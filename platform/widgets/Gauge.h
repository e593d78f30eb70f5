#pragma once

#include <QColor>
#include <QWidget>

namespace qb {

// The progress gauge of the dialogs: a horizontal bar in ForeColor over BackColor,
// filled in proportion to Progress between MinValue and MaxValue, optionally framed and
// with the percentage as text.
//
// Progress always lies between MinValue and MaxValue: a value outside is held at the
// nearer end (a search that counts past its maximum shows a full bar). MaxValue is never
// below MinValue: setting it lower makes it MinValue, and setting MinValue above it
// raises it along. The bar's edge falls on a device pixel at any pixel ratio, so it is
// drawn sharp at 1x and 2x. GUI thread only.
class TGauge : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int MinValue READ MinValue WRITE setMinValue)
    Q_PROPERTY(int MaxValue READ MaxValue WRITE setMaxValue)
    Q_PROPERTY(int Progress READ Progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(QColor ForeColor READ ForeColor WRITE setForeColor)
    Q_PROPERTY(QColor BackColor READ BackColor WRITE setBackColor)
    Q_PROPERTY(bool ShowText READ ShowText WRITE setShowText)
    Q_PROPERTY(bool BorderStyle READ hasBorder WRITE setBorder)

public:
    explicit TGauge(QWidget *parent = nullptr);

    int MinValue() const { return m_min; }
    void setMinValue(int value);
    int MaxValue() const { return m_max; }
    void setMaxValue(int value);
    int Progress() const { return m_progress; }
    void setProgress(int value);
    // Adds to Progress (held within the range like any other value).
    void AddProgress(int delta);
    // The integer percentage of the range that Progress has covered; 0 for an empty range.
    int PercentDone() const;

    QColor ForeColor() const { return m_fore; }
    void setForeColor(const QColor &color);
    QColor BackColor() const { return m_back; }
    void setBackColor(const QColor &color);
    bool ShowText() const { return m_showText; }
    void setShowText(bool show);
    // A one-pixel frame around the bar (on by default).
    bool hasBorder() const { return m_border; }
    void setBorder(bool border);

    // The width in device pixels of the filled part, for a bar of innerWidth logical
    // pixels drawn at that pixel ratio.
    int filledDevicePixels(int innerWidth, qreal devicePixelRatio) const;

    QSize sizeHint() const override { return {100, 12}; }

signals:
    void progressChanged(int progress);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setProgressClamped(qint64 value);

    int m_min = 0;
    int m_max = 100;
    int m_progress = 0;
    QColor m_fore = Qt::black;
    QColor m_back = Qt::white;
    bool m_showText = true;
    bool m_border = true;
};

} // namespace qb
