#pragma once

#include <QTabWidget>

namespace qb {

// The page control of a window: a tab widget whose frame is painted in bands a few
// dozen rows high, each clipped to its band, instead of in one go.
//
// Qt's raster engine hands a fill of more than about a hundred rows of spans (the
// frame's tall sides) to a pool of worker threads; the first such fill starts the
// pool's threads, which costs more than the whole window's first painting otherwise
// does, and a frame this simple gains nothing from them. The bands give exactly the
// pixels of one painting: the same frame, each pixel painted once by the same steps
// (tests compare the two ways). Only in the Fusion style, whose frame is straight
// lines and fills; in other styles, and with setBandedPainting(false), the frame is
// painted in one go, as QTabWidget paints it.
class TPageControl : public QTabWidget
{
    Q_OBJECT

public:
    explicit TPageControl(QWidget *parent = nullptr);

    bool bandedPainting() const { return m_banded; }
    void setBandedPainting(bool on);
    // Whether the frame is painted in bands now (banded painting on, the Fusion
    // style, not in document mode).
    bool paintsInBands() const;

    // The height of the bands.
    static constexpr int BandHeight = 24;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_banded = true;
};

} // namespace qb
