#include "DBGrid.h"

#include <QAbstractItemDelegate>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace qb {

namespace {

constexpr int kIndicatorWidth = 12;
constexpr int kCellPadding = 3;

// Paints a cell: the selection, the text clipped to the cell (no ellipsis, as a
// classic data grid shows it) and the lines the grid's options ask for. It reads the
// model directly, so a cell costs one engine read.
class GridDelegate : public QAbstractItemDelegate
{
public:
    explicit GridDelegate(const TDBGrid *grid)
        : QAbstractItemDelegate(const_cast<TDBGrid *>(grid))
        , m_grid(grid)
    { }

    void paint(
        QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const DBGridModel *model = m_grid->gridModel();
        const QPalette::ColorGroup group
            = (option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
        const bool selected = option.state & QStyle::State_Selected;
        if (selected)
            p->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));

        const QString text = model->cellText(index.row(), index.column());
        if (!text.isEmpty()) {
            QColor color;
            if (selected)
                color = option.palette.color(group, QPalette::HighlightedText);
            else if (const QColor c = model->colorOfColumn(index.column()); c.isValid())
                color = c;
            else
                color = option.palette.color(group, QPalette::Text);
            p->setPen(color);
            const QRect r = option.rect.adjusted(kCellPadding, 0, -kCellPadding, 0);
            p->drawText(r,
                int(model->alignmentOfColumn(index.column()) | Qt::AlignVCenter)
                    | Qt::TextSingleLine,
                text);
        }

        const TDBGridOptions options = m_grid->Options();
        if (options & (dgColLines | dgRowLines)) {
            p->setPen(QColor::fromRgba(
                QRgb(m_grid->style()->styleHint(QStyle::SH_Table_GridLineColor, &option, m_grid))));
            if (options & dgColLines)
                p->drawLine(option.rect.topRight(), option.rect.bottomRight());
            if (options & dgRowLines)
                p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        }
        if (option.state & QStyle::State_HasFocus) {
            QPen pen(
                option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
            pen.setStyle(Qt::DotLine);
            p->setPen(pen);
            p->setBrush(Qt::NoBrush);
            p->drawRect(option.rect.adjusted(0, 0, -1, -1));
        }
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return {option.fontMetrics.horizontalAdvance(u'0') * 10, m_grid->rowHeight()};
    }

private:
    const TDBGrid *m_grid;
};

// The row indicator: a narrow flat column with a marker on the current row. It paints
// itself without the style's header bevels, which a grid of a million rows repaints
// on every move.
class IndicatorHeader : public QHeaderView
{
public:
    explicit IndicatorHeader(QWidget *parent)
        : QHeaderView(Qt::Vertical, parent)
    {
        setSectionResizeMode(QHeaderView::Fixed);
        setSectionsClickable(false);
        setHighlightSections(false);
    }

    QSize sizeHint() const override { return {kIndicatorWidth, 0}; }

protected:
    void paintSection(QPainter *p, const QRect &rect, int logicalIndex) const override
    {
        const QPalette &pal = palette();
        p->fillRect(rect, pal.brush(QPalette::Button));
        p->setPen(pal.color(QPalette::Mid));
        p->drawLine(rect.topRight(), rect.bottomRight());
        p->drawLine(rect.bottomLeft(), rect.bottomRight());
        const auto *grid = static_cast<const TDBGrid *>(parentWidget());
        if (logicalIndex != grid->gridModel()->currentRow())
            return;
        // A right-pointing triangle, centred in the section.
        const int h = std::min(rect.height() - 4, 8);
        const int cx = rect.left() + (rect.width() - h / 2) / 2;
        const int cy = rect.top() + rect.height() / 2;
        const QPoint tri[3] = {{cx, cy - h / 2}, {cx + h / 2, cy}, {cx, cy + h / 2}};
        p->setPen(Qt::NoPen);
        p->setBrush(pal.color(QPalette::WindowText));
        p->drawPolygon(tri, 3);
    }
};

} // namespace

TDBGrid::TDBGrid(QWidget *parent)
    : QTableView(parent)
    , m_model(new DBGridModel(this))
{
    setVerticalHeader(new IndicatorHeader(this));
    QTableView::setModel(m_model);
    setItemDelegate(new GridDelegate(this));
    setShowGrid(false);
    setWordWrap(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setMinimumSectionSize(8);
    verticalHeader()->setMinimumSectionSize(1);
    updateRowHeight();
    applyOptions();

    connect(m_model, &DBGridModel::currentRowChanged, this, &TDBGrid::followTable);
    connect(m_model, &QAbstractItemModel::modelReset, this, &TDBGrid::onModelReset);
}

TDBGrid::~TDBGrid() = default;

void TDBGrid::setDataSource(TDataSource *source)
{
    m_model->setDataSource(source);
}

void TDBGrid::setColumns(const QList<TColumn> &columns)
{
    m_widthsFor.clear();
    m_model->setColumns(columns);
}

void TDBGrid::setOptions(TDBGridOptions options)
{
    if (options == m_options)
        return;
    m_options = options;
    applyOptions();
}

void TDBGrid::applyOptions()
{
    horizontalHeader()->setVisible(m_options & dgTitles);
    verticalHeader()->setVisible(m_options & dgIndicator);
    horizontalHeader()->setSectionResizeMode(
        (m_options & dgColumnResize) ? QHeaderView::Interactive : QHeaderView::Fixed);
    setSelectionBehavior((m_options & dgRowSelect) ? SelectRows : SelectItems);
    setSelectionMode((m_options & dgMultiSelect) ? ExtendedSelection : SingleSelection);
    if (!(m_options & dgMultiSelect) && currentIndex().isValid())
        selectionModel()->select(currentIndex(),
            QItemSelectionModel::ClearAndSelect
                | ((m_options & dgRowSelect) ? QItemSelectionModel::Rows
                                             : QItemSelectionModel::NoUpdate));
    viewport()->update();
}

int TDBGrid::rowHeight() const
{
    return fontMetrics().height() + 5;
}

int TDBGrid::pageRows() const
{
    return std::max(1, viewport()->height() / rowHeight());
}

void TDBGrid::updateRowHeight()
{
    verticalHeader()->setDefaultSectionSize(rowHeight());
    horizontalHeader()->setFixedHeight(rowHeight() + 2);
}

void TDBGrid::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateRowHeight();
        m_widthsFor.clear();
        applyDefaultWidths();
    }
}

void TDBGrid::applyDefaultWidths()
{
    const QStringList fields = m_model->shownFieldNames();
    // Widths are set once for a set of fields; a reset of the rows keeps what the
    // user made of them.
    if (fields == m_widthsFor)
        return;
    m_widthsFor = fields;
    const QFontMetrics fm = fontMetrics();
    const QList<TColumn> &columns = m_model->columns();
    for (int c = 0; c < m_model->columnCount(); ++c) {
        int w = c < columns.size() ? columns[c].Width : 0;
        if (w <= 0) {
            const int byField = fm.horizontalAdvance(u'0') * m_model->charactersOfColumn(c);
            const int byTitle = fm.horizontalAdvance(m_model->titleOfColumn(c));
            w = std::min(std::max(byField, byTitle) + 2 * kCellPadding + 2, 320);
        }
        horizontalHeader()->resizeSection(c, w);
    }
}

void TDBGrid::onModelReset()
{
    applyDefaultWidths();
    m_selectedRowsDirty = true;
    emit selectedRowsChanged();
}

void TDBGrid::followTable(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const int column = std::max(0, currentIndex().isValid() ? currentIndex().column() : 0);
    if (column >= m_model->columnCount())
        return;
    const QModelIndex index = m_model->index(row, column);
    m_following = true;
    if (m_options & dgMultiSelect) {
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    } else {
        selectionModel()->setCurrentIndex(index,
            QItemSelectionModel::ClearAndSelect
                | ((m_options & dgRowSelect) ? QItemSelectionModel::Rows
                                             : QItemSelectionModel::NoUpdate));
    }
    m_following = false;
    scrollTo(index);
}

void TDBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    if (previous.isValid() && previous.row() != current.row())
        verticalHeader()->viewport()->update();
    if (m_following || !current.isValid() || !m_model->inStep())
        return;
    TTable *t = m_model->table();
    if (current.row() == t->currentRow())
        return;
    try {
        t->moveToRow(current.row());
    } catch (const EDBEngineError &) {
        // The row went away under a frozen view; the thaw resets the grid.
    }
}

void TDBGrid::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QTableView::selectionChanged(selected, deselected);
    m_selectedRowsDirty = true;
    emit selectedRowsChanged();
}

const QList<TRowKey> &TDBGrid::SelectedRows() const
{
    if (!m_selectedRowsDirty)
        return m_selectedRows;
    m_selectedRows.clear();
    m_selectedRowsDirty = false;
    // Rows of a table that changed behind a frozen view are no longer the rows that
    // were selected; the reset that follows the thaw empties the selection.
    if (!m_model->inStep())
        return m_selectedRows;
    const TTable *t = m_model->table();
    std::vector<TRowKey> keys;
    for (const QItemSelectionRange &range : selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            keys.push_back(t->rowKeyAt(row));
    }
    std::sort(keys.begin(), keys.end(),
        [](TRowKey a, TRowKey b) { return TTable::CompareRowKeys(a, b) < 0; });
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    m_selectedRows = QList<TRowKey>(keys.begin(), keys.end());
    return m_selectedRows;
}

bool TDBGrid::CurrentRowSelected() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() && selectionModel()->isSelected(current);
}

void TDBGrid::setCurrentRowSelected(bool selected)
{
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    selectionModel()->select(current,
        (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect)
            | QItemSelectionModel::Rows);
}

void TDBGrid::setPopupMenu(QMenu *menu)
{
    m_popupMenu = menu;
}

QModelIndex TDBGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const bool toEnds = action == MoveHome || action == MoveEnd;
    if (toEnds && (m_options & dgRowSelect) && m_model->rowCount() > 0) {
        // With whole rows selected Home and End go to the first and last record and
        // keep the column, so the grid does not scroll sideways.
        const int column = currentIndex().isValid() ? currentIndex().column() : 0;
        return m_model->index(action == MoveHome ? 0 : m_model->rowCount() - 1, column);
    }
    return QTableView::moveCursor(action, modifiers);
}

void TDBGrid::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Space && (mods == Qt::NoModifier || mods == Qt::ControlModifier)) {
        if ((m_options & dgMultiSelect) && currentIndex().isValid())
            selectionModel()->select(
                currentIndex(), QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_F10 && mods == Qt::ShiftModifier) {
        const QRect cell = visualRect(currentIndex());
        const QPoint local = cell.isValid() ? cell.center() : QPoint(0, 0);
        QContextMenuEvent menuEvent(
            QContextMenuEvent::Keyboard, local, viewport()->mapToGlobal(local));
        contextMenuEvent(&menuEvent);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void TDBGrid::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_popupMenu) {
        event->ignore();
        return;
    }
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const QRect cell = visualRect(currentIndex());
        at = viewport()->mapToGlobal(cell.isValid() ? cell.bottomLeft() : QPoint(0, 0));
    }
    m_popupMenu->popup(at);
    event->accept();
}

} // namespace qb
