#pragma once

#include "platform/widgets/DataLink.h"

#include <QColor>
#include <QLabel>

class TDataSource;

namespace qb {

// A label showing one field of the current record, following the data source; empty
// without an open table, a current record or the field. The value is shown as plain
// text, never as markup, whatever the catalog holds.
//
// Clicking it emits clicked(). As a link (setLink(true)) it also takes the keyboard
// focus (Tab) and emits clicked() on Enter or Space, and shows a focus frame; its
// colour and cursor are the caller's (setTextColor, setCursor).
//
// The data source is not owned. GUI thread only.
class TDBText : public QLabel
{
    Q_OBJECT

public:
    explicit TDBText(QWidget *parent = nullptr);

    TDataSource *DataSource() const { return m_link.dataSource(); }
    void setDataSource(TDataSource *source);
    QString DataField() const { return m_dataField; }
    void setDataField(const QString &field);

    QColor textColor() const;
    void setTextColor(const QColor &color);

    bool isLink() const { return m_isLink; }
    void setLink(bool link);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    DataLink m_link;
    QString m_dataField;
    int m_field = -1;
    bool m_isLink = false;
    bool m_pressed = false;
};

} // namespace qb
