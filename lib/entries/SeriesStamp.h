#pragma once

#include <support/String.h>

#include <ctime>
#include <vector>

// Moments as the series attributes store them: UTC "YYYYMMDDTHHMMSSZ" (RFC 5545's form), any year
// from 0001 to 9999, and lists of them separated by ",". Thread-safe.
class SeriesStamp {
public:
    static BString Format(time_t when);
    // False for anything but the form above (a date alone, an offset or another zone included).
    static bool Parse(const char* text, time_t* when);
    // The moments of a list in time order, each once; false when one of them does not parse.
    static bool ParseList(const BString& text, std::vector<time_t>* moments);
    static BString FormatList(std::vector<time_t> moments);
};
