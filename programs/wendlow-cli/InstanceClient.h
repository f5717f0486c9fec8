#pragma once

#include <support/SupportDefs.h>

#include <string>
#include <vector>

// Asks the running Wendlow instance through wendlow-ask-instance, the small program beside this one that
// speaks D-Bus, so that this program links no bus library and starts without one. The helper is found
// next to this program's own file (the build tree) or in libexec/wendlow (an installed tree), never
// through PATH or the environment; its arguments go to it as they are, with no shell.
class InstanceClient {
public:
    // B_OK with the instance's results; B_ENTRY_NOT_FOUND when no instance can be asked (no session
    // bus, none running, or it is quitting); any other status with *problem in one line.
    static status_t Ask(const std::string& method, const std::vector<std::string>& arguments,
        std::vector<std::string>* results, std::string* problem);

private:
    static bool SessionBusPossible();
    static std::string HelperPath();
};
