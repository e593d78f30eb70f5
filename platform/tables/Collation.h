#pragma once

#include <QString>

#include <vector>

namespace qb {

// How a table orders its texts. Tables with the "ascii" sort order compare by
// character code; every other sort order (the international and national ones)
// compares like a dictionary: letters first ignoring case and accents, then, to
// break ties, case and accents, then character codes. Both are total orders and
// the same on every machine, whatever the user's locale.
enum class SortOrder { Ascii, International };

// The order a table header's sort-order name stands for. An empty name (tables of
// file version 3) is ascii.
SortOrder sortOrderFromName(QStringView name);

// <0, 0 or >0 as a sorts before, with or after b.
int compareText(QStringView a, QStringView b, SortOrder order);

// The primary collation key of a text: what International compares first (each
// character case-folded and stripped of its accents). Two texts with equal keys are
// ordered by compareText's tie-breaks. For Ascii the key is the text itself.
QString collationKey(QStringView text, SortOrder order);
// Appends collationKey(text, order) to `out`, without a string of its own.
void appendCollationKey(QStringView text, SortOrder order, std::vector<char16_t> &out);

// The base character of c: case-folded and without accents ("É" gives "e").
char16_t foldForCollation(char16_t c);

} // namespace qb
