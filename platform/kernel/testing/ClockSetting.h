#pragma once

#include <ctime>

// Stops real_time_clock() at a moment for as long as the setting lives, then gives the clock back as it
// was. Settings nest: an inner one set and ended inside an outer one leaves the outer moment. Made and
// ended on the test's thread; the other threads of the process read the moment it set.
class ClockSetting {
public:
    explicit ClockSetting(time_t moment);
    ~ClockSetting();
    ClockSetting(const ClockSetting&) = delete;
    ClockSetting& operator=(const ClockSetting&) = delete;

    // Moves the stopped clock to another moment.
    void Set(time_t moment);
    // Moves it on by seconds (back for a negative number).
    void Advance(time_t seconds);

private:
    long long fBefore;
};
