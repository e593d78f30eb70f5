#include "platform/widgets/DBPos.h"

#include "platform/tables/TTable.h"

#include <QApplication>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <cmath>
#include <numbers>

namespace qb {

namespace {

// A rectangle as the drawing rules give it: left, top, right, bottom, with the right
// and bottom edges outside it.
struct Edges
{
    int left, top, right, bottom;
};

void fillEdges(QPainter &p, const Edges &e, const QColor &color)
{
    if (e.right > e.left && e.bottom > e.top)
        p.fillRect(QRect(e.left, e.top, e.right - e.left, e.bottom - e.top), color);
}

// The rectangle a one-pixel outline of `e` runs along: the outline of an aliased Qt
// shape covers its rectangle's right and bottom edges as well, so the shape's
// rectangle is one smaller than the edges that must contain it.
QRectF outlineRect(const Edges &e)
{
    return QRectF(e.left, e.top, e.right - e.left - 1, e.bottom - e.top - 1);
}

// The pie slice of the ellipse inside `e` that runs counter-clockwise from the ray
// through `from` to the ray through `to` (both from the ellipse's centre); when the
// two rays coincide, the whole ellipse.
QPainterPath pieSlice(const Edges &e, QPointF from, QPointF to)
{
    const QRectF r = outlineRect(e);
    const QPointF c = r.center();
    const double rx = r.width() / 2, ry = r.height() / 2;
    // The arc of a Qt path is measured in the ellipse's parametric angle; a ray's
    // direction becomes that angle by undoing the ellipse's stretch.
    auto angleOf = [&](QPointF p) {
        const double dx = p.x() - c.x(), dyUp = c.y() - p.y();
        if (rx <= 0 || ry <= 0)
            return std::atan2(dyUp, dx) * 180.0 / std::numbers::pi;
        return std::atan2(dyUp / ry, dx / rx) * 180.0 / std::numbers::pi;
    };
    const double start = angleOf(from);
    double sweep = std::fmod(angleOf(to) - start, 360.0);
    if (sweep <= 1e-9)
        sweep += 360.0;
    QPainterPath path;
    path.moveTo(c);
    path.arcTo(r, start, sweep);
    path.closeSubpath();
    return path;
}

// A one-pixel line that leaves out its end point, as the classic desktop draws one,
// whichever way it runs (Qt's flat cap drops the pixel at the line's lower end, not
// at its end point). Bresenham's steps, one logical pixel each.
void lineTo(QPainter &p, const QColor &color, QPoint from, QPoint to)
{
    int x = from.x(), y = from.y();
    const int dx = std::abs(to.x() - x), dy = -std::abs(to.y() - y);
    const int sx = x < to.x() ? 1 : -1, sy = y < to.y() ? 1 : -1;
    int err = dx + dy;
    while (x != to.x() || y != to.y()) {
        p.fillRect(QRect(x, y, 1, 1), color);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

// dest ^= source, pixel by pixel, for two bitmaps of one size in 32-bit RGB.
void combineXor(QImage &dest, const QImage &source)
{
    Q_ASSERT(dest.size() == source.size() && dest.format() == QImage::Format_RGB32
        && source.format() == QImage::Format_RGB32);
    for (int y = 0; y < dest.height(); ++y) {
        auto *d = reinterpret_cast<quint32 *>(dest.scanLine(y));
        const auto *s = reinterpret_cast<const quint32 *>(source.constScanLine(y));
        for (int x = 0; x < dest.width(); ++x)
            d[x] = (d[x] ^ s[x]) | 0xff000000u;
    }
}

// The pixel ratio of the surface a painter really draws on: while a widget is
// rendered into an image (grab, render), the painter's device is still the widget.
qreal targetPixelRatio(QPainter &painter)
{
    if (const QPaintEngine *engine = painter.paintEngine(); engine && engine->paintDevice())
        return engine->paintDevice()->devicePixelRatioF();
    return painter.device()->devicePixelRatioF();
}

} // namespace

int roundHalfEven(double x)
{
    double f = std::floor(x);
    const double d = x - f;
    if (d > 0.5 || (d == 0.5 && std::fmod(f, 2.0) != 0.0))
        f += 1.0;
    return int(f);
}

// ---------------------------------------------------------------- TBltBitmap

QColor TBltBitmap::windowFrameColor()
{
    return QApplication::palette().color(QPalette::Active, QPalette::WindowText);
}

void TBltBitmap::MakeLike(const QImage &templ)
{
    QImage made(templ.size(), QImage::Format_RGB32);
    made.setDevicePixelRatio(templ.devicePixelRatio());
    made.fill(windowFrameColor());
    QImage::operator=(std::move(made));
}

// ---------------------------------------------------------------- TDBPos

TDBPos::TDBPos(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(100, 100);
}

void TDBPos::requestRepaint()
{
    ++m_repaintRequests;
    update();
    emit repaintRequested();
}

void TDBPos::setDataset(TTable *dataset)
{
    if (dataset != m_dataset)
        m_dataset = dataset;
}

void TDBPos::setMinValue(int value)
{
    if (value == m_minValue)
        return;
    m_minValue = value;
    requestRepaint();
}

void TDBPos::setMaxValue(int value)
{
    if (value == m_maxValue)
        return;
    m_maxValue = value;
    requestRepaint();
}

void TDBPos::setProgress(int value)
{
    if (value == m_progress || value < m_minValue || value > m_maxValue)
        return;
    m_progress = value;
    requestRepaint();
}

void TDBPos::setKind(TGaugeKind kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    requestRepaint();
}

void TDBPos::setShowText(bool show)
{
    if (show == m_showText)
        return;
    m_showText = show;
    requestRepaint();
}

void TDBPos::setBorderStyle(TBorderStyle style)
{
    if (style == m_borderStyle)
        return;
    m_borderStyle = style;
    requestRepaint();
}

void TDBPos::setForeColor(const QColor &color)
{
    if (color == m_foreColor)
        return;
    m_foreColor = color;
    requestRepaint();
}

void TDBPos::setBackColor(const QColor &color)
{
    if (color == m_backColor)
        return;
    m_backColor = color;
    requestRepaint();
}

QColor TDBPos::Color() const
{
    return palette().color(QPalette::Window);
}

void TDBPos::setColor(const QColor &color)
{
    if (color == Color())
        return;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color);
    setPalette(pal);
    requestRepaint();
}

void TDBPos::SyncWithDataset()
{
    SyncFrom(m_dataset.data());
}

int TDBPos::RecordPercent() const
{
    if (m_maxValue == m_minValue)
        return 0;
    // 32-bit arithmetic that wraps, done in unsigned numbers where it is defined.
    const auto product = qint32(100u * (quint32(m_progress) - quint32(m_minValue)));
    const auto range = qint32(quint32(m_maxValue) - quint32(m_minValue));
    return int(std::trunc(double(product) / double(range)));
}

int TDBPos::ScaleByPercent(int length) const
{
    return int(std::trunc(length * (RecordPercent() * 0.01)));
}

QString TDBPos::text() const
{
    return QString::number(m_progress) + u'/' + QString::number(m_maxValue);
}

void TDBPos::drawKind(QPainter &p, const QRect &paintRect, int controlWidth) const
{
    const int L = paintRect.left(), T = paintRect.top();
    const int R = L + paintRect.width(), B = T + paintRect.height();
    const Edges whole {L, T, R, B};
    const bool single = m_borderStyle == bsSingle;

    switch (m_kind) {
    case gkText:
        fillEdges(p, whole, m_backColor);
        break;
    case gkHorizontalBar:
    case gkVerticalBar: {
        const int W = R - L + 1, H = B - T + 1;
        fillEdges(p, whole, m_backColor);
        if (m_kind == gkHorizontalBar) {
            const int w = std::min(ScaleByPercent(W), W);
            if (w > 0)
                fillEdges(p, {L, T, w, H}, m_foreColor);
        } else {
            int h = ScaleByPercent(H);
            if (h >= H)
                h = H - 1;
            fillEdges(p, {L, H - h, W, H}, m_foreColor);
        }
        break;
    }
    case gkPie: {
        const int W = R - L + (single ? 1 : 0), H = B - T + (single ? 1 : 0);
        fillEdges(p, whole, Color());
        const Edges ellipse {L, T, W, H};
        p.setPen(QPen(m_foreColor, 1));
        p.setBrush(m_backColor);
        p.drawEllipse(outlineRect(ellipse));
        if (RecordPercent() > 0) {
            p.setBrush(m_foreColor);
            const int MX = W / 2, MY = H / 2;
            const double A = std::numbers::pi * (RecordPercent() * 0.02 + 0.5);
            const QPointF from(
                roundHalfEven(MX * (1 - std::cos(A))), roundHalfEven(MY * (1 - std::sin(A))));
            p.drawPath(pieSlice(ellipse, from, QPointF(MX, 0)));
        }
        break;
    }
    case gkNeedle: {
        const int W = R - L + (single ? 1 : 0), H = B - T + (single ? 1 : 0);
        fillEdges(p, whole, Color());
        p.setPen(QPen(m_foreColor, 1));
        p.setBrush(m_backColor);
        p.drawPath(pieSlice({L, T, W, 2 * H - 1}, QPointF(L + W, B - 1), QPointF(L, B - 1)));
        lineTo(p, m_foreColor, QPoint(L, B), QPoint(L + W, B));
        if (RecordPercent() > 0) {
            const int MX = controlWidth / 2;
            const double A = RecordPercent() * 0.01 * std::numbers::pi;
            lineTo(p, m_foreColor, QPoint(MX, B - 1),
                QPoint(roundHalfEven((1 - std::cos(A)) * MX),
                    roundHalfEven((1 - std::sin(A)) * (B - 1))));
        }
        break;
    }
    }
}

void TDBPos::drawText(TBltBitmap &picture, const QRect &paintRect) const
{
    const QString s = text();
    TBltBitmap textBitmap;
    textBitmap.MakeLike(picture);
    textBitmap.fill(Qt::black);
    {
        QPainter p(&textBitmap);
        // Pure white on black, so that the exclusive-or gives exact inverse colours.
        QFont f = font();
        f.setStyleStrategy(QFont::NoAntialias);
        p.setFont(f);
        p.setPen(Qt::white);
        p.setBackgroundMode(Qt::TransparentMode);
        const QFontMetrics fm = p.fontMetrics();
        const int L = paintRect.left(), T = paintRect.top();
        const int R = L + paintRect.width(), B = T + paintRect.height();
        const int x = (R - L + 1 - fm.horizontalAdvance(s)) / 2;
        const int y = (B - T + 1 - fm.height()) / 2;
        p.setClipRect(paintRect);
        p.drawText(QPoint(x, y + fm.ascent()), s);
    }
    combineXor(picture, textBitmap);
}

QImage TDBPos::picture(QSize size, qreal devicePixelRatio) const
{
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    TBltBitmap picture;
    {
        QImage base(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr)),
            QImage::Format_RGB32);
        base.setDevicePixelRatio(dpr);
        static_cast<QImage &>(picture) = std::move(base);
    }
    picture.fill(Qt::black);
    if (size.isEmpty())
        return picture;

    QRect paintRect(QPoint(0, 0), size);
    if (m_borderStyle == bsSingle)
        paintRect.adjust(1, 1, -1, -1);

    TBltBitmap overlay;
    overlay.MakeLike(picture);
    overlay.fill(Qt::black);
    {
        QPainter p(&overlay);
        drawKind(p, paintRect, size.width());
    }
    combineXor(picture, overlay);
    if (m_showText)
        drawText(picture, paintRect);
    return picture;
}

void TDBPos::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(QPoint(0, 0), picture(size(), targetPixelRatio(p)));
}

} // namespace qb
