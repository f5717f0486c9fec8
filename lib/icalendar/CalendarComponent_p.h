#pragma once

#include "entries/CalendarItem.h"

#include <libical/ical.h>

#include <string>

// The half of the calendar mapping that hands libical's components to its callers: parsing calendar
// text, and reading a VTODO or VEVENT into a calendar item (see CalendarMapping for what the fields
// keep). Imported times may be UTC, floating (read in local time), or in a zone named by TZID; a
// VTIMEZONE whose offset changes more often than daily is refused, as is an item that takes more than a
// moment to read: both stand for hostile files. Thread-safe as libical is: one component per thread.
class CalendarComponent {
public:
    // Parses calendar text with libical; null when it reads nothing or its components nest deeper than
    // CalendarMapping::kMaxDepth. The caller frees the result with icalcomponent_free.
    static icalcomponent* Parse(const std::string& text);

    // Reads a VTODO or VEVENT of calendar into item. False, with *why, for one that cannot be stored
    // as it is (a time past 9999, an unknown zone, ...); item->notes tell what was left behind.
    static bool Read(icalcomponent* component, icalcomponent* calendar, CalendarItem* item, std::string* why);

    // Folds a component with a RECURRENCE-ID into the series item that its UID names: a cancelled
    // occurrence (STATUS:CANCELLED) into its cancelled ones, else what the occurrence has of its own into
    // its changed ones, replacing what the series had for it. False, with *why, when the series does not
    // repeat or the component does not read.
    static bool FoldOverride(icalcomponent* component, icalcomponent* calendar, CalendarItem* series, std::string* why);

    // Whether libical's error message is of an RRULE it could not read and left out.
    static bool IsUnreadRule(const std::string& message);

    // One ATTENDEE as a line of the attendees' text.
    static std::string AttendeeLine(icalproperty* attendee);
};
