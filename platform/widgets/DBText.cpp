#include "platform/widgets/DBText.h"

#include "platform/tables/TTable.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace qb {

TDBText::TDBText(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    connect(&m_link, &DataLink::dataChange, this, &TDBText::refresh);
    connect(&m_link, &DataLink::stateChange, this, [this] {
        m_field = m_link.fieldIndex(m_dataField);
        refresh();
    });
}

void TDBText::setDataSource(TDataSource *source)
{
    m_link.setDataSource(source);
}

void TDBText::setDataField(const QString &field)
{
    m_dataField = field;
    m_field = m_link.fieldIndex(field);
    refresh();
}

QColor TDBText::textColor() const
{
    return palette().color(QPalette::WindowText);
}

void TDBText::setTextColor(const QColor &color)
{
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, color);
    setPalette(pal);
}

void TDBText::setLink(bool link)
{
    m_isLink = link;
    setFocusPolicy(link ? Qt::StrongFocus : Qt::NoFocus);
    setAccessibleDescription(link ? tr("Link: press Enter to open") : QString());
    update();
}

void TDBText::refresh()
{
    const TTable *t = m_link.table();
    const QString value = (m_field >= 0 && t && t->Active() && t->currentRow() >= 0)
        ? t->rowText(t->currentRow(), m_field)
        : QString();
    if (value != text())
        setText(value);
}

void TDBText::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

void TDBText::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        event->accept();
        // A press that is dragged off the text and released elsewhere is no click.
        if (rect().contains(event->position().toPoint()))
            emit clicked();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void TDBText::keyPressEvent(QKeyEvent *event)
{
    if (m_isLink && event->modifiers() == Qt::NoModifier
        && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
            || event->key() == Qt::Key_Space)) {
        event->accept();
        emit clicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

void TDBText::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    if (!m_isLink || !hasFocus())
        return;
    QPainter p(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.backgroundColor = palette().color(backgroundRole());
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
}

} // namespace qb
