#pragma once

#include <atomic>
#include <climits>
#include <cstdint>

// What the test driver (platform/kernel/testing) sets the wall clock to: a moment in seconds at which the
// clock stands still, or kClockRuns for the clock of real_time_clock(). Any thread reads it; the driver
// writes it from the test's thread.
namespace wendlow_clock {

inline constexpr int64_t kClockRuns = INT64_MIN;
extern std::atomic<int64_t> gStoppedAt;

} // namespace wendlow_clock
