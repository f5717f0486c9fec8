/*
 * Turns errno values into status codes, and status codes into short texts. A full device gets a
 * closer look, because a full disk and a full attribute area can arrive as the same status:
 * strerror_status_at asks device_full_cause_at, which measures the free space of the file system
 * to tell the two apart. The measurement is made after the failure, so the answer describes the
 * disk as it is then.
 */
#include "SupportDefs.h"

#include <cerrno>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

constexpr long kExtMagic = 0xEF53; // ext2, ext3 and ext4 alike
// Less free than this and the disk is taken for full: an attribute needs a block at most on ext4, 64 KiB
// (one value) anywhere.
constexpr unsigned long long kFullBelow = 256 * 1024;

} // namespace

status_t status_from_errno(int error)
{
    switch (error) {
    case 0:
        return B_OK;
    case ENOMEM:
        return B_NO_MEMORY;
    case EACCES:
    case EPERM:
        return B_PERMISSION_DENIED;
    case ENOENT:
        return B_ENTRY_NOT_FOUND;
    case EEXIST:
        return B_FILE_EXISTS;
    case ENAMETOOLONG:
        return B_NAME_TOO_LONG;
    case ENOTDIR:
        return B_NOT_A_DIRECTORY;
    case EISDIR:
        return B_IS_A_DIRECTORY;
    case ENOTEMPTY:
        return B_DIRECTORY_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
        return B_DEVICE_FULL;
    case E2BIG:
    case ERANGE:
        return B_BUFFER_OVERFLOW;
    case EROFS:
        return B_READ_ONLY_DEVICE;
    case ELOOP:
        return B_LINK_LIMIT;
    case EFAULT:
        return B_BAD_ADDRESS;
    // ENODATA is what reading a missing extended attribute gives, so a missing attribute and a
    // missing file look alike to the caller.
    case ENODATA:
        return B_ENTRY_NOT_FOUND;
    case ENOTSUP:
        return B_NOT_SUPPORTED_BY_FS;
    case EINVAL:
        return B_BAD_VALUE;
    case EBUSY:
        return B_BUSY;
    case EINTR:
        return B_INTERRUPTED;
    case EAGAIN:
        return B_WOULD_BLOCK;
    case ETIMEDOUT:
        return B_TIMED_OUT;
    case EIO:
        return B_IO_ERROR;
    case EBADF:
        return B_FILE_ERROR;
    // Unlisted values, EXDEV among them, lose their identity here; a caller that must tell them
    // apart has to look at errno first, as move_to_trash does.
    default:
        return B_ERROR;
    }
}

const char* strerror_status(status_t status)
{
    switch (status) {
    case B_OK:
        return "No error";
    case B_NO_MEMORY:
        return "Out of memory";
    case B_PERMISSION_DENIED:
        return "Permission denied";
    case B_ENTRY_NOT_FOUND:
    case B_FILE_NOT_FOUND:
        return "No such file or directory";
    case B_FILE_EXISTS:
        return "File exists";
    case B_NAME_TOO_LONG:
        return "Name too long";
    case B_NOT_A_DIRECTORY:
        return "Not a folder";
    case B_IS_A_DIRECTORY:
        return "Is a folder";
    case B_DEVICE_FULL:
        // ext4 also says this when a file's attributes outgrow their block.
        return "Not enough space on the disk or for the file's attributes";
    case B_BUFFER_OVERFLOW:
        return "Too large for the file system";
    case B_READ_ONLY_DEVICE:
        return "Read-only file system";
    case B_NOT_SUPPORTED_BY_FS:
        return "The file system does not support file attributes";
    case B_BAD_VALUE:
        return "Invalid value";
    case B_BAD_TYPE:
        return "Wrong type of data";
    case B_BAD_DATA:
        return "Malformed data";
    case B_NO_INIT:
        return "Not initialised";
    case B_IO_ERROR:
        return "Input/output error";
    case B_TIMED_OUT:
        return "Timed out";
    case B_BAD_SEM_ID:
        return "Bad semaphore";
    case B_NOT_ALLOWED:
        return "Not allowed";
    case B_NAME_IN_USE:
        return "Name in use";
    case B_LINK_LIMIT:
        return "Too many levels of links";
    case B_DIRECTORY_NOT_EMPTY:
        return "Folder not empty";
    case B_BUSY:
        return "Busy";
    case B_INTERRUPTED:
        return "Interrupted";
    case B_WOULD_BLOCK:
        return "Would have to wait";
    case B_MISMATCHED_VALUES:
        return "Changed by another program meanwhile";
    case B_FILE_ERROR:
        return "Bad file";
    case B_BAD_ADDRESS:
        return "Bad address";
    case B_NAME_NOT_FOUND:
        return "Name not found";
    default:
        return "General error";
    }
}

device_full_cause device_full_cause_at(const char* path, size_t* attributeRoom)
{
    if (attributeRoom != nullptr)
        *attributeRoom = 0;
    if (path == nullptr || path[0] != '/')
        return B_ROOM_UNKNOWN;
    // The file may be gone or not made yet: the nearest folder that is there is on the same disk, mostly.
    std::string at = path;
    struct statfs info;
    // Only a missing entry sends the search upwards: for "/data/new/file" with no "new", it asks
    // "/data/new/file", "/data/new", then "/data". Another error, or a failure at "/" itself, ends
    // it as unknown.
    while (statfs(at.c_str(), &info) != 0) {
        size_t slash = at.find_last_of('/');
        if (errno != ENOENT || slash == std::string::npos || at == "/")
            return B_ROOM_UNKNOWN;
        at = slash == 0 ? "/" : at.substr(0, slash);
    }
    // Root may write into the blocks kept back for it.
    unsigned long long blocks = geteuid() == 0 ? info.f_bfree : info.f_bavail;
    // Block counts are in units of f_frsize, with f_bsize standing in when that is 0. With
    // 4096-byte units, 63 free blocks are 258048 bytes, below the limit of 262144, so the disk
    // counts as full; 64 blocks reach it exactly and do not.
    unsigned long long free = blocks * static_cast<unsigned long long>(info.f_frsize ? info.f_frsize : info.f_bsize);
    if (free < kFullBelow)
        return B_DISK_FULL;
    // The size is given for the ext family alone; elsewhere attributeRoom stays 0, which
    // strerror_status_at takes as no known figure.
    if (info.f_type == kExtMagic && attributeRoom != nullptr)
        *attributeRoom = info.f_bsize;
    return B_ATTRIBUTE_ROOM_FULL;
}

std::string strerror_status_at(status_t status, const char* path)
{
    // Other statuses need no look at the disk, so path matters only for B_DEVICE_FULL; if it is
    // null or relative, the cause is unknown and the plain text results.
    if (status != B_DEVICE_FULL)
        return strerror_status(status);
    size_t room = 0;
    switch (device_full_cause_at(path, &room)) {
    case B_DISK_FULL:
        return "The disk is full";
    case B_ATTRIBUTE_ROOM_FULL:
        if (room != 0)
            return "Too large for the room this file system keeps for one file's attributes, its texts among them: "
                   "about "
                + std::to_string(room) + " bytes in all (the disk itself has room)";
        return "Too large for the room this file system keeps for one file's attributes (the disk itself has room)";
    default:
        return strerror_status(status);
    }
}
