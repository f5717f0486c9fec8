/*
 * Gets a password by running another program and taking what it prints. Both sources go through
 * Run, which starts the program with its output on a pipe, reads until the output ends, the time
 * is up or the size limit is passed, and then collects the exit status. The callers turn these
 * results into a password, or into a sentence for the user in problem. FromCommand takes the first
 * line of the output, FromSecretService all of it.
 */
#include "sync/engine/PasswordSource.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// Part of the key that a password is looked up by: with another value, passwords already stored
// would no longer be found.
const char* const PasswordSource::kService = "wendlow-sync";

namespace {

// Long enough for a user to answer a prompt of the command's (gpg's pinentry).
constexpr int kCommandTimeoutMs = 120'000;
constexpr size_t kMaxOutput = 64 * 1024;

// The first line, without its line end.
std::string FirstLine(const std::string& output)
{
    // "abc\r\nxyz" gives "abc". Without a line end, find returns npos and substr takes the whole
    // output.
    std::string line = output.substr(0, output.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace

// The returned status tells how running the program went, not whether the program succeeded: on
// B_OK the caller still has to look at exitStatus, which is set only once a process was started.
status_t PasswordSource::Run(const std::vector<std::string>& command, bool keepInput, int timeoutMs, size_t maxBytes,
    std::string* output, int* exitStatus)
{
    output->clear();
    if (command.empty())
        return B_BAD_VALUE;
    int pipeEnds[2];
    // Close-on-exec keeps both ends out of the program; the dup2 action below gives it the write
    // end as its standard output, a copy without that flag.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return status_from_errno(errno);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    if (!keepInput)
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    // The pointers lead into command's own strings, which therefore have to stay as they are until
    // the spawn returns.
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    // The command gets the signals its caller blocks (wendlow-sync takes SIGTERM and SIGINT on a thread).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // A read reports the end of the output only when no write end is open any more, so ours has to
    // be closed before the loop.
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        return spawned == ENOENT ? B_ENTRY_NOT_FOUND : status_from_errno(spawned);
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    status_t status = B_OK;
    for (;;) {
        // Counted afresh on each turn, so a program that keeps printing does not stretch the
        // limit.
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0) {
            status = B_TIMED_OUT;
            break;
        }
        struct pollfd wait = { pipeEnds[0], POLLIN, 0 };
        int ready = poll(&wait, 1, left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        char buffer[4096];
        ssize_t got = read(pipeEnds[0], buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // Checked before appending, so output stays within maxBytes: with 64000 bytes held and a
        // limit of 65536, another 4096 end the run.
        if (output->size() + static_cast<size_t>(got) > maxBytes) {
            status = B_BUFFER_OVERFLOW;
            break;
        }
        output->append(buffer, static_cast<size_t>(got));
    }
    close(pipeEnds[0]);
    // A program given up on is killed first, or the waitpid below would last until it ended by
    // itself.
    if (status != B_OK)
        kill(pid, SIGKILL);
    // Waiting also removes the ended process from the system's table. An end by signal is reported
    // the way shells do: SIGKILL, 9, becomes 137.
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) { }
    *exitStatus = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    if (status != B_OK)
        output->clear();
    return status;
}

status_t PasswordSource::FromCommand(
    const std::vector<std::string>& command, bool keepInput, std::string* password, std::string* problem)
{
    std::string output;
    int exitStatus = 0;
    status_t status = Run(command, keepInput, kCommandTimeoutMs, kMaxOutput, &output, &exitStatus);
    const std::string name = command.empty() ? std::string() : command.front();
    // The two minutes in the message are kCommandTimeoutMs written out, so the two have to change
    // together.
    if (status == B_TIMED_OUT) {
        *problem = "the password command (" + name + ") gave no password within two minutes";
        return status;
    }
    if (status != B_OK && status != B_ENTRY_NOT_FOUND) {
        *problem = "the password command (" + name + ") could not be run: " + strerror_status(status);
        return status;
    }
    // A missing command shows in two ways: the spawn itself fails, or a shell in between exits
    // with 127.
    if (status == B_ENTRY_NOT_FOUND || exitStatus == 127) {
        *problem = "the password command (" + name + ") was not found";
        return B_ENTRY_NOT_FOUND;
    }
    if (exitStatus != 0) {
        *problem = "the password command (" + name + ") failed with status " + std::to_string(exitStatus);
        return B_ERROR;
    }
    *password = FirstLine(output);
    std::fill(output.begin(), output.end(), '\0');
    if (password->empty()) {
        *problem = "the password command (" + name + ") gave an empty password";
        return B_BAD_VALUE;
    }
    return B_OK;
}

status_t PasswordSource::FromSecretService(
    const std::string& user, const std::string& url, std::string* password, std::string* problem)
{
    // The hint names the same attributes as the lookup below; if they differed, a password stored
    // as told would not be found.
    const std::string how = "store it with: secret-tool store --label='Wendlow sync' service " + std::string(kService)
        + " user " + user + " url " + url + ", or give a password_command";
    std::string output;
    int exitStatus = 0;
    status_t status = Run({ "secret-tool", "lookup", "service", kService, "user", user, "url", url }, false, 30'000,
        kMaxOutput, &output, &exitStatus);
    if (status == B_ENTRY_NOT_FOUND || (status == B_OK && exitStatus == 127)) {
        *problem = "no password: secret-tool (the desktop's Secret Service) is not installed; give a "
                   "password_command";
        return B_ENTRY_NOT_FOUND;
    }
    // One message covers these cases, but the status differs: a timeout stays B_TIMED_OUT, while
    // an exit status of 1 becomes B_ENTRY_NOT_FOUND.
    if (status != B_OK || exitStatus != 0 || output.empty()) {
        *problem = "no password in the Secret Service for " + user + " at " + url + "; " + how;
        return status != B_OK ? status : B_ENTRY_NOT_FOUND;
    }
    // secret-tool prints the secret as stored, without a line end of its own.
    *password = output;
    std::fill(output.begin(), output.end(), '\0');
    return B_OK;
}
