#include "InstanceMark.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The whole file. Open-file-description locks: no other descriptor the process has of the file lets
// the lock go when it is closed.
struct flock WholeFile(short type)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

// The runtime folder when it is the user's own and no one else's (as the base directory rules say it
// must be), empty otherwise.
std::string PrivateRuntimeFolder()
{
    const char* folder = getenv("XDG_RUNTIME_DIR");
    if (folder == nullptr || folder[0] != '/')
        return {};
    struct stat info;
    if (lstat(folder, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0)
        return {};
    return folder;
}

// The session bus the launch would ask, as its address says (sd-bus's default when none is set).
uint64_t BusKey()
{
    const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string text = address != nullptr ? std::string(address) : std::string("default");
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// A regular file of this user's, or nothing: a link or another node put there is never used.
bool IsOurs(int fd)
{
    struct stat info;
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid();
}

} // namespace

std::string InstanceMark::PathFor(const std::string& busName)
{
    if (busName.empty())
        return {};
    const std::string folder = PrivateRuntimeFolder();
    if (folder.empty())
        return {};
    char key[17];
    snprintf(key, sizeof(key), "%016llx", static_cast<unsigned long long>(BusKey()));
    return folder + "/" + busName + "." + key + ".instance";
}

InstanceMark::InstanceMark(const std::string& busName)
    : fPath(PathFor(busName))
{
}

InstanceMark::~InstanceMark()
{
    Release();
}

bool InstanceMark::Free(const std::string& busName)
{
    const std::string path = PathFor(busName);
    if (path.empty())
        return false;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT;
    struct flock lock = WholeFile(F_WRLCK);
    const bool free = IsOurs(fd) && fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type == F_UNLCK;
    close(fd);
    return free;
}

bool InstanceMark::Hold()
{
    if (fFd >= 0)
        return true;
    if (fPath.empty())
        return false;
    const int fd = open(fPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
        return false;
    struct flock lock = WholeFile(F_WRLCK);
    if (!IsOurs(fd) || fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        close(fd);
        return false;
    }
    fFd = fd;
    return true;
}

void InstanceMark::Release()
{
    if (fFd < 0)
        return;
    // Closing the only descriptor of the description lets the lock go; the file stays for the next.
    close(fFd);
    fFd = -1;
}
