/*
 * Runs a program as a child process, captures its output and makes sure that it ends. The
 * constructor prepares everything, forks and execs; output goes to memory files, which, unlike
 * pipes, do not block a child whose output nobody reads and can be read again at any time.
 * Running, Wait, ReadLine, Stop and Kill learn of the child's end through Reaped, which collects
 * the status once and kills what is left of its process group. ReadLine moves fLineOffset forward,
 * and Finish hands out just the output after it.
 */
#include "tests/support/TestProcess.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(5);

// The whole of a memory file, read by position: its offset is the writer's.
std::string ReadWhole(int fd)
{
    std::string text;
    if (fd < 0)
        return text;
    char buffer[65536];
    for (off_t at = 0;;) {
        ssize_t got = pread(fd, buffer, sizeof(buffer), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
        at += got;
    }
    return text;
}

// Keeps the end, where a failure usually shows: "abcdef" cut to 3 becomes "...def".
std::string Tail(const std::string& text, size_t size)
{
    return text.size() <= size ? text : "..." + text.substr(text.size() - size);
}

int StatusOf(int status)
{
    // Follows the shell's convention: exit code 3 stays 3, and death by SIGKILL gives 128 + 9 =
    // 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

std::string TestProcess::FindProgram(const std::string& name)
{
    // A name with a slash is taken as a path and returned without a check, as a shell would skip
    // PATH for it.
    if (name.find('/') != std::string::npos)
        return name;
    const char* path = getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // An empty entry means the current folder, and <= lets a trailing one count: "/bin:" has size
    // 5, so after "/bin" the loop runs once more with start 5 and tries ".".
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        std::string candidate = (end > start ? folders.substr(start, end - start) : ".") + "/" + name;
        struct stat info;
        // Folders pass the X_OK test as well, hence the check for a regular file.
        if (access(candidate.c_str(), X_OK) == 0 && stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            return candidate;
        start = end + 1;
    }
    return {};
}

TestProcess::TestProcess(const Options& options)
{
    // Everything the child needs is made before the fork: the child of a threaded process may only
    // make async-signal-safe calls.
    std::vector<std::string> words = { options.program };
    words.insert(words.end(), options.arguments.begin(), options.arguments.end());
    for (const std::string& word : words)
        fCommand += (fCommand.empty() ? "" : " ") + word;
    // argv points into the strings of words, as envp below does into entries, so neither may
    // change before the exec.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    std::map<std::string, std::string> variables;
    for (char** entry = environ; !options.clearEnvironment && *entry != nullptr; entry++) {
        const char* equals = strchr(*entry, '=');
        if (equals != nullptr)
            variables[std::string(*entry, static_cast<size_t>(equals - *entry))] = equals + 1;
    }
    // Applied after the inherited variables, so a value replaces one of the same name and nullopt
    // removes it.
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

    // Looked up in the PATH of the test process, not in one set through options.environment.
    std::string program = FindProgram(options.program);
    if (program.empty())
        program = options.program; // exec fails, and the child exits with 127 as a shell's would
    const char* directory = options.directory.empty() ? nullptr : options.directory.c_str();
    const bool switchUser = options.user.has_value();
    const uid_t user = options.user.value_or(0);
    const int deathSignal = options.deathSignal;

    // These descriptors close on exec; the copies that dup2 makes at 0, 1 and 2 do not carry the
    // flag and are what the program sees.
    int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    fOut = memfd_create("stdout", MFD_CLOEXEC);
    if (!options.mergeErrors)
        fErr = memfd_create("stderr", MFD_CLOEXEC);
    if (input < 0 || fOut < 0 || (!options.mergeErrors && fErr < 0)) {
        fProblem = std::string("no /dev/null or memory file: ") + strerror(errno);
        if (input >= 0)
            close(input);
        return;
    }
    // Merged, both streams share one open file and its offset, so their writes follow one another
    // instead of overwriting.
    const int errorTarget = options.mergeErrors ? fOut : fErr;
    const pid_t parent = getpid();
    fPid = fork();
    if (fPid == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, deathSignal);
        // If the parent died before prctl took effect, no death signal would come; a changed
        // parent gives that away.
        if (getppid() != parent)
            _exit(125);
        // A test that blocks or ignores signals for itself does not hand that on.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int signal : { SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD })
            ::signal(signal, SIG_DFL);
        dup2(input, 0);
        dup2(fOut, 1);
        dup2(errorTarget, 2);
        if (directory != nullptr && chdir(directory) != 0)
            _exit(126);
        // The groups go first, since setuid gives up the right to change them. The one number
        // serves as both user and group.
        if (switchUser && (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0))
            _exit(125);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(input);
    if (fPid < 0) {
        fProblem = std::string("fork: ") + strerror(errno);
        return;
    }
    // Set on both sides, so that a kill of the group never misses a child that has not run yet.
    setpgid(fPid, fPid);
}

TestProcess::~TestProcess()
{
    Stop();
    if (fOut >= 0)
        close(fOut);
    if (fErr >= 0)
        close(fErr);
}

bool TestProcess::Reaped(bool block)
{
    // A process that never started counts as ended, so callers do not wait for it.
    if (fPid <= 0 || fReaped)
        return true;
    // Seen ended but not yet reaped, its group's number is still its own: what is left of the group
    // can be killed without a risk of meeting a stranger that took the number over.
    siginfo_t info = {};
    const int options = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
    while (waitid(P_PID, static_cast<id_t>(fPid), &info, options) != 0) {
        // Any other error, such as ECHILD, means there is no child left to wait for. It is marked
        // reaped so that waiting loops end, and the status keeps its earlier value.
        if (errno != EINTR) {
            fReaped = true;
            return true;
        }
    }
    // With WNOHANG, waitid also succeeds while the child still runs, and then leaves si_pid at 0.
    if (info.si_pid == 0)
        return false;
    ::kill(-fPid, SIGKILL);
    int status = 0;
    // Does not have to wait for the child, whose end waitid has already seen.
    while (waitpid(fPid, &status, 0) < 0 && errno == EINTR) { }
    fReaped = true;
    fOutcome.status = StatusOf(status);
    return true;
}

bool TestProcess::Running()
{
    return !Reaped(false);
}

std::optional<int> TestProcess::Wait(std::chrono::milliseconds timeout)
{
    if (!Started())
        return std::nullopt;
    const auto deadline = Clock::now() + timeout;
    // Asked before the deadline is, so a timeout of zero still notices a child that has ended.
    while (!Reaped(false)) {
        if (Clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(kPollInterval);
    }
    return fOutcome.status;
}

std::optional<std::string> TestProcess::ReadLine(std::chrono::milliseconds timeout)
{
    if (!Started())
        return std::nullopt;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Whether it had ended is asked before the read, so that a line written just before the end counts.
        const bool ended = Reaped(false);
        const std::string out = ReadWhole(fOut);
        // Just complete lines are handed out. With "a\nbc" the first call returns "a" and sets the
        // offset to 2; "bc" stays for a later call or for Finish.
        const size_t newline = out.find('\n', fLineOffset);
        if (newline != std::string::npos) {
            std::string line = out.substr(fLineOffset, newline - fLineOffset);
            fLineOffset = newline + 1;
            return line;
        }
        if (ended || Clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(kPollInterval);
    }
}

const TestProcess::Outcome& TestProcess::Finish(std::chrono::milliseconds timeout)
{
    if (!Started())
        return fOutcome;
    if (!Wait(timeout)) {
        fOutcome.timedOut = true;
        // Kill waits for the end, so the output read next is complete as far as the child wrote
        // it, and the status becomes 137 unless the child ended by itself just before.
        Kill();
    }
    const std::string out = Output();
    // The min keeps substr from throwing if the output is shorter than the offset.
    fOutcome.out = out.substr(std::min(fLineOffset, out.size()));
    fOutcome.err = Errors();
    return fOutcome;
}

int TestProcess::Stop(std::chrono::milliseconds grace)
{
    // SIGTERM goes to the child alone, so that it can end its own helpers; Reaped kills those that
    // remain. A child without a handler gives 128 + 15 = 143.
    if (Running()) {
        ::kill(fPid, SIGTERM);
        if (!Wait(grace))
            Kill();
    }
    return fOutcome.status;
}

void TestProcess::Kill()
{
    // Once reaped, the group's number may belong to others, so it must not be signalled again.
    if (!Started() || fReaped)
        return;
    ::kill(-fPid, SIGKILL);
    Reaped(true);
}

std::string TestProcess::Output() const
{
    return ReadWhole(fOut);
}

std::string TestProcess::Errors() const
{
    return ReadWhole(fErr);
}

std::string TestProcess::Describe() const
{
    // Reports the state last seen without polling, so a child that has just ended may still be
    // said to run.
    std::string text = "`" + fCommand + "`";
    if (!fProblem.empty())
        text += " (" + fProblem + ")";
    else if (fReaped)
        text += " ended with " + std::to_string(fOutcome.status);
    else
        text += " still runs";
    const std::string out = Output();
    const std::string err = Errors();
    if (!out.empty())
        text += "\n  stdout: " + Tail(out, 2000);
    if (!err.empty())
        text += "\n  stderr: " + Tail(err, 8000); // a sanitizer's report whole
    return text;
}
