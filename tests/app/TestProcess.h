#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// A program run for a test, in a process group of its own, its standard output and error read through
// pipes. Every wait is bounded: a program still running when its time is up is killed with its group,
// and so is one still running when the object goes. It also dies with the thread that started it.
class TestProcess {
public:
    struct Options {
        // Looked up in PATH unless it holds a slash.
        std::string program;
        // After argv[0], which is the program.
        std::vector<std::string> arguments;
        // The working directory; empty keeps the test's.
        std::string directory;
        // Changes to the test's environment: a value sets the variable, nothing removes it.
        std::map<std::string, std::optional<std::string>> environment;
    };

    struct Outcome {
        // The exit status, 128 plus the signal that ended it, or -1 when it could not be started.
        int status = -1;
        bool timedOut = false;
        std::string out;
        std::string err;
    };

    explicit TestProcess(const Options& options);
    ~TestProcess();
    TestProcess(const TestProcess&) = delete;
    TestProcess& operator=(const TestProcess&) = delete;

    bool Started() const { return fPid > 0; }
    // The next line of standard output without its newline; nothing at its end or when the time is up.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
    // Reads both outputs to their end and waits for the exit.
    const Outcome& Finish(std::chrono::milliseconds timeout);
    void Kill();

private:
    // Reads what is there within the time; false at the end of both outputs or when the time is up.
    bool ReadSome(std::chrono::steady_clock::time_point deadline);
    void Reap(bool kill);

    pid_t fPid = -1;
    int fOut = -1;
    int fErr = -1;
    std::string fLineBuffer;
    bool fReaped = false;
    Outcome fOutcome;
};
