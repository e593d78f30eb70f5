#pragma once

#include <QAbstractTableModel>
#include <QLocale>
#include <QString>
#include <QStringView>

#include <array>
#include <memory>
#include <vector>

class TTable;

namespace qb {

class FieldTextWriter;
class TableStore;

// Where the hits of one search take their texts from: the opened file of the table
// the search ran over and the file's fields of the four result columns, with the
// locale the search's texts follow. It holds the opened file for as long as a list
// shows hits from it, so that a catalog update that replaces the file (or a table
// opened again on another file) leaves the hits showing the records they were found
// in, as they were when found. GUI thread only.
class FindHitSource
{
public:
    // The source for hits of `table`'s current file, the result columns read from the
    // table's fields `fields` (indexes into table.Fields()). Null when the opened file
    // the table reads cannot be had as well (the table is closed, or its file was
    // replaced on disk since it was opened): the hits then keep their texts.
    static std::shared_ptr<const FindHitSource> of(
        const TTable &table, const std::array<int, 4> &fields, const QLocale &locale);
    ~FindHitSource();

    FindHitSource(const FindHitSource &) = delete;
    FindHitSource &operator=(const FindHitSource &) = delete;

    // Appends the text of one result column of a record (a row key of the table),
    // as the table's appendRowText gives it: a broken value gives its error text.
    void appendText(quint32 record, int column, QString &out) const;

private:
    FindHitSource(std::shared_ptr<TableStore> store, const std::array<int, 4> &fileFields,
        const QLocale &locale);

    std::shared_ptr<TableStore> m_store;
    std::array<int, 4> m_fileFields {};
    std::unique_ptr<FieldTextWriter> m_writer; // keeps the date texts it made
};

// The hits of the find dialog: four texts per hit (file name, date, size, author), in
// the order they were found or as the last column sort left them.
//
// Made for hundreds of thousands of hits: a hit is its record number (8 bytes with
// its bookkeeping), and its texts are made from the record when a view asks for them
// (data()), through the list's FindHitSource. Only a hit whose file name was edited in
// place, and the hits of a search that had no source, keep their texts, one after the
// other in large blocks of characters. Hits added while a search runs join the list in
// one insertion per publish(), so that a view lays the list out once per batch rather
// than once per hit. GUI thread only.
class FindResultModel final : public QAbstractTableModel
{
public:
    static constexpr int Columns = 4;
    // The longest text a cell shows; longer ones are cut (the find's four fields are
    // far shorter).
    static constexpr int MaxTextLength = 0xFFFF;

    explicit FindResultModel(QObject *parent = nullptr);
    ~FindResultModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Only the file name may be edited in place.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Removes every hit, shown or not, and takes the texts of the hits added from now
    // on by record from `source` (none: only hits with their texts may be added).
    void restart(std::shared_ptr<const FindHitSource> source);
    void clear() { restart({}); }
    const std::shared_ptr<const FindHitSource> &source() const { return m_source; }

    // Adds a hit by its record, whose texts the source makes; shows once publish()
    // is called. Needs a source.
    void addHit(quint32 record);
    // Adds a hit that keeps these texts.
    void addHit(const std::array<QStringView, Columns> &texts);
    // Shows the hits added since the last call, as one insertion of rows.
    void publish();
    // Hits added, shown or not, and those not yet shown.
    qsizetype hitCount() const { return qsizetype(m_hits.size()); }
    qsizetype pending() const { return hitCount() - m_shown; }

    // The text of a shown or pending hit.
    QString text(qsizetype row, int column) const;

    // Sorts every hit (pending ones are published first) by one column with the find
    // dialog's comparisons (findSortOrder). Views keep their current and selected
    // hits, which move with their rows.
    void sortByColumn(int column, bool ascending, const QLocale &locale = QLocale());

private:
    // A hit: its record, and where its texts are kept when it keeps them.
    struct Hit
    {
        quint32 record = 0;
        quint32 kept = 0; // 0: made from the record; else 1 + its place in m_kept
    };
    static_assert(sizeof(Hit) == 8);
    // The place of a hit's kept texts in m_blocks.
    struct Kept
    {
        quint32 block = 0;
        quint32 offset = 0;
        std::array<quint16, Columns> lengths {};
    };
    static_assert(sizeof(Kept) == 16);

    quint32 keep(const std::array<QStringView, Columns> &texts);
    QStringView keptText(const Kept &kept, int column) const;

    std::shared_ptr<const FindHitSource> m_source;
    std::vector<Hit> m_hits;
    std::vector<Kept> m_kept;
    // Blocks of characters; a block is never reallocated once texts lie in it.
    std::vector<QString> m_blocks;
    qsizetype m_shown = 0;
};

} // namespace qb
