#include "platform/widgets/DBMemo.h"

#include "platform/tables/TTable.h"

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
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &TDBMemo::readOn);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &TDBMemo::readOn);
    connect(&m_link, &DataLink::dataChange, this, &TDBMemo::refresh);
    connect(&m_link, &DataLink::stateChange, this, [this] {
        m_field = m_link.fieldIndex(m_dataField);
        m_shownKey.reset(); // opened or closed: the records are read again
        refresh();
    });
}

void TDBMemo::setDataSource(TDataSource *source)
{
    m_shownKey.reset();
    m_link.setDataSource(source);
}

void TDBMemo::setDataField(const QString &field)
{
    m_dataField = field;
    m_field = m_link.fieldIndex(field);
    m_shownKey.reset();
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
    if (window()->isVisible() && !isVisible())
        return;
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

// Catalog memos end their lines the DOS way; the editor wants line feeds. One pass
// over the text (QString::replace moves the rest of the text at every line end, which
// takes seconds on a memo of megabytes).
QString withLineFeeds(QString text)
{
    if (!text.contains(u'\r'))
        return text;
    const qsizetype n = text.size();
    QChar *out = text.data();
    const QChar *in = out;
    qsizetype w = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (in[i] == u'\r') {
            out[w++] = u'\n';
            if (i + 1 < n && in[i + 1] == u'\n')
                ++i;
        } else {
            out[w++] = in[i];
        }
    }
    text.truncate(w);
    return text;
}

} // namespace

void TDBMemo::load()
{
    m_stale = false;
    const TTable *t = m_link.table();
    const bool onRecord = m_field >= 0 && t && t->Active() && t->currentRow() >= 0;
    // A change that leaves the same record current (a filter that keeps it, the data
    // change that follows an open) does not read its memo again.
    const std::optional<TRowKey> key
        = onRecord ? std::optional<TRowKey>(t->rowKeyAt(t->currentRow())) : std::nullopt;
    if (key && m_shownKey == key)
        return;
    m_shownKey = key;
    QString text = onRecord ? t->rowText(t->currentRow(), m_field) : QString();
    text = withLineFeeds(std::move(text));
    const size_t hash = qHash(text);
    if (text.size() == m_shownLength && hash == m_shownHash)
        return; // the same text: what is shown of it and where stay
    m_shownLength = text.size();
    m_shownHash = hash;
    m_rest.clear();
    const qsizetype first = pieceEnd(text, 0, PieceLength);
    if (first < text.size()) {
        m_rest = std::move(text);
        m_restAt = first;
    }
    setPlainText(m_rest.isEmpty() ? text : m_rest.left(first));
    verticalScrollBar()->setValue(0);
}

void TDBMemo::paintEvent(QPaintEvent *event)
{
    QPlainTextEdit::paintEvent(event);
    // The editor moves its scroll bar without a signal when the cursor takes the view
    // along (Ctrl+End, Page Down): what is painted tells that the view came near the
    // end. The next piece follows from the event loop, not inside the paint.
    if (!m_rest.isEmpty())
        QMetaObject::invokeMethod(this, &TDBMemo::readOn, Qt::QueuedConnection);
}

void TDBMemo::readOn()
{
    const QScrollBar *bar = verticalScrollBar();
    if (!m_rest.isEmpty() && bar->value() >= bar->maximum() - bar->pageStep())
        appendPiece();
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
    if (m_restAt >= m_rest.size())
        m_rest.clear();
}

} // namespace qb
