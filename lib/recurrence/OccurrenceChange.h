#pragma once

#include <support/String.h>
#include <support/SupportDefs.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

// An occurrence changed alone (an iCalendar RECURRENCE-ID override): the original start that names it
// and the fields it has of its own. Kept as the lines of a series' "repeat_changed" attribute
// (EntryFormat.h): the original start, then TAB-separated FIELD=VALUE pairs.
struct OccurrenceChange {
    time_t original = 0;
    std::optional<time_t> start;
    std::optional<time_t> end;
    std::optional<BString> summary;
    std::optional<BString> description;
    std::optional<BString> category;
    std::optional<uint32> priority;

    // All the lines of the attribute, in the order of their original starts, one change an occurrence;
    // false, with *problem, for a line that does not read (the whole text is then left alone by the
    // caller).
    static bool ParseAll(const BString& text, std::vector<OccurrenceChange>* changes, std::string* problem);
    static BString FormatAll(std::vector<OccurrenceChange> changes);
    // Takes over the fields that other sets.
    void Merge(const OccurrenceChange& other);
};
