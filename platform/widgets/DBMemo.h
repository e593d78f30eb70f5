#pragma once

#include "platform/tables/TTable.h"
#include "platform/widgets/DataLink.h"

#include <QColor>
#include <QPlainTextEdit>

#include <optional>

class TDataSource;

namespace qb {

// A read-only multi-line text of one field of the current record, with a vertical
// scroll bar; it follows the data source (the text of the new record, from its top,
// after every move) and is empty without an open table, a current record or the
// field. The text is shown as plain text, never as markup.
//
// A long text is put into the editor piece by piece as the user reads on: a move
// shows its first piece, and each time the view comes near the end of what is in the
// editor (scrolling, Page Down, Ctrl+End) the next piece follows. So showing a record
// costs the same whatever its memo's length, and the memory stays within the text
// and the pieces shown of it. While its window is shown but the memo is not (another
// page), a move only notes that the text is stale; the memo reads it when it is shown
// again.
//
// The data source is not owned. GUI thread only.
class TDBMemo : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit TDBMemo(QWidget *parent = nullptr);

    TDataSource *DataSource() const { return m_link.dataSource(); }
    void setDataSource(TDataSource *source);
    QString DataField() const { return m_dataField; }
    void setDataField(const QString &field);

    QColor textColor() const;
    void setTextColor(const QColor &color);

    // How many characters a move puts into the editor; the rest follows in pieces of
    // this size.
    static constexpr qsizetype PieceLength = 64 * 1024;
    // Whether the whole text of the current record is in the memo.
    bool isComplete() const { return m_rest.isEmpty() && !m_stale; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void load();
    void appendPiece();
    void readOn();

    DataLink m_link;
    QString m_dataField;
    int m_field = -1;
    bool m_stale = false;
    // The record whose text is shown, while the table stays open.
    std::optional<TRowKey> m_shownKey;
    // What is shown, as its length and hash (the text itself is not kept twice).
    qsizetype m_shownLength = 0;
    size_t m_shownHash = 0;
    // The part of the text still to append, from m_restAt on.
    QString m_rest;
    qsizetype m_restAt = 0;
};

} // namespace qb
