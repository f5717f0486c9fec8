/*
 * Checks the whole list, picks one program, then spawns it for each path with the same attributes
 * and file actions. Nothing waits for the children, so success means they were started, not that a
 * file was opened.
 */
#include "reminders/EditorLauncher.h"

#include "reminders/ProgramPath.h"

#include <kernel/OS.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

std::string EditorLauncher::FindProgram()
{
    // The names are appended without a separator, so a non-empty folder has to end in a slash.
    const std::string folder = program_folder();
    if (!folder.empty()) {
        // Beside the program (wendlow-cli's folder), or in the bin folder seen from libexec, where the
        // service's own program is installed.
        for (const std::string& candidate : { folder + "wendlow", folder + WENDLOW_BINDIR_FROM_LIBEXEC "/wendlow" }) {
            if (ProgramPath::IsExecutable(candidate))
                return candidate;
        }
    }
    return ProgramPath::Find("wendlow", "/usr/local/bin:/usr/bin:/bin");
}

status_t EditorLauncher::Open(const std::vector<BString>& paths)
{
    for (const BString& path : paths) {
        // Absolute paths only: nothing the program could take for an option.
        if (path.IsEmpty() || path.String()[0] != '/')
            return B_BAD_VALUE;
    }
    if (paths.empty())
        return B_BAD_VALUE;
    std::string program = FindProgram();
    if (program.empty())
        return B_ENTRY_NOT_FOUND;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A spawned program inherits blocked and ignored signals. ReminderService blocks SIGTERM,
    // SIGINT, SIGHUP and SIGCHLD for its signalfd, and without this reset the editor would start
    // with them blocked too.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigfillset(&defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::string option = "--open";
    int error = 0;
    for (const BString& path : paths) {
        char* argv[] = { program.data(), option.data(), const_cast<char*>(path.String()), nullptr };
        pid_t child = -1;
        // The error is the return value, not errno. The first failure ends the loop: if the second
        // of three fails, the first keeps running and the third is never started.
        error = posix_spawn(&child, program.c_str(), &actions, &attributes, argv, environ);
        if (error != 0)
            break;
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error != 0 ? status_from_errno(error) : B_OK;
}
