#pragma once

#include "icalendar/CalendarItem.h"

#include <Entry.h>
#include <String.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

// The entries in Tasks/ and Appointments/ of an entries folder, by their UID.
class EntryIndex {
public:
    // The files of a kind's folder in the entries folder, sorted by name; none when it is missing.
    static std::vector<entry_ref> List(const char* folder, CalendarItem::Kind kind);

    struct Entry {
        entry_ref ref;
        CalendarItem item;
    };

    // Reads every entry of both kinds that has a UID; an entry counts by its type, whichever folder it is in.
    void Scan(const char* folder);
    // The entry of a kind with uid, as Scan or Add found it; null when there is none.
    const Entry* Find(CalendarItem::Kind kind, const BString& uid) const;
    void Add(const entry_ref& ref, const CalendarItem& item);

private:
    std::map<std::pair<CalendarItem::Kind, std::string>, Entry> fEntries;
};
