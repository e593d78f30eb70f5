#pragma once

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QString>
#include <QToolButton>

#include <memory>

class QTimer;

class MainWindowServices;
class TDM1;

namespace qb {
class TGauge;
}

// The pieces both network dialogs are built from: their fonts and colours, raised
// and sunken panels, labels placed in pixels, the flat buttons, and the gauge that
// counts bytes. GUI thread only.
namespace qb::net {

// What both dialogs need of the running program: the main window's services (the
// download site) and the catalog's data module. Raise when they are not there.
MainWindowServices &mainServices();
TDM1 &dataModule();

// RGB 0,0,255: a step that waits or is done.
QColor stepBlue();
// RGB 255,0,255: the step under way.
QColor stepFuchsia();
// RGB 255,0,0: the status text.
QColor statusRed();

// "MS Sans Serif", 11 pixels high, or the face that stands in for it (qb::msSansSerif).
QFont dialogFont();
// "Times New Roman", 24 pixels high: the dialog's title on its top panel.
QFont titleFont();

// A panel with a one-pixel bevel, raised or sunken, and an optional caption centred
// in it.
class TPanel : public QFrame
{
    Q_OBJECT

public:
    enum Bevel { Raised, Lowered };

    TPanel(QWidget *parent, const QRect &geometry, Bevel bevel);

    QString Caption() const;
    void setCaption(const QString &caption, const QFont &font);
    Bevel bevel() const { return m_bevel; }

private:
    Bevel m_bevel;
    QLabel *m_caption = nullptr;
};

// A label placed at a pixel position whose text is always plain (never rich text:
// file names and server words are shown as they are). With automatic sizing it is
// as wide as its text: a left-aligned one grows to the right from its left edge, a
// right-aligned one keeps its right edge and grows to the left. A label of fixed
// width cuts a longer text off. A maximum width, when set, bounds the automatic
// size; the text then ends in "..." and the whole of it is the tooltip.
class TLabel : public QLabel
{
    Q_OBJECT

public:
    TLabel(QWidget *parent, QPoint position, const QString &caption, const QColor &color,
        Qt::Alignment alignment = Qt::AlignLeft);

    // Turns automatic sizing off: the label keeps this width.
    void setFixedTextWidth(int width);
    void setMaximumTextWidth(int width);

    void setCaption(const QString &caption);
    QColor fontColor() const;
    void setFontColor(const QColor &color);
    // The right edge a right-aligned label keeps.
    int anchorRight() const { return m_right; }
    void setAnchorRight(int right);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void fit();

    Qt::Alignment m_alignment;
    bool m_autoSize = true;
    int m_right = 0;
    int m_maxWidth = -1;
};

// The flat button with a picture of the dialogs' bottom panel: raised under the
// mouse, its caption's "&" gives it an accelerator, Space and Enter press it.
class TFlatButton : public QToolButton
{
    Q_OBJECT

public:
    TFlatButton(QWidget *parent, const QRect &geometry, const QString &caption, const QIcon &icon);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// The gauge of a transfer. Its maximum and position are byte counts (or the unzip
// component's steps), 64-bit, the position always within 0..maximum; the control
// shows them scaled when they pass what it holds.
//
// While busy (a document of unknown length is under way) the control shows a bar
// that keeps moving instead, so that the user sees the work go on; maximum and
// position keep their values meanwhile and show again when it ends.
class TransferGauge
{
public:
    explicit TransferGauge(TGauge *gauge);
    ~TransferGauge();

    qint64 maximum() const { return m_max; }
    qint64 position() const { return m_position; }
    void setMaximum(qint64 maximum);
    void setPosition(qint64 position);

    bool busy() const;
    void setBusy(bool busy);

private:
    void show();
    void step();

    TGauge *m_gauge;
    std::unique_ptr<QTimer> m_busyTimer;
    int m_busyStep = 0;
    qint64 m_max = 0;
    qint64 m_position = 0;
};

// Fits the status row (its caption "Status...", the status text and the byte count,
// both right-aligned labels keeping their right edges) into its panel for the font
// the system has chosen: the caption ends a few pixels before the status text, the
// byte count a few pixels inside the panel's edge, however wide the font's letters.
void fitStatusRow(QWidget *panel, TLabel *caption, TLabel *status, TLabel *byteCount);

// Keeps the status text of a status row clear of the byte count right of it: the
// status may reach a few pixels short of the byte count, or of the panel's edge
// while the byte count is empty; beyond that it is cut off with "...".
void layoutStatusRow(QWidget *panel, TLabel *status, TLabel *byteCount);

// "Bytes: <transferred> of <maximum>".
QString byteCountText(qint64 transferred, qint64 maximum);
// "Bytes: <transferred>": the count of a document whose length nobody announced.
QString byteCountText(qint64 transferred);

} // namespace qb::net
