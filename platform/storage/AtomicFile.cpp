#include "AtomicFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;
constexpr mode_t kNewFileMode = 0600;

std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file the path names once its links are followed; a path where nothing is yet is its own target.
status_t FollowLinks(const std::string& path, std::string* target)
{
    std::string current = path;
    for (int hops = 0; hops <= kMaxLinks; hops++) {
        struct stat info;
        if (lstat(current.c_str(), &info) != 0) {
            if (errno != ENOENT)
                return status_from_errno(errno);
            *target = current;
            return B_OK;
        }
        if (!S_ISLNK(info.st_mode)) {
            *target = current;
            return B_OK;
        }
        char link[PATH_MAX];
        ssize_t length = readlink(current.c_str(), link, sizeof(link));
        if (length < 0)
            return status_from_errno(errno);
        if (static_cast<size_t>(length) >= sizeof(link))
            return B_NAME_TOO_LONG;
        std::string named(link, static_cast<size_t>(length));
        current = named.front() == '/' ? named : FolderOf(current) + "/" + named;
    }
    return B_LINK_LIMIT;
}

status_t WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return status_from_errno(errno);
        }
        if (written == 0)
            return B_IO_ERROR;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return B_OK;
}

} // namespace

AtomicFile::AtomicFile(const char* path, atomic_file_links links)
    : fPath(path != nullptr ? path : "")
    , fLinks(links)
    , fStatus(B_NO_INIT)
    , fExists(false)
    , fOldMode(kNewFileMode)
    , fModeSet(false)
    , fMode(kNewFileMode)
{
    Examine();
}

status_t AtomicFile::Examine()
{
    fExists = false;
    fOldMode = kNewFileMode;
    if (fPath.IsEmpty())
        return fStatus = B_BAD_VALUE;
    std::string target = fPath.Std();
    fStatus = fLinks == B_FOLLOW_LINKS ? FollowLinks(fPath.Std(), &target) : B_OK;
    if (fStatus != B_OK)
        return fStatus;
    fTarget = target;
    struct stat info;
    if (lstat(target.c_str(), &info) != 0) {
        if (errno != ENOENT)
            return fStatus = status_from_errno(errno);
        return fStatus = B_OK;
    }
    if (!S_ISREG(info.st_mode))
        return fStatus = B_NOT_ALLOWED;
    fExists = true;
    fOldMode = info.st_mode & 0777;
    return fStatus = B_OK;
}

void AtomicFile::SetMode(mode_t mode)
{
    fModeSet = true;
    fMode = mode & 0777;
}

status_t AtomicFile::Read(std::string* data, size_t maxSize) const
{
    if (data == nullptr)
        return B_BAD_VALUE;
    if (fStatus != B_OK)
        return fStatus;
    // Non-blocking, so that a pipe put there meanwhile does not hold the reader up; refused below.
    int fd = open(fTarget.String(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? B_ENTRY_NOT_FOUND : status_from_errno(errno);
    struct stat info;
    status_t status = B_OK;
    if (fstat(fd, &info) != 0)
        status = status_from_errno(errno);
    else if (!S_ISREG(info.st_mode))
        status = B_NOT_ALLOWED;
    else if (static_cast<uint64_t>(info.st_size) > maxSize)
        status = B_BUFFER_OVERFLOW;
    std::string read;
    char buffer[65536];
    while (status == B_OK) {
        ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            status = status_from_errno(errno);
        } else if (got == 0) {
            break;
        } else if (read.size() + static_cast<size_t>(got) > maxSize) {
            status = B_BUFFER_OVERFLOW; // it grew while we read
        } else {
            read.append(buffer, static_cast<size_t>(got));
        }
    }
    close(fd);
    if (status == B_OK)
        data->swap(read);
    return status;
}

status_t AtomicFile::Replace(const void* data, size_t size)
{
    if (data == nullptr && size > 0)
        return B_BAD_VALUE;
    if (Examine() != B_OK)
        return fStatus;
    const std::string target = fTarget.Std();
    const std::string folder = FolderOf(target);
    struct stat old;
    const bool haveOld = fExists && lstat(target.c_str(), &old) == 0;

    // Hidden, so that one a crash leaves behind does not look like a settings file of its own.
    std::string temporary = folder + "/." + NameOf(target) + ".tmp-XXXXXX";
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return status_from_errno(errno);
    status_t status = WriteAll(fd, static_cast<const char*>(data), size);
    if (status == B_OK && fchmod(fd, Mode()) != 0)
        status = status_from_errno(errno);
    // Another user's file (root writing it, say) stays theirs where we may give it back.
    if (status == B_OK && haveOld && (old.st_uid != geteuid() || old.st_gid != getegid()))
        (void)!fchown(fd, old.st_uid, old.st_gid);
    if (status == B_OK && fsync(fd) != 0)
        status = status_from_errno(errno);
    if (close(fd) != 0 && status == B_OK)
        status = status_from_errno(errno);
    // What appeared at the target while we wrote is not renamed over either, unless it is a regular file.
    struct stat now;
    if (status == B_OK && lstat(target.c_str(), &now) == 0 && !S_ISREG(now.st_mode))
        status = B_NOT_ALLOWED;
    if (status == B_OK && rename(temporary.c_str(), target.c_str()) != 0)
        status = status_from_errno(errno);
    if (status != B_OK) {
        unlink(temporary.c_str());
        return status;
    }
    fExists = true;

    // The rename itself is durable only once the folder is flushed.
    int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return status_from_errno(errno);
    if (fsync(folderFd) != 0)
        status = status_from_errno(errno);
    close(folderFd);
    return status;
}
