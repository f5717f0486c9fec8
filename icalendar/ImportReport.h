#pragma once

#include "icalendar/CalendarItem.h"

#include <Entry.h>
#include <String.h>

#include <string>
#include <vector>

// What an import did with each component of its calendars, in the order of the files.
struct ImportReport {
    enum class Outcome {
        kMade, // a new entry
        kUpdated, // the entry with its UID, changed
        kUnchanged, // the entry with its UID, which already held the same
        kSkipped, // not an item that entries keep (a journal entry, an unknown component, ...)
        kNotStored, // an item that no entry can hold as it is, or whose write failed; nothing was written
    };

    struct Item {
        // "FILE:LINE" of the component's BEGIN line, its kind and summary.
        std::string source;
        std::string component;
        BString summary;
        BString uid;
        Outcome outcome = Outcome::kSkipped;
        // Why it was skipped or not stored; for the others, notes ("only its first occurrence ...").
        std::string message;
        // The entry made or updated.
        entry_ref ref;
    };

    std::vector<Item> items;

    int Count(Outcome outcome) const
    {
        int count = 0;
        for (const Item& item : items)
            count += item.outcome == outcome ? 1 : 0;
        return count;
    }
};
