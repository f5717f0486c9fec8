/*
 * Turns failures into something the rest of the program can carry and show: an errno value becomes
 * a status, and a status becomes a short English text. The two switches share no state, and the
 * texts are literals, so a caller must not free them. The first step loses detail, because several
 * errno values fold into one status and the number can't be got back. Values without a case of
 * their own become B_ERROR and "General error".
 */
#include "SupportDefs.h"

#include <cerrno>

status_t status_from_errno(int error)
{
    switch (error) {
    // Zero counts as success, so passing an errno that no call has set reports B_OK for a failure.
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
    // The Linux attribute calls use E2BIG for a value that is too large and ERANGE for one that
    // doesn't fit the buffer.
    case E2BIG:
    case ERANGE:
        return B_BUFFER_OVERFLOW;
    case EROFS:
        return B_READ_ONLY_DEVICE;
    case ELOOP:
        return B_LINK_LIMIT;
    case EFAULT:
        return B_BAD_ADDRESS;
    // Linux reports ENODATA for an attribute that a file doesn't have, so a missing attribute and
    // a missing file give the same status.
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
    default:
        return "General error";
    }
}
