#pragma once

#include "platform/tables/TTable.h"
#include "platform/widgets/DBGridModel.h"

#include <QFlags>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QTableView>

#include <memory>
#include <vector>

namespace qb {

class CellTextCache;

enum TDBGridOption {
    dgTitles = 0x01, // column titles
    dgIndicator = 0x02, // a narrow first column marking the current row
    dgColumnResize = 0x04, // the user may resize columns
    dgColLines = 0x08, // lines between columns
    dgRowLines = 0x10, // lines between rows
    dgRowSelect = 0x20, // selection takes whole rows
    dgMultiSelect = 0x40, // several rows may be selected; otherwise exactly the current one
};
Q_DECLARE_FLAGS(TDBGridOptions, TDBGridOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TDBGridOptions)

// A read-only data-aware grid over a data source's table (see DBGridModel: it reads
// only the rows it paints).
//
// The current row and the table's current record follow each other: a move of the
// table scrolls the grid to the record; a click or a key that moves the grid's
// current row moves the table (moveToRow). The engine offers no editing, so the grid
// never edits.
//
// Selection: with dgMultiSelect a click selects one row, Ctrl+click and Space (or
// Ctrl+Space) toggle the current row, Shift+click and Shift with the movement keys
// select a range, Ctrl with the movement keys moves without selecting, Ctrl+A selects
// all; without it the selection is the current row. SelectedRows() lists the row keys
// of the selected rows, sorted by TTable::CompareRowKeys, each once; it survives
// scrolling and moves and is emptied when the rows are reset (filter, order, master
// move, reopening).
//
// Keys: arrows, Page Up/Down, Home/End (the first/last record with dgRowSelect, else
// the first/last column), Ctrl+Home/End (first/last record), Tab leaves the grid. The
// context-menu key and Shift+F10 open the pop-up menu at the current row.
//
// The data source and the pop-up menu are not owned. GUI thread only.
class TDBGrid : public QTableView
{
    Q_OBJECT

public:
    explicit TDBGrid(QWidget *parent = nullptr);
    ~TDBGrid() override;

    TDataSource *DataSource() const { return m_model->dataSource(); }
    void setDataSource(TDataSource *source);

    // The columns to show; none shows every field in table order.
    void setColumns(const QList<TColumn> &columns);
    const QList<TColumn> &Columns() const { return m_model->columns(); }

    TDBGridOptions Options() const { return m_options; }
    void setOptions(TDBGridOptions options);

    // The row keys of the selected rows, sorted and unique.
    const QList<TRowKey> &SelectedRows() const;
    bool CurrentRowSelected() const;
    void setCurrentRowSelected(bool selected);

    // Shown on a right click and on the context-menu key; not owned.
    QMenu *PopupMenu() const { return m_popupMenu; }
    void setPopupMenu(QMenu *menu);

    DBGridModel *gridModel() const { return m_model; }

    // Until showAllRows(), the grid is given only the first `rows` rows of a table it
    // opens on (DBGridModel::holdBackRowsBeyond), and its scroll bar still spans the
    // whole table, so that the first rows of a large table are painted as they will
    // look with every row, without waiting for the view's bookkeeping of every row.
    void holdBackRowsBeyond(int rows);
    void showAllRows();

    // Paints one cell as the grid shows it: the selection, the row's picture in the
    // model's look column (DBGridModel::setRowLooks), the text clipped to the cell, in
    // the column's colour.
    void paintCell(QPainter &painter, const QRect &cell, int row, int column, bool selected,
        QPalette::ColorGroup group) const;
    // Draws a text in the cell rectangle r, on one line, vertically centred, clipped to
    // r, at its left or right edge, in the painter's pen.
    void drawCellText(QPainter &painter, const QRect &r, const QString &text, bool right) const;

    // What a text is painted onto, for painting that reuses the pixels of texts painted
    // before: the part of its cell that shows nothing but the solid `background`, and
    // the reach of the texts painted earlier in the same paint that went beyond their
    // own plain part (the call adds to it), which a reused text must not cover.
    struct TextGround
    {
        QRect plain;
        QBrush background;
        std::vector<QRect> *strayed = nullptr;
        QColor pen; // the colour paintCell last gave the painter's pen in this paint
    };
    void drawCellText(QPainter &painter, const QRect &r, const QString &text, bool right,
        TextGround *ground) const;

    // Painting reuses the pixels of texts it painted before and paints the row
    // indicator's sections without the header view's general work (on by default).
    // Off, every text is blended afresh and the header view paints the indicator: the
    // general way, which must give the same pixels (tests compare the two).
    void setPaintShortcuts(bool on);
    bool paintShortcuts() const { return m_stamping; }
    // How many texts painting copied from earlier paints so far.
    quint64 reusedTexts() const { return m_reusedTexts; }

    // The height of one row and the number of rows a page of the grid shows whole.
    int rowHeight() const;
    int pageRows() const;
    // The colour of the lines between cells (the style's grid line colour).
    QColor lineColor() const;

signals:
    // The list of selected rows may have changed.
    void selectedRowsChanged();

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void selectionChanged(
        const QItemSelection &selected, const QItemSelection &deselected) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void updateGeometries() override;

private:
    // The grid shows its own model only.
    using QTableView::setModel;

    void followTable(int row);
    void updateRow(int row);
    void applyOptions();
    void paintCell(QPainter &painter, const QRect &cell, int row, int column, bool selected,
        QPalette::ColorGroup group, TextGround *ground) const;
    void applyDefaultWidths();
    void onModelReset();
    void updateRowHeight();

    DBGridModel *m_model;
    std::unique_ptr<CellTextCache> m_texts;
    TDBGridOptions m_options = dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines;
    QPointer<QMenu> m_popupMenu;
    bool m_following = false;
    int m_lastColumn = 0;
    QStringList m_widthsFor; // the fields the column widths were set for
    mutable QColor m_lineColor;
    mutable QList<TRowKey> m_selectedRows;
    mutable bool m_selectedRowsDirty = true;
    bool m_stamping = true;
    mutable quint64 m_reusedTexts = 0;
};

} // namespace qb
