#pragma once

#include <chrono>
#include <csignal>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// A program run for a test.
//
// - It starts when the object is built, in a process group of its own, with its standard input from
//   /dev/null and its standard output and error kept in memory files of their own: nothing to fill,
//   so a program that writes a lot never blocks on a test that is not reading.
// - Every wait is bounded. Finish waits for the exit and, when its time is up, kills the group and
//   says so (timedOut). ReadLine waits for the next line of standard output.
// - Nothing it started outlives it: once it has ended, what is left of its group is killed before it is
//   reaped (so the group's number cannot have been reused). When the object goes, Stop runs: SIGTERM,
//   and SIGKILL to the group after a grace. The kernel also sends deathSignal should the thread that
//   built the object end first (create daemons on the thread that keeps them).
// - One thread at a time uses an object.
class TestProcess {
public:
    using Clock = std::chrono::steady_clock;
    // Long enough for a sanitizer build on a busy machine; a program that works never waits it out.
    static constexpr std::chrono::milliseconds kDefaultTimeout { 60'000 };
    static constexpr std::chrono::milliseconds kStopGrace { 10'000 };

    struct Options {
        // Looked up in PATH unless it holds a slash.
        std::string program;
        // After argv[0], which is the program as given.
        std::vector<std::string> arguments;
        // The working directory; empty keeps the test's.
        std::string directory;
        // Changes to the environment: a value sets the variable, nullopt removes it.
        std::map<std::string, std::optional<std::string>> environment;
        // Start from an empty environment, not the test's: the program sees `environment` only.
        bool clearEnvironment = false;
        // Standard error goes to standard output, the two interleaved as written.
        bool mergeErrors = false;
        // Run as this user, its group the same number, without supplementary groups (root only).
        std::optional<uid_t> user;
        // What the kernel sends it when the thread that started it ends.
        int deathSignal = SIGKILL;
    };

    struct Outcome {
        // The exit status, 128 plus the signal that ended it, or -1 when it did not start.
        int status = -1;
        bool timedOut = false;
        // Standard output after the lines ReadLine took; Output() has the whole.
        std::string out;
        std::string err;
    };

    explicit TestProcess(const Options& options);
    ~TestProcess();
    TestProcess(const TestProcess&) = delete;
    TestProcess& operator=(const TestProcess&) = delete;

    // False, with Problem() saying why, when the program could not be started. A program that is not
    // there starts and exits with 127.
    bool Started() const { return fPid > 0; }
    const std::string& Problem() const { return fProblem; }
    pid_t Pid() const { return fPid; }

    // Whether it still runs; reaps it once it has ended.
    bool Running();
    // Its exit status once it has ended within the time; nothing when it still runs.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    // The next line of standard output without its newline; nothing at its end or when the time is up.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = kDefaultTimeout);
    // Waits for the exit (killing the group when the time is up) and gives status and both outputs.
    const Outcome& Finish(std::chrono::milliseconds timeout = kDefaultTimeout);
    // SIGTERM to the program, SIGKILL to its group when that has not ended it within the grace; its status.
    int Stop(std::chrono::milliseconds grace = kStopGrace);
    // SIGKILL to the group, and reaps it.
    void Kill();

    // What it wrote so far, whole.
    std::string Output() const;
    std::string Errors() const;
    // The command line, how it ended and the tail of both outputs, for failure messages.
    std::string Describe() const;

    // The program's path in PATH; empty when it is not there. A name with a slash is taken as it is.
    static std::string FindProgram(const std::string& name);

private:
    bool Reaped(bool block);

    std::string fCommand;
    std::string fProblem;
    pid_t fPid = -1;
    int fOut = -1;
    int fErr = -1;
    size_t fLineOffset = 0;
    bool fReaped = false;
    Outcome fOutcome;
};
