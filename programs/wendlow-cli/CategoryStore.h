#pragma once

#include <support/SupportDefs.h>

#include <string>
#include <vector>

// The category registry as the command line reaches it. While an instance of Wendlow runs, it alone
// changes its registry (InstanceClient), so that its own writes never undo the change; otherwise the
// settings file is changed here, under its lock and atomically (SettingsFile).
class CategoryStore {
public:
    enum Operation {
        LIST,
        ADD,
        DELETE,
    };

    // Lists, adds or deletes (the first equal name). *names receives the names after it, in order;
    // *changed whether the registry changed. On failure *problem says why in one line.
    static status_t Apply(Operation operation, const std::string& name, std::vector<std::string>* names, bool* changed,
        std::string* problem);

    // What a saved entry does to the registry (as an editor window's save does): its category joins it
    // unless it is empty or already held. Cheap when the settings file already names it. False, with
    // *problem, when the registry could not take it.
    static bool Register(const std::string& category, std::string* problem);

private:
    static status_t ApplyToFile(Operation operation, const std::string& name, std::vector<std::string>* names,
        bool* changed, std::string* problem);
};
