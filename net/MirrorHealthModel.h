#pragma once

#include "net/MirrorProbe.h"

#include <QAbstractTableModel>
#include <QPointer>

#include <vector>

namespace qb::net {

// The results of a mirror test as a table: one row per site (the primary site and
// each mirror), with the columns "Site", "Answer time", "Catalog age" and "Result".
// It follows a MirrorProbe: a new test fills it anew, each answer updates its row.
//
// sort() orders the rows by a column; sites without a value in that column (not
// answered, failed, no date) stay below the others in either direction, and an order
// once chosen is kept while answers come in.
//
// The probe is not owned. GUI thread only (it lives with the probe's thread).
class MirrorHealthModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { SiteColumn, AnswerColumn, AgeColumn, ResultColumn, ColumnCount };

    explicit MirrorHealthModel(QObject *parent = nullptr);

    void setProbe(MirrorProbe *probe);
    MirrorProbe *probe() const { return m_probe; }

    // The index into the probe's answers() of a row.
    int answerOfRow(int row) const;
    // The sort key of a cell: the answer time in milliseconds, the catalog's age in
    // seconds; nothing where the cell has no value.
    std::optional<qint64> sortValue(int row, int column) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    void reset();
    void answerChanged(int index);
    void applyOrder();
    const MirrorAnswer *answerAt(int row) const;
    QString cellText(const MirrorAnswer &a, int column) const;
    QString cellToolTip(const MirrorAnswer &a, int column) const;
    std::optional<qint64> keyOf(const MirrorAnswer &a, int column) const;

    QPointer<MirrorProbe> m_probe;
    std::vector<int> m_rows; // row -> index into the probe's answers
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

} // namespace qb::net
