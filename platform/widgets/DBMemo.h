#pragma once

#include "DataLink.h"

#include <QColor>
#include <QPlainTextEdit>

class TDataSource;

namespace qb {

// A read-only multi-line text of one field of the current record, with a vertical
// scroll bar; it follows the data source (the text of the new record, from its top,
// after every move) and is empty without an open table, a current record or the
// field. The text is shown as plain text, never as markup.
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

private:
    void refresh();

    DataLink m_link;
    QString m_dataField;
    int m_field = -1;
};

} // namespace qb
