/*
 * Checks the date arithmetic that the import and export rest on: days between two dates, the tests
 * for local midnight and the end of a local day, and the range of times an entry can hold. The
 * fixture sets the time zone to Berlin, and the expected values depend on it. The cases cluster
 * around clock changes, leap days, the year 2038 and both ends of the range.
 */
#include "icalendar/CalendarTime.h"
#include "tests/lib/icalendar/CalendarFixture.h"

#include <gtest/gtest.h>

namespace {

// Local time in Berlin: summer time began 2025-03-30 02:00 and ended 2025-10-26 03:00.
class CalendarTimeTest : public CalendarFixture { };

} // namespace

TEST_F(CalendarTimeTest, DaysBetweenCountsCalendarDaysWhateverTheOffset)
{
    // From 29 to 31 March 2025 is 47 hours, which a division of seconds by 86400 would round down
    // to 1 day. From 29 February 2024 to 1 March 2025 is 1 day to 1 March 2024 plus 365. The years
    // 1 to 9999 hold 9999 * 365 + 2424 leap days = 3652059 days, so first and last lie 3652058
    // apart.
    struct Case {
        int from[3];
        int to[3];
        int days;
    } cases[] = {
        { { 2024, 12, 31 }, { 2025, 1, 1 }, 1 },
        { { 2024, 2, 28 }, { 2024, 3, 1 }, 2 },
        { { 2023, 2, 28 }, { 2023, 3, 1 }, 1 },
        { { 2024, 2, 29 }, { 2025, 3, 1 }, 366 },
        // A local day of 23 and one of 25 hours.
        { { 2025, 3, 29 }, { 2025, 3, 31 }, 2 },
        { { 2025, 10, 26 }, { 2025, 10, 27 }, 1 },
        { { 2038, 1, 19 }, { 2038, 1, 20 }, 1 },
        { { 2037, 12, 31 }, { 2038, 1, 20 }, 20 },
        { { 2025, 1, 1 }, { 2024, 12, 31 }, -1 },
        { { 1, 1, 1 }, { 9999, 12, 31 }, 3652058 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CalendarTime::DaysBetween(c.from[0], c.from[1], c.from[2], c.to[0], c.to[1], c.to[2]), c.days)
            << c.from[0] << "-" << c.from[1] << "-" << c.from[2] << " to " << c.to[0] << "-" << c.to[1] << "-"
            << c.to[2];
    }
}

TEST_F(CalendarTimeTest, MidnightAndTheEndOfTheDayAreLocal)
{
    // The end of the day starts at 23:45:00 local time; 23:44:59 is still outside. On the days of
    // a clock change this cannot be found by adding a fixed number of seconds to midnight: 23:45
    // on 30 March 2025 comes 22 hours 45 minutes after it.
    struct Case {
        time_t when;
        bool midnight;
        bool endOfDay;
    } cases[] = {
        { LocalTime(2025, 3, 30), true, false },
        { LocalTime(2025, 3, 30, 23, 45), false, true },
        { LocalTime(2025, 3, 30, 23, 44, 59), false, false },
        { LocalTime(2025, 10, 26, 23, 59, 59), false, true },
        { LocalTime(2024, 2, 29, 23, 59, 59), false, true },
        { LocalTime(2024, 3, 1), true, false },
        { LocalTime(2037, 12, 31, 23, 50), false, true },
        { LocalTime(2038, 1, 20), true, false },
        // UTC's midnight is 01:00 in Berlin, and 23:45 UTC is 00:45 the next day.
        { UtcTime(2025, 1, 1), false, false },
        { UtcTime(2025, 1, 1, 23, 45), false, false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CalendarTime::AtLocalMidnight(c.when), c.midnight) << c.when;
        EXPECT_EQ(CalendarTime::AtEndOfLocalDay(c.when), c.endOfDay) << c.when;
    }
}

TEST_F(CalendarTimeTest, AnEntryHoldsTheYearsOneTo9999AndNoZero)
{
    // Both limits are inclusive, and one second beyond either is refused. Zero is refused although
    // it lies within the range, because an entry uses it for "no time"; its neighbours 1 and -1
    // are ordinary times.
    struct Case {
        time_t seconds;
        bool storable;
        const char* words;
    } cases[] = {
        { UtcTime(1, 1, 1), true, "" },
        { UtcTime(1, 1, 1) - 1, false, "is before 0001-01-01 00:00 UTC" },
        { UtcTime(9999, 12, 31, 23, 59, 59), true, "" },
        { UtcTime(10000, 1, 1), false, "10000-01-01 00:00 UTC is past 9999-12-31 23:59 UTC" },
        { 0, false, "is 1970-01-01 00:00 UTC, which an entry takes for no time at all" },
        { 1, true, "" },
        { -1, true, "" },
        { UtcTime(2038, 1, 19, 3, 14, 8), true, "" },
        { UtcTime(2024, 2, 29, 12), true, "" },
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(CalendarTime::Storable(c.seconds, "its start", &why), c.storable) << c.seconds;
        if (c.storable) {
            EXPECT_EQ(why, "") << c.seconds;
        } else {
            // The reason starts with the name passed in, so that it reads as a sentence; an
            // accepted time leaves the text empty.
            EXPECT_EQ(why.rfind("its start ", 0), 0u) << why;
            EXPECT_NE(why.find(c.words), std::string::npos) << why;
        }
    }
}
