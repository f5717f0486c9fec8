#include "reminders/ReminderSettings.h"

#include <storage/AtomicFile.h>
#include <storage/FindDirectory.h>
#include <support/SettingsText.h>

namespace {

// A year is more than anybody wants to be warned ahead, and keeps the sums far from overflowing.
constexpr time_t kLongest = 366 * 24 * 3600;
constexpr size_t kMaxFileSize = 64 * 1024;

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
    return SettingsText::ParseDuration(text, kLongest);
}

status_t ReminderSettings::Load(const char* path, ReminderSettings* settings, std::string* problem)
{
    AtomicFile file(path);
    std::string content;
    status_t status = file.InitCheck() == B_OK ? file.Read(&content, kMaxFileSize) : file.InitCheck();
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
        line = SettingsText::Trimmed(line);
        if (line.empty())
            continue;
        auto bad = [&](const std::string& why) {
            *problem = std::string(path) + ":" + std::to_string(number) + ": " + why;
            return B_BAD_VALUE;
        };
        size_t equals = line.find('=');
        if (equals == std::string::npos)
            return bad("expected \"key = duration\"");
        std::string key = SettingsText::Trimmed(line.substr(0, equals));
        time_t duration = ParseDuration(line.substr(equals + 1));
        if (key != "task-before" && key != "appointment-before" && key != "snooze")
            return bad("unknown key \"" + key + "\" (task-before, appointment-before, snooze)");
        if (duration < 0 || (key == "snooze" && duration == 0))
            return bad(
                "\"" + SettingsText::Trimmed(line.substr(equals + 1)) + "\" is not a duration such as 30m, 2h or 1d");
        if (key == "task-before")
            settings->taskBefore = duration;
        else if (key == "appointment-before")
            settings->appointmentBefore = duration;
        else
            settings->snooze = duration;
    }
    return B_OK;
}
