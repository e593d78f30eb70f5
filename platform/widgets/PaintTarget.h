#pragma once

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>

namespace qb {

// The pixel ratio of the device a painter really draws on. While a widget is rendered
// into an image or pixmap (QWidget::render, grab), the painter's device() is still the
// widget, whose ratio is the screen's; the paint engine's device is the image.
inline qreal paintTargetPixelRatio(QPainter &painter)
{
    if (QPaintEngine *engine = painter.paintEngine(); engine && engine->paintDevice())
        return engine->paintDevice()->devicePixelRatioF();
    return painter.device()->devicePixelRatioF();
}

} // namespace qb
