#pragma once

#include "platform/widgets/DBGridModel.h"

#include <QListView>

class TDataSource;

namespace qb {

// A list of one field of every visible record of a data source's table, in the
// table's order. The table's current record is the selected item and follows the
// table; clicking an item (or moving to it by keyboard) makes its record current.
// A double click, and Enter on the current item, emit doubleClicked() once the
// record is current. Like the grid it reads only the rows it shows.
//
// The data source is not owned. GUI thread only.
class TDBLookupListBox : public QListView
{
    Q_OBJECT

public:
    explicit TDBLookupListBox(QWidget *parent = nullptr);

    TDataSource *ListSource() const { return m_model->dataSource(); }
    void setListSource(TDataSource *source);
    QString ListField() const { return m_listField; }
    void setListField(const QString &field);

    QColor textColor() const;
    void setTextColor(const QColor &color);

    DBGridModel *listModel() const { return m_model; }

signals:
    // The current item was double-clicked or activated by Enter; the hidden base
    // signal of the same name, with the index, is emitted as well.
    void doubleClicked();

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void followTable(int row);

    DBGridModel *m_model;
    QString m_listField;
    bool m_following = false;
};

} // namespace qb
