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

    // Reads the UIDs of every entry of both kinds.
    void Scan(const char* folder);
    // The entry of a kind with uid; null when there is none.
    const entry_ref* Find(CalendarItem::Kind kind, const BString& uid) const;
    void Add(CalendarItem::Kind kind, const BString& uid, const entry_ref& ref);

private:
    std::map<std::pair<CalendarItem::Kind, std::string>, entry_ref> fEntries;
};
