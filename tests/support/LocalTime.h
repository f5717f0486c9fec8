#pragma once

#include <ctime>

// Moments named by a local date and time under the zone the test set (TZ, then tzset()), and back. The C
// library decides on daylight saving time: a time the clocks skip lands after the gap, a time they repeat
// on one of its two moments. Out-of-range fields roll over (day 32 is the next month's first).

// The moment of year-month-day hour:minute:second, local time.
time_t LocalTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// The moment of year-month-day hour:minute:second in UTC, whatever TZ says.
time_t UtcTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// A moment's local date and time, its month and day counted from 1.
struct LocalParts {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = 0; // 0 is Sunday
    int yearDay = 0; // 0 is the first of January
};
LocalParts LocalPartsOf(time_t moment);
