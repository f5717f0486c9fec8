/*
 * Starts a program as a child process, collects what it prints through two pipes and makes sure it
 * ends. The constructor prepares arguments, environment and path before the fork, and leaves fPid
 * negative when a pipe or the fork fails. ReadLine and Finish both draw output through ReadSome,
 * which fills the outcome and, for standard output, a line buffer as well. Finish, Kill and the
 * destructor lead to Reap, which kills the group, collects the status and closes the pipes;
 * fReaped keeps the child from being waited for twice.
 */
#include "tests/app/TestProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// The program's path, found in PATH unless it holds a slash; looked up before the fork, since the child
// of a threaded process may only make async-signal-safe calls.
std::string FindProgram(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return program;
    const char* path = getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The bound is inclusive so that an empty last entry still counts as the current folder:
    // "/bin:" gives "/bin/x" first, then start is 5, equal to the size, and "./x" is tried.
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        std::string candidate = (end > start ? folders.substr(start, end - start) : ".") + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    // execve does no search of its own, so a bare name is taken relative to the child's working
    // directory, and exits with 127 if nothing is there.
    return program;
}

} // namespace

TestProcess::TestProcess(const Options& options)
{
    std::vector<std::string> words = { options.program };
    words.insert(words.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of words, which must not change again before the exec.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    // Keyed by name, so a change replaces the inherited value instead of adding a second entry for
    // the same variable.
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; entry++) {
        const char* equals = strchr(*entry, '=');
        if (equals != nullptr)
            variables[std::string(*entry, static_cast<size_t>(equals - *entry))] = equals + 1;
    }
    for (const auto& [name, value] : options.environment) {
        if (value)
            variables[name] = *value;
        else
            variables.erase(name);
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables)
        entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    int out[2];
    int err[2];
    // Close-on-exec keeps these descriptors out of the started program; the copies dup2 makes on 1
    // and 2 do not carry the flag and stay open.
    if (pipe2(out, O_CLOEXEC) != 0)
        return;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return;
    }
    const char* directory = options.directory.empty() ? nullptr : options.directory.c_str();
    std::string program = FindProgram(options.program);
    pid_t parent = getpid();
    fPid = fork();
    if (fPid == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal only covers a parent that dies after the call, so one that was gone
        // before it is noticed here.
        if (getppid() != parent)
            _exit(125);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (directory != nullptr && chdir(directory) != 0)
            _exit(126);
        execve(program.c_str(), argv.data(), envp.data());
        // _exit skips the exit handlers and stream buffers copied from the parent. The codes 125
        // to 127 reach the caller as an ordinary status, and Started() is still true.
        _exit(127);
    }
    // While the parent held a write end, its own reads would never see the end of the output.
    close(out[1]);
    close(err[1]);
    if (fPid < 0) {
        close(out[0]);
        close(err[0]);
        return;
    }
    // Set on both sides, so that a kill of the group never misses a child that has not run yet.
    setpgid(fPid, fPid);
    fOut = out[0];
    fErr = err[0];
}

TestProcess::~TestProcess()
{
    Kill();
}

bool TestProcess::ReadSome(std::chrono::steady_clock::time_point deadline)
{
    pollfd fds[2];
    nfds_t count = 0;
    if (fOut >= 0)
        fds[count++] = { fOut, POLLIN, 0 };
    if (fErr >= 0)
        fds[count++] = { fErr, POLLIN, 0 };
    if (count == 0)
        return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Less than a whole millisecond counts as none, and a negative number never reaches poll,
    // which would take it as no limit.
    if (left.count() <= 0)
        return false;
    int ready = poll(fds, count, static_cast<int>(left.count()));
    // An interrupted wait counts as progress: the caller comes back with the same deadline.
    if (ready < 0)
        return errno == EINTR;
    if (ready == 0)
        return false;
    for (nfds_t i = 0; i < count; i++) {
        // A hang-up counts too, even without data: the read then returns 0 and the descriptor is
        // closed below.
        if (fds[i].revents == 0)
            continue;
        char buffer[4096];
        ssize_t got = read(fds[i].fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        bool isOut = fds[i].fd == fOut;
        int& fd = isOut ? fOut : fErr;
        if (got <= 0) {
            close(fd);
            fd = -1;
            continue;
        }
        if (isOut) {
            fOutcome.out.append(buffer, static_cast<size_t>(got));
            fLineBuffer.append(buffer, static_cast<size_t>(got));
        } else {
            fOutcome.err.append(buffer, static_cast<size_t>(got));
        }
    }
    return true;
}

std::optional<std::string> TestProcess::ReadLine(std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The buffer is searched before any waiting, so a line already read is returned even with
        // a timeout of zero.
        size_t newline = fLineBuffer.find('\n');
        if (newline != std::string::npos) {
            std::string line = fLineBuffer.substr(0, newline);
            fLineBuffer.erase(0, newline + 1);
            return line;
        }
        // Text after the last newline is not returned as a line: "a\nb" gives "a", then nothing,
        // while fOutcome.out holds both.
        if (fOut < 0 || !ReadSome(deadline))
            return std::nullopt;
    }
}

const TestProcess::Outcome& TestProcess::Finish(std::chrono::milliseconds timeout)
{
    if (fPid <= 0 || fReaped)
        return fOutcome;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (ReadSome(deadline)) { }
    // The outputs are at their end, or the time is up; a grandchild may still hold them open.
    for (;;) {
        int status = 0;
        if (waitpid(fPid, &status, WNOHANG) == fPid) {
            fReaped = true;
            // A child ended by SIGKILL, signal 9, gives 137.
            fOutcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            fOutcome.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // What is left of its group goes with it.
    Reap(true);
    return fOutcome;
}

void TestProcess::Kill()
{
    if (fPid > 0 && !fReaped)
        Reap(true);
}

void TestProcess::Reap(bool kill)
{
    if (fPid <= 0)
        return;
    // The negative number addresses the whole group, grandchildren included, as long as they have
    // not left it.
    if (kill)
        ::kill(-fPid, SIGKILL);
    if (!fReaped) {
        int status = 0;
        while (waitpid(fPid, &status, 0) < 0 && errno == EINTR) { }
        fReaped = true;
        fOutcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (fOut >= 0)
        close(fOut);
    if (fErr >= 0)
        close(fErr);
    // With both at -1, ReadSome reports the end at once and a second Reap closes nothing.
    fOut = fErr = -1;
}
