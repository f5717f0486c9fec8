/*
 * Works out where the user's settings or state folder lies and, when asked, makes it.
 * find_directory takes the matching XDG variable if it holds an absolute path; otherwise it adds a
 * fixed suffix to what HomeFolder finds. The text is then tidied and, with create, passed to
 * MakeFolders. The caller's string is set only after the other steps have succeeded, so a failure
 * leaves it as it was.
 */
#include "FindDirectory.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr size_t kMaxPasswordBuffer = 1 << 20;

bool IsAbsolute(const char* path)
{
    return path != nullptr && path[0] == '/';
}

status_t HomeFolder(std::string* home)
{
    const char* variable = getenv("HOME");
    if (IsAbsolute(variable)) {
        *home = variable;
        return B_OK;
    }
    // sysconf gives -1 when the system names no size, and the search then starts at 4096. Doubling
    // on ERANGE tries nine sizes from there, the last being 1 MiB.
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    size_t size = suggested > 0 ? static_cast<size_t>(suggested) : 4096;
    for (; size <= kMaxPasswordBuffer; size *= 2) {
        std::vector<char> buffer(size);
        struct passwd entry;
        struct passwd* found = nullptr;
        int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE)
            continue;
        if (error != 0)
            return status_from_errno(error);
        // A user without an entry is no error to getpwuid_r: it returns 0 and leaves found null.
        if (found == nullptr || !IsAbsolute(entry.pw_dir))
            return B_ENTRY_NOT_FOUND;
        *home = entry.pw_dir;
        return B_OK;
    }
    return B_NO_MEMORY;
}

// Collapses repeated slashes and drops a trailing one.
std::string Tidy(const std::string& path)
{
    std::string result;
    for (char c : path) {
        if (c != '/' || result.empty() || result.back() != '/')
            result += c;
    }
    if (result.size() > 1 && result.back() == '/')
        result.pop_back();
    return result;
}

status_t MakeFolder(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT)
            return status_from_errno(errno);
        // Another process may make it first; what counts is that a folder is there afterwards.
        if (mkdir(path.c_str(), kFolderMode) != 0 && errno != EEXIST)
            return status_from_errno(errno);
        if (stat(path.c_str(), &info) != 0)
            return status_from_errno(errno);
    }
    // stat follows links, so a link to a folder passes as a folder.
    return S_ISDIR(info.st_mode) ? B_OK : B_NOT_A_DIRECTORY;
}

// Makes each missing folder along an absolute path, from the root down.
status_t MakeFolders(const std::string& path)
{
    // The search starts at 1 to pass over the root's slash. For "/home/u/.config" the loop makes
    // "/home" and "/home/u", and the call after it makes the whole path.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        status_t status = MakeFolder(path.substr(0, slash));
        if (status != B_OK)
            return status;
    }
    return MakeFolder(path);
}

} // namespace

status_t find_directory(directory_which which, BString* path, bool create)
{
    if (path == nullptr || (which != B_USER_SETTINGS_DIRECTORY && which != B_USER_STATE_DIRECTORY))
        return B_BAD_VALUE;
    const bool settings = which == B_USER_SETTINGS_DIRECTORY;
    std::string folder;
    const char* variable = getenv(settings ? "XDG_CONFIG_HOME" : "XDG_STATE_HOME");
    if (IsAbsolute(variable)) {
        folder = variable;
    } else {
        status_t status = HomeFolder(&folder);
        if (status != B_OK)
            return status;
        folder += settings ? "/.config" : "/.local/state";
    }
    // A HOME of "/" gives "//.config" here, which becomes "/.config".
    folder = Tidy(folder);
    if (create) {
        status_t status = MakeFolders(folder);
        if (status != B_OK)
            return status;
    }
    *path = BString(folder);
    return B_OK;
}
