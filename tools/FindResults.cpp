#include "tools/FindResults.h"

#include "tools/FindText.h"

#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qb {

namespace {

// Characters per block of texts: 128 KiB, some three thousand hits.
constexpr qsizetype kBlockChars = 64 * 1024;

} // namespace

FindResultModel::FindResultModel(QObject *parent)
    : QAbstractTableModel(parent)
{ }

FindResultModel::~FindResultModel() = default;

int FindResultModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_shown);
}

int FindResultModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Columns;
}

QStringView FindResultModel::text(qsizetype row, int column) const
{
    if (row < 0 || row >= qsizetype(m_rows.size()) || column < 0 || column >= Columns)
        return {};
    const Row &r = m_rows[size_t(row)];
    qsizetype at = r.offset;
    for (int c = 0; c < column; ++c)
        at += r.lengths[size_t(c)];
    return QStringView(m_blocks[r.block]).sliced(at, r.lengths[size_t(column)]);
}

QVariant FindResultModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return text(index.row(), index.column()).toString();
    return {};
}

bool FindResultModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || index.column() != 0
        || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    // The row's texts are written again, with the new name, after the last hit's.
    const QString name = value.toString();
    std::array<QString, Columns> kept;
    std::array<QStringView, Columns> texts;
    for (int c = 0; c < Columns; ++c) {
        kept[size_t(c)] = c == 0 ? name : text(index.row(), c).toString();
        texts[size_t(c)] = kept[size_t(c)];
    }
    m_rows[size_t(index.row())] = store(texts);
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

Qt::ItemFlags FindResultModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    if (index.column() == 0)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant FindResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0
        || section >= Columns)
        return {};
    static const QString titles[Columns] = {u"Filename"_s, u"Date"_s, u"Size"_s, u"Author"_s};
    return titles[section];
}

FindResultModel::Row FindResultModel::store(const std::array<QStringView, Columns> &texts)
{
    Row row;
    qsizetype need = 0;
    for (int c = 0; c < Columns; ++c) {
        const qsizetype n = std::min<qsizetype>(texts[size_t(c)].size(), MaxTextLength);
        row.lengths[size_t(c)] = quint16(n);
        need += n;
    }
    // A block is filled only up to its capacity, so that its characters never move.
    if (m_blocks.empty() || m_blocks.back().size() + need > m_blocks.back().capacity()) {
        m_blocks.emplace_back();
        m_blocks.back().reserve(std::max(kBlockChars, need));
    }
    QString &block = m_blocks.back();
    row.block = quint32(m_blocks.size() - 1);
    row.offset = quint32(block.size());
    // Texts that lie one after the other (as the search hands them over) are copied
    // at once.
    bool joined = true;
    for (int c = 1; c < Columns; ++c) {
        joined = joined
            && texts[size_t(c)].data() == texts[size_t(c - 1)].data() + texts[size_t(c - 1)].size()
            && texts[size_t(c - 1)].size() == row.lengths[size_t(c - 1)];
    }
    if (joined && need > 0) {
        block.append(QStringView(texts[0].data(), need));
    } else {
        for (int c = 0; c < Columns; ++c)
            block.append(texts[size_t(c)].first(row.lengths[size_t(c)]));
    }
    return row;
}

void FindResultModel::addHit(const std::array<QStringView, Columns> &texts)
{
    m_rows.push_back(store(texts));
}

void FindResultModel::publish()
{
    const qsizetype total = qsizetype(m_rows.size());
    if (total == m_shown)
        return;
    beginInsertRows(QModelIndex(), int(m_shown), int(total - 1));
    m_shown = total;
    endInsertRows();
}

void FindResultModel::clear()
{
    beginResetModel();
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_blocks.clear();
    m_shown = 0;
    endResetModel();
}

void FindResultModel::sortByColumn(int column, bool ascending, const QLocale &locale)
{
    publish();
    if (column < 0 || column >= Columns)
        return;
    QStringList texts;
    texts.reserve(m_shown);
    for (qsizetype r = 0; r < m_shown; ++r)
        texts.append(text(r, column).toString());
    const std::vector<qsizetype> order = findSortOrder(texts, column, ascending, locale);
    texts.clear();

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> newRowOf(order.size());
    std::vector<Row> sorted;
    sorted.reserve(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        newRowOf[size_t(order[i])] = int(i);
        sorted.push_back(m_rows[size_t(order[i])]);
    }
    m_rows = std::move(sorted);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &i : before)
        after.append(index(newRowOf[size_t(i.row())], i.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

} // namespace qb
