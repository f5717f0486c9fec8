/*
 * Builds the path of a state file from a name and the hash of its key. A change to the hash or the
 * format would lose the files already there. The path is set only on success.
 */
#include "keyvalue/StatePath.h"

#include <storage/FindDirectory.h>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

status_t StatePath::For(const char* name, const std::string& key, BString* path, bool create)
{
    BString state;
    status_t status = find_directory(B_USER_STATE_DIRECTORY, &state, create);
    if (status != B_OK)
        return status;
    std::string wendlow = state.Std() + "/wendlow";
    // A folder that exists already is as good as a new one.
    if (create && mkdir(wendlow.c_str(), 0700) != 0 && errno != EEXIST)
        return status_from_errno(errno);
    char hex[24];
    snprintf(hex, sizeof(hex), "-%016llx", static_cast<unsigned long long>(Hash(key)));
    *path = BString(wendlow + "/" + name + hex);
    return B_OK;
}

uint64_t StatePath::Hash(const std::string& text)
{
    uint64_t hash = 1469598103934665603ull;
    // Unsigned, so that a byte above 127 does not spread its sign into the upper bits.
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}
