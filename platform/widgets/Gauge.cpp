#include "platform/widgets/Gauge.h"

#include "platform/widgets/PaintTarget.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

#include <cmath>

using namespace Qt::StringLiterals;

namespace qb {

namespace {

class AccessibleGauge : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit AccessibleGauge(TGauge *gauge)
        : QAccessibleWidget(gauge, QAccessible::ProgressBar)
    { }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return u"%1%"_s.arg(gauge()->PercentDone());
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return gauge()->Progress(); }
    void setCurrentValue(const QVariant &) override { }
    QVariant maximumValue() const override { return gauge()->MaxValue(); }
    QVariant minimumValue() const override { return gauge()->MinValue(); }
    QVariant minimumStepSize() const override { return 1; }

private:
    TGauge *gauge() const { return static_cast<TGauge *>(object()); }
};

QAccessibleInterface *gaugeFactory(const QString &className, QObject *object)
{
    if (className == u"qb::TGauge" && object && object->isWidgetType())
        return new AccessibleGauge(static_cast<TGauge *>(object));
    return nullptr;
}

} // namespace

TGauge::TGauge(QWidget *parent)
    : QWidget(parent)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(gaugeFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(u"Progress"_s);
}

void TGauge::setProgressClamped(qint64 value)
{
    const int clamped = int(std::clamp<qint64>(value, m_min, m_max));
    if (clamped == m_progress)
        return;
    m_progress = clamped;
    update();
    emit progressChanged(m_progress);
}

void TGauge::setMinValue(int value)
{
    if (value == m_min)
        return;
    m_min = value;
    m_max = std::max(m_max, m_min);
    update();
    setProgressClamped(m_progress);
}

void TGauge::setMaxValue(int value)
{
    value = std::max(value, m_min);
    if (value == m_max)
        return;
    m_max = value;
    update();
    setProgressClamped(m_progress);
}

void TGauge::setProgress(int value)
{
    setProgressClamped(value);
}

void TGauge::AddProgress(int delta)
{
    setProgressClamped(qint64(m_progress) + delta);
}

int TGauge::PercentDone() const
{
    if (m_max == m_min)
        return 0;
    return int(100 * (qint64(m_progress) - m_min) / (qint64(m_max) - m_min));
}

void TGauge::setForeColor(const QColor &color)
{
    if (color != m_fore) {
        m_fore = color;
        update();
    }
}

void TGauge::setBackColor(const QColor &color)
{
    if (color != m_back) {
        m_back = color;
        update();
    }
}

void TGauge::setShowText(bool show)
{
    if (show != m_showText) {
        m_showText = show;
        update();
    }
}

void TGauge::setBorder(bool border)
{
    if (border != m_border) {
        m_border = border;
        update();
    }
}

int TGauge::filledDevicePixels(int innerWidth, qreal devicePixelRatio) const
{
    if (m_max == m_min || innerWidth <= 0)
        return 0;
    const qint64 device = qint64(std::floor(innerWidth * devicePixelRatio));
    // Whole device pixels of the exact fraction, so that the edge is sharp.
    return int(device * (qint64(m_progress) - m_min) / (qint64(m_max) - m_min));
}

void TGauge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const qreal dpr = paintTargetPixelRatio(p);
    QRect inner = rect();
    if (m_border) {
        p.setPen(Qt::NoPen);
        // The frame: the bar's colour, darkened, so that it reads as the bar's edge.
        p.fillRect(rect(), m_fore.darker(150));
        inner = rect().adjusted(1, 1, -1, -1);
    }
    if (inner.isEmpty())
        return;
    p.fillRect(inner, m_back);
    const int filled = filledDevicePixels(inner.width(), dpr);
    const QRectF bar(inner.left(), inner.top(), filled / dpr, inner.height());
    if (filled > 0)
        p.fillRect(bar, m_fore);

    if (m_showText) {
        const QString text = u"%1%"_s.arg(PercentDone());
        // The text in the bar's colour over the empty part and in the back colour over the
        // bar, so that it reads wherever the bar's edge is.
        p.save();
        p.setClipRect(
            QRectF(bar.right(), inner.top(), inner.right() + 1 - bar.right(), inner.height()));
        p.setPen(m_fore);
        p.drawText(inner, Qt::AlignCenter, text);
        p.restore();
        if (filled > 0) {
            p.save();
            p.setClipRect(bar);
            p.setPen(m_back);
            p.drawText(inner, Qt::AlignCenter, text);
            p.restore();
        }
    }
}

} // namespace qb
