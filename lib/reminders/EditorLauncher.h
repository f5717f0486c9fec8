#pragma once

#include <support/String.h>
#include <support/SupportDefs.h>

#include <string>
#include <sys/types.h>
#include <vector>

// Opens entries in their editor windows by running `wendlow --open FILE`, once per file (a launch opens
// the first file it is given): the program beside the running one when there is one (an installed
// wendlow-cli finds its own wendlow), else the first in PATH. The file goes to the program as an
// argument, never through a shell. The program runs in a session of
// its own with the default signal dispositions and an empty signal mask; the caller reaps it (SIGCHLD).
class EditorLauncher {
public:
    // The program to run, found as above; empty when there is none.
    static std::string FindProgram();
    // Starts it on absolute paths, one process each.
    static status_t Open(const std::vector<BString>& paths);
};
