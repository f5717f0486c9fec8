/*
 * Either switches the start of reminders at login on or off, or becomes the reminder service
 * itself. With --enable or --disable, SessionStart does the work and the command returns.
 * Otherwise the helper's path, the folder and the given durations are made into an argument list,
 * and execv replaces this process.
 */
#include "wendlow-cli/CliContext.h"
#include "wendlow-cli/Commands.h"

#include "wendlow-cli/SessionStart.h"

#include <support/SupportDefs.h>

#include <cerrno>
#include <cstring>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kUsage = "remind [--task-before DURATION] [--appointment-before DURATION] [--snooze DURATION] "
                           "| remind --enable | remind --disable";

} // namespace

int RunRemind(CliContext& context, const std::vector<std::string>& argumentList)
{
    Arguments arguments;
    if (!arguments.Parse(argumentList,
            { CliContext::kFolderOption, { "task-before", true }, { "appointment-before", true }, { "snooze", true },
                { "enable", false }, { "disable", false } }))
        return context.UsageError(arguments.Problem(), kUsage);
    if (!context.TakeFolder(arguments))
        return CliContext::EXIT_USER_ERROR;
    if (!arguments.Positional().empty())
        return context.UsageError("\"" + arguments.Positional().front() + "\": remind takes no FILE", kUsage);
    bool enable = arguments.Has("enable");
    bool disable = arguments.Has("disable");
    if (enable && disable)
        return context.UsageError("--enable and --disable together", kUsage);

    // This branch returns before the folder check below, so switching reminders on or off works
    // without an entries folder.
    if (enable || disable) {
        std::string report;
        status_t status
            = enable ? SessionStart::Enable(CliContext::SelfPath(), &report) : SessionStart::Disable(&report);
        // The report is printed before the status is checked, so it is shown on failure too.
        fputs(report.c_str(), context.Out());
        if (status != B_OK)
            return context.NotWritten(std::string("remind: ") + strerror_status(status));
        fprintf(context.Out(), "reminders %s from the next session start on\n", enable ? "start" : "no longer start");
        return CliContext::EXIT_DONE;
    }

    if (context.Folder().empty())
        return context.UserError("remind: no entries folder (no home folder; give --folder DIR)");
    std::string service = CliContext::HelperProgram("wendlow-remind", WENDLOW_REMIND_FROM_BINDIR);
    if (service.empty())
        return context.UserError("remind: wendlow-remind, the reminder service, is not installed beside wendlow-cli");
    // The service takes this process's place: the autostart entry's and the unit's process is the service.
    std::vector<std::string> words = { service, "--folder", context.Folder() };
    // Durations are handed on as typed, without being checked here. An option that was not given
    // is left out, so the service sees only what the user chose.
    for (const char* option : { "task-before", "appointment-before", "snooze" }) {
        if (arguments.Has(option)) {
            words.push_back(std::string("--") + option);
            words.push_back(arguments.Value(option));
        }
    }
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not grow or change from here until
    // execv.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // A successful execv discards whatever still sits in the stdio buffers, so they are written
    // out first.
    fflush(nullptr);
    execv(service.c_str(), argv.data());
    // execv returns only when it fails, so reaching this line already means the service did not
    // start.
    return context.UserError("remind: cannot run " + service + ": " + strerror(errno));
}
