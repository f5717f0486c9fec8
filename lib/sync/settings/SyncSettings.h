#pragma once

#include <support/String.h>
#include <support/SupportDefs.h>

#include <ctime>
#include <string>
#include <vector>

// Where and how the entries folder syncs with a CalDAV account. Read from the settings folder's
// "wendlow_sync", lines of "key = value" ('#' starts a comment):
//     url = https://dav.example.com/           a calendar collection, a principal or the server's root
//     user = alice
//     password_command = pass show dav/alice    its first line of output is the password
//     tasks = /alice/tasks/                     optional: the collections, else discovered from url
//     appointments = /alice/calendar/
//     interval = 15m                            how often a running wendlow syncs (0: by hand only)
//     after_save = yes                          a running wendlow syncs soon after an entry changes
//     enabled = yes                             no: nothing syncs, not even by hand
//     allow_insecure_http = yes                 plain http to a host that is not this machine
//     folder = /home/alice/Wendlow              the entries folder this account syncs, and no other
// A file without folder (as written before the key existed) syncs ~/Wendlow alone: the folder it was
// set up for without WENDLOW_HOME. A scratch folder is never synced into the account by chance.
// The password is never in the file. Without password_command it is looked up in the desktop's Secret
// Service (secret-tool) under service "wendlow-sync", the user and the url. password_command is split
// into words as a shell would split them (quotes, backslashes) and run without a shell: nothing in it
// is expanded or redirected.
struct SyncSettings {
    std::string url;
    std::string user;
    std::vector<std::string> passwordCommand;
    std::string tasks;
    std::string appointments;
    time_t interval = 15 * 60;
    bool afterSave = true;
    bool enabled = true;
    bool allowInsecureHttp = false;
    // Absolute; empty: DefaultFolder().
    std::string folder;

    // A url is given: the desktop syncs on its own only then.
    bool Configured() const { return !url.empty() && enabled; }

    // The entries folder these settings sync.
    std::string SyncedFolder() const { return folder.empty() ? DefaultFolder() : folder; }
    // Empty when entries (absolute) is the folder these settings sync, through whatever links lead to
    // either; else says which folder they are for.
    std::string FolderProblem(const std::string& entries) const;
    // ~/Wendlow: the folder of a file that names none. Empty without a home folder.
    static std::string DefaultFolder();

    // The file in the settings folder; empty when there is no settings folder.
    static BString DefaultPath();
    // B_OK when the settings file is there (whatever it holds), B_ENTRY_NOT_FOUND when it is not.
    static status_t Exists();
    // Reads the file at path. B_ENTRY_NOT_FOUND when there is none; B_BAD_VALUE with *problem saying
    // which line and why; B_NOT_ALLOWED for a file that others may write (its password_command would
    // run whatever they put there).
    static status_t Load(const char* path, SyncSettings* settings, std::string* problem);
    // Splits a command line into words: blanks separate them, '...' and "..." quote, a backslash
    // takes the next character as it is. False for an unclosed quote or a trailing backslash.
    static bool SplitWords(const std::string& text, std::vector<std::string>* words);
    // Seconds, or -1 when the text is not a duration (30s, 15m, 2h, 1d; a bare number is minutes).
    static time_t ParseDuration(const std::string& text);
};
