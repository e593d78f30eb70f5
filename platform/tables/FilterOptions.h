#pragma once

#include <QFlags>

// How a table's filter compares texts with quoted values (the table's FilterOptions).
// Both options act on "=" and "<>" between a text field and a quoted constant only.
enum TFilterOption {
    // Compare ignoring case ("abc" matches 'ABC').
    foCaseInsensitive = 0x1,
    // A quoted value ending in "*" is taken literally. Without this option a value of
    // two or more characters ending in "*" matches every text that begins with the
    // part before the "*".
    foNoPartialCompare = 0x2,
};
Q_DECLARE_FLAGS(TFilterOptions, TFilterOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TFilterOptions)
