#pragma once

#include "entries/CalendarItem.h"

#include <libical/ical.h>

#include <string>

// Calendar items to and from iCalendar components (VTODO for tasks, VEVENT for appointments).
// Exported times are UTC, or DATE values for all-day items; imported ones may be UTC, floating (read
// in local time), or in a zone named by TZID: a VTIMEZONE of the calendar, else the system's zone
// database (also by the Windows names of its zones). A VTIMEZONE whose offset changes more often than
// daily is refused, as is an item that takes more than a moment to read: both stand for hostile files.
//
// LOCATION is kept as its text; the ATTENDEEs as lines of text, one per attendee, each the iCalendar
// content line of the attendee without its name and unfolded, parameters first:
//   ;CN=Ana Lima;PARTSTAT=ACCEPTED:mailto:ana@example.com
// What else an item holds that no field keeps is said in its notes.
class CalendarMapping {
public:
    // The deepest nesting of components read (VCALENDAR, VEVENT, VALARM is 3).
    static const size_t kMaxDepth;

    // Parses calendar text with libical; null when it reads nothing or its components nest deeper than
    // kMaxDepth. Each value of a CATEGORIES line reaches
    // libical on a line of its own: libical 3.0 stops splitting a list at its commas once a value in it holds
    // an escaped comma.
    static icalcomponent* Parse(const std::string& text);

    // Appends the component of item, CRLF line ends, as libical writes it. CATEGORIES is written here:
    // libical does not escape the commas and semicolons of its values. Texts go through CleanText.
    static void AppendComponent(const CalendarItem& item, std::string* text);

    // Reads a VTODO or VEVENT of calendar into item. False, with *why, for one that cannot be stored
    // as it is (a time past 2038, an unknown zone, ...); item->notes tell what was left behind.
    static bool ReadComponent(icalcomponent* component, icalcomponent* calendar, CalendarItem* item, std::string* why);

    // A text as iCalendar can hold it: UTF-8 without control characters but tab and line feed. A byte that
    // is not UTF-8 and a control character become U+FFFD (*changed set); CRLF and a lone CR a line feed.
    static std::string CleanText(const std::string& text, bool* changed);
    // Whether CleanText changes any text of item.
    static bool NeedsCleaning(const CalendarItem& item);
    // The length of the UTF-8 sequence at text[i], 0 when it is not one (overlong, a surrogate, cut short).
    static size_t Utf8Length(const std::string& text, size_t i);

    // One ATTENDEE as a line of the attendees' text.
    static std::string AttendeeLine(icalproperty* attendee);

    // iCalendar's priority (0 undefined, 1 highest to 9 lowest) to ours (3 the highest, 0 none) and back.
    static uint32 PriorityFromCalendar(int priority);
    static int PriorityToCalendar(uint32 priority);

    // Joins names as a CATEGORIES value, each escaped; Split reverses it.
    static BString JoinCategories(const std::vector<std::string>& names);
    static std::vector<std::string> SplitCategories(const BString& value);
};
