#pragma once

#include <ctime>
#include <string>

// The pieces of the small text files that the reminder service and sync keep ("name = value" settings,
// one record a line of state): words trimmed, durations such as "15m" or "2h", yes and no, and texts
// made safe for one field of a line.
class SettingsText {
public:
    static std::string Trimmed(const std::string& text);
    // Seconds, from digits and an optional unit (s; m or min; h; d; minutes when none); -1 when the
    // text is not one or comes to more than `longest`.
    static time_t ParseDuration(const std::string& text, time_t longest);
    // 1 for yes, true, on or 1; 0 for no, false, off or 0 (in any case); -1 for anything else.
    static int ParseBool(const std::string& text);
    // Control characters, the space, '%' and DEL as %XX, so that the text is one word of a line.
    static std::string PercentEncoded(const std::string& text);
    // The reverse; false for a broken escape, or a text that comes to nothing or holds a NUL.
    static bool PercentDecoded(const std::string& text, std::string* decoded);
};
