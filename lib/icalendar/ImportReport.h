#pragma once

#include "entries/CalendarItem.h"

#include <storage/Entry.h>
#include <support/String.h>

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
        // The entry made, updated or found unchanged, and its category.
        entry_ref ref;
        BString category;
    };

    std::vector<Item> items;

    int Count(Outcome outcome) const;

    // One line for an item: where it is, what it is and what became of it, and why, e.g.
    //   work.ics:12: VTODO "Call Ana": made /home/me/Wendlow/Tasks/1767225600
    //   work.ics:40: VJOURNAL "Ideas": skipped: journal entries are not kept
    static std::string Describe(const Item& item);
    // The counts, e.g. "3 made, 1 updated, 0 unchanged, 2 skipped, 1 not stored".
    std::string Summary() const;
    // The categories of the entries made or updated, each once, in the order of first use.
    std::vector<BString> Categories() const;
};
