/*
 * Holds the hits of a search as a table model with the columns Filename, Date, Size and Author. A
 * hit is either a record number, whose texts FindHitSource reads from the table file on demand, or
 * a reference to texts kept in the model's own blocks. Hits are added unseen with addHit and
 * become rows at publish; restart empties the list and sets the source for the next one. Renaming
 * turns a record hit into a kept one, and sorting reorders the hits without touching their texts.
 */
#include "tools/FindResults.h"

#include "platform/tables/FieldText.h"
#include "platform/tables/TTable.h"
#include "platform/tables/TableStore.h"
#include "tools/FindText.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qb {

namespace {

// Characters per block of kept texts: 128 KiB, some three thousand hits.
constexpr qsizetype kBlockChars = 64 * 1024;

// The file a table object opens for its folder and table name: the name as given
// (with ".DB" when it has no suffix), or else the one file of the folder whose name
// differs only in case, as catalog archives do not agree on the case of file names.
QString tableFile(const TTable &table)
{
    QString file = table.TableName();
    if (QFileInfo(file).suffix().isEmpty())
        file += u".DB"_s;
    const QDir dir(table.DatabaseName());
    const QString exact = dir.filePath(file);
    if (QFileInfo::exists(exact))
        return exact;
    // The folder is listed only when the exact name is not there; the first match is taken, and an
    // empty result makes FindHitSource::of give null.
    for (const QString &entry : dir.entryList(QDir::Files | QDir::Hidden)) {
        if (entry.compare(file, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    }
    return {};
}

} // namespace

// Gives null whenever record numbers cannot be tied to the table's open file: the table is closed,
// its file is not found or does not open, the store is not shared, the counts differ, or a field
// is missing.
std::shared_ptr<const FindHitSource> FindHitSource::of(
    const TTable &table, const std::array<int, 4> &fields, const QLocale &locale)
{
    if (!table.Active())
        return nullptr;
    const QString path = tableFile(table);
    if (path.isEmpty())
        return nullptr;
    Result<std::shared_ptr<TableStore>> opened = TableStore::open(path);
    if (!opened.ok())
        return nullptr;
    std::shared_ptr<TableStore> store = std::move(opened).value();
    // The opened files are shared by path while the file on disk stays the same: the
    // store is the table's own when the table holds it too. A store that only this
    // holds was opened afresh, on a file that replaced the one the table reads.
    if (store.use_count() < 2 || TRowKey(store->recordCount()) != table.rowKeyCount())
        return nullptr;
    std::array<int, 4> fileFields {};
    for (size_t c = 0; c < fields.size(); ++c) {
        if (fields[c] < 0 || fields[c] >= table.FieldCount())
            return nullptr;
        // Columns are matched by name, since a field's position in the table object need not be
        // its position in the file.
        const TField *f = table.Fields().at(fields[c]);
        fileFields[c] = store->table().fieldIndex(f->FieldName());
        if (fileFields[c] < 0)
            return nullptr;
    }
    return std::shared_ptr<const FindHitSource>(
        new FindHitSource(std::move(store), fileFields, locale));
}

FindHitSource::FindHitSource(
    std::shared_ptr<TableStore> store, const std::array<int, 4> &fileFields, const QLocale &locale)
    : m_store(std::move(store))
    , m_fileFields(fileFields)
    , m_writer(std::make_unique<FieldTextWriter>(locale))
{ }

FindHitSource::~FindHitSource() = default;

// A record or column out of range adds nothing. A failed read adds the error's message, which then
// shows in place of the text.
void FindHitSource::appendText(quint32 record, int column, QString &out) const
{
    if (column < 0 || column >= int(m_fileFields.size())
        || qsizetype(record) >= m_store->recordCount())
        return;
    const Result<void> appended
        = m_store->table().appendText(record, m_fileFields[size_t(column)], out, *m_writer);
    if (!appended.ok())
        out.append(appended.error().message);
}

FindResultModel::FindResultModel(QObject *parent)
    : QAbstractTableModel(parent)
{ }

FindResultModel::~FindResultModel() = default;

// Counts the published rows, not the hits, so that views never see hits added since the last
// publish.
int FindResultModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_shown);
}

int FindResultModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Columns;
}

// The texts of a hit lie end to end, so a column starts after the lengths before it: with offset
// 100 and lengths 8, 10, 4, 6, column 2 is the 4 characters from 118. The view is valid until
// restart clears the blocks.
QStringView FindResultModel::keptText(const Kept &kept, int column) const
{
    qsizetype at = kept.offset;
    for (int c = 0; c < column; ++c)
        at += kept.lengths[size_t(c)];
    return QStringView(m_blocks[kept.block]).sliced(at, kept.lengths[size_t(column)]);
}

QString FindResultModel::text(qsizetype row, int column) const
{
    if (row < 0 || row >= hitCount() || column < 0 || column >= Columns)
        return {};
    // The kept number counts from 1, as 0 marks a hit read from its record.
    const Hit &hit = m_hits[size_t(row)];
    if (hit.kept != 0)
        return keptText(m_kept[hit.kept - 1], column).toString();
    QString out;
    if (m_source)
        m_source->appendText(hit.record, column, out);
    // The same limit as in keep(), so a text reads alike whether kept or read from the file.
    out.truncate(MaxTextLength);
    return out;
}

QVariant FindResultModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return text(index.row(), index.column());
    return {};
}

// Changes only the name shown in this list; nothing is written to the table. Entries kept earlier
// for the hit stay in their block until restart.
bool FindResultModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || index.column() != 0
        || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    // The hit keeps its texts from now on, with the new name, after the last kept ones.
    std::array<QString, Columns> kept;
    // These are views into the strings of `kept`, which must live until keep() has copied them.
    std::array<QStringView, Columns> texts;
    for (int c = 0; c < Columns; ++c) {
        kept[size_t(c)] = c == 0 ? value.toString() : text(index.row(), c);
        texts[size_t(c)] = kept[size_t(c)];
    }
    m_hits[size_t(index.row())].kept = keep(texts);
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

// Copies the texts into the last block and returns the entry's number, counted from 1. Longer
// texts are cut to MaxTextLength, which must fit the 16 bits of a stored length.
quint32 FindResultModel::keep(const std::array<QStringView, Columns> &texts)
{
    Kept kept;
    qsizetype need = 0;
    for (int c = 0; c < Columns; ++c) {
        const qsizetype n = std::min<qsizetype>(texts[size_t(c)].size(), MaxTextLength);
        kept.lengths[size_t(c)] = quint16(n);
        need += n;
    }
    // A block is filled only up to its capacity, so that its characters never move.
    if (m_blocks.empty() || m_blocks.back().size() + need > m_blocks.back().capacity()) {
        m_blocks.emplace_back();
        // A hit longer than the usual block gets a block of its own size.
        m_blocks.back().reserve(std::max(kBlockChars, need));
    }
    QString &block = m_blocks.back();
    kept.block = quint32(m_blocks.size() - 1);
    // Taken before the texts are appended, so that it marks where the first one starts.
    kept.offset = quint32(block.size());
    for (int c = 0; c < Columns; ++c)
        block.append(texts[size_t(c)].first(kept.lengths[size_t(c)]));
    m_kept.push_back(kept);
    return quint32(m_kept.size());
}

// Needs a source set by restart, as the texts are read through it later.
void FindResultModel::addHit(quint32 record)
{
    Q_ASSERT(m_source);
    m_hits.push_back({record, 0});
}

void FindResultModel::addHit(const std::array<QStringView, Columns> &texts)
{
    m_hits.push_back({0, keep(texts)});
}

void FindResultModel::publish()
{
    const qsizetype total = hitCount();
    // With nothing new the range below would end before it starts, which beginInsertRows does not
    // allow. With 100 rows shown and 130 hits, rows 100 to 129 are inserted.
    if (total == m_shown)
        return;
    beginInsertRows(QModelIndex(), int(m_shown), int(total - 1));
    m_shown = total;
    endInsertRows();
}

void FindResultModel::restart(std::shared_ptr<const FindHitSource> source)
{
    // The reset makes views drop their indexes into the old list. A null source is possible when
    // the coming hits bring their own texts.
    beginResetModel();
    m_hits.clear();
    m_hits.shrink_to_fit();
    m_kept.clear();
    m_kept.shrink_to_fit();
    m_blocks.clear();
    m_shown = 0;
    // The last list's file is let go only now, with its last hit.
    m_source = std::move(source);
    endResetModel();
}

void FindResultModel::sortByColumn(int column, bool ascending, const QLocale &locale)
{
    // Must come first: the order covers the shown rows only and the sorted list replaces m_hits,
    // so unpublished hits would be lost.
    publish();
    if (column < 0 || column >= Columns)
        return;
    QStringList texts;
    texts.reserve(m_shown);
    for (qsizetype r = 0; r < m_shown; ++r)
        texts.append(text(r, column));
    const std::vector<qsizetype> order = findSortOrder(texts, column, ascending, locale);
    texts.clear();

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // order[i] is the old row that moves to row i, and newRowOf is its inverse: the order 2, 0, 1
    // gives newRowOf 1, 2, 0.
    std::vector<int> newRowOf(order.size());
    std::vector<Hit> sorted;
    sorted.reserve(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        newRowOf[size_t(order[i])] = int(i);
        sorted.push_back(m_hits[size_t(order[i])]);
    }
    m_hits = std::move(sorted);
    // Read after layoutAboutToBeChanged, as views may store their persistent indexes in answer to
    // that signal. Mapping them keeps selection and current row on the same hits.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &i : before)
        after.append(index(newRowOf[size_t(i.row())], i.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

} // namespace qb
