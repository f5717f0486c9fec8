/*
 * Lists one folder through a directory stream that is opened without following a link at the leaf.
 * Both SetTo forms drop the previous folder, open a descriptor and hand it to the stream; they
 * differ in whether the path or the parent's descriptor is the starting point. GetNextEntry
 * advances that one stream, and GetNextRef and CountEntries are built on it, so they share its
 * position. The stored status gates listing and rewinding until a SetTo succeeds.
 */
#include "Directory.h"

#include "Entry.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

DIR* AsDir(void* dir)
{
    return static_cast<DIR*>(dir);
}

// Needed only where the listing gave no type; the mode comes from a stat that does not follow
// links, so a link is seen as one.
node_kind KindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return B_NODE_FILE;
    if (S_ISDIR(mode))
        return B_NODE_DIRECTORY;
    if (S_ISLNK(mode))
        return B_NODE_LINK;
    return B_NODE_OTHER;
}

// O_NOFOLLOW with O_DIRECTORY refuses a link at the leaf as ELOOP, or as ENOTDIR on some kernels: tell the
// two apart so that a link reads as a link.
status_t OpenFailure(int error, int folderFd, const char* path)
{
    // The second look is taken only for ENOTDIR. A plain file at the path fails the link test and
    // keeps its own error.
    if (error == ENOTDIR) {
        struct stat info;
        if (fstatat(folderFd, path, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
            return B_LINK_LIMIT;
    }
    return status_from_errno(error);
}

} // namespace

BDirectory::BDirectory() = default;

BDirectory::BDirectory(const char* path)
{
    SetTo(path);
}

BDirectory::~BDirectory()
{
    Unset();
}

status_t BDirectory::SetTo(const char* path)
{
    Unset();
    if (path == nullptr || path[0] == '\0')
        return fStatus = B_BAD_VALUE;
    std::string absolute(path);
    if (absolute[0] != '/') {
        // A relative path goes through get_ref_for_path, which also collapses its dots:
        // "docs/../src" in /home/u opens /home/u/src.
        entry_ref ref;
        status_t status = get_ref_for_path(path, &ref);
        if (status != B_OK)
            return fStatus = status;
        absolute = ref.Path().Std();
    }
    // With a slash at the end the kernel would follow a link at the leaf despite O_NOFOLLOW.
    // "/a/b//" becomes "/a/b"; the size test keeps "/" itself.
    while (absolute.size() > 1 && absolute.back() == '/')
        absolute.pop_back();
    int fd = open(absolute.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fStatus = OpenFailure(errno, AT_FDCWD, absolute.c_str());
    DIR* dir = fdopendir(fd);
    // On success the stream owns the descriptor. On failure it is still ours to close, and errno
    // is saved first because close may change it.
    if (dir == nullptr) {
        int error = errno;
        close(fd);
        return fStatus = status_from_errno(error);
    }
    fDir = dir;
    fPath = BString(absolute);
    return fStatus = B_OK;
}

status_t BDirectory::SetTo(const BDirectory& parent, const char* name)
{
    // Unset would close the very descriptor the subfolder is opened from, so this returns early
    // and leaves the open folder as it was.
    if (&parent == this)
        return B_BAD_VALUE;
    Unset();
    if (parent.fStatus != B_OK)
        return fStatus = parent.fStatus;
    // A slash or ".." would lead away from the parent's direct children, and "." would open the
    // parent again.
    if (name == nullptr || name[0] == '\0' || strchr(name, '/') != nullptr || strcmp(name, ".") == 0
        || strcmp(name, "..") == 0)
        return fStatus = B_BAD_VALUE;
    int parentFd = parent.FileDescriptor();
    int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fStatus = OpenFailure(errno, parentFd, name);
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        int error = errno;
        close(fd);
        return fStatus = status_from_errno(error);
    }
    fDir = dir;
    // Under the root, "etc" gives "/etc", not "//etc".
    fPath = parent.fPath == "/" ? BString("/") + BString(name) : parent.fPath + BString("/") + BString(name);
    return fStatus = B_OK;
}

void BDirectory::Unset()
{
    // closedir closes the descriptor too, so a number obtained from FileDescriptor is void after
    // this.
    if (fDir != nullptr)
        closedir(AsDir(fDir));
    fDir = nullptr;
    fPath = BString();
    fStatus = B_NO_INIT;
}

status_t BDirectory::GetNextEntry(BString* name, node_kind* kind)
{
    if (fStatus != B_OK)
        return fStatus;
    for (;;) {
        // readdir returns null both at the end and on an error; only errno tells them apart, so it
        // is cleared before each call.
        errno = 0;
        struct dirent* entry = readdir(AsDir(fDir));
        if (entry == nullptr)
            return errno == 0 ? B_ENTRY_NOT_FOUND : status_from_errno(errno);
        const char* leaf = entry->d_name;
        if (strcmp(leaf, ".") == 0 || strcmp(leaf, "..") == 0)
            continue;
        node_kind found = B_NODE_UNKNOWN;
        switch (entry->d_type) {
        case DT_REG:
            found = B_NODE_FILE;
            break;
        case DT_DIR:
            found = B_NODE_DIRECTORY;
            break;
        case DT_LNK:
            found = B_NODE_LINK;
            break;
        // Some file systems leave the type out. If the stat fails as well, perhaps because the
        // entry has just gone, the entry is still returned, as B_NODE_UNKNOWN.
        case DT_UNKNOWN: {
            struct stat info;
            if (fstatat(dirfd(AsDir(fDir)), leaf, &info, AT_SYMLINK_NOFOLLOW) == 0)
                found = KindOf(info.st_mode);
            break;
        }
        default:
            found = B_NODE_OTHER;
            break;
        }
        if (name != nullptr)
            *name = BString(leaf);
        if (kind != nullptr)
            *kind = found;
        return B_OK;
    }
}

status_t BDirectory::GetNextRef(entry_ref* ref)
{
    BString name;
    status_t status = GetNextEntry(&name, nullptr);
    // The entry is consumed even when ref is null. The folder part is the path used at opening, so
    // it does not track a later rename.
    if (status == B_OK && ref != nullptr)
        *ref = entry_ref(fPath.String(), name.String());
    return status;
}

status_t BDirectory::Rewind()
{
    if (fStatus != B_OK)
        return fStatus;
    rewinddir(AsDir(fDir));
    return B_OK;
}

int32 BDirectory::CountEntries()
{
    // Counting uses the same stream as GetNextEntry, so a listing in progress loses its place.
    // When the folder is not open, the status is returned in place of a count.
    if (Rewind() != B_OK)
        return fStatus;
    int32 count = 0;
    while (GetNextEntry(nullptr, nullptr) == B_OK)
        count++;
    Rewind();
    return count;
}

int BDirectory::FileDescriptor() const
{
    // The descriptor belongs to the stream: callers may use it but must not close it.
    return fDir != nullptr ? dirfd(AsDir(fDir)) : -1;
}
