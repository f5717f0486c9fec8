#pragma once

#include <libical/ical.h>

#include <string>

// The time zone a TZID names: a VTIMEZONE of the calendar, else the system's zone database, also under
// the prefixes that some programs put before the location ("/mozilla.org/20050126_1/Europe/Berlin"),
// else by the Windows name that Outlook and Exchange write without a VTIMEZONE. A VTIMEZONE whose
// offset changes more often than daily is refused before libical expands it: libical expands every
// change of each observance's rule from its DTSTART on, so one that changes every minute takes gigabytes
// and minutes. Reads within the CalendarBudget of the item.
class CalendarZone {
public:
    // Null when the name is unknown, or, with *why, for a VTIMEZONE that cannot be used.
    static icaltimezone* Find(icalcomponent* calendar, const char* tzid, std::string* why);
    // The Olson name of the zone a TZID names, by the same ways as Find (a VTIMEZONE by its
    // X-LIC-LOCATION); empty when the system's database has none by that name.
    static std::string OlsonName(icalcomponent* calendar, const char* tzid);
};
