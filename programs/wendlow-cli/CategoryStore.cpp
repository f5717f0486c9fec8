/*
 * Reads and changes the category registry through whichever side owns it at the moment. Apply asks
 * the running instance first and turns to ApplyToFile only when the answer is B_ENTRY_NOT_FOUND.
 * Register is a shortcut in front of Apply that saves the request when the settings file already
 * holds the name. When Apply fails, *names and *changed are left as they were and *problem holds
 * the reason.
 */
#include "wendlow-cli/CategoryStore.h"

#include "registry/CategoryRegistry.h"
#include "registry/SettingsFile.h"
#include "wendlow-cli/InstanceClient.h"

#include <app/Message.h>

namespace {

std::vector<std::string> Names(const CategoryRegistry& registry)
{
    std::vector<std::string> names;
    for (const BString& name : registry.GetCategories())
        names.push_back(name.Std());
    return names;
}

} // namespace

status_t CategoryStore::Apply(
    Operation operation, const std::string& name, std::vector<std::string>* names, bool* changed, std::string* problem)
{
    std::vector<std::string> arguments;
    arguments.push_back(operation == LIST ? "list" : operation == ADD ? "add" : "delete");
    if (operation != LIST)
        arguments.push_back(name);
    std::vector<std::string> results;
    status_t status = InstanceClient::Ask("categories", arguments, &results, problem);
    if (status == B_ENTRY_NOT_FOUND)
        return ApplyToFile(operation, name, names, changed, problem);
    // Other failures don't fall back to the file: an instance may be running, and its next write
    // could undo a change made behind it.
    if (status != B_OK) {
        *problem = "the running Wendlow: " + *problem;
        return status;
    }
    // The first result says whether the registry changed and the rest are names: "changed",
    // "Home", "Work" gives two names. Without this check, begin() + 1 would step past the end of
    // an empty vector.
    if (results.empty()) {
        *problem = "the running Wendlow gave no answer";
        return B_BAD_DATA;
    }
    *changed = results.front() == "changed";
    names->assign(results.begin() + 1, results.end());
    return B_OK;
}

bool CategoryStore::Register(const std::string& category, std::string* problem)
{
    if (category.empty())
        return true;
    // The instance writes its registry through to the file, so a name the file holds is held.
    SettingsFile file;
    BMessage settings;
    // A file that can't be read is no failure here; the name then takes the full way through
    // Apply.
    if (file.InitCheck() == B_OK && file.Load(&settings) == B_OK) {
        CategoryRegistry registry;
        registry.ReadFrom(settings);
        for (const BString& name : registry.GetCategories()) {
            if (name.Std() == category)
                return true;
        }
    }
    std::vector<std::string> names;
    bool changed = false;
    return Apply(ADD, category, &names, &changed, problem) == B_OK;
}

status_t CategoryStore::ApplyToFile(
    Operation operation, const std::string& name, std::vector<std::string>* names, bool* changed, std::string* problem)
{
    SettingsFile file;
    if (file.InitCheck() != B_OK) {
        *problem = std::string("the settings folder: ") + strerror_status(file.InitCheck());
        return file.InitCheck();
    }
    BMessage settings;
    status_t loaded = file.Load(&settings);
    // A missing settings file is no error: the registry then stays as constructed.
    if (loaded != B_OK && loaded != B_ENTRY_NOT_FOUND && operation == LIST) {
        *problem = file.Path().Std() + ": " + strerror_status(loaded);
        return loaded;
    }
    CategoryRegistry registry;
    if (loaded == B_OK)
        registry.ReadFrom(settings);
    const std::vector<std::string> before = Names(registry);
    status_t status = B_OK;
    if (operation != LIST) {
        // The registry is tied to the file just for the change, and the status of Flush tells
        // whether it was written.
        registry.SetSettingsFile(&file);
        if (operation == ADD)
            registry.AddCategory(BString(name));
        else
            registry.DeleteCategory(BString(name));
        status = registry.Flush();
        registry.SetSettingsFile(nullptr);
    }
    if (status != B_OK) {
        *problem = file.Path().Std() + " could not be written (" + strerror_status(status) + ")";
        return status;
    }
    *names = Names(registry);
    *changed = *names != before;
    return B_OK;
}
