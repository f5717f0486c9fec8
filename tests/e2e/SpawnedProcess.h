#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// A program started for a test, its standard output and error going to files. It is stopped by its
// process id when the object goes, and it is sent SIGKILL should the test process die first.
class SpawnedProcess {
public:
    using Clock = std::chrono::steady_clock;

    // The whole environment of the program: nothing of the test's own is passed on that is not in it.
    SpawnedProcess(const std::string& program, const std::vector<std::string>& arguments,
        const std::map<std::string, std::string>& environment, const std::string& directory,
        const std::string& logPrefix);
    ~SpawnedProcess();
    SpawnedProcess(const SpawnedProcess&) = delete;
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;

    // False, with Problem() saying why, when the program could not be started.
    bool Started() const { return fPid > 0 || fStatus.has_value(); }
    const std::string& Problem() const { return fProblem; }
    pid_t Pid() const { return fPid; }

    // Whether it is still running, reaping it when it has ended.
    bool Running();
    // Its exit status (128 plus the signal that ended it), once it has ended before the deadline.
    std::optional<int> WaitUntil(Clock::time_point deadline);
    // SIGTERM, and SIGKILL when that has not ended it within a few seconds; its status after.
    int Stop();

    // What it wrote so far.
    std::string Output() const;
    std::string Errors() const;
    // The command line and the tail of both outputs, for failure messages.
    std::string Describe() const;

private:
    bool Reap(int options);

    std::string fCommand;
    std::string fOutPath;
    std::string fErrPath;
    std::string fProblem;
    pid_t fPid = -1;
    std::optional<int> fStatus;
};
