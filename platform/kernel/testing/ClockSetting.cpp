/*
 * Swaps a moment into the process-wide stopped clock and puts back what stood there before, which
 * is kClockRuns when the clock was running.
 */
#include "ClockSetting.h"

#include "kernel/RealTimeClock_p.h"

ClockSetting::ClockSetting(time_t moment)
    : fBefore(wendlow_clock::gStoppedAt.load())
{
    Set(moment);
}

ClockSetting::~ClockSetting()
{
    wendlow_clock::gStoppedAt.store(fBefore);
}

void ClockSetting::Set(time_t moment)
{
    wendlow_clock::gStoppedAt.store(static_cast<int64_t>(moment));
}

void ClockSetting::Advance(time_t seconds)
{
    wendlow_clock::gStoppedAt.fetch_add(static_cast<int64_t>(seconds));
}
