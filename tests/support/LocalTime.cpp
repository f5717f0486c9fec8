/*
 * Converts between calendar fields and time_t through one shared builder of struct tm, which
 * allows for the C library's offsets: years from 1900, months from 0.
 */
#include "tests/support/LocalTime.h"

namespace {

struct tm Parts(int year, int month, int day, int hour, int minute, int second)
{
    struct tm parts = {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // A negative value leaves daylight saving time to mktime; 0 would read a summer time as
    // standard time, an hour off.
    parts.tm_isdst = -1;
    return parts;
}

} // namespace

time_t LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    struct tm parts = Parts(year, month, day, hour, minute, second);
    return mktime(&parts);
}

time_t UtcTime(int year, int month, int day, int hour, int minute, int second)
{
    struct tm parts = Parts(year, month, day, hour, minute, second);
    // UTC has no daylight saving time to work out.
    parts.tm_isdst = 0;
    return timegm(&parts);
}

LocalParts LocalPartsOf(time_t moment)
{
    struct tm parts = {};
    localtime_r(&moment, &parts);
    LocalParts local;
    local.year = parts.tm_year + 1900;
    local.month = parts.tm_mon + 1;
    local.day = parts.tm_mday;
    local.hour = parts.tm_hour;
    local.minute = parts.tm_min;
    local.second = parts.tm_sec;
    local.weekday = parts.tm_wday;
    local.yearDay = parts.tm_yday;
    return local;
}
