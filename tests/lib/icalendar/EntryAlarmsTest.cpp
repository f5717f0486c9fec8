/*
 * Checks how the text of an entry's alarms attribute becomes triggers, and how triggers become
 * points in time. A trigger is a flag with a number: seconds relative to the entry when the flag
 * is false, a fixed moment when it is true. Strict parsing refuses a whole list for one bad item,
 * lenient parsing skips the bad items, and Moments turns what is left into a sorted list without
 * duplicates.
 */
#include "icalendar/EntryAlarms.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Trigger = EntryAlarms::Trigger;

// Offsets are signed and positive ones lie after the reference time, hence the minus.
Trigger Before(time_t seconds)
{
    return Trigger { false, -seconds };
}

Trigger At(time_t moment)
{
    return Trigger { true, moment };
}

} // namespace

TEST(EntryAlarmsTest, TriggerTextsParseToOffsetsAndMoments)
{
    // Format writes a normal form, which can differ from the text parsed: -PT90M is 5400 seconds
    // and comes back as -PT1H30M, a leading plus and blanks disappear, and whole weeks stay weeks.
    // PT4294967297S is 2^32 + 1 seconds, which would be 1 second in 32 bits.
    struct Case {
        const char* text;
        bool valid;
        std::vector<Trigger> triggers;
        const char* formatted; // what Format gives back, for a valid one
    } cases[] = {
        { "", true, {}, "" },
        { "  ", true, {}, "" },
        { "-PT15M", true, { Before(900) }, "-PT15M" },
        { "-PT15M,-P1D,PT0S", true, { Before(900), Before(86400), Before(0) }, "-PT15M,-P1D,PT0S" },
        { " -PT5M , PT1H ", true, { Before(300), Trigger { false, 3600 } }, "-PT5M,PT1H" },
        { "+PT30M", true, { Trigger { false, 1800 } }, "PT30M" },
        { "-P1W", true, { Before(7 * 86400) }, "-P1W" },
        { "-PT90M", true, { Before(5400) }, "-PT1H30M" },
        { "-P1DT2H30M", true, { Before(86400 + 9000) }, "-P1DT2H30M" },
        { "20270105T090000Z", true, { At(1799139600) }, "20270105T090000Z" },
        { "20280229T120000Z,-PT5M", true, { At(1835438400), Before(300) }, "20280229T120000Z,-PT5M" },
        { "20380119T031408Z", true, { At(2147483648) }, "20380119T031408Z" },
        // Not triggers.
        { "P", false, {}, nullptr },
        { "-PT", false, {}, nullptr },
        { "15M", false, {}, nullptr },
        { "PT15X", false, {}, nullptr },
        { "PT-5M", false, {}, nullptr },
        { "-PT15M,", false, {}, nullptr },
        { ",-PT15M", false, {}, nullptr },
        { "-PT15M,,PT0S", false, {}, nullptr },
        { "PT4294967297S", false, {}, nullptr }, // would wrap around in libical
        { "20270105T090000", false, {}, nullptr }, // floating: iCalendar wants UTC
        { "20270105", false, {}, nullptr },
        { "20271305T090000Z", false, {}, nullptr }, // month 13
        { "20270230T090000Z", false, {}, nullptr }, // 30 February
        { "20270105T250000Z", false, {}, nullptr },
        { "off", false, {}, nullptr },
    };
    for (const Case& c : cases) {
        // The list starts with a leftover trigger to show that Parse replaces the contents, and
        // leaves the list empty when it refuses the text.
        std::vector<Trigger> triggers { Before(1) };
        EXPECT_EQ(EntryAlarms::Parse(BString(c.text), &triggers), c.valid) << c.text;
        EXPECT_EQ(triggers, c.triggers) << c.text;
        if (c.valid) {
            EXPECT_STREQ(EntryAlarms::Format(triggers).String(), c.formatted) << c.text;
        }
    }
}

TEST(EntryAlarmsTest, LenientParsingKeepsTheTriggersAmongDamage)
{
    // Both the unreadable item and the empty one between the commas are skipped, and the order of
    // the rest is kept.
    EXPECT_EQ(EntryAlarms::ParseLenient(BString("-PT15M,junk,,20270105T090000Z")),
        (std::vector<Trigger> { Before(900), At(1799139600) }));
    EXPECT_TRUE(EntryAlarms::ParseLenient(BString("junk")).empty());
}

TEST(EntryAlarmsTest, MomentsAreEachOnceInOrderAndNeedAStartWhenRelative)
{
    const time_t start = 1'800'000'000;
    // The second and third trigger fall on the same moment, one as an offset and one fixed, so
    // five triggers give four moments.
    const std::vector<Trigger> triggers { Before(0), Before(86400), At(start - 86400), At(100), Before(900) };
    EXPECT_EQ(EntryAlarms::Moments(triggers, start), (std::vector<time_t> { 100, start - 86400, start - 900, start }))
        << "two at one moment give one";
    // A start of 0 means that there is none, so the three offsets have nothing to count from and
    // drop out.
    EXPECT_EQ(EntryAlarms::Moments(triggers, 0), (std::vector<time_t> { 100, start - 86400 }))
        << "without a start only the fixed moments";
    // Past the last time an entry holds: left out, not wrapped.
    EXPECT_TRUE(EntryAlarms::Moments({ Trigger { false, 2 * 86400 } }, 253402300799LL - 86400).empty());
}
