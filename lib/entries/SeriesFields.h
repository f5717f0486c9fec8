#pragma once

#include <support/String.h>

#include <ctime>

// The series attributes of an entry as its file stores them (EntryFormat.h, "Series"): texts kept as
// they are, so that a record that does not expand rules (the windows) writes them back untouched. An
// empty rule is an entry that does not repeat, and then a save removes every series attribute.
struct SeriesFields {
    BString rule;
    BString added;
    BString cancelled;
    BString changed;
    BString zone;
    // Tasks only: the series' first deadline, the occurrences done and the ones still to come.
    time_t start = 0;
    BString done;
    BString upcoming;

    bool Repeats() const { return !rule.IsEmpty(); }
    bool operator==(const SeriesFields& other) const
    {
        return rule == other.rule && added == other.added && cancelled == other.cancelled && changed == other.changed
            && zone == other.zone && start == other.start && done == other.done && upcoming == other.upcoming;
    }
    bool operator!=(const SeriesFields& other) const { return !(*this == other); }
};

// The attributes of the texts every kind's series has, by the kind's names (EntryFormat.h, "Series").
struct SeriesNames {
    const char* rule;
    const char* added;
    const char* cancelled;
    const char* changed;
    const char* zone;
};
