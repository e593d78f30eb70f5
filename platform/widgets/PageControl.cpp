#include "platform/widgets/PageControl.h"

#include <QPaintEvent>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>

#include <algorithm>

namespace qb {

TPageControl::TPageControl(QWidget *parent)
    : QTabWidget(parent)
{ }

void TPageControl::setBandedPainting(bool on)
{
    m_banded = on;
    update();
}

bool TPageControl::paintsInBands() const
{
    // Fusion draws the frame of straight lines and fills, which clipping cuts exactly;
    // another style may round its corners, whose clipped strokes can differ.
    return m_banded && !documentMode()
        && style()->name().compare(u"fusion", Qt::CaseInsensitive) == 0;
}

void TPageControl::paintEvent(QPaintEvent *event)
{
    if (!paintsInBands()) {
        QTabWidget::paintEvent(event);
        return;
    }
    // What QTabWidget paints: the style's frame around the pages' pane.
    QStyleOptionTabWidgetFrame option;
    initStyleOption(&option);
    option.rect = style()->subElementRect(QStyle::SE_TabWidgetTabPane, &option, this);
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
