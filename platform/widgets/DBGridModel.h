#pragma once

#include "platform/widgets/DataLink.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

class TDataSource;
class TTable;

namespace qb {

// One column of a data-aware grid or list: the field it shows (by name, any case),
// its title (the field's name when empty), the colour of its text (the palette's
// when invalid) and its width in pixels (0: the grid's default for the field).
struct TColumn
{
    QString FieldName;
    QString Title;
    QColor Color;
    int Width = 0;
};

// What a grid shows of a row beyond its texts, in one column: a small picture before
// the text and a tool tip (both empty: nothing).
struct TRowLook
{
    QIcon picture;
    QString toolTip;
};

// Gives the look of a row (a row of the model, from 0). Called for every painted row
// of the decorated column, so it must be cheap: a lookup, never a file access.
using TRowLookProvider = std::function<TRowLook(int row)>;

// A table model over the visible rows of a data source's table. It keeps no copy of
// the table: data() asks the engine for the one cell the view paints, so a grid over
// a million records costs what its visible rows cost.
//
// The model follows the table through the data source: a new set or order of rows
// (the table's view generation changes: a filter, a master move, an order, opening
// or closing) resets the model; a move of the current record only reports the new
// current row (currentRowChanged) and repaints the row indicator. While the table's
// views are frozen the model hears nothing; cells of a table whose rows changed
// meanwhile read as empty until the thaw resets the model.
//
// Columns: the given ones, or, with none given, every field of the table in table
// order. A column whose field the table lacks shows empty cells.
//
// The data source is not owned. GUI thread only.
class DBGridModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit DBGridModel(QObject *parent = nullptr);

    TDataSource *dataSource() const { return m_link.dataSource(); }
    void setDataSource(TDataSource *source);
    TTable *table() const { return m_link.table(); }

    // The configured columns; empty shows every field.
    const QList<TColumn> &columns() const { return m_columns; }
    void setColumns(const QList<TColumn> &columns);

    // The columns as shown now (resolved against the open table).
    int fieldOfColumn(int column) const;
    QString titleOfColumn(int column) const;
    QColor colorOfColumn(int column) const;
    Qt::Alignment alignmentOfColumn(int column) const;
    // A default width in characters for the column's field.
    int charactersOfColumn(int column) const;
    // The names of the shown columns' fields, to tell a new set of fields from a reset.
    QStringList shownFieldNames() const;

    // The text a cell shows: the field's text on one line ("" for a stale row).
    QString cellText(int row, int column) const;

    // The column whose cells show a row's look (DecorationRole, ToolTipRole), and
    // who gives it; a column of -1 or no provider shows none.
    void setRowLooks(int column, TRowLookProvider provider);
    int lookColumn() const { return m_lookColumn; }
    TRowLook rowLook(int row) const;
    // The looks changed (the provider's facts did): repaints the decorated column.
    void rowLooksChanged();

    // Until showAllRows(), the model holds at most `rows` rows of the table (more when
    // the table's current row lies beyond them): a view makes its bookkeeping for each
    // row it is given, a cost that grows with the table, so a start can paint the first
    // rows of a large table before it adds the rest. 0 holds back nothing (the default).
    void holdBackRowsBeyond(int rows);
    // Adds the rows held back, and holds back none from now on.
    void showAllRows();
    // The table's rows the model holds back now.
    int heldBackRows() const { return m_tableRows - m_rowCount; }

    // The table's current row as the model last heard it, or -1.
    int currentRow() const { return m_currentRow; }
    // The view generation the model's rows belong to.
    quint64 generation() const { return m_generation; }
    // The model's rows still are the table's rows.
    bool inStep() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    // The table's current record moved to another row (-1: none). Also after a reset.
    void currentRowChanged(int row);

private:
    struct Shown
    {
        int field = -1;
        QString title;
        QColor color;
        Qt::Alignment alignment = Qt::AlignLeft;
        int characters = 10;
    };

    void onDataChange();
    void resetFromTable();
    void resolveColumns();

    DataLink m_link;
    QList<TColumn> m_columns;
    std::vector<Shown> m_shown;
    int m_rowCount = 0;
    int m_tableRows = 0; // the table's rows, of which the model holds m_rowCount
    int m_firstRows = 0; // see holdBackRowsBeyond
    int m_currentRow = -1;
    bool m_active = false;
    quint64 m_generation = 0;
    int m_lookColumn = -1;
    TRowLookProvider m_lookProvider;
};

} // namespace qb
