#pragma once

#include "entries/CalendarItem.h"

#include <storage/Entry.h>
#include <support/String.h>

#include <string>
#include <vector>

// Writes entries as one iCalendar file: tasks as VTODOs, then appointments as VEVENTs, each kind in
// the order of the paths. An entry without a UID gets one, kept in the entry, so that a second
// export gives the same UIDs; an unchanged entry gives the same bytes.
class CalendarExport {
public:
    struct Problem {
        entry_ref ref;
        std::string message;
        // False: the entry is in the calendar all the same, only its UID could not be kept, or (changed)
        // its texts are written as iCalendar can hold them.
        bool leftOut = true;
        bool changed = false;
    };

    // The calendar of the entries at refs; *problems lists those left out (files that are not
    // entries) and those whose UID could not be kept.
    static void Export(const std::vector<entry_ref>& refs, std::string* text, std::vector<Problem>* problems);

    // The entries of a kind anywhere under an entries folder, in the order of their paths.
    static std::vector<entry_ref> EntriesOf(const char* folder, CalendarItem::Kind kind);

    // A calendar object resource: a VCALENDAR holding one item.
    static std::string Resource(const CalendarItem& item);

    // Each item as a component, between the calendar's BEGIN and END lines.
    static std::string Calendar(const std::vector<CalendarItem>& items);
};
