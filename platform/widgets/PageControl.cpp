#include "platform/widgets/PageControl.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>

#include <algorithm>
#include <cstring>

namespace qb {

namespace {

// The small pane the style paints to give its colours: room for the outline, the
// line inside it, a pane of a few pixels and the shadow row.
constexpr int SampleSize = 7;

bool isFusion(const QStyle *style)
{
    return style->name().compare(u"fusion", Qt::CaseInsensitive) == 0;
}

bool isRounded(int shape)
{
    return shape == QTabBar::RoundedNorth || shape == QTabBar::RoundedSouth
        || shape == QTabBar::RoundedWest || shape == QTabBar::RoundedEast;
}

// The tabs below the pane: the outline takes the pane's whole height, with no shadow.
bool hasShadow(int shape)
{
    return shape != QTabBar::RoundedSouth;
}

} // namespace

TPageControl::TPageControl(QWidget *parent)
    : QTabWidget(parent)
{ }

void TPageControl::setFastPainting(bool on)
{
    m_fast = on;
    update();
}

QStyleOptionTabWidgetFrame TPageControl::frameOption() const
{
    // What QTabWidget paints: the style's frame around the pages' pane.
    QStyleOptionTabWidgetFrame option;
    initStyleOption(&option);
    option.rect = style()->subElementRect(QStyle::SE_TabWidgetTabPane, &option, this);
    return option;
}

bool TPageControl::canPaintByFills(const QStyleOptionTabWidgetFrame &option) const
{
    // Only Fusion itself: a proxy or a style sheet's style may paint its own frame.
    // Fusion's frame has the same shape at every size with room for its two lines
    // and a pane pixel, left to right, with rounded tabs, on a screen of pixel ratio
    // 1 (at other ratios its lines fall on the screen's pixels in other ways).
    return !documentMode() && std::strcmp(style()->metaObject()->className(), "QFusionStyle") == 0
        && isRounded(option.shape) && option.direction == Qt::LeftToRight
        && option.rect.width() >= 5 && option.rect.height() >= 6 && devicePixelRatioF() == 1;
}

const TPageControl::Sample &TPageControl::sample(const QStyleOptionTabWidgetFrame &option) const
{
    if (m_sample.style == style() && m_sample.shape == option.shape
        && m_sample.state == option.state && m_sample.palette == option.palette)
        return m_sample;
    m_sample.style = style();
    m_sample.palette = option.palette;
    m_sample.state = option.state;
    m_sample.shape = option.shape;
    m_sample.agrees = false;

    QStyleOptionTabWidgetFrame small = option;
    small.rect = QRect(0, 0, SampleSize, SampleSize);
    QImage painted(small.rect.size(), QImage::Format_ARGB32_Premultiplied);
    painted.fill(Qt::transparent);
    {
        QPainter painter(&painted);
        style()->drawPrimitive(QStyle::PE_FrameTabWidget, &small, &painter, this);
    }
    const QRgb outline = painted.pixel(0, 0);
    const QRgb innerLine = painted.pixel(1, 1);
    const QRgb pane = painted.pixel(SampleSize / 2, SampleSize / 2);
    const QRgb shadow = hasShadow(option.shape) ? painted.pixel(SampleSize / 2, SampleSize - 1)
                                                : qRgba(0, 0, 0, 0);
    // The lines and the pane are opaque, the shadow a shade of black (its pixel,
    // blended over nothing, is its colour as it stands).
    if (qAlpha(outline) != 255 || qAlpha(innerLine) != 255 || qAlpha(pane) != 255
        || (shadow & 0x00ffffff) != 0)
        return m_sample;
    m_sample.colours = {QColor::fromRgba(outline), QColor::fromRgba(innerLine),
        QColor::fromRgba(pane), QColor::fromRgba(shadow)};

    QImage own(small.rect.size(), QImage::Format_ARGB32_Premultiplied);
    own.fill(Qt::transparent);
    {
        QPainter painter(&own);
        paintFills(painter, small.rect, option.shape, m_sample.colours, small.rect);
    }
    m_sample.agrees = own == painted;
    return m_sample;
}

TPageControl::FramePainting TPageControl::framePainting() const
{
    return framePainting(frameOption());
}

TPageControl::FramePainting TPageControl::framePainting(
    const QStyleOptionTabWidgetFrame &option) const
{
    if (!m_fast)
        return FramePainting::ByStyle;
    if (canPaintByFills(option) && sample(option).agrees)
        return FramePainting::ByFills;
    // Fusion draws the frame of straight lines and fills, which clipping cuts exactly;
    // another style may round its corners, whose clipped strokes can differ.
    if (!documentMode() && isFusion(style()))
        return FramePainting::ByStyleInBands;
    return FramePainting::ByStyle;
}

void TPageControl::paintFills(QPainter &painter, const QRect &pane, int shape,
    const FrameColours &colours, const QRect &within)
{
    const auto fill = [&painter, &within](const QRect &r, const QColor &colour) {
        const QRect part = r & within;
        if (!part.isEmpty())
            painter.fillRect(part, colour);
    };
    const auto ring = [&fill](const QRect &r, const QColor &colour) {
        fill(QRect(r.left(), r.top(), r.width(), 1), colour);
        fill(QRect(r.left(), r.top() + 1, 1, r.height() - 2), colour);
        fill(QRect(r.right(), r.top() + 1, 1, r.height() - 2), colour);
        fill(QRect(r.left(), r.bottom(), r.width(), 1), colour);
    };
    const QRect outline = hasShadow(shape) ? pane.adjusted(0, 0, 0, -1) : pane;
    ring(outline, colours.outline);
    if (colours.innerLine == colours.pane) {
        // As in the default palette: the line and the pane as one fill.
        fill(outline.adjusted(1, 1, -1, -1), colours.pane);
    } else {
        ring(outline.adjusted(1, 1, -1, -1), colours.innerLine);
        fill(outline.adjusted(2, 2, -2, -2), colours.pane);
    }
    if (colours.shadow.alpha() != 0)
        fill(QRect(pane.left(), pane.bottom(), pane.width(), 1), colours.shadow);
}

void TPageControl::paintEvent(QPaintEvent *event)
{
    const QStyleOptionTabWidgetFrame option = frameOption();
    const FramePainting how = framePainting(option);
    if (how == FramePainting::ByStyle) {
        QTabWidget::paintEvent(event);
        return;
    }
    if (how == FramePainting::ByFills) {
        // Opaque fills stay on this thread at any size; the shadow is one row. The
        // region leaves out the opaque pages and controls, so it is made of many
        // rectangles; a fill clipped to such a region is cut row by row, one clipped to
        // one rectangle is written as a plain rectangle, so each rectangle of the region
        // gets the parts of the fills that fall in it.
        QPainter painter(this);
        const FrameColours &colours = sample(option).colours;
        for (const QRect &part : event->region()) {
            painter.setClipRect(part);
            paintFills(painter, option.rect, option.shape, colours, part);
        }
        return;
    }
    QStylePainter painter(this);
    const QRect area = event->rect();
    for (int y = area.top(); y <= area.bottom(); y += BandHeight) {
        painter.save();
        painter.setClipRect(
            QRect(area.left(), y, area.width(), std::min(BandHeight, area.bottom() + 1 - y)),
            Qt::IntersectClip);
        painter.drawPrimitive(QStyle::PE_FrameTabWidget, option);
        painter.restore();
    }
}

} // namespace qb
