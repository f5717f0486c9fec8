#pragma once

#include <support/SupportDefs.h>

#include <string>
#include <vector>

// What the running instance and a later launch agree on, with no bus library: the bus name made from
// the application signature, the object and interface the instance serves, and the command line a
// launch hands over.
class LaunchNames {
public:
    // The bus name for a signature: ASCII letters lower-cased (MIME types ignore case), '/' becomes
    // '.', every other byte that is not a letter, digit, '-', '_' or '.' becomes '_', and an element
    // that starts with a digit gets a leading '_'. "application/x-vnd.wendlow" gives
    // "application.x-vnd.wendlow". Empty when the result is no valid bus name (an empty element, fewer
    // than two elements, longer than 255 bytes).
    static std::string BusNameFor(const char* signature);
    // argv as it is, except that with argv[1] == "--open" every relative path after it is joined to the
    // working directory; a relative path is dropped when the working directory cannot be read, so that
    // it is never taken against another process's.
    static std::vector<std::string> ResolveCommandLine(int argc, const char* const* argv);
    // The working directory, empty when it cannot be read.
    static std::string WorkingDirectory();

    // The file a path leads to, through every link on the way, or the path as it is when it leads to
    // no file; why (when given) then says what is wrong with it.
    static std::string ThroughLinks(const std::string& path, std::string* why = nullptr);
    // Says on standard error which of `--open PATH...` lead to no file: they open nothing. True when
    // there was one.
    static bool ReportPathsThatLeadNowhere(int32 argc, const char* const* argv);
    // argv[0] without its folder, "wendlow" when there is none.
    static std::string ProgramName(int argc, const char* const* argv);
};

// Where the instance serves HandOver(aay argv, ay cwd) and Request(ay method, aay arguments), and their
// interface.
extern const char* const LaunchRosterPath;
extern const char* const LaunchRosterInterface;
// The error the instance answers with while it quits: the launch was not taken.
extern const char* const LaunchRosterRefused;
