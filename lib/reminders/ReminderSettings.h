#pragma once

#include <support/String.h>
#include <support/SupportDefs.h>

#include <ctime>
#include <string>

// How long before its time each kind of entry is reminded of. A task is reminded at its deadline and,
// when taskBefore is not 0, that long before it too; an appointment appointmentBefore before its start.
// Read from the settings folder's "wendlow_reminders", lines of "key = duration" ('#' starts a comment):
//     task-before = 1h
//     appointment-before = 15m
//     snooze = 10m
// A duration is a whole number with s, m, h or d after it; a bare number is minutes.
struct ReminderSettings {
    time_t taskBefore = 15 * 60;
    time_t appointmentBefore = 15 * 60;
    // How long "Snooze" puts a reminder off; never 0.
    time_t snooze = 10 * 60;

    // The file in the settings folder; empty when there is no settings folder.
    static BString DefaultPath();
    // Reads the file at path into settings. A missing file is no error (the defaults stay); a line that
    // cannot be understood is B_BAD_VALUE with problem saying which and why.
    static status_t Load(const char* path, ReminderSettings* settings, std::string* problem);
    // Seconds, or -1 when the text is not a duration (negative, too long, another unit).
    static time_t ParseDuration(const std::string& text);
};
