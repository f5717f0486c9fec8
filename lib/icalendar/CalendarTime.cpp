/*
 * Converts between seconds and calendar fields with the C library, and judges moments by those
 * fields. Questions about the local day go through LocalParts and so depend on the process's zone,
 * while day counts and the limits of what can be stored are worked out in UTC.
 */
#include "icalendar/CalendarTime.h"

#include <cstdio>

namespace {

const int kEndOfDayHour = 23;
const int kEndOfDayMinute = 45;

} // namespace

time_t CalendarTime::Local(int year, int month, int day, int hour, int minute, int second)
{
    struct tm parts = {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // Lets mktime find out whether daylight saving applies. The 0 left by the initialiser would
    // mean standard time and move summer times by an hour.
    parts.tm_isdst = -1;
    return mktime(&parts);
}

struct tm CalendarTime::LocalParts(time_t when)
{
    struct tm parts = {};
    localtime_r(&when, &parts);
    return parts;
}

bool CalendarTime::AtLocalMidnight(time_t when)
{
    struct tm parts = LocalParts(when);
    return parts.tm_hour == 0 && parts.tm_min == 0 && parts.tm_sec == 0;
}

bool CalendarTime::AtEndOfLocalDay(time_t when)
{
    struct tm parts = LocalParts(when);
    return parts.tm_hour == kEndOfDayHour && parts.tm_min >= kEndOfDayMinute;
}

int CalendarTime::DaysBetween(int fromYear, int fromMonth, int fromDay, int toYear, int toMonth, int toDay)
{
    // Taken as UTC midnights, which are exact multiples of 86400 seconds apart. Local midnights
    // around a change to summer time are only 23 hours apart, and the division would lose that
    // day. From 2024-02-28 to 2024-03-01 is 172800 seconds, so 2 days.
    auto day = [](int year, int month, int day) {
        struct tm parts = {};
        parts.tm_year = year - 1900;
        parts.tm_mon = month - 1;
        parts.tm_mday = day;
        return timegm(&parts);
    };
    return static_cast<int>((day(toYear, toMonth, toDay) - day(fromYear, fromMonth, fromDay)) / 86400);
}

bool CalendarTime::Storable(time_t seconds, const char* what, std::string* why)
{
    char when[64] = "";
    struct tm parts = {};
    const bool broken = gmtime_r(&seconds, &parts) != nullptr;
    // Widened before 1900 is added, since tm_year can be so large that the sum overflows an int.
    const long long year = broken ? static_cast<long long>(parts.tm_year) + 1900 : 0;
    if (broken)
        snprintf(when, sizeof(when), "%04lld-%02d-%02d %02d:%02d UTC", year, parts.tm_mon + 1, parts.tm_mday,
            parts.tm_hour, parts.tm_min);
    if (!broken || year > 9999) {
        *why = std::string(what) + " " + when + " is past 9999-12-31 23:59 UTC, the last time an entry can hold";
        return false;
    }
    if (year < 1) {
        *why = std::string(what) + " " + when + " is before 0001-01-01 00:00 UTC, the first time an entry can hold";
        return false;
    }
    if (seconds == 0) {
        *why = std::string(what) + " is 1970-01-01 00:00 UTC, which an entry takes for no time at all";
        return false;
    }
    return true;
}
