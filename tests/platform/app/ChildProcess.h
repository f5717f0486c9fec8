#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

// A program run for a test, its standard output and error read through pipes. Finish reads both to
// their end and waits for the exit; the destructor finishes it.
class ChildProcess {
public:
    struct Options {
        std::string program;
        std::vector<std::string> arguments;
        // Added to the test's environment; an empty value removes the variable.
        std::map<std::string, std::string> environment;
        std::string directory;
        uid_t user = static_cast<uid_t>(-1);
        // Inherited and named to the child as LAUNCH_GATE_FD.
        int gate = -1;
    };

    struct Outcome {
        int status = -1; // the exit status, or 128 plus the signal that ended it
        std::string out;
        std::string err;
    };

    explicit ChildProcess(const Options& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of standard output, without its newline; empty at the end.
    std::string ReadLine();
    const Outcome& Finish();

private:
    pid_t fPid = -1;
    int fOut = -1;
    int fErr = -1;
    Outcome fOutcome;
};

std::vector<std::string> Lines(const std::string& text);
