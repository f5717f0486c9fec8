/*
 * Reads the reminder lead times and the snooze length from a small text file into a
 * ReminderSettings. Load lets KeyValueFile split the lines, has each value parsed by ParseDuration
 * and stores it before going on to the next line. The first line it cannot accept ends the
 * reading; values stored from earlier lines stay, and a key given twice keeps its last value.
 */
#include "reminders/ReminderSettings.h"

#include "keyvalue/KeyValueFile.h"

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
    KeyValueFile file(KeyValueFile::Form::kEquals, KeyValueFile::Comments::kFromHash);
    status_t status = file.Read(path, kMaxFileSize);
    if (status == B_ENTRY_NOT_FOUND)
        return B_OK;
    if (status != B_OK) {
        *problem = std::string(path) + ": " + strerror_status(status);
        return status;
    }
    for (const KeyValueFile::Line& line : file.Lines()) {
        auto bad = [&](const std::string& why) {
            *problem = std::string(path) + ":" + std::to_string(line.number) + ": " + why;
            return B_BAD_VALUE;
        };
        if (!line.split)
            return bad("expected \"key = duration\"");
        const std::string& key = line.key;
        time_t duration = ParseDuration(line.value);
        if (key != "task-before" && key != "appointment-before" && key != "snooze")
            return bad("unknown key \"" + key + "\" (task-before, appointment-before, snooze)");
        // ParseDuration's -1 is caught here. Zero passes for the two lead times, where it means no
        // warning ahead, but not for snooze: a reminder put off by 0 seconds would be due again at
        // once.
        if (duration < 0 || (key == "snooze" && duration == 0))
            return bad("\"" + line.value + "\" is not a duration such as 30m, 2h or 1d");
        if (key == "task-before")
            settings->taskBefore = duration;
        else if (key == "appointment-before")
            settings->appointmentBefore = duration;
        else
            settings->snooze = duration;
    }
    return B_OK;
}
