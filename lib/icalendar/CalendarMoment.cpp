#include "icalendar/CalendarMoment_p.h"

#include "icalendar/CalendarTime.h"
#include "icalendar/CalendarZone_p.h"

#include <cstdio>
#include <cstdlib>

namespace {

std::string NameOf(icalproperty* property)
{
    return icalproperty_kind_to_string(icalproperty_isa(property));
}

// Whether the fields of a time name a real one: libical reads "20260230" as it stands and later moves
// it on to 2 March. A leap second (:60) is real.
bool RealTime(const struct icaltimetype& time)
{
    if (time.month < 1 || time.month > 12 || time.day < 1 || time.day > icaltime_days_in_month(time.month, time.year))
        return false;
    if (time.is_date)
        return true;
    return time.hour >= 0 && time.hour < 24 && time.minute >= 0 && time.minute < 60 && time.second >= 0
        && time.second <= 60;
}

} // namespace

bool CalendarMoment::Read(
    icalproperty* property, struct icaltimetype time, icalcomponent* calendar, CalendarMoment* moment, std::string* why)
{
    // libical takes no year past 3000 for valid; an entry holds them up to 9999. The check is made on
    // the same date in a year it takes, 400 years (a whole cycle of leap years) at a time.
    struct icaltimetype checked = time;
    if (checked.year > 3000)
        checked.year -= (checked.year - 2601) / 400 * 400;
    if (icaltime_is_null_time(time) || !icaltime_is_valid_time(checked)) {
        *why = NameOf(property) + " holds no date";
        return false;
    }
    // libical counts the days of year 0 one too many: the year before 1 is none an entry holds.
    if (time.year < 1) {
        *why = NameOf(property) + " is in the year 0, before 0001-01-01, the first day an entry can hold";
        return false;
    }
    if (!RealTime(time)) {
        char text[64];
        snprintf(text, sizeof(text), time.is_date ? "%04d%02d%02d" : "%04d%02d%02dT%02d%02d%02d", time.year, time.month,
            time.day, time.hour, time.minute, time.second);
        *why = NameOf(property) + " " + text + " is no real " + (time.is_date ? "date" : "date and time");
        return false;
    }
    icalparameter* tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    if (tzid != nullptr && !time.is_date && !icaltime_is_utc(time)) {
        const char* name = icalparameter_get_tzid(tzid);
        std::string problem;
        icaltimezone* zone = name != nullptr ? CalendarZone::Find(calendar, name, &problem) : nullptr;
        if (zone == nullptr && !problem.empty()) {
            *why = NameOf(property) + " is in the time zone \"" + name + "\" of the file: " + problem;
            return false;
        }
        if (zone == nullptr) {
            *why = NameOf(property) + " is in the time zone \"" + (name != nullptr ? name : "")
                + "\", which neither the file nor the system knows";
            return false;
        }
        time.zone = zone;
    }
    moment->time = time;
    moment->seconds = SecondsOf(time);
    return true;
}

bool CalendarMoment::Read(icalproperty* property, icalcomponent* calendar, CalendarMoment* moment, std::string* why)
{
    icalvalue* value = icalproperty_get_value(property);
    icalvalue_kind kind = value != nullptr ? icalvalue_isa(value) : ICAL_NO_VALUE;
    if (kind != ICAL_DATE_VALUE && kind != ICAL_DATETIME_VALUE) {
        *why = NameOf(property) + " holds no date";
        return false;
    }
    return Read(property, icalvalue_get_datetime(value), calendar, moment, why);
}

time_t CalendarMoment::SecondsOf(const struct icaltimetype& time)
{
    if (time.is_date)
        return CalendarTime::Local(time.year, time.month, time.day, 0, 0, 0);
    if (icaltime_is_utc(time) || time.zone != nullptr)
        return icaltime_as_timet_with_zone(time, time.zone);
    // Floating: the same wall-clock time wherever the reader is.
    return CalendarTime::Local(time.year, time.month, time.day, time.hour, time.minute, time.second);
}

struct icaltimetype CalendarMoment::UtcTime(time_t when)
{
    return icaltime_from_timet_with_zone(when, 0, icaltimezone_get_utc_timezone());
}

struct icaltimetype CalendarMoment::LocalDate(time_t when)
{
    struct tm parts = CalendarTime::LocalParts(when);
    struct icaltimetype date = icaltime_null_date();
    date.year = parts.tm_year + 1900;
    date.month = parts.tm_mon + 1;
    date.day = parts.tm_mday;
    return date;
}

struct icaltimetype CalendarMoment::AddDays(struct icaltimetype date, int days)
{
    struct icaldurationtype duration = icaldurationtype_null_duration();
    duration.is_neg = days < 0;
    duration.days = static_cast<unsigned int>(std::abs(days));
    return icaltime_add(date, duration);
}

int CalendarMoment::DaysBetween(const struct icaltimetype& from, const struct icaltimetype& to)
{
    return CalendarTime::DaysBetween(from.year, from.month, from.day, to.year, to.month, to.day);
}

// libical takes no year past 3000 for valid and writes such a time as
// zeros, but reads its text back whole: that text is the value then.
icalproperty* CalendarMoment::Property(icalproperty_kind kind, struct icaltimetype time)
{
    icalproperty* property = icalproperty_new(kind);
    if (time.year <= 3000) {
        icalvalue* value = icalvalue_new(time.is_date ? ICAL_DATE_VALUE : ICAL_DATETIME_VALUE);
        if (time.is_date)
            icalvalue_set_date(value, time);
        else
            icalvalue_set_datetime(value, time);
        icalproperty_set_value(property, value);
    } else {
        char* text = icaltime_as_ical_string_r(time);
        icalproperty_set_value(
            property, icalvalue_new_from_string(time.is_date ? ICAL_DATE_VALUE : ICAL_DATETIME_VALUE, text));
        free(text);
    }
    return property;
}
