#pragma once

#include <support/String.h>

#include <string>
#include <vector>

// `wendlow-cli remind`: runs the reminder service for an entries folder in the foreground until it is
// stopped (wendlow-cli itself switches its start with the session, SessionStart).
//     remind [--task-before DURATION] [--appointment-before DURATION] [--snooze DURATION]
// The durations override the settings file's (ReminderSettings). The exit status: 0, or 1 for a user
// error or a service that could not run (a line on stderr says why).
class ServiceCommand {
public:
    static int Run(const BString& folder, const std::vector<std::string>& arguments);
    static const char* Usage();
};
