/*
 * Turns paths into a folder and leaf pair and checks such pairs, mostly by text alone.
 * get_ref_for_path makes the path absolute, collapses it and splits it at the last slash; BEntry's
 * path form passes the result to the ref form, which holds the checks and stores the ref. The
 * getters answer only while the stored status is B_OK. The disk is consulted just for the working
 * directory and in Exists.
 */
#include "Entry.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

entry_ref::entry_ref(const char* dir, const char* leaf)
    : directory(dir)
    , name(leaf)
{
}

BString entry_ref::Path() const
{
    // The root already ends in a slash; joining it the usual way would give "//name".
    if (directory == "/")
        return BString("/") + name;
    return directory + BString("/") + name;
}

namespace {

// Collapses "." and ".." and repeated slashes of an absolute path, lexically: the leaf is never resolved.
std::string NormalizeAbsolute(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // For "/a/./b//../c" the parts go a, then a b, then ".." removes b, then c is added: "/a/c".
    // The bound includes size() so that the pass after a final slash sees an empty part, which is
    // skipped.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(start, end - start);
        if (part == "..") {
            // A ".." at the root has nothing to remove and is dropped, as the root is its own
            // parent.
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string result;
    for (const std::string& part : parts)
        result += "/" + part;
    return result.empty() ? "/" : result;
}

} // namespace

status_t get_ref_for_path(const char* path, entry_ref* ref)
{
    if (path == nullptr || ref == nullptr || path[0] == '\0')
        return B_BAD_VALUE;
    std::string full(path);
    if (full[0] != '/') {
        char cwd[B_PATH_NAME_LENGTH];
        if (getcwd(cwd, sizeof(cwd)) == nullptr)
            return status_from_errno(errno);
        // In the root this gives "//name", which the normalizing below reduces to one slash.
        full = std::string(cwd) + "/" + full;
    }
    // A trailing "/." or "/.." names a folder by a relative step; resolve it lexically as well.
    std::string normal = NormalizeAbsolute(full);
    // The root has no leaf name, so no ref can describe it.
    if (normal == "/")
        return B_BAD_VALUE;
    // A normalized path starts with a slash and, the root being excluded, does not end in one, so
    // the slash is found and the leaf is not empty. "/etc" splits at 0 into "/" and "etc", "/a/b"
    // at 2 into "/a" and "b".
    size_t slash = normal.rfind('/');
    std::string folder = slash == 0 ? "/" : normal.substr(0, slash);
    std::string leaf = normal.substr(slash + 1);
    if (leaf.size() >= B_FILE_NAME_LENGTH)
        return B_NAME_TOO_LONG;
    // Written only after the checks have passed, so on failure the caller's ref is unchanged.
    ref->directory = BString(folder);
    ref->name = BString(leaf);
    return B_OK;
}

BEntry::BEntry(const entry_ref* ref, bool traverse)
{
    SetTo(ref, traverse);
}

BEntry::BEntry(const char* path, bool traverse)
{
    SetTo(path, traverse);
}

status_t BEntry::SetTo(const entry_ref* ref, bool)
{
    if (ref == nullptr || ref->name.IsEmpty() || ref->directory.IsEmpty() || ref->directory.String()[0] != '/')
        return fStatus = B_BAD_VALUE;
    // A name is one leaf: with a slash or as "." or ".." it would reach outside its folder, and a NUL
    // inside either part would cut the path short.
    if (strchr(ref->name.String(), '/') != nullptr || ref->name == "." || ref->name == ".."
        || strlen(ref->name.String()) != static_cast<size_t>(ref->name.Length())
        || strlen(ref->directory.String()) != static_cast<size_t>(ref->directory.Length()))
        return fStatus = B_BAD_VALUE;
    // GetName relies on this limit: the longest accepted name plus its NUL just fills
    // B_FILE_NAME_LENGTH bytes.
    if (ref->name.Length() >= B_FILE_NAME_LENGTH)
        return fStatus = B_NAME_TOO_LONG;
    // A failed SetTo leaves the earlier ref here, but the error in fStatus keeps the getters from
    // handing it out.
    fRef = *ref;
    return fStatus = B_OK;
}

status_t BEntry::SetTo(const char* path, bool traverse)
{
    entry_ref ref;
    status_t status = get_ref_for_path(path, &ref);
    if (status != B_OK)
        return fStatus = status;
    return SetTo(&ref, traverse);
}

bool BEntry::Exists() const
{
    struct stat info;
    // lstat looks at the link itself, so a link whose target is missing exists. An lstat failure
    // for another reason, such as a folder that may not be searched, also reads as false.
    return fStatus == B_OK && lstat(fRef.Path().String(), &info) == 0;
}

status_t BEntry::GetName(char* buffer) const
{
    if (buffer == nullptr)
        return B_BAD_VALUE;
    if (fStatus != B_OK)
        return fStatus;
    // The extra byte is the terminating NUL.
    memcpy(buffer, fRef.name.String(), static_cast<size_t>(fRef.name.Length()) + 1);
    return B_OK;
}

status_t BEntry::GetPath(BString* path) const
{
    if (path == nullptr)
        return B_BAD_VALUE;
    if (fStatus != B_OK)
        return fStatus;
    *path = fRef.Path();
    return B_OK;
}

status_t BEntry::GetRef(entry_ref* ref) const
{
    if (ref == nullptr)
        return B_BAD_VALUE;
    if (fStatus != B_OK)
        return fStatus;
    *ref = fRef;
    return B_OK;
}
