#pragma once

#include <optional>
#include <string>

// Sets TZ (and tzset()) for the life of the object, then puts back what was there, or no TZ at all.
// TZ is the process's: one case at a time may hold one.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> fOld;
};
