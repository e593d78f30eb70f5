#pragma once

#include "platform/tables/PxTable.h"
#include "platform/tables/TableStore.h"

#include <QStringView>

#include <array>
#include <memory>
#include <utility>
#include <vector>

namespace qb {

// The runs of equal values of an order's leading field, in contiguous memory: for
// finding a master range without reading records. Made once per order and field
// from every record (one pass over the order), or from one record of each run where
// the order knows where its runs start (an order read from an index file), it answers the search
// for a value with the positions whose value compares equal, as the master range's binary search
// over the records compares them:
//  - an alpha field under a case-insensitive order, by the keys of its bytes
//    (TableStore::foldedKeyOfByte()), against the collation key of the case-folded
//    text; blank values first;
//  - a numeric field by magnitude (PxTable::number()), blanks (and values that
//    cannot be read, which give no number) first.
//
// Made only where the order's positions are in ascending order of these values, so
// that the runs are exactly the ranges a binary search finds; none is made where
// they are not (a damaged or foreign order), where a number is NaN, or where the
// texts would take more memory than the limit. The search over the records serves
// then.
class LeadingKeyRanges
{
public:
    using Range = std::pair<qsizetype, qsizetype>; // [first, end) of positions

    static std::unique_ptr<const LeadingKeyRanges> forAlpha(const PxTable &file, const Order &order,
        int field, const std::array<char16_t, 256> &byteKeys);
    static std::unique_ptr<const LeadingKeyRanges> forNumber(
        const PxTable &file, const Order &order, int field);

    // The positions of the blank values.
    Range blankRange() const { return {0, m_blankEnd}; }
    // The positions whose text's keys equal `key` (not blank); empty at the first
    // position past it when none does.
    Range textRange(QStringView key) const;
    // The positions whose number equals `key` (not NaN), as above.
    Range numberRange(double key) const;

private:
    LeadingKeyRanges() = default;
    // forAlpha over an order that knows where its runs start.
    static std::unique_ptr<const LeadingKeyRanges> fromRunStarts(
        std::unique_ptr<LeadingKeyRanges> r, const PxTable &file, const Order &order, int field,
        const std::array<char16_t, 256> &byteKeys, size_t unitLimit);
    // Adds the run of a text (not blank) from position `first` on; the runs are
    // ended, with the count of positions after the last, by endTextRuns().
    void addTextRun(qsizetype first, QStringView key);
    void endTextRuns();
    // Below 0, 0 or above 0 as run `run`'s keys come before `key`, equal it or come
    // after it.
    int compareRun(size_t run, QStringView key) const;

    qsizetype m_count = 0; // positions of the order
    qsizetype m_blankEnd = 0;
    // Texts: the first position of each run (and the count after the last), the
    // first four key units of its value (as TTable's samples pack them) and all of
    // them, one run after another.
    std::vector<quint32> m_runStart;
    std::vector<quint64> m_runPrefix;
    std::vector<quint32> m_keyStart;
    std::vector<char16_t> m_keys;
    // Numbers: the magnitude at each position from m_blankEnd on.
    std::vector<double> m_numbers;
};

} // namespace qb
