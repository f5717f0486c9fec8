/*
 * Puts one question to the running instance by way of a child process, and turns that process's
 * output and exit status into results or an error. Ask first checks that a session bus may exist
 * and that the helper is installed, then spawns it with two pipes, drains both, reaps it and looks
 * at how it ended. Results arrive on the helper's standard output with NUL bytes between them,
 * error text on its standard error.
 */
#include "wendlow-cli/InstanceClient.h"

#include "wendlow-cli/CliContext.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// What the helper's exit statuses mean (programs/wendlow-ask-instance).
const int kAnswered = 0;
const int kNoInstance = 3;
const int kOtherUser = 4;

// Without a line feed, find gives npos and the whole text is kept. The helper's own name is cut
// from the front: "wendlow-ask-instance: busy\n" becomes "busy".
std::string FirstLine(const std::string& text)
{
    std::string line = text.substr(0, text.find('\n'));
    const std::string prefix = "wendlow-ask-instance: ";
    if (line.rfind(prefix, 0) == 0)
        line = line.substr(prefix.size());
    return line;
}

// Reads both pipes to their ends.
void ReadAll(int out, int err, std::string* output, std::string* errors)
{
    struct pollfd fds[2] = { { out, POLLIN, 0 }, { err, POLLIN, 0 } };
    // Counts the pipes not yet at their end. Both are polled together, because a child blocked on
    // one full pipe would never get to close the other.
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (int i = 0; i < 2; i++) {
            // A closed pipe may report POLLHUP without POLLIN, so any nonzero revents leads to a
            // read, which then finds the end.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            ssize_t got = read(fds[i].fd, buffer, sizeof(buffer));
            if (got > 0) {
                (i == 0 ? output : errors)->append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // poll ignores negative descriptors, so a finished pipe no longer wakes the loop.
                // The descriptor itself stays open for the caller to close.
                fds[i].fd = -1;
                open--;
            }
        }
    }
}

} // namespace

// Looks only for signs of a bus and does not connect: a non-empty address in the environment, or
// else a socket named bus in an absolute runtime directory.
bool InstanceClient::SessionBusPossible()
{
    const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && address[0] != '\0')
        return true;
    // The bus library's own default without an address; it would otherwise start a bus of its own.
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/')
        return false;
    struct stat info;
    return stat((std::string(runtime) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

std::string InstanceClient::HelperPath()
{
    return CliContext::HelperProgram("wendlow-ask-instance", WENDLOW_ASK_FROM_BINDIR);
}

status_t InstanceClient::Ask(const std::string& method, const std::vector<std::string>& arguments,
    std::vector<std::string>* results, std::string* problem)
{
    if (!SessionBusPossible()) {
        *problem = "no session bus";
        return B_ENTRY_NOT_FOUND;
    }
    const std::string helper = HelperPath();
    if (helper.empty()) {
        *problem = "wendlow-ask-instance, which asks the running instance, is not installed beside wendlow-cli";
        return B_ENTRY_NOT_FOUND;
    }

    int out[2];
    int err[2];
    // Close-on-exec keeps the pipes' own descriptors out of the helper. The copies that dup2 makes
    // below do not inherit the flag, so its stdout and stderr stay open.
    if (pipe2(out, O_CLOEXEC) != 0)
        return status_from_errno(errno);
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return status_from_errno(errno);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    std::vector<char*> argv;
    // argv only points into helper, method and arguments, so none of them may change before the
    // spawn.
    argv.push_back(const_cast<char*>(helper.c_str()));
    argv.push_back(const_cast<char*>(method.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    int spawned = posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its write ends before reading: a pipe ends only when its last writer
    // is closed, so ReadAll would otherwise wait forever.
    close(out[1]);
    close(err[1]);
    std::string output;
    std::string errors;
    if (spawned == 0)
        ReadAll(out[0], err[0], &output, &errors);
    close(out[0]);
    close(err[0]);
    // posix_spawn returns the error number itself, so errno is not consulted here.
    if (spawned != 0) {
        *problem = helper + ": " + strerror(spawned);
        return status_from_errno(spawned);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }

    // A helper killed by a signal gets -1, which matches none of the known statuses and so ends as
    // B_ERROR.
    const int exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (exit == kAnswered) {
        results->clear();
        size_t begin = 0;
        while (begin < output.size()) {
            size_t end = output.find('\0', begin);
            // The last result needs no NUL after it: "a", NUL, "b" gives a and b, with or without
            // a closing NUL. An empty result between two NULs is kept, and empty output gives no
            // results.
            if (end == std::string::npos)
                end = output.size();
            results->push_back(output.substr(begin, end - begin));
            begin = end + 1;
        }
        return B_OK;
    }
    *problem = errors.empty() ? "wendlow-ask-instance ended with status " + std::to_string(exit) : FirstLine(errors);
    if (exit == kNoInstance)
        return B_ENTRY_NOT_FOUND;
    return exit == kOtherUser ? B_NOT_ALLOWED : B_ERROR;
}
