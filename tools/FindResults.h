#pragma once

#include <QAbstractTableModel>
#include <QLocale>
#include <QString>
#include <QStringView>

#include <array>
#include <vector>

namespace qb {

// The hits of the find dialog: four texts per hit (file name, date, size, author), in
// the order they were found or as the last column sort left them.
//
// Made for hundreds of thousands of hits: the texts of all hits lie one after the
// other in large blocks of characters, a hit itself is 16 bytes, and hits added while
// a search runs join the list in one insertion per publish(), so that a view lays the
// list out once per batch rather than once per hit. GUI thread only.
class FindResultModel final : public QAbstractTableModel
{
public:
    static constexpr int Columns = 4;
    // The longest text a cell keeps; longer ones are cut (the find's four fields are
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

    // Adds a hit, which shows once publish() is called.
    void addHit(const std::array<QStringView, Columns> &texts);
    // Shows the hits added since the last call, as one insertion of rows.
    void publish();
    // Hits added and not yet shown.
    qsizetype pending() const { return qsizetype(m_rows.size()) - m_shown; }
    // Removes every hit, shown or not.
    void clear();

    // The text of a shown or pending hit.
    QStringView text(qsizetype row, int column) const;

    // Sorts every hit (pending ones are published first) by one column with the find
    // dialog's comparisons (findSortOrder). Views keep their current and selected
    // hits, which move with their rows.
    void sortByColumn(int column, bool ascending, const QLocale &locale = QLocale());

private:
    struct Row
    {
        quint32 block = 0;
        quint32 offset = 0;
        std::array<quint16, Columns> lengths {};
    };
    static_assert(sizeof(Row) == 16);

    Row store(const std::array<QStringView, Columns> &texts);

    std::vector<Row> m_rows;
    // Blocks of characters; a block is never reallocated once texts lie in it.
    std::vector<QString> m_blocks;
    qsizetype m_shown = 0;
};

} // namespace qb
