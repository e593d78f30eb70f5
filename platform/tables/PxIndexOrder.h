#pragma once

// The order of a table's records read from one of its secondary index files
// (internal to qb_tables), in place of sorting the records.

#include "platform/tables/PxTable.h"

#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace qb::px {

// An order of all records of a table: position -> record number and back.
struct IndexOrder
{
    std::vector<quint32> records; // by position
    std::vector<quint32> positions; // by record: the inverse of `records`
    // Ascending orders only: the positions where the field's value differs from the
    // one before (0 first), which the entries' checks find on the way; the runs of
    // equal values of the order (see LeadingKeyRanges).
    std::vector<quint32> runStarts;
};

// Compares two stored alpha values of `size` bytes as a case-insensitive order of
// the field compares them: blank first, then by the keys `foldedKeys` gives each
// byte (TableStore::foldedKeyOfByte), a text before the longer texts it begins.
int compareFoldedAlpha(
    const uchar *a, const uchar *b, int size, const std::array<char16_t, 256> &foldedKeys);

// The records of the keyed table `table` in the order of the case-insensitive index
// over its alpha field `field` stored in the .XGn file at `indexPath`: ordered as
// compareFoldedAlpha orders the field (reversed when `descending`), ties in the
// table's own order.
//
// The index file is outside input and may be stale or damaged: each of its entries
// is found in the table by the data block it names and its primary key, and the
// result is given only when the entries are exactly the table's records, each once,
// in that order. Anything else (an unreadable file, another layout, a count, block
// or key that does not fit, an entry twice or missing, two entries out of order)
// gives nothing, and the caller sorts the records itself.
//
// The work is spread over up to `threads` threads, each taking a contiguous run of
// the index's blocks; the table is only read (see PxTable on threads).
std::optional<IndexOrder> readIndexOrder(const PxTable &table, const QString &indexPath, int field,
    bool descending, const std::array<char16_t, 256> &foldedKeys, int threads);

} // namespace qb::px
