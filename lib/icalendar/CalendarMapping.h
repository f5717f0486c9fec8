#pragma once

#include "entries/CalendarItem.h"

#include <string>
#include <vector>

// Calendar items to and from iCalendar components (VTODO for tasks, VEVENT for appointments); reading
// a component, which takes libical's types, is CalendarComponent's. Exported times are UTC, or DATE
// values for all-day items, or a series' wall times in its zone (TZID); imported ones may be UTC, floating (read in
// local time), or in a zone named by TZID: a VTIMEZONE of the calendar, else the system's zone database (also by the
// Windows names of its zones).
//
// LOCATION is kept as its text; the ATTENDEEs as lines of text, one per attendee, each the iCalendar
// content line of the attendee without its name and unfolded, parameters first:
//   ;CN=Ana Lima;PARTSTAT=ACCEPTED:mailto:ana@example.com
// A series is kept whole in the entry's series attributes (RRULE, RDATE, EXDATE, the occurrences
// changed alone), its VALARMs as the entry's own alarms. What else an item holds that no field keeps is
// said in its notes.
class CalendarMapping {
public:
    // The deepest nesting of components read (VCALENDAR, VEVENT, VALARM is 3).
    static const size_t kMaxDepth;

    // Appends the component of item, CRLF line ends, as libical writes it, its own alarms as VALARMs
    // (ACTION:DISPLAY) after its properties. CATEGORIES is written here:
    // libical does not escape the commas and semicolons of its values. Texts go through
    // CalendarText::Clean.
    static void AppendComponent(const CalendarItem& item, std::string* text);
    // A repeating item is its series' component, then one per occurrence changed alone (RECURRENCE-ID,
    // the same UID); its times are in the series' zone (TZID) when libical has that zone built in.
    // AppendZones appends the VTIMEZONE of each zone that the items' series use, once.
    static void AppendZones(const std::vector<const CalendarItem*>& items, std::string* text);
    // Whether CalendarText::Clean changes any text of item.
    static bool NeedsCleaning(const CalendarItem& item);

    // iCalendar's priority (0 undefined, 1 highest to 9 lowest) to ours (3 the highest, 0 none) and back.
    static uint32 PriorityFromCalendar(int priority);
    static int PriorityToCalendar(uint32 priority);
};
