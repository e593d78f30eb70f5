/*
 * Shows one column of a DBGridModel as a list and keeps its current item and the table's current
 * record equal in both directions. The model's currentRowChanged leads to followTable, which
 * selects the item; a user's selection arrives in currentChanged, which moves the table.
 * m_following separates the two paths.
 */
#include "platform/widgets/DBLookupListBox.h"

#include "platform/tables/TTable.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace qb {

TDBLookupListBox::TDBLookupListBox(QWidget *parent)
    : QListView(parent)
    , m_model(new DBGridModel(this))
{
    QListView::setModel(m_model);
    setModelColumn(0);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setWordWrap(false);
    connect(m_model, &DBGridModel::currentRowChanged, this, &TDBLookupListBox::followTable);
}

void TDBLookupListBox::setListSource(TDataSource *source)
{
    m_model->setDataSource(source);
}

void TDBLookupListBox::setListField(const QString &field)
{
    m_listField = field;
    m_model->setColumns({TColumn {field, {}, {}, 0}});
    // setColumns resets the model, which clears the selection, but does not emit
    // currentRowChanged, so the item is selected again here.
    followTable(m_model->currentRow());
}

QColor TDBLookupListBox::textColor() const
{
    return palette().color(QPalette::Text);
}

void TDBLookupListBox::setTextColor(const QColor &color)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Text, color);
    setPalette(pal);
}

void TDBLookupListBox::followTable(int row)
{
    if (row < 0 || row >= m_model->rowCount() || m_model->columnCount() == 0)
        return;
    const QModelIndex index = m_model->index(row, 0);
    // setCurrentIndex calls currentChanged before it returns; the flag makes that call stop short
    // of moving the table.
    m_following = true;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_following = false;
    scrollTo(index);
}

void TDBLookupListBox::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QListView::currentChanged(current, previous);
    // inStep also guarantees a non-null, open table for the lines below.
    if (m_following || !current.isValid() || !m_model->inStep())
        return;
    TTable *t = m_model->table();
    if (current.row() == t->currentRow())
        return;
    try {
        t->moveToRow(current.row());
    } catch (const EDBEngineError &) {
        // The row went away under a frozen view; the thaw resets the list.
    }
}

void TDBLookupListBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    QListView::mouseDoubleClickEvent(event);
    // A double click on the empty space below the last item has no valid index and emits nothing.
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid())
        emit doubleClicked();
}

void TDBLookupListBox::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && currentIndex().isValid()) {
        // Enter ends here and does not reach the base class; without a current item it does.
        event->accept();
        emit doubleClicked();
        return;
    }
    QListView::keyPressEvent(event);
}

} // namespace qb
