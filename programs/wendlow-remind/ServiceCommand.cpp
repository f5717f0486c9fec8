/*
 * Turns the arguments of `remind` into options for a ReminderService and runs it. Durations from
 * the command line are held back until the settings file is loaded, then laid over its values. The
 * entries folder is made canonical last, and the service's own result becomes the exit status.
 */
#include "wendlow-remind/ServiceCommand.h"

#include "reminders/ReminderService.h"
#include "reminders/ReminderSettings.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <limits.h>

namespace {

constexpr const char* kProgram = "wendlow-cli remind";

// The folder as an absolute path without links, also when it is not made yet (its parent resolved).
BString Canonical(const BString& folder)
{
    char resolved[PATH_MAX];
    // realpath fails when the last part of the path does not exist, and the steps below handle
    // that case.
    if (realpath(folder.String(), resolved) != nullptr)
        return BString(resolved);
    // With /data a link to /mnt/disk and no folder \"new\" in it, \"/data/new/\" loses its end
    // slash, splits into \"/data\" and \"new\", and gives \"/mnt/disk/new\". A bare \"new\" is
    // taken from the current directory.
    std::string path = folder.Std();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    size_t slash = path.rfind('/');
    std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only the last part may be missing. Without a parent the result is empty, which Run reports
    // as no such folder.
    if (realpath(parent.c_str(), resolved) == nullptr)
        return BString();
    std::string base = resolved;
    // A parent of \"/\" is dropped here so that \"/new\" does not become \"//new\".
    return BString((base == "/" ? std::string() : base) + "/" + leaf);
}

int UserError(const std::string& message)
{
    fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    return 1;
}

} // namespace

const char* ServiceCommand::Usage()
{
    // --enable and --disable are listed for users of wendlow-cli, which handles them itself; Run
    // does not know them.
    return "usage: wendlow-cli remind [--task-before DURATION] [--appointment-before DURATION] [--snooze DURATION]\n"
           "       wendlow-cli remind --enable | --disable\n"
           "DURATION: a whole number with s, m, h or d (minutes without one), e.g. 30m, 2h, 0\n";
}

int ServiceCommand::Run(const BString& folder, const std::vector<std::string>& arguments)
{
    ReminderService::Options options;
    // Zero is a valid lead time, so these flags, not the values, tell whether an option was given.
    bool hasTask = false;
    bool hasAppointment = false;
    bool hasSnooze = false;
    time_t taskBefore = 0;
    time_t appointmentBefore = 0;
    time_t snooze = 0;
    for (size_t i = 0; i < arguments.size(); i++) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            fputs(Usage(), stdout);
            return 0;
        } else if (argument == "--task-before" || argument == "--appointment-before" || argument == "--snooze") {
            if (i + 1 >= arguments.size())
                return UserError(argument + " needs a duration");
            // The increment consumes the value, so the loop goes on after it. A negative result
            // means the text was no duration; zero is accepted for the two lead times but not for
            // a snooze, so `--task-before 0` passes and `--snooze 0` does not.
            time_t duration = ReminderSettings::ParseDuration(arguments[++i]);
            if (duration < 0 || (argument == "--snooze" && duration == 0))
                return UserError(argument + ": \"" + arguments[i] + "\" is not a duration such as 30m, 2h or 1d");
            if (argument == "--task-before") {
                taskBefore = duration;
                hasTask = true;
            } else if (argument == "--appointment-before") {
                appointmentBefore = duration;
                hasAppointment = true;
            } else {
                snooze = duration;
                hasSnooze = true;
            }
        } else {
            fputs(Usage(), stderr);
            return UserError("unknown argument \"" + argument + "\"");
        }
    }

    BString settingsPath = ReminderSettings::DefaultPath();
    std::string problem;
    // With no settings path the defaults in options stand. Loading must come before the overrides
    // below, or the file's values would replace those of the command line.
    if (!settingsPath.IsEmpty() && ReminderSettings::Load(settingsPath.String(), &options.settings, &problem) != B_OK)
        return UserError(problem);
    if (hasTask)
        options.settings.taskBefore = taskBefore;
    if (hasAppointment)
        options.settings.appointmentBefore = appointmentBefore;
    if (hasSnooze)
        options.settings.snooze = snooze;

    options.folder = Canonical(folder);
    if (options.folder.IsEmpty())
        return UserError(folder.Std() + ": no such folder");
    // Day and month names in the user's language.
    setlocale(LC_TIME, "");
    ReminderService service(options);
    return service.Run();
}
