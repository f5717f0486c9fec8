#pragma once

#include <String.h>

#include <string>
#include <vector>

// `wendlow-cli remind`: runs the reminder service for an entries folder in the foreground until it is
// stopped, or with --enable / --disable switches its start with the desktop session on or off.
//     remind [--task-before DURATION] [--appointment-before DURATION] [--snooze DURATION]
//     remind --enable | --disable
// The durations override the settings file's (ReminderSettings). The exit status: 0, 1 for a user
// error or a service that could not run (a line on stderr says why), 2 when --enable or --disable
// could not write what it had to.
class RemindCommand {
public:
    static int Run(const BString& folder, const std::vector<std::string>& arguments);
    static const char* Usage();
};
