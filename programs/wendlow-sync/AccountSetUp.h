#pragma once

#include <support/SupportDefs.h>

#include <string>

// Sets a sync account up for good: checks that the server takes the user and password (it lists the
// account's calendars), keeps the password in the desktop's Secret Service (secret-tool, the password
// on its input, never in its arguments), and only then writes the sync settings file (mode 0600) with
// the url, the user and the entries folder, never the password. An account that fails a step is not
// saved, and *problem says why; an existing settings file is never replaced.
class AccountSetUp {
public:
    struct Request {
        std::string url;
        std::string user;
        std::string password;
        // The entries folder the account is for: absolute.
        std::string folder;
        bool allowInsecureHttp = false;
    };

    // B_OK with *done saying what was found; else *problem.
    static status_t Run(const Request& request, std::string* done, std::string* problem);
    // Stores the password under service wendlow-sync, the user and the url, as the syncs look it up.
    static status_t StorePassword(
        const std::string& user, const std::string& url, const std::string& password, std::string* problem);
};
