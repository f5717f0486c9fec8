#include "OS.h"
#include "RealTimeClock_p.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace wendlow_clock {

std::atomic<int64_t> gStoppedAt { kClockRuns };

} // namespace wendlow_clock

namespace {

// A whole decimal number with an optional sign, nothing after it.
bool ParseSeconds(const char* text, int64_t* seconds)
{
    if (*text == '\0')
        return false;
    char* end = nullptr;
    errno = 0;
    const long long value = strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0')
        return false;
    *seconds = value;
    return true;
}

// "YYYY-MM-DD", optionally followed by 'T' or ' ', "HH:MM", optionally ":SS", optionally 'Z': a UTC moment.
bool ParseMoment(const char* text, int64_t* seconds)
{
    struct tm moment = {};
    int length = 0;
    if (sscanf(text, "%4d-%2d-%2d%n", &moment.tm_year, &moment.tm_mon, &moment.tm_mday, &length) != 3 || length != 10)
        return false;
    text += length;
    if (*text == 'T' || *text == ' ') {
        int used = 0;
        if (sscanf(text + 1, "%2d:%2d%n", &moment.tm_hour, &moment.tm_min, &used) != 2 || used != 5)
            return false;
        text += 1 + used;
        if (*text == ':') {
            if (sscanf(text + 1, "%2d%n", &moment.tm_sec, &used) != 1 || used != 2)
                return false;
            text += 1 + used;
        }
    }
    if (*text == 'Z')
        text++;
    if (*text != '\0' || moment.tm_mon < 1 || moment.tm_mon > 12 || moment.tm_mday < 1 || moment.tm_mday > 31
        || moment.tm_hour > 23 || moment.tm_min > 59 || moment.tm_sec > 60)
        return false;
    moment.tm_year -= 1900;
    moment.tm_mon -= 1;
    *seconds = static_cast<int64_t>(timegm(&moment));
    return true;
}

// Seconds to add to the system's clock, from WENDLOW_NOW as the first read finds it: a moment (decimal
// seconds since 1970 or a UTC date and time) at which this process's clock starts, or "+N" / "-N" seconds
// from the system's clock, which every process given the same value agrees on.
int64_t ShiftFromEnvironment()
{
    const char* value = getenv("WENDLOW_NOW");
    if (value == nullptr || *value == '\0')
        return 0;
    int64_t seconds = 0;
    if (*value == '+' || *value == '-') {
        if (ParseSeconds(value, &seconds))
            return seconds;
    } else if (ParseSeconds(value, &seconds) || ParseMoment(value, &seconds)) {
        return seconds - static_cast<int64_t>(time(nullptr));
    }
    // Running on the real clock while the caller meant another moment would pass for a result.
    fprintf(stderr, "WENDLOW_NOW is neither a moment nor a shift in seconds: %s (the system's clock is used)\n", value);
    return 0;
}

} // namespace

time_t real_time_clock()
{
    const int64_t stopped = wendlow_clock::gStoppedAt.load(std::memory_order_relaxed);
    if (stopped != wendlow_clock::kClockRuns)
        return static_cast<time_t>(stopped);
    static const int64_t shift = ShiftFromEnvironment();
    return static_cast<time_t>(static_cast<int64_t>(time(nullptr)) + shift);
}
