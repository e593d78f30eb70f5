/*
 * Presents the answers held by a MirrorProbe as table rows without copying them. Each row stores
 * an index into the probe's answers(), and the text, tooltips and sort keys are worked out from
 * the answer on demand. The probe's started signal rebuilds the row list, while answerChanged
 * repaints a row and sorts again if a sort column was chosen. Sorting permutes only the row list,
 * so the probe's own order, primary first, stays as the age comparison needs it.
 */
#include "net/MirrorHealthModel.h"

#include <QLocale>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qb::net {
namespace {

using State = MirrorAnswer::State;

// Answered and Failed give an empty string, since the caller has a status or failure text for
// them. They are listed instead of a default so that a compiler can warn when a new state is
// added.
QString stateWords(State state)
{
    switch (state) {
    case State::Waiting:
        return u"waiting"_s;
    case State::Asking:
        return u"asking\u2026"_s;
    case State::Stopped:
        return u"stopped"_s;
    case State::Answered:
    case State::Failed:
        break;
    }
    return {};
}

QString dateText(const QDateTime &when)
{
    return QLocale().toString(when.toLocalTime(), QLocale::ShortFormat);
}

} // namespace

MirrorHealthModel::MirrorHealthModel(QObject *parent)
    : QAbstractTableModel(parent)
{ }

void MirrorHealthModel::setProbe(MirrorProbe *probe)
{
    // Disconnecting first also covers setting the same probe twice, which would otherwise deliver
    // each signal twice.
    if (m_probe)
        m_probe->disconnect(this);
    m_probe = probe;
    if (probe) {
        connect(probe, &MirrorProbe::started, this, &MirrorHealthModel::reset);
        connect(probe, &MirrorProbe::answerChanged, this, &MirrorHealthModel::answerChanged);
        // The QPointer turns null by itself when the probe dies, but views must still be told that
        // the rows are gone.
        connect(probe, &QObject::destroyed, this, [this] {
            beginResetModel();
            m_rows.clear();
            endResetModel();
        });
    }
    reset();
}

void MirrorHealthModel::reset()
{
    beginResetModel();
    m_rows.clear();
    const int n = m_probe ? int(m_probe->answers().size()) : 0;
    for (int i = 0; i < n; ++i)
        m_rows.push_back(i);
    // Sorting inside the reset means views see only the final order. The indexes were just filled
    // in ascending order, so ties start out in the probe's order.
    applyOrder();
    endResetModel();
}

void MirrorHealthModel::answerChanged(int index)
{
    const auto it = std::find(m_rows.begin(), m_rows.end(), index);
    if (it == m_rows.end())
        return;
    const int row = int(it - m_rows.begin());
    // The parameter hides the inherited index(), hence this->. The signal goes out before the sort
    // below, while the row number still holds.
    emit dataChanged(this->index(row, 0), this->index(row, ColumnCount - 1));
    // The primary's date is every mirror's reference: their ages change with it.
    if (m_probe && m_probe->answers().value(index).primary && !m_rows.empty())
        emit dataChanged(this->index(0, AgeColumn), this->index(int(m_rows.size()) - 1, AgeColumn));
    // The new answer may have changed a sort key, and a new date from the primary changes those of
    // the mirrors too.
    if (m_sortColumn >= 0)
        sort(m_sortColumn, m_sortOrder);
}

int MirrorHealthModel::answerOfRow(int row) const
{
    return row >= 0 && row < int(m_rows.size()) ? m_rows[size_t(row)] : -1;
}

const MirrorAnswer *MirrorHealthModel::answerAt(int row) const
{
    const int i = answerOfRow(row);
    if (i < 0 || !m_probe || i >= m_probe->answers().size())
        return nullptr;
    return &m_probe->answers().at(i);
}

// An empty result means a blank cell, which applyOrder() puts last in both directions.
std::optional<qint64> MirrorHealthModel::keyOf(const MirrorAnswer &a, int column) const
{
    switch (column) {
    case AnswerColumn:
        if (a.state == State::Answered && a.answerMs >= 0)
            return a.answerMs;
        return std::nullopt;
    case AgeColumn: {
        if (a.state != State::Answered || !m_probe)
            return std::nullopt;
        // The primary is compared with itself, so its age is 0 once it has a date; newer mirrors
        // have negative keys and sort before it in ascending order.
        if (a.primary)
            return a.lastModified.isValid() ? std::optional<qint64>(0) : std::nullopt;
        return catalogAgeSeconds(m_probe->answers().first(), a);
    }
    case ResultColumn:
        // Answered sites first, then failed ones, then the rest.
        switch (a.state) {
        case State::Answered:
            // Descending order swaps these two groups, but unfinished sites have no key and still
            // come last.
            return 0;
        case State::Failed:
            return 1;
        default:
            return std::nullopt;
        }
    default:
        return std::nullopt;
    }
}

std::optional<qint64> MirrorHealthModel::sortValue(int row, int column) const
{
    const MirrorAnswer *a = answerAt(row);
    return a ? keyOf(*a, column) : std::nullopt;
}

QString MirrorHealthModel::cellText(const MirrorAnswer &a, int column) const
{
    switch (column) {
    case SiteColumn:
        return a.primary ? u"Primary site: %1"_s.arg(a.shownUrl) : a.shownUrl;
    case AnswerColumn:
        if (a.state == State::Answered && a.answerMs >= 0)
            return answerTimeText(a.answerMs);
        return a.state == State::Failed ? QString() : stateWords(a.state);
    case AgeColumn: {
        if (a.state != State::Answered)
            return {};
        if (!a.lastModified.isValid())
            return u"no date given"_s;
        if (a.primary)
            return u"the reference"_s;
        // The probe puts the primary first in answers(), whatever row it is shown in.
        const MirrorAnswer &primary = m_probe->answers().first();
        if (primary.state == State::Failed)
            return u"primary site not reached"_s;
        if (primary.state == State::Answered && !primary.lastModified.isValid())
            return u"primary site gives no date"_s;
        // A primary dated 12:00 and a mirror dated 10:00 give 7200 seconds, shown as "2 h older".
        // While the primary is waiting, asking or stopped there is no age, and the cell stays
        // empty.
        if (const std::optional<qint64> age = catalogAgeSeconds(primary, a))
            return catalogAgeText(*age);
        return {};
    }
    case ResultColumn:
        if (a.state == State::Answered)
            return a.status;
        if (a.state == State::Failed)
            return a.failure;
        return stateWords(a.state);
    default:
        return {};
    }
}

QString MirrorHealthModel::cellToolTip(const MirrorAnswer &a, int column) const
{
    switch (column) {
    case AgeColumn:
        if (a.state == State::Answered && a.lastModified.isValid())
            return u"Catalog of %1"_s.arg(dateText(a.lastModified));
        return {};
    case ResultColumn:
        // The state is tested as well because the probe sets byRange on failed answers too, whose
        // tooltip should give the failure.
        if (a.state == State::Answered && a.byRange)
            return u"The site refuses HEAD; one byte was asked for instead"_s;
        return cellText(a, column);
    default:
        return cellText(a, column);
    }
}

int MirrorHealthModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int MirrorHealthModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MirrorHealthModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const MirrorAnswer *a = answerAt(index.row());
    if (!a)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return cellText(*a, index.column());
    case Qt::ToolTipRole: {
        const QString tip = cellToolTip(*a, index.column());
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    case Qt::TextAlignmentRole:
        if (index.column() == AnswerColumn)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant MirrorHealthModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case SiteColumn:
        return u"Site"_s;
    case AnswerColumn:
        return u"Answer time"_s;
    case AgeColumn:
        return u"Catalog age"_s;
    case ResultColumn:
        return u"Result"_s;
    default:
        return {};
    }
}

void MirrorHealthModel::applyOrder()
{
    if (!m_probe || m_sortColumn < 0)
        return;
    const QList<MirrorAnswer> &answers = m_probe->answers();
    const int column = m_sortColumn;
    const bool descending = m_sortOrder == Qt::DescendingOrder;
    // The sort is stable and starts from the current rows, so equal keys keep their order from the
    // previous sort.
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](int l, int r) {
        const MirrorAnswer &a = answers.at(l);
        const MirrorAnswer &b = answers.at(r);
        if (column == SiteColumn) {
            const int c = QString::localeAwareCompare(a.shownUrl, b.shownUrl);
            // Descending uses a strict greater-than instead of negating the ascending test, which
            // would call equal items less than each other and break std::stable_sort's
            // requirement.
            return descending ? c > 0 : c < 0;
        }
        const std::optional<qint64> ka = keyOf(a, column);
        const std::optional<qint64> kb = keyOf(b, column);
        if (!ka || !kb)
            return ka.has_value() && !kb.has_value(); // values before blanks, either way
        if (*ka != *kb)
            return descending ? *ka > *kb : *ka < *kb;
        return false;
    });
}

void MirrorHealthModel::sort(int column, Qt::SortOrder order)
{
    // A column of -1, which Qt uses for no sorting, is ignored here, so the earlier order remains
    // in force.
    if (column < 0 || column >= ColumnCount)
        return;
    m_sortColumn = column;
    m_sortOrder = order;
    const std::vector<int> before = m_rows;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    applyOrder();
    // Persistent indexes are read only after layoutAboutToBeChanged, since its receivers may
    // create some in response.
    if (m_rows != before) {
        // Keep the views' current and selected rows on their sites.
        const QModelIndexList persistent = persistentIndexList();
        QModelIndexList to;
        to.reserve(persistent.size());
        for (const QModelIndex &from : persistent) {
            // With times of 80 ms, none and 30 ms, ascending order turns rows {0, 1, 2} into {2,
            // 0, 1}. A selection on row 0 stood for answer 0 and so moves to row 1. The search
            // always succeeds because sorting only permutes the list.
            const int answer = before[size_t(from.row())];
            const int row = int(std::find(m_rows.begin(), m_rows.end(), answer) - m_rows.begin());
            to.append(index(row, from.column()));
        }
        changePersistentIndexList(persistent, to);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

} // namespace qb::net
