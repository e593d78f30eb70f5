#pragma once

#include "platform/tables/Collation.h"
#include "platform/tables/Value.h"

namespace qb {

// Orders two values the way an index orders them: blanks first, numbers and dates
// by magnitude, texts by the table's sort order (ignoring case when asked), bytes
// by their bytes. Values of different kinds compare by a common form: a number
// and a text compare as numbers when the text reads as one, else as texts.
int compareValues(const Value &a, const Value &b, SortOrder order, bool caseInsensitive = false);

// The value as a double, for the kinds that have a magnitude (numbers, dates, times,
// timestamps, booleans).
bool numericValue(const Value &v, double *out);

} // namespace qb
