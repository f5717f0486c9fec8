#pragma once

#include "catalog/EntryRow.h"

#include <support/SupportDefs.h>

#include <vector>

// The columns rows can be sorted by; the names are ColumnName's ("priority", "summary" ...), the ones
// `wendlow-cli list --sort` takes.
enum entry_column : uint8 {
    COLUMN_PRIORITY,
    COLUMN_SUMMARY,
    COLUMN_STATUS,
    COLUMN_DEADLINE,
    COLUMN_CATEGORY,
    COLUMN_START,
    COLUMN_END,
    COLUMN_DESCRIPTION,
    COLUMN_PATH,
};

// Stable sorting of rows by one column, ascending or descending: rows with equal keys keep the order they
// had in `order` in both directions, so sorting by one column and then another orders by the second and,
// within it, by the first. Rows without the value (no deadline, no start, a field not read) come last in
// both directions. Texts compare by the Unicode collation of the LC_COLLATE locale (ICU; its root order
// without one), paths byte for byte. Thread-safe: it keeps nothing but a collator per thread.
class EntrySorter {
public:
    // order holds indices into rows (EntryFilter::Select gives them); it is reordered in place.
    static void Sort(
        const std::vector<EntryRow>& rows, std::vector<uint32>* order, entry_column column, bool descending = false);

    static const char* ColumnName(entry_column column);
    // B_BAD_VALUE for a name that is no column.
    static status_t ColumnForName(const char* name, entry_column* column);
};
