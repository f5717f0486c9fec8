#pragma once

#include "sync/engine/SyncEngine.h"
#include "sync/settings/SyncSettings.h"

#include <string>

// From the user's settings to a run's options: the account, its password (from the password command
// or the Secret Service), the collections. Shared by wendlow-sync and the desktop.
class SyncSetup {
public:
    // interactive: the password command may read the terminal. False, with *problem in words, for
    // settings that cannot be used as they are (no url, plain http elsewhere than here, no password).
    static bool MakeOptions(const SyncSettings& settings, const std::string& folder, bool interactive,
        SyncEngine::Options* options, std::string* problem);
    // What a loaded or given configuration lacks, in words; empty when it is usable.
    static std::string Check(const SyncSettings& settings);
};
