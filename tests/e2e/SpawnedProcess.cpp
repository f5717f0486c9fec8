/*
 * Starts a program as a child with its output in two log files and sees it to its end. The
 * constructor forks and executes; a failure to open the logs or to fork is kept as text for
 * Describe instead of being thrown. Later questions about the child go through one waitpid
 * wrapper, which records the exit status and then forgets the process ID, so that an ID the system
 * may have reused is neither waited for nor signalled.
 */
#include "SpawnedProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(10);
constexpr auto kGraceAfterTerm = std::chrono::seconds(10);

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Tail(const std::string& text, size_t size)
{
    return text.size() <= size ? text : "..." + text.substr(text.size() - size);
}

} // namespace

SpawnedProcess::SpawnedProcess(const std::string& program, const std::vector<std::string>& arguments,
    const std::map<std::string, std::string>& environment, const std::string& directory, const std::string& logPrefix)
    : fOutPath(logPrefix + ".out")
    , fErrPath(logPrefix + ".err")
{
    // Everything the child needs is made before the fork: after it, only system calls.
    std::vector<std::string> words = { program };
    words.insert(words.end(), arguments.begin(), arguments.end());
    for (const std::string& word : words)
        fCommand += (fCommand.empty() ? "" : " ") + word;
    // The pointers are taken once words is complete, as another push_back could move the strings.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> entries;
    for (const auto& [key, value] : environment)
        entries.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    int out = open(fOutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int err = open(fErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || err < 0 || input < 0) {
        fProblem = "cannot open the logs " + logPrefix + ".*: " + strerror(errno);
    } else {
        const pid_t parent = getpid();
        fPid = fork();
        if (fPid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The parent may have died before prctl took effect, in which case its death signal
            // would not come.
            if (getppid() != parent)
                _exit(126);
            // The copies dup2 makes lack the close-on-exec flag, so they stay open across execve
            // while the originals close.
            dup2(input, 0);
            dup2(out, 1);
            dup2(err, 2);
            if (!directory.empty() && chdir(directory.c_str()) != 0)
                _exit(126);
            execve(argv[0], argv.data(), envp.data());
            // execve returns only on failure; 127 is the status shells use for a command not
            // found.
            _exit(127);
        }
        if (fPid < 0)
            fProblem = std::string("fork: ") + strerror(errno);
    }
    for (int fd : { out, err, input }) {
        if (fd >= 0)
            close(fd);
    }
}

SpawnedProcess::~SpawnedProcess()
{
    Stop();
}

// True once the child is over or there is none, false while it runs or if the wait was
// interrupted. A death by signal becomes 128 plus its number, so SIGKILL (9) gives 137; a waitpid
// failure gives -1.
bool SpawnedProcess::Reap(int options)
{
    if (fPid <= 0)
        return true;
    int status = 0;
    pid_t done = waitpid(fPid, &status, options);
    if (done == 0)
        return false;
    if (done < 0 && errno == EINTR)
        return false;
    fStatus = done < 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    fPid = -1;
    return true;
}

bool SpawnedProcess::Running()
{
    return !Reap(WNOHANG);
}

// The child is looked at before the clock, so one that has ended gives its status even when the
// deadline is past.
std::optional<int> SpawnedProcess::WaitUntil(Clock::time_point deadline)
{
    while (Running()) {
        if (Clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(kPollInterval);
    }
    return fStatus;
}

// Asks with SIGTERM, and if the child outlasts the grace of 10 seconds, kills it and reaps it so
// that no zombie is left. A repeated call returns the stored status.
int SpawnedProcess::Stop()
{
    if (fPid > 0 && Running()) {
        kill(fPid, SIGTERM);
        if (!WaitUntil(Clock::now() + kGraceAfterTerm)) {
            kill(fPid, SIGKILL);
            Reap(0);
        }
    }
    return fStatus.value_or(-1);
}

std::string SpawnedProcess::Output() const
{
    return ReadFile(fOutPath);
}

std::string SpawnedProcess::Errors() const
{
    return ReadFile(fErrPath);
}

std::string SpawnedProcess::Describe() const
{
    std::string text = "`" + fCommand + "`";
    if (!fProblem.empty())
        text += " (" + fProblem + ")";
    const std::string out = Output();
    const std::string err = Errors();
    if (!out.empty())
        text += "\n  stdout: " + Tail(out, 2000);
    if (!err.empty())
        text += "\n  stderr: " + Tail(err, 8000); // a sanitizer's report whole
    return text;
}
