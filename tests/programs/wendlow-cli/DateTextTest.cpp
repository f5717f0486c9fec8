/*
 * Checks how DateText turns text into times and times back into text, with the process time zone
 * set to a known one before each case. The parsing cases walk tables of inputs against a fixed
 * "now", so the relative words give the same result on any day. Expected values mostly come from
 * LocalTime, which reads its fields in the zone in force at the call, so the zone has to be set
 * first.
 */
#include "tests/support/LocalTime.h"

#include "wendlow-cli/DateText.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Cases here may change the process-wide TZ without restoring it, because SetUp sets it again
// before the next one.
class DateTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The final 1 replaces a TZ the caller already has; tzset then makes the C library take up
        // the new value.
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
};

} // namespace

TEST_F(DateTextTest, ReadsIsoDatesAndTheWordsInLocalTime)
{
    // A Saturday afternoon, the day before daylight saving time ends.
    const time_t now = LocalTime(2026, 10, 24, 15, 30, 0);
    // dayTime counts only where the text names no time of day: "2026-12-24" with END_OF_DAY gives
    // 23:59:59, but "2026-12-24T18:30" with it stays 18:30:00. A written offset is converted to
    // the local zone: 12:00 at +05:30 is 06:30 UTC, which is 08:30 in Berlin's summer.
    struct Case {
        const char* text;
        DateText::DayTime dayTime;
        time_t expected;
    } cases[] = {
        { "2026-12-24", DateText::START_OF_DAY, LocalTime(2026, 12, 24, 0, 0, 0) },
        { "2026-12-24", DateText::END_OF_DAY, LocalTime(2026, 12, 24, 23, 59, 59) },
        { "2026-12-24T18:30", DateText::END_OF_DAY, LocalTime(2026, 12, 24, 18, 30, 0) },
        { "2026-12-24 18:30:15", DateText::START_OF_DAY, LocalTime(2026, 12, 24, 18, 30, 15) },
        { "2026-07-01T12:00:00Z", DateText::START_OF_DAY, LocalTime(2026, 7, 1, 14, 0, 0) },
        { "2026-07-01T12:00:00+05:30", DateText::START_OF_DAY, LocalTime(2026, 7, 1, 8, 30, 0) },
        { "2026-07-01T12:00-0100", DateText::START_OF_DAY, LocalTime(2026, 7, 1, 15, 0, 0) },
        { "2024-02-29", DateText::START_OF_DAY, LocalTime(2024, 2, 29, 0, 0, 0) },
        { "today", DateText::START_OF_DAY, LocalTime(2026, 10, 24, 0, 0, 0) },
        { "today", DateText::END_OF_DAY, LocalTime(2026, 10, 24, 23, 59, 59) },
        { "tomorrow", DateText::START_OF_DAY, LocalTime(2026, 10, 25, 0, 0, 0) },
        { "tomorrow 09:00", DateText::START_OF_DAY, LocalTime(2026, 10, 25, 9, 0, 0) },
        // Across the change of clocks: days, not multiples of 24 hours.
        { "+3d", DateText::START_OF_DAY, LocalTime(2026, 10, 27, 0, 0, 0) },
        { "+3dT14:00", DateText::START_OF_DAY, LocalTime(2026, 10, 27, 14, 0, 0) },
        { "+2w", DateText::END_OF_DAY, LocalTime(2026, 11, 7, 23, 59, 59) },
        { "-1d", DateText::START_OF_DAY, LocalTime(2026, 10, 23, 0, 0, 0) },
        // The last second of 32-bit times, the one after it, and the years on either side of them.
        { "2038-01-19T04:14:07+01:00", DateText::START_OF_DAY, 2147483647 },
        { "2038-01-19T03:14:08Z", DateText::START_OF_DAY, 2147483648LL },
        { "2038-01-20", DateText::START_OF_DAY, LocalTime(2038, 1, 20, 0, 0, 0) },
        { "2040-02-29T10:00", DateText::START_OF_DAY, LocalTime(2040, 2, 29, 10, 0, 0) },
        { "1901-12-14", DateText::START_OF_DAY, LocalTime(1901, 12, 14, 0, 0, 0) },
        { "1901-12-13T20:45:51Z", DateText::START_OF_DAY, -2147483649LL },
        { "1900-01-01T00:00:00Z", DateText::START_OF_DAY, -2208988800LL },
        { "0001-01-01T12:00:00Z", DateText::START_OF_DAY, -62135553600LL },
        { "9999-12-31", DateText::END_OF_DAY, LocalTime(9999, 12, 31, 23, 59, 59) },
        { "+999999d", DateText::START_OF_DAY, LocalTime(2026, 10, 24 + 999999, 0, 0, 0) },
    };
    for (const Case& c : cases) {
        // No row expects 0, so a Parse that reports success without storing a time fails the
        // second check.
        time_t when = 0;
        EXPECT_EQ(DateText::Parse(c.text, c.dayTime, now, &when), DateText::PARSED) << c.text;
        EXPECT_EQ(when, c.expected) << c.text;
    }
}

// The two refusals differ: NOT_A_DATE is for text of the wrong form or a day that doesn't exist,
// OUT_OF_RANGE for a well-formed date that can't be used. The offset counts towards the range:
// 9999-12-31T23:30 at -01:00 is already 00:30 UTC in the year 10000. The epoch itself, time 0, is
// refused too, though its year is in range.
TEST_F(DateTextTest, RefusesWhatIsNoDateOrLiesOutsideTheYearsOneTo9999)
{
    const time_t now = LocalTime(2026, 10, 24, 15, 30, 0);
    struct Case {
        const char* text;
        DateText::Result result;
    } cases[] = {
        { "", DateText::NOT_A_DATE },
        { "2026-13-01", DateText::NOT_A_DATE },
        { "2026-02-29", DateText::NOT_A_DATE },
        { "2026-04-31", DateText::NOT_A_DATE },
        { "2026-1-5", DateText::NOT_A_DATE },
        { "2026-01-05T24:00", DateText::NOT_A_DATE },
        { "2026-01-05T10:60", DateText::NOT_A_DATE },
        { "2026-01-05T10", DateText::NOT_A_DATE },
        { "2026-01-05x", DateText::NOT_A_DATE },
        { "2026-01-05Z", DateText::NOT_A_DATE },
        { "yesterday", DateText::NOT_A_DATE },
        { "+3", DateText::NOT_A_DATE },
        { "+d", DateText::NOT_A_DATE },
        { "+3m", DateText::NOT_A_DATE },
        { "todayish", DateText::NOT_A_DATE },
        { "0000-12-31", DateText::OUT_OF_RANGE },
        { "9999-12-31T23:30:00-01:00", DateText::OUT_OF_RANGE },
        { "0001-01-01T00:30:00+02:00", DateText::OUT_OF_RANGE },
        { "10000-01-01", DateText::NOT_A_DATE },
        { "1970-01-01T00:00:00Z", DateText::OUT_OF_RANGE },
        { "-999999d", DateText::OUT_OF_RANGE },
        { "+999999999d", DateText::NOT_A_DATE },
    };
    for (const Case& c : cases) {
        // An arbitrary mark: it must still be there afterwards, since a refused text leaves the
        // caller's time untouched.
        time_t when = 12345;
        EXPECT_EQ(DateText::Parse(c.text, DateText::START_OF_DAY, now, &when), c.result) << c.text;
        EXPECT_EQ(when, 12345) << c.text;
    }
}

TEST_F(DateTextTest, WritesLocalTimeWithTheOffsetOfItsDay)
{
    EXPECT_EQ(DateText::Format(LocalTime(2026, 1, 10, 9, 5, 7)), "2026-01-10T09:05:07");
    // Four digits for every year, past 2038 and before 1000 alike.
    EXPECT_EQ(DateText::Format(LocalTime(2040, 5, 1, 10, 0, 0)), "2040-05-01T10:00:00");
    EXPECT_EQ(DateText::FormatShort(LocalTime(999, 3, 1, 10, 0, 0)), "0999-03-01 10:00");
    // The offset follows the date being written, not today's: +01:00 in January, +02:00 in July.
    EXPECT_EQ(DateText::FormatWithOffset(LocalTime(2026, 1, 10, 9, 5, 7)), "2026-01-10T09:05:07+01:00");
    EXPECT_EQ(DateText::FormatWithOffset(LocalTime(2026, 7, 10, 9, 5, 7)), "2026-07-10T09:05:07+02:00");
    // The short form drops the seconds, without rounding.
    EXPECT_EQ(DateText::FormatShort(LocalTime(2026, 7, 10, 9, 5, 7)), "2026-07-10 09:05");
    // A zone west of UTC with a half-hour offset checks the sign and the minutes. LocalTime is
    // called again after the switch, so the clock fields stay the same and just the offset
    // differs.
    setenv("TZ", "America/St_Johns", 1);
    tzset();
    EXPECT_EQ(DateText::FormatWithOffset(LocalTime(2026, 1, 10, 9, 5, 7)), "2026-01-10T09:05:07-03:30");
}
