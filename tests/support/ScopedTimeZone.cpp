/*
 * Swaps TZ on construction and restores it on destruction, so nested objects must end in reverse
 * order.
 */
#include "tests/support/ScopedTimeZone.h"

#include <cstdlib>
#include <ctime>

ScopedTimeZone::ScopedTimeZone(const char* zone)
{
    if (const char* old = getenv("TZ"))
        fOld = old;
    setenv("TZ", zone, 1);
    tzset();
}

ScopedTimeZone::~ScopedTimeZone()
{
    if (fOld)
        setenv("TZ", fOld->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
