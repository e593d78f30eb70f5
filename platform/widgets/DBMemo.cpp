#include "DBMemo.h"

#include "TTable.h"

#include <QScrollBar>

using namespace Qt::StringLiterals;

namespace qb {

TDBMemo::TDBMemo(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(false);
    connect(&m_link, &DataLink::dataChange, this, &TDBMemo::refresh);
    connect(&m_link, &DataLink::stateChange, this, [this] {
        m_field = m_link.fieldIndex(m_dataField);
        refresh();
    });
}

void TDBMemo::setDataSource(TDataSource *source)
{
    m_link.setDataSource(source);
}

void TDBMemo::setDataField(const QString &field)
{
    m_dataField = field;
    m_field = m_link.fieldIndex(field);
    refresh();
}

QColor TDBMemo::textColor() const
{
    return palette().color(QPalette::Text);
}

void TDBMemo::setTextColor(const QColor &color)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Text, color);
    setPalette(pal);
}

void TDBMemo::refresh()
{
    const TTable *t = m_link.table();
    QString text = (m_field >= 0 && t && t->Active() && t->currentRow() >= 0)
        ? t->rowText(t->currentRow(), m_field)
        : QString();
    // Catalog memos end their lines the DOS way; the editor wants line feeds.
    text.replace(u"\r\n"_s, u"\n"_s);
    text.replace(u'\r', u'\n');
    if (text == toPlainText())
        return;
    setPlainText(text);
    verticalScrollBar()->setValue(0);
}

} // namespace qb
