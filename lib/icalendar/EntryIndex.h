#pragma once

#include "entries/CalendarItem.h"

#include <storage/Entry.h>
#include <support/String.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

// The entries of an entries folder by their UID: every entry under it, in Tasks/, Appointments/ or any
// other subfolder but hidden ones, told apart by type, as the catalog finds them.
class EntryIndex {
public:
    // The entries of a kind, sorted by path; none when the folder is missing.
    static std::vector<entry_ref> List(const char* folder, CalendarItem::Kind kind);

    struct Entry {
        entry_ref ref;
        CalendarItem item;
    };

    // Reads every entry of both kinds that has a UID.
    void Scan(const char* folder);
    // The entry of a kind with uid, as Scan or Add found it; null when there is none.
    const Entry* Find(CalendarItem::Kind kind, const BString& uid) const;
    void Add(const entry_ref& ref, const CalendarItem& item);

private:
    std::map<std::pair<CalendarItem::Kind, std::string>, Entry> fEntries;
};
