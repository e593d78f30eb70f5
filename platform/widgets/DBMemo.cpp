#include "DBMemo.h"

#include "TTable.h"

#include <QHash>
#include <QScrollBar>
#include <QTextCursor>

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
    m_pieces.setInterval(0);
    connect(&m_pieces, &QTimer::timeout, this, &TDBMemo::appendPiece);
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
    m_stale = true;
    // Off the screen while its window shows: read when shown again.
    if (window()->isVisible() && !isVisible()) {
        m_pieces.stop();
        m_rest.clear();
        return;
    }
    load();
}

void TDBMemo::showEvent(QShowEvent *event)
{
    QPlainTextEdit::showEvent(event);
    if (m_stale)
        load();
}

namespace {

// Where a piece of the text may end: not between the two halves of a surrogate pair.
qsizetype pieceEnd(const QString &text, qsizetype from, qsizetype length)
{
    qsizetype end = qMin(text.size(), from + length);
    if (end < text.size() && end > from && text.at(end - 1).isHighSurrogate())
        --end;
    return end;
}

} // namespace

void TDBMemo::load()
{
    m_stale = false;
    const TTable *t = m_link.table();
    QString text = (m_field >= 0 && t && t->Active() && t->currentRow() >= 0)
        ? t->rowText(t->currentRow(), m_field)
        : QString();
    // Catalog memos end their lines the DOS way; the editor wants line feeds.
    text.replace(u"\r\n"_s, u"\n"_s);
    text.replace(u'\r', u'\n');
    const size_t hash = qHash(text);
    if (text.size() == m_shownLength && hash == m_shownHash && m_rest.isEmpty())
        return;
    m_shownLength = text.size();
    m_shownHash = hash;
    m_pieces.stop();
    m_rest.clear();
    const qsizetype first = pieceEnd(text, 0, PieceLength);
    setPlainText(first == text.size() ? text : text.left(first));
    verticalScrollBar()->setValue(0);
    if (first < text.size()) {
        m_rest = std::move(text);
        m_restAt = first;
        m_pieces.start();
    }
}

void TDBMemo::appendPiece()
{
    const qsizetype end = pieceEnd(m_rest, m_restAt, PieceLength);
    const int scroll = verticalScrollBar()->value();
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringView(m_rest).mid(m_restAt, end - m_restAt).toString());
    verticalScrollBar()->setValue(scroll);
    m_restAt = end;
    if (m_restAt >= m_rest.size()) {
        m_pieces.stop();
        m_rest.clear();
    }
}

} // namespace qb
