#pragma once

#include <string>

// Finding the programs the service runs. A PATH element that is empty or relative is skipped, so that
// the working directory never decides what runs.
class ProgramPath {
public:
    // An executable regular file.
    static bool IsExecutable(const std::string& path);
    // The first folder of $PATH (else of fallback, a PATH of its own) that holds an executable name;
    // empty when none does.
    static std::string Find(const std::string& name, const char* fallback);
};
