#pragma once

#include <support/String.h>
#include <support/SupportDefs.h>

#include <ctime>

// Dates as the command line reads and writes them: ISO 8601 in the process's local time zone (TZ).
// Read: "2026-12-24", "2026-12-24T18:30", "2026-12-24 18:30:15", the same with "Z" or an offset
// ("+01:00", "-0500"), and the words "today", "tomorrow", "+3d" / "-1d" / "+2w", each optionally
// followed by a time ("tomorrow 09:00", "+3dT14:00"). A day without a time means the start of that day,
// or its last second for a deadline (what a calendar's all-day due date means). Thread-safe.
class DateText {
public:
    enum DayTime {
        START_OF_DAY,
        END_OF_DAY,
    };

    enum Result {
        PARSED,
        NOT_A_DATE,
        // A date outside the years 1 to 9999, in local time or in UTC.
        OUT_OF_RANGE,
    };

    // The years a date may have: what four digits and every reader of entries can show.
    static const int kFirstYear = 1;
    static const int kLastYear = 9999;
    // Whether `when` lies in those years both in local time and in UTC (what an entry holds).
    static bool InRange(time_t when);

    // now is the moment the words count from.
    static Result Parse(const char* text, DayTime dayOnly, time_t now, time_t* when);

    // "2026-12-24T18:30:00" in local time.
    static BString Format(time_t when);
    // "2026-12-24T18:30:00+01:00": local time with its offset.
    static BString FormatWithOffset(time_t when);
    // "2026-12-24 18:30": for a table that people read.
    static BString FormatShort(time_t when);
};
