/*
 * Reads reminder durations from a text file of "key = duration" lines and turns each into seconds.
 * Load takes the file in whole, cuts it into lines, drops comments and blanks, and hands what
 * follows the '=' to ParseDuration, whose -1 marks text it cannot use. Values go straight into the
 * caller's object, so a key the file lacks keeps what was there before, and a key given twice ends
 * with its last value.
 */
#include "reminders/ReminderSettings.h"

#include <AtomicFile.h>
#include <FindDirectory.h>

#include <cctype>

namespace {

// A year is more than anybody wants to be warned ahead, and keeps the sums far from overflowing.
constexpr time_t kLongest = 366 * 24 * 3600;
constexpr size_t kMaxFileSize = 64 * 1024;

std::string Trimmed(const std::string& text)
{
    size_t start = 0;
    // The cast matters: isspace is undefined for the negative values a plain char can hold.
    while (start < text.size() && isspace(static_cast<unsigned char>(text[start])))
        start++;
    size_t end = text.size();
    while (end > start && isspace(static_cast<unsigned char>(text[end - 1])))
        end--;
    return text.substr(start, end - start);
}

} // namespace

BString ReminderSettings::DefaultPath()
{
    BString folder;
    if (find_directory(B_USER_SETTINGS_DIRECTORY, &folder) != B_OK)
        return BString();
    return folder + "/wendlow_reminders";
}

time_t ReminderSettings::ParseDuration(const std::string& text)
{
    std::string value = Trimmed(text);
    if (value.empty() || !isdigit(static_cast<unsigned char>(value[0])))
        return -1;
    time_t number = 0;
    size_t i = 0;
    for (; i < value.size() && isdigit(static_cast<unsigned char>(value[i])); i++) {
        number = number * 10 + (value[i] - '0');
        // Checked at each digit, so the next multiplication by ten starts from a bounded number
        // however long the text is.
        if (number > kLongest)
            return -1;
    }
    // Blanks before the unit are allowed ("2 h"), a bare "30" means minutes, and "1h30m" is
    // refused because "h30m" is no unit.
    std::string unit = Trimmed(value.substr(i));
    time_t scale = 0;
    if (unit == "s")
        scale = 1;
    else if (unit.empty() || unit == "m" || unit == "min")
        scale = 60;
    else if (unit == "h")
        scale = 3600;
    else if (unit == "d")
        scale = 24 * 3600;
    else
        return -1;
    // Dividing the limit avoids multiplying first: for days it is 31622400 / 86400 = 366, so
    // "366d" passes and "367d" does not.
    if (number > kLongest / scale)
        return -1;
    return number * scale;
}

status_t ReminderSettings::Load(const char* path, ReminderSettings* settings, std::string* problem)
{
    AtomicFile file(path);
    std::string content;
    status_t status = file.InitCheck() == B_OK ? file.Read(&content, kMaxFileSize) : file.InitCheck();
    // A missing file is no error: the settings stay as the caller set them.
    if (status == B_ENTRY_NOT_FOUND)
        return B_OK;
    if (status != B_OK) {
        *problem = std::string(path) + ": " + strerror_status(status);
        return status;
    }
    size_t number = 0;
    for (size_t start = 0; start < content.size();) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        std::string line = content.substr(start, end - start);
        start = end + 1;
        number++;
        size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        line = Trimmed(line);
        if (line.empty())
            continue;
        // Ends the load at the first bad line; values from the lines above it are already stored.
        auto bad = [&](const std::string& why) {
            *problem = std::string(path) + ":" + std::to_string(number) + ": " + why;
            return B_BAD_VALUE;
        };
        size_t equals = line.find('=');
        if (equals == std::string::npos)
            return bad("expected \"key = duration\"");
        std::string key = Trimmed(line.substr(0, equals));
        time_t duration = ParseDuration(line.substr(equals + 1));
        if (key != "task-before" && key != "appointment-before" && key != "snooze")
            return bad("unknown key \"" + key + "\" (task-before, appointment-before, snooze)");
        // Zero is accepted for the two "before" keys, but not for snooze.
        if (duration < 0 || (key == "snooze" && duration == 0))
            return bad("\"" + Trimmed(line.substr(equals + 1)) + "\" is not a duration such as 30m, 2h or 1d");
        if (key == "task-before")
            settings->taskBefore = duration;
        else if (key == "appointment-before")
            settings->appointmentBefore = duration;
        else
            settings->snooze = duration;
    }
    return B_OK;
}
