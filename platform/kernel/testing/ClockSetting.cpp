#include "ClockSetting.h"

#include "RealTimeClock_p.h"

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

time_t local_moment(int year, int month, int day, int hour, int minute, int second)
{
    struct tm fields = {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    return mktime(&fields);
}
