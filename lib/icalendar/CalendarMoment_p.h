#pragma once

#include <libical/ical.h>

#include <ctime>
#include <string>

// A DATE or DATE-TIME of a property with the moment it stands for, and the conversions between
// libical's times and the seconds entries hold. A DATE stands for local midnight; a floating time for
// the same wall-clock time wherever the reader is; a time with a TZID for that moment in its zone.
struct CalendarMoment {
    struct icaltimetype time = icaltime_null_time();
    time_t seconds = 0;

    // Reads the value of a DUE, DTSTART, DTEND or EXDATE, or the given time of it (an RDATE's), with its
    // zone. False, with *why, for no date, no real date, the year 0, or a zone that is unknown or refused.
    static bool Read(icalproperty* property, icalcomponent* calendar, CalendarMoment* moment, std::string* why);
    static bool Read(icalproperty* property, struct icaltimetype time, icalcomponent* calendar, CalendarMoment* moment,
        std::string* why);

    static time_t SecondsOf(const struct icaltimetype& time);
    static struct icaltimetype UtcTime(time_t when);
    // The local date of when, as a DATE.
    static struct icaltimetype LocalDate(time_t when);
    static struct icaltimetype AddDays(struct icaltimetype date, int days);
    // The whole days from one DATE to another.
    static int DaysBetween(const struct icaltimetype& from, const struct icaltimetype& to);
    // A DUE, DTSTART or DTEND of time, also for the years past 3000 that libical does not take for valid.
    static icalproperty* Property(icalproperty_kind kind, struct icaltimetype time);
};
