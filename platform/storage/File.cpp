/*
 * Opens regular files and reads, writes, flushes and measures them through one descriptor. The ref
 * form of SetTo checks the ref with BEntry and then uses the path form, which translates the mode
 * bits, opens the file and rejects what is not a regular file. The other calls first return the
 * InitCheck status if that is not B_OK. Read and Write return a byte count or an error status in
 * the same value.
 */
#include "File.h"

#include "Entry.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint32 kAccessMask = 0x0003;
// Bits outside this set make the open fail instead of being ignored.
constexpr uint32 kKnownModes = kAccessMask | B_CREATE_FILE | B_ERASE_FILE | B_FAIL_IF_EXISTS | B_OPEN_AT_END;
constexpr mode_t kNewFileMode = 0644;

status_t OpenFlags(uint32 openMode, int* flags)
{
    if ((openMode & ~kKnownModes) != 0)
        return B_BAD_VALUE;
    // The access mode is a number in the low two bits, not two separate flags, so it is compared
    // as a whole.
    switch (openMode & kAccessMask) {
    case B_READ_ONLY:
        *flags = O_RDONLY;
        break;
    case B_WRITE_ONLY:
        *flags = O_WRONLY;
        break;
    case B_READ_WRITE:
        *flags = O_RDWR;
        break;
    default:
        return B_BAD_VALUE;
    }
    if ((openMode & B_CREATE_FILE) != 0) {
        *flags |= O_CREAT;
        // O_EXCL has a defined meaning only together with O_CREAT, so B_FAIL_IF_EXISTS takes
        // effect only with B_CREATE_FILE.
        if ((openMode & B_FAIL_IF_EXISTS) != 0)
            *flags |= O_EXCL;
    }
    if ((openMode & B_ERASE_FILE) != 0) {
        // Linux would truncate even a read-only open.
        if ((openMode & kAccessMask) == B_READ_ONLY)
            return B_BAD_VALUE;
        *flags |= O_TRUNC;
    }
    // O_APPEND moves to the end before every write, not once at opening, so data another writer
    // has added meanwhile is not overwritten.
    if ((openMode & B_OPEN_AT_END) != 0)
        *flags |= O_APPEND;
    return B_OK;
}

} // namespace

BFile::BFile() = default;

BFile::BFile(const entry_ref* ref, uint32 openMode)
{
    SetTo(ref, openMode);
}

BFile::BFile(const char* path, uint32 openMode)
{
    SetTo(path, openMode);
}

BFile::~BFile() = default;

status_t BFile::SetTo(const entry_ref* ref, uint32 openMode)
{
    // This also catches a null ref before it is dereferenced below.
    BEntry entry(ref);
    if (entry.InitCheck() != B_OK) {
        Unset();
        SetStatus(entry.InitCheck());
        return entry.InitCheck();
    }
    return SetTo(ref->Path().String(), openMode);
}

status_t BFile::SetTo(const char* path, uint32 openMode)
{
    int flags = 0;
    status_t status = OpenFlags(openMode, &flags);
    if (status == B_OK)
        status = OpenFd(path, flags, kNewFileMode);
    if (status == B_OK) {
        // The type is asked of the open descriptor, not the path, so the file checked is the one
        // that will be used even if the path is replaced meanwhile.
        struct stat info;
        if (fstat(FileDescriptor(), &info) != 0)
            status = status_from_errno(errno);
        else if (S_ISDIR(info.st_mode))
            status = B_IS_A_DIRECTORY;
        else if (!S_ISREG(info.st_mode))
            status = B_BAD_TYPE;
    }
    // A bad mode, a failed open and a wrong file type all end here. The status is set after Unset
    // so that the reason is what remains.
    if (status != B_OK) {
        Unset();
        SetStatus(status);
    }
    return status;
}

ssize_t BFile::Read(void* buffer, size_t size)
{
    if (InitCheck() != B_OK)
        return InitCheck();
    if (buffer == nullptr && size > 0)
        return B_BAD_VALUE;
    // Only an interrupted call is repeated. The count may be less than size, and 0 for a nonzero
    // size means the end of the file.
    ssize_t count;
    do
        count = read(FileDescriptor(), buffer, size);
    while (count < 0 && errno == EINTR);
    return count < 0 ? status_from_errno(errno) : count;
}

ssize_t BFile::Write(const void* buffer, size_t size)
{
    if (InitCheck() != B_OK)
        return InitCheck();
    if (buffer == nullptr && size > 0)
        return B_BAD_VALUE;
    // One successful write may take only part of the data; the caller compares the count with size
    // and sends the rest.
    ssize_t count;
    do
        count = write(FileDescriptor(), buffer, size);
    while (count < 0 && errno == EINTR);
    return count < 0 ? status_from_errno(errno) : count;
}

status_t BFile::Sync()
{
    if (InitCheck() != B_OK)
        return InitCheck();
    return fsync(FileDescriptor()) == 0 ? B_OK : status_from_errno(errno);
}

status_t BFile::GetSize(off_t* size) const
{
    if (InitCheck() != B_OK)
        return InitCheck();
    if (size == nullptr)
        return B_BAD_VALUE;
    // Asked afresh on each call, so growth since opening is included; on failure the caller's
    // value is left alone.
    struct stat info;
    if (fstat(FileDescriptor(), &info) != 0)
        return status_from_errno(errno);
    *size = info.st_size;
    return B_OK;
}
