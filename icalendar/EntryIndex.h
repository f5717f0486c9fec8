#pragma once

#include "icalendar/CalendarItem.h"

#include <Entry.h>
#include <String.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

// The entries of the working directory's Tasks/ and Appointments/ by their UID.
class EntryIndex {
public:
    // The files of a kind's folder, sorted by name; none when the folder is missing.
    static std::vector<entry_ref> List(CalendarItem::Kind kind);

    // Reads the UIDs of every entry of both kinds.
    void Scan();
    // The entry of a kind with uid; null when there is none.
    const entry_ref* Find(CalendarItem::Kind kind, const BString& uid) const;
    void Add(CalendarItem::Kind kind, const BString& uid, const entry_ref& ref);

private:
    std::map<std::pair<CalendarItem::Kind, std::string>, entry_ref> fEntries;
};
