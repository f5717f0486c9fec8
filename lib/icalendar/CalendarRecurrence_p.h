#pragma once

#include "entries/CalendarItem.h"
#include "icalendar/CalendarMoment_p.h"

#include <libical/ical.h>

#include <string>

// The repeating of a component (RRULE, RDATE, EXDATE) as far as entries follow it: an entry holds one
// occurrence, the first. Rules that libical cannot follow in bounded time are left at their start, and
// following one stops when the item's CalendarBudget is over.
class CalendarRecurrence {
public:
    // The first occurrence of a component anchored at anchor (its DTSTART, or its DUE): the anchor itself,
    // the first of each RRULE and each RDATE, less those that an EXDATE takes away. *repeats is false for
    // a component without any of them. False, with *why, for a date that cannot be read, a rule that
    // cannot be followed, or when every occurrence is taken away.
    static bool FirstOccurrence(icalcomponent* component, icalcomponent* calendar, const CalendarMoment& anchor,
        CalendarMoment* first, bool* repeats, std::string* why);
    // Tells in item's notes that only the first occurrence was kept.
    static void NoteRepeats(const CalendarMoment& first, CalendarItem* item);
};
