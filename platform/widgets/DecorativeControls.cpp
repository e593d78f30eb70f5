#include "platform/widgets/DecorativeControls.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionButton>

namespace qb {

namespace {

QString withoutMnemonic(QString text)
{
    // "&&" is a literal ampersand; a single "&" marks the accelerator.
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

} // namespace

TGradButton::TGradButton(const QString &caption, QWidget *parent)
    : QPushButton(caption, parent)
{
    setAttribute(Qt::WA_Hover);
    setAccessibleName(withoutMnemonic(caption));
}

void TGradButton::setCaption(const QString &caption)
{
    setText(caption);
    setAccessibleName(withoutMnemonic(caption));
}

void TGradButton::setFaceColor(const QColor &color)
{
    m_face = color;
    update();
}

void TGradButton::setTextColor(const QColor &color)
{
    m_textColor = color;
    update();
}

void TGradButton::setBevel(int bevel)
{
    m_bevel = std::clamp(bevel, 0, 8);
    update();
}

QSize TGradButton::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    const int w = fm.horizontalAdvance(withoutMnemonic(text())) + 2 * m_bevel + 24;
    const int h = fm.height() + 2 * m_bevel + 10;
    return {std::max(w, 75), std::max(h, 25)};
}

void TGradButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const bool down = isDown() || isChecked();
    const bool hover = underMouse() && isEnabled();
    QColor face = isEnabled() ? m_face
                              : QColor::fromHsv(m_face.hue(), m_face.saturation() / 4,
                                  std::min(255, m_face.value() + 40));
    if (hover && !down)
        face = face.lighter(110);
    const QRect r = rect();

    // The face: light at the top, deep at the bottom; reversed while pressed.
    QLinearGradient g(0, r.top(), 0, r.bottom());
    g.setColorAt(0, down ? face.darker(125) : face.lighter(140));
    g.setColorAt(0.5, face);
    g.setColorAt(1, down ? face.lighter(115) : face.darker(135));
    p.fillRect(r, g);

    // The bevel: light edges top and left, dark ones bottom and right (swapped when down).
    const QColor light = face.lighter(175);
    const QColor dark = face.darker(190);
    for (int i = 0; i < m_bevel; ++i) {
        const QRect e = r.adjusted(i, i, -i - 1, -i - 1);
        p.setPen(down ? dark : light);
        p.drawLine(e.topLeft(), e.topRight());
        p.drawLine(e.topLeft(), e.bottomLeft());
        p.setPen(down ? light : dark);
        p.drawLine(e.bottomLeft(), e.bottomRight());
        p.drawLine(e.topRight(), e.bottomRight());
    }
    p.setPen(QColor(0, 0, 0, 110));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0, 0, -1, -1));

    QRect textRect = r.adjusted(m_bevel + 2, m_bevel + 1, -m_bevel - 2, -m_bevel - 1);
    if (down)
        textRect.translate(1, 1);
    QColor text = m_textColor;
    if (!isEnabled())
        text.setAlpha(150);
    // A faint shadow keeps white text readable on a light face.
    p.setPen(QColor(0, 0, 0, 70));
    style()->drawItemText(&p, textRect.translated(1, 1), Qt::AlignCenter | Qt::TextShowMnemonic,
        palette(), true, this->text());
    p.setPen(text);
    style()->drawItemText(
        &p, textRect, Qt::AlignCenter | Qt::TextShowMnemonic, palette(), true, this->text());

    if (hasFocus()) {
        QPen focus(m_textColor, 1, Qt::DotLine);
        p.setPen(focus);
        p.drawRect(r.adjusted(m_bevel + 2, m_bevel + 2, -m_bevel - 3, -m_bevel - 3));
    }
}

TBWCCRadioButton::TBWCCRadioButton(const QString &caption, QWidget *parent)
    : QRadioButton(caption, parent)
{
    setAttribute(Qt::WA_Hover);
}

void TBWCCRadioButton::setCaption(const QString &caption)
{
    setText(caption);
    updateGeometry();
}

QSize TBWCCRadioButton::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    const int textWidth = fm.horizontalAdvance(withoutMnemonic(text()));
    return {MarkSize + Spacing + textWidth + 4, std::max(MarkSize + 4, fm.height() + 4)};
}

bool TBWCCRadioButton::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}

void TBWCCRadioButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette pal = palette();
    const bool down = isDown();
    const QRectF mark(1.5, (height() - MarkSize) / 2 + 0.5, MarkSize - 1, MarkSize - 1);
    const QPointF c = mark.center();
    const double h = mark.width() / 2;

    // A diamond with a two-tone bevel: lit from the top left, sunk while pressed.
    auto diamond = [&](double half) {
        QPainterPath d;
        d.moveTo(c.x(), c.y() - half);
        d.lineTo(c.x() + half, c.y());
        d.lineTo(c.x(), c.y() + half);
        d.lineTo(c.x() - half, c.y());
        d.closeSubpath();
        return d;
    };
    const QColor base = isEnabled() ? pal.color(QPalette::Base) : pal.color(QPalette::Window);
    // The raised rim: lit at the top, shaded at the bottom; the other way round while the
    // button is held down.
    QLinearGradient rim(c.x(), c.y() - h, c.x(), c.y() + h);
    rim.setColorAt(0, down ? pal.color(QPalette::Dark) : pal.color(QPalette::Light));
    rim.setColorAt(1, down ? pal.color(QPalette::Light) : pal.color(QPalette::Dark));
    QColor outline = pal.color(QPalette::Shadow);
    outline.setAlpha(150);
    p.setPen(QPen(outline, 1));
    p.setBrush(rim);
    p.drawPath(diamond(h));
    p.setPen(Qt::NoPen);
    p.setBrush(underMouse() && isEnabled() ? base.darker(104) : base);
    p.drawPath(diamond(h - 2));
    if (isChecked()) {
        const QColor dot = isEnabled() ? pal.color(QPalette::Highlight) : pal.color(QPalette::Mid);
        QLinearGradient fill(c.x(), c.y() - h, c.x(), c.y() + h);
        fill.setColorAt(0, dot.lighter(125));
        fill.setColorAt(0.5, dot);
        fill.setColorAt(1, dot.darker(115));
        p.setBrush(fill);
        p.drawPath(diamond(h - 3.5));
    }

    const QRect textRect(MarkSize + Spacing, 0, width() - MarkSize - Spacing, height());
    p.setRenderHint(QPainter::Antialiasing, false);
    style()->drawItemText(&p, textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic,
        pal, isEnabled(), text(), QPalette::WindowText);
    if (hasFocus()) {
        const QRect used = style()->itemTextRect(fontMetrics(), textRect,
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, isEnabled(), text());
        p.setPen(QPen(pal.color(QPalette::WindowText), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(used.adjusted(-2, -1, 1, 0).intersected(rect().adjusted(0, 0, -1, -1)));
    }
}

} // namespace qb
