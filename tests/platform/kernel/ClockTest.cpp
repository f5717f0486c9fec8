#include "tests/support/TestProcess.h"

#include <kernel/OS.h>
#include <kernel/testing/ClockSetting.h>

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

namespace {

struct Readings {
    long long system = 0;
    long long clock = 0;
    long long laterSystem = 0;
    long long laterClock = 0;
    std::string err;
};

// The clock helper's readings with WENDLOW_NOW set to value, or unset.
std::optional<Readings> Read(const std::optional<std::string>& value)
{
    TestProcess::Options options;
    options.program = CLOCK_HELPER;
    options.clearEnvironment = true;
    options.environment = { { "PATH", "/usr/bin:/bin" }, { "TZ", "America/New_York" } };
    if (value)
        options.environment["WENDLOW_NOW"] = *value;
    TestProcess process(options);
    const TestProcess::Outcome& outcome = process.Finish();
    if (outcome.status != 0)
        return std::nullopt;
    Readings readings;
    std::istringstream line(outcome.out);
    if (!(line >> readings.system >> readings.clock >> readings.laterSystem >> readings.laterClock))
        return std::nullopt;
    readings.err = outcome.err;
    return readings;
}

TEST(ClockTest, WendlowNowSetsTheMomentTheProcessStartsFromOrAShift)
{
    struct Row {
        const char* value;
        std::optional<long long> moment; // what the first reading is, to the second it may take
        long long shift; // else: the clock's distance from the system's
    };
    const Row rows[] = {
        { "1830297600", 1830297600, 0 },
        { "2028-06-01T00:00:00Z", 1843430400, 0 },
        { "2037-12-31 23:59", 2145916740, 0 },
        { "2028-02-29T12:30:15", 1835440215, 0 }, // UTC whatever TZ says
        { "2027-01-01", 1798761600, 0 },
        { "+86400", std::nullopt, 86400 },
        { "-3600", std::nullopt, -3600 },
        { "+0", std::nullopt, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        const std::optional<Readings> readings = Read(std::string(row.value));
        ASSERT_TRUE(readings.has_value());
        EXPECT_EQ(readings->err, "");
        if (row.moment) {
            EXPECT_GE(readings->clock, *row.moment);
            EXPECT_LE(readings->clock, *row.moment + 1);
        } else {
            EXPECT_NEAR(readings->clock - readings->system, row.shift, 1);
        }
        // Read once: changing the variable later moves nothing, and the clock runs with the system's.
        EXPECT_NEAR((readings->laterClock - readings->laterSystem) - (readings->clock - readings->system), 0, 1);
    }
}

TEST(ClockTest, WithoutAUsableWendlowNowTheClockIsTheSystemsAndABadValueIsSaid)
{
    struct Row {
        std::optional<std::string> value;
        bool said;
    };
    const Row rows[] = {
        { std::nullopt, false },
        { std::string(""), false },
        { std::string("tomorrow"), true },
        { std::string("2028-13-01"), true },
        { std::string("2028-06-01T25:00"), true },
        { std::string("1830297600s"), true },
        { std::string("+1h"), true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value.value_or("(unset)"));
        const std::optional<Readings> readings = Read(row.value);
        ASSERT_TRUE(readings.has_value());
        EXPECT_NEAR(readings->clock, readings->system, 1);
        EXPECT_EQ(readings->err.find("WENDLOW_NOW") != std::string::npos, row.said) << readings->err;
    }
}

TEST(ClockTest, ASettingStopsTheClockUntilItEndsAndSettingsNest)
{
    const time_t before = real_time_clock();
    const long long shift = before - time(nullptr);
    {
        ClockSetting outer(1830297600);
        EXPECT_EQ(real_time_clock(), 1830297600);
        outer.Advance(59);
        EXPECT_EQ(real_time_clock(), 1830297659);
        {
            ClockSetting inner(2145916740);
            EXPECT_EQ(real_time_clock(), 2145916740);
        }
        EXPECT_EQ(real_time_clock(), 1830297659);
        outer.Set(1);
        EXPECT_EQ(real_time_clock(), 1);
    }
    // The running clock again, as far from the system's as before.
    EXPECT_GE(real_time_clock(), before);
    EXPECT_NEAR(real_time_clock() - time(nullptr), shift, 1);
}

} // namespace
