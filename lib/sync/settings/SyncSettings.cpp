/*
 * Reads the sync account's settings file and decides which entries folder the account belongs to.
 * Load checks the file's mode and owner before it looks at any line, then fills a local copy that
 * replaces the caller's settings only once every line has passed. When the file names no folder,
 * SyncedFolder falls back on DefaultFolder, and FolderProblem compares the result with the folder
 * at hand. The password command is only split into words here, not run.
 */
#include "sync/settings/SyncSettings.h"

#include "keyvalue/KeyValueFile.h"

#include <storage/FindDirectory.h>
#include <support/SettingsText.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 31622400 seconds, the limit ParseDuration passes on; the product still fits the int it is
// computed in.
constexpr time_t kLongest = 366 * 24 * 3600;
constexpr size_t kMaxFileSize = 64 * 1024;

// The same folder: the same file where both exist, else the same path but for trailing slashes.
bool same_folder(const std::string& one, const std::string& other)
{
    // stat follows links, so a link and the folder it leads to compare equal. An inode number is
    // unique only within its device, hence both fields.
    struct stat first;
    struct stat second;
    if (stat(one.c_str(), &first) == 0 && stat(other.c_str(), &second) == 0)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    // A lone "/" is kept, while "/a//" becomes "/a".
    auto bare = [](std::string path) {
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        return path;
    };
    return bare(one) == bare(other);
}

} // namespace

BString SyncSettings::DefaultPath()
{
    BString folder;
    if (find_directory(B_USER_SETTINGS_DIRECTORY, &folder) != B_OK)
        return BString();
    return folder + "/wendlow_sync";
}

std::string SyncSettings::DefaultFolder()
{
    // An unset or relative HOME gives an empty result, which callers must take as "no folder".
    // Both "/home/alice" and "/home/alice/" lead to "/home/alice/Wendlow".
    const char* home = getenv("HOME");
    if (home == nullptr || home[0] != '/')
        return std::string();
    std::string folder = home;
    if (folder.back() != '/')
        folder += '/';
    return folder + "Wendlow";
}

std::string SyncSettings::FolderProblem(const std::string& entries) const
{
    // Empty when the file names no folder and there is no usable HOME. That matches no entries
    // folder, so the caller gets a problem text, with "~/Wendlow" standing in for the missing
    // path.
    const std::string synced = SyncedFolder();
    if (!synced.empty() && same_folder(synced, entries))
        return std::string();
    const std::string which = synced.empty() ? std::string("~/Wendlow") : synced;
    return "the sync account is set up for the entries folder " + which + ", not " + entries
        + (folder.empty()
                ? " (write folder = " + entries + " into " + DefaultPath().Std() + " to sync this one instead)"
                : std::string());
}

status_t SyncSettings::Exists()
{
    // lstat looks at the link itself, so a settings file that is a dangling link still counts as
    // there. So does one that lstat fails on for a reason other than ENOENT.
    const BString path = DefaultPath();
    struct stat info;
    if (path.IsEmpty() || (lstat(path.String(), &info) != 0 && errno == ENOENT))
        return B_ENTRY_NOT_FOUND;
    return B_OK;
}

time_t SyncSettings::ParseDuration(const std::string& text)
{
    return SettingsText::ParseDuration(text, kLongest);
}

// Quotes join text to the word around them instead of starting a new one: a"b c"d e gives the two
// words "ab cd" and "e". On false, words may already hold the ones finished so far.
bool SyncSettings::SplitWords(const std::string& text, std::vector<std::string>* words)
{
    words->clear();
    std::string word;
    // Kept apart from word.empty(), so that '' on its own still yields an empty word.
    bool inWord = false;
    char quote = 0;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (quote == '\'' && c != '\'') {
            word += c;
        } else if (quote == '\'') {
            quote = 0;
        } else if (c == '\\' && (quote == 0 || (i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')))) {
            // Inside double quotes a backslash only takes a quote or a backslash, as in a shell.
            if (i + 1 >= text.size())
                return false;
            word += text[++i];
            inWord = true;
        } else if (quote == '"' && c != '"') {
            // A backslash that takes nothing also lands here and is kept: "a\d" in double quotes
            // stays a\d, while "a\"d" becomes a"d.
            word += c;
        } else if (c == '"' || c == '\'') {
            quote = quote == c ? 0 : c;
            inWord = true;
        } else if (isspace(static_cast<unsigned char>(c))) {
            if (inWord)
                words->push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // A quote still open at the end fails the whole text, so no command is made from half a line.
    if (quote != 0)
        return false;
    if (inWord)
        words->push_back(word);
    return true;
}

status_t SyncSettings::Load(const char* path, SyncSettings* settings, std::string* problem)
{
    KeyValueFile file(KeyValueFile::Form::kEquals, KeyValueFile::Comments::kWholeLine);
    status_t status = file.Read(path, kMaxFileSize);
    if (status == B_ENTRY_NOT_FOUND)
        return status;
    if (status != B_OK) {
        *problem = std::string(path) + ": " + strerror_status(status);
        return status;
    }
    // The file names a program to run: only its owner may have put it there.
    struct stat info;
    if (stat(file.Target().String(), &info) == 0
        && ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 || info.st_uid != geteuid())) {
        *problem = std::string(path)
            + ": others may change this file, so its password_command is not run (chmod go-w it, as its owner)";
        return B_NOT_ALLOWED;
    }

    // Starts from the defaults, so a key the file leaves out keeps its default. A key given twice
    // takes its last value.
    SyncSettings read;
    for (const KeyValueFile::Line& line : file.Lines()) {
        auto bad = [&](const std::string& why) {
            *problem = std::string(path) + ":" + std::to_string(line.number) + ": " + why;
            return B_BAD_VALUE;
        };
        if (!line.split)
            return bad("expected \"key = value\"");
        const std::string& key = line.key;
        const std::string& value = line.value;
        if (key == "url") {
            read.url = value;
        } else if (key == "user") {
            read.user = value;
        } else if (key == "password_command") {
            if (!SplitWords(value, &read.passwordCommand))
                return bad("password_command has a quote that does not end, or ends in a backslash");
        } else if (key == "tasks") {
            read.tasks = value;
        } else if (key == "appointments") {
            read.appointments = value;
        } else if (key == "interval") {
            // Zero passes, as it means syncing by hand only; just a negative result marks text
            // that is no duration.
            read.interval = ParseDuration(value);
            if (read.interval < 0)
                return bad("\"" + value + "\" is not a duration such as 15m, 2h or 0");
        } else if (key == "after_save" || key == "enabled" || key == "allow_insecure_http") {
            // An int rather than a bool, because a negative value tells text that is neither yes
            // nor no.
            int flag = SettingsText::ParseBool(value);
            if (flag < 0)
                return bad(key + " is yes or no, not \"" + value + "\"");
            (key == "after_save" ? read.afterSave : key == "enabled" ? read.enabled : read.allowInsecureHttp) = flag;
        } else if (key == "folder") {
            if (value.empty() || value[0] != '/')
                return bad("folder is the entries folder's full path, starting with /, not \"" + value + "\"");
            read.folder = value;
        } else if (key == "password") {
            // Has a branch of its own so that the user is told where the password belongs, not
            // just that the key is unknown.
            return bad("the password is never kept in this file: give a password_command, or store it with "
                       "secret-tool (see wendlow-cli sync --help)");
        } else {
            // A misspelt key fails the load instead of quietly leaving a default in force. A new
            // key needs a branch above and a place in this list.
            return bad("unknown key \"" + key
                + "\" (url, user, password_command, tasks, appointments, interval, after_save, enabled, "
                  "allow_insecure_http, folder)");
        }
    }
    *settings = std::move(read);
    return B_OK;
}
