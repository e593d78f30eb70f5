/*
 * Turns the open table behind a data link into rows, columns and cell texts for Qt views. A state
 * change, or a data change that brings another view generation, goes to resetFromTable, which
 * takes a fresh snapshot of row count, current row and generation and resolves the columns again.
 * Any other data change merely moves the current row. Cell reads go through inStep first, so row
 * numbers from an outdated snapshot are never passed to the table. The snapshot may expose fewer
 * rows than the table has, until showAllRows inserts the rest.
 */
#include "platform/widgets/DBGridModel.h"

#include "platform/tables/TTable.h"

#include <algorithm>

namespace qb {

namespace {

// A cell shows one line; a memo's first thousand characters are more than a column holds.
constexpr qsizetype kMaxCellText = 1000;

bool isNumeric(TFieldType type)
{
    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftAutoInc:
        return true;
    default:
        return false;
    }
}

int defaultCharacters(const TField &field)
{
    switch (field.DataType()) {
    case ftString:
        // The declared size, kept within 4 and 40: a size of 2 gives 4 characters, 20 stays 20 and
        // 255 gives 40.
        return std::clamp(field.Size(), 4, 40);
    case ftBoolean:
        return 5;
    case ftDate:
    case ftTime:
        return 10;
    case ftDateTime:
        return 19;
    case ftMemo:
    case ftFmtMemo:
        return 30;
    default:
        return 10;
    }
}

} // namespace

DBGridModel::DBGridModel(QObject *parent)
    : QAbstractTableModel(parent)
{
    connect(&m_link, &DataLink::dataChange, this, &DBGridModel::onDataChange);
    connect(&m_link, &DataLink::stateChange, this, &DBGridModel::resetFromTable);
}

void DBGridModel::setDataSource(TDataSource *source)
{
    m_link.setDataSource(source); // says stateChange, which resets
}

void DBGridModel::setColumns(const QList<TColumn> &columns)
{
    beginResetModel();
    m_columns = columns;
    resolveColumns();
    endResetModel();
}

void DBGridModel::resolveColumns()
{
    m_shown.clear();
    TTable *t = m_link.active() ? m_link.table() : nullptr;
    // A null field leaves the defaults, above all field -1, which cellText takes as the sign to
    // return an empty text. The column itself stays, so configured column numbers do not shift
    // when a field is not found.
    auto shownOf = [&](const TField *f) {
        Shown s;
        if (f) {
            s.field = f->Index();
            s.alignment = isNumeric(f->DataType()) ? Qt::AlignRight : Qt::AlignLeft;
            s.characters = defaultCharacters(*f);
        }
        return s;
    };
    if (m_columns.isEmpty()) {
        if (t) {
            for (const TField *f : t->Fields()) {
                Shown s = shownOf(f);
                s.title = f->FieldName();
                m_shown.push_back(std::move(s));
            }
        }
        return;
    }
    for (const TColumn &c : m_columns) {
        Shown s = shownOf(t ? t->FindField(c.FieldName) : nullptr);
        s.title = c.Title.isEmpty() ? c.FieldName : c.Title;
        s.color = c.Color;
        m_shown.push_back(std::move(s));
    }
}

// Takes the whole snapshot between beginResetModel and endResetModel, so no view reads new counts
// against old columns. currentRowChanged comes after the reset has ended, and even when the number
// is unchanged, because a view loses its current item in a reset.
void DBGridModel::resetFromTable()
{
    TTable *t = m_link.table();
    beginResetModel();
    m_active = t && t->Active();
    m_generation = t ? t->viewGeneration() : 0;
    m_tableRows = m_active ? t->rowCount() : 0;
    m_currentRow = m_active ? t->currentRow() : -1;
    // The current row is kept among the exposed rows even if that exceeds the limit. With 1000
    // table rows and a limit of 50, current row 10 gives 50 rows and current row 69 gives 70; a
    // table of 30 rows gives 30.
    m_rowCount
        = m_firstRows > 0 ? qMin(m_tableRows, qMax(m_firstRows, m_currentRow + 1)) : m_tableRows;
    resolveColumns();
    endResetModel();
    emit currentRowChanged(m_currentRow);
}

void DBGridModel::holdBackRowsBeyond(int rows)
{
    // Only stored here: the limit is applied by the next resetFromTable, and rows already exposed
    // stay. A negative number counts as 0, no limit.
    m_firstRows = qMax(0, rows);
}

void DBGridModel::showAllRows()
{
    // Cleared before the early return, so that later resets expose every row even if nothing is
    // held back now.
    m_firstRows = 0;
    if (m_rowCount >= m_tableRows)
        return;
    // The last row is inclusive: going from 50 to 1000 rows announces 50 to 999. The check above
    // keeps this range from being empty.
    beginInsertRows({}, m_rowCount, m_tableRows - 1);
    m_rowCount = m_tableRows;
    endInsertRows();
}

void DBGridModel::onDataChange()
{
    TTable *t = m_link.table();
    const bool active = t && t->Active();
    // The generation is compared only while the table is active; for a table that stays closed
    // there are no rows to renew.
    if (active != m_active || (active && t->viewGeneration() != m_generation)) {
        resetFromTable();
        return;
    }
    const int row = active ? t->currentRow() : -1;
    if (row == m_currentRow)
        return;
    // Done before the new row is announced, so that listeners to currentRowChanged can already
    // form an index for it.
    if (row >= m_rowCount)
        showAllRows(); // the table moved to a row held back
    const int old = m_currentRow;
    // Set before the header signals, since headerData compares with m_currentRow when a view asks
    // again. Both the old and the new section are reported: one loses the mark, the other gains
    // it.
    m_currentRow = row;
    if (old >= 0 && old < m_rowCount)
        emit headerDataChanged(Qt::Vertical, old, old);
    if (row >= 0 && row < m_rowCount)
        emit headerDataChanged(Qt::Vertical, row, row);
    emit currentRowChanged(row);
}

bool DBGridModel::inStep() const
{
    const TTable *t = m_link.table();
    return m_active && t && t->Active() && t->viewGeneration() == m_generation;
}

int DBGridModel::fieldOfColumn(int column) const
{
    // The sign is tested before the cast; as a size_t, -1 would become a huge number.
    return column >= 0 && size_t(column) < m_shown.size() ? m_shown[size_t(column)].field : -1;
}

QString DBGridModel::titleOfColumn(int column) const
{
    return column >= 0 && size_t(column) < m_shown.size() ? m_shown[size_t(column)].title
                                                          : QString();
}

QColor DBGridModel::colorOfColumn(int column) const
{
    return column >= 0 && size_t(column) < m_shown.size() ? m_shown[size_t(column)].color
                                                          : QColor();
}

Qt::Alignment DBGridModel::alignmentOfColumn(int column) const
{
    return column >= 0 && size_t(column) < m_shown.size() ? m_shown[size_t(column)].alignment
                                                          : Qt::AlignLeft;
}

int DBGridModel::charactersOfColumn(int column) const
{
    return column >= 0 && size_t(column) < m_shown.size() ? m_shown[size_t(column)].characters : 10;
}

QStringList DBGridModel::shownFieldNames() const
{
    QStringList names;
    const TTable *t = m_link.table();
    // A column without a field adds an empty name, which keeps the list's positions equal to the
    // column numbers.
    for (const Shown &s : m_shown)
        names << (t && s.field >= 0 && s.field < t->FieldCount()
                ? t->Fields().at(s.field)->FieldName()
                : QString());
    return names;
}

QString DBGridModel::cellText(int row, int column) const
{
    const int field = fieldOfColumn(column);
    // inStep also establishes that the table exists and is open, which the call below relies on.
    if (field < 0 || row < 0 || row >= m_rowCount || !inStep())
        return {};
    QString text = m_link.table()->rowText(row, field);
    // Cut before the loop, so a long memo costs at most 1000 character checks per cell.
    if (text.size() > kMaxCellText)
        text.truncate(kMaxCellText);
    // One line: a memo's line breaks and tabs become blanks.
    for (QChar &c : text) {
        if (c == u'\r' || c == u'\n' || c == u'\t')
            c = u' ';
    }
    return text;
}

void DBGridModel::setRowLooks(int column, TRowLookProvider provider)
{
    m_lookColumn = column;
    m_lookProvider = std::move(provider);
    rowLooksChanged();
}

TRowLook DBGridModel::rowLook(int row) const
{
    // The provider is called only with a row that exists in the current snapshot; otherwise the
    // look is empty.
    if (!m_lookProvider || row < 0 || row >= m_rowCount || !inStep())
        return {};
    return m_lookProvider(row);
}

void DBGridModel::rowLooksChanged()
{
    // Without rows or with a column out of range, index() would give invalid corners for the
    // signal.
    if (m_rowCount > 0 && m_lookColumn >= 0 && m_lookColumn < columnCount())
        emit dataChanged(index(0, m_lookColumn), index(m_rowCount - 1, m_lookColumn),
            {Qt::DecorationRole, Qt::ToolTipRole});
}

int DBGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rowCount;
}

int DBGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant DBGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return cellText(index.row(), index.column());
    case Qt::ForegroundRole: {
        const QColor c = colorOfColumn(index.column());
        // An empty variant, unlike an invalid colour, leaves the choice to the view's palette.
        return c.isValid() ? QVariant(c) : QVariant();
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(alignmentOfColumn(index.column()) | Qt::AlignVCenter);
    case Qt::DecorationRole:
        if (index.column() == m_lookColumn) {
            const QIcon picture = rowLook(index.row()).picture;
            return picture.isNull() ? QVariant() : QVariant(picture);
        }
        return {};
    case Qt::ToolTipRole:
        if (index.column() == m_lookColumn) {
            const QString tip = rowLook(index.row()).toolTip;
            return tip.isEmpty() ? QVariant() : QVariant(tip);
        }
        return {};
    default:
        return {};
    }
}

QVariant DBGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return titleOfColumn(section);
        return {};
    }
    if (role == Qt::AccessibleTextRole && section == m_currentRow)
        return tr("Current record");
    return {};
}

Qt::ItemFlags DBGridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

} // namespace qb
