#pragma once

#include <String.h>
#include <SupportDefs.h>

#include <string>
#include <sys/types.h>
#include <vector>

// Opens entries in their editor windows by running `wendlow --open FILE...`: the program beside the
// running one when there is one (an installed wendlow-cli finds its own wendlow), else the first in PATH.
// The files go to the program as its arguments, never through a shell. The program runs in a session of
// its own with the default signal dispositions and an empty signal mask; the caller reaps it (SIGCHLD).
class EditorLauncher {
public:
    // The program to run, found as above; empty when there is none.
    static std::string FindProgram();
    // Starts it on absolute paths; pid receives its process id.
    static status_t Open(const std::vector<BString>& paths, pid_t* pid = nullptr);
};
