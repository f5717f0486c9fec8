#pragma once

#include "entries/CalendarItem.h"
#include "entries/SeriesFields.h"
#include "icalendar/CalendarMoment_p.h"

#include <libical/ical.h>

#include <string>

// The repeating of a component (RRULE, RDATE, EXDATE): kept whole as an entry's series attributes, or
// for one that cannot be kept so, its first occurrence alone. Rules that libical cannot follow in bounded time are left
// at their start, and following one stops when the item's CalendarBudget is over.
class CalendarRecurrence {
public:
    // The first occurrence of a component anchored at anchor (its DTSTART, or its DUE): the anchor itself,
    // the first of each RRULE and each RDATE, less those that an EXDATE takes away. *repeats is false for
    // a component without any of them. False, with *why, for a date that cannot be read, a rule that
    // cannot be followed, or when every occurrence is taken away.
    static bool FirstOccurrence(icalcomponent* component, icalcomponent* calendar, const CalendarMoment& anchor,
        CalendarMoment* first, bool* repeats, std::string* why);
    // The repeating of a component anchored at anchor as an entry keeps it: its RRULE, its RDATEs and
    // EXDATEs as UTC moments, the Olson name of the anchor's zone. A component with RDATEs alone gets a
    // rule of one occurrence, the anchor, which the added ones follow. False when it cannot be kept so
    // (no RRULE libical reads, more than one RRULE, a date that does not read): *why says why (empty for
    // a rule stepping below a day with BY parts, which libical may follow without end), and the
    // caller keeps the first occurrence alone, as before entries held series.
    static bool ReadSeries(icalcomponent* component, icalcomponent* calendar, const CalendarMoment& anchor,
        SeriesFields* series, std::string* why);
    // Whether the component has an RRULE, RDATE or EXDATE.
    static bool Repeats(icalcomponent* component);
    // Tells in item's notes that only the first occurrence was kept.
    static void NoteRepeats(const CalendarMoment& first, CalendarItem* item);
};
