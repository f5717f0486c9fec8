/*
 * Opens a file or folder by descriptor and reads, writes, lists and removes its extended
 * attributes through it, in a typed form and a raw form. Opening begins by dropping the earlier
 * descriptor, so fFd, fWritable and fStatus describe one node at a time. Typed calls add the
 * "user." prefix and keep four type bytes ahead of the data; raw calls take name and value as
 * given. Both kinds of read end in ReadValue, which copes with a value that changes size
 * meanwhile. Writes and removals pass CheckWritable before the name is checked.
 */
#include "Node.h"

#include "Entry.h"

#include <support/TypeConstants.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/limits.h>
#include <string>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kTypeSize = 4;
// Shared by ReadValue and ListRawXattrs, where another process may change the size between two
// calls.
constexpr int kReadAttempts = 4;
constexpr size_t kSmallValue = 1024;

// The kernel's limit counts the whole name, prefix included: with 255 bytes allowed and "user."
// taking 5, a typed attribute's own name can have 250.
status_t CheckFullName(const char* fullName)
{
    if (fullName == nullptr || fullName[0] == '\0')
        return B_BAD_VALUE;
    if (strlen(fullName) > XATTR_NAME_MAX)
        return B_NAME_TOO_LONG;
    return B_OK;
}

status_t UserName(const char* name, std::string* fullName)
{
    // Tested before the prefix goes on, since "user." by itself would pass the test for an empty
    // name.
    if (name == nullptr || name[0] == '\0')
        return B_BAD_VALUE;
    *fullName = std::string("user.") + name;
    return CheckFullName(fullName->c_str());
}

// Reads a whole value. It may grow between the size query and the read, so a read that finds it grown
// asks again; the last attempt offers the largest size the kernel hands out, which cannot be too small.
status_t ReadValue(int fd, const char* fullName, std::vector<char>* value)
{
    // Most values are small: they come in one call, and only a larger one is sized first.
    char small[kSmallValue];
    ssize_t read = fgetxattr(fd, fullName, small, sizeof(small));
    if (read >= 0) {
        value->assign(small, small + read);
        return B_OK;
    }
    // ERANGE means the value is larger than the small buffer; other errors would fail a sized read
    // too.
    if (errno != ERANGE)
        return status_from_errno(errno);
    for (int attempt = 0; attempt < kReadAttempts; attempt++) {
        // Kept as it is on the last attempt; the earlier ones replace it with the queried size.
        size_t size = XATTR_SIZE_MAX;
        if (attempt < kReadAttempts - 1) {
            ssize_t queried = fgetxattr(fd, fullName, nullptr, 0);
            if (queried < 0)
                return status_from_errno(errno);
            size = static_cast<size_t>(queried);
        }
        // Say 2000 bytes were queried: a value that shrank to 1500 is read and trimmed below, one
        // that grew to 3000 gives ERANGE and another round.
        value->resize(size);
        ssize_t got = fgetxattr(fd, fullName, value->data(), size);
        // With a size of 0 the kernel answers with the size instead of the bytes.
        if (got >= 0 && static_cast<size_t>(got) <= size) {
            value->resize(static_cast<size_t>(got));
            return B_OK;
        }
        if (got < 0 && errno != ERANGE)
            return status_from_errno(errno);
    }
    return B_BUFFER_OVERFLOW;
}

// A typed value: at least the four bytes of the type code.
status_t ReadTypedValue(int fd, const char* name, std::vector<char>* value)
{
    std::string fullName;
    status_t status = UserName(name, &fullName);
    if (status == B_OK)
        status = ReadValue(fd, fullName.c_str(), value);
    // Exactly four bytes is valid: a type with no data.
    if (status == B_OK && value->size() < kTypeSize)
        status = B_BAD_DATA;
    return status;
}

// Goes through unsigned bytes, as a plain char of 0x80 or more could spread its sign over the
// higher bytes. The bytes 49 43 4F 4E (hex) give 0x49434F4E, which is 'ICON'.
type_code TypeCodeAt(const char* bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return static_cast<type_code>(b[0]) << 24 | static_cast<type_code>(b[1]) << 16 | static_cast<type_code>(b[2]) << 8
        | static_cast<type_code>(b[3]);
}

} // namespace

BNode::BNode() = default;

// A failed open shows only in InitCheck.
BNode::BNode(const entry_ref* ref)
{
    SetTo(ref);
}

BNode::BNode(const char* path)
{
    SetTo(path);
}

BNode::~BNode()
{
    Unset();
}

status_t BNode::SetTo(const entry_ref* ref)
{
    BEntry entry(ref);
    if (entry.InitCheck() != B_OK) {
        // Without this the node opened before would stay open behind a failed status.
        Unset();
        return fStatus = entry.InitCheck();
    }
    return SetTo(ref->Path().String());
}

status_t BNode::SetTo(const char* path)
{
    // Read-only is what lets folders open, as the kernel refuses them for writing. It also makes
    // OpenFd clear fWritable, so the flag has to be set afterwards.
    status_t status = OpenFd(path, O_RDONLY, 0);
    // A node has no open mode of its own; the kernel checks attribute writes against the file's permissions.
    fWritable = status == B_OK;
    return status;
}

// May be called repeatedly: once fFd is -1 there is nothing to close.
void BNode::Unset()
{
    if (fFd >= 0)
        close(fFd);
    fFd = -1;
    fWritable = false;
    fStatus = B_NO_INIT;
}

status_t BNode::OpenFd(const char* path, int flags, mode_t mode)
{
    Unset();
    if (path == nullptr || path[0] == '\0')
        return fStatus = B_BAD_VALUE;
    // O_NOCTTY keeps a terminal device from becoming the process's controlling terminal.
    int fd = open(path, flags | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, mode);
    if (fd < 0)
        return fStatus = status_from_errno(errno);
    // O_NONBLOCK was wanted for the open alone; left on, it would change how later reads and
    // writes through this descriptor wait.
    int fileFlags = fcntl(fd, F_GETFL);
    if (fileFlags >= 0)
        fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK);
    fFd = fd;
    // O_RDONLY is 0 and cannot be tested as a bit, so the access mode is masked out and compared.
    fWritable = (flags & O_ACCMODE) != O_RDONLY;
    return fStatus = B_OK;
}

status_t BNode::CheckWritable() const
{
    if (fStatus != B_OK)
        return fStatus;
    return fWritable ? B_OK : B_PERMISSION_DENIED;
}

// Joins type code and data in one buffer, because fsetxattr replaces the whole value in a single
// call. That is also why a part at another offset cannot be written.
ssize_t BNode::WriteAttr(const char* name, type_code type, off_t offset, const void* buffer, size_t length)
{
    std::string fullName;
    status_t status = CheckWritable();
    if (status == B_OK)
        status = UserName(name, &fullName);
    if (status != B_OK)
        return status;
    if (offset != 0 || (buffer == nullptr && length > 0))
        return B_BAD_VALUE;
    // Compared this way round so that adding the type size below cannot overflow. With a limit of
    // 65536, up to 65532 bytes of data fit.
    if (length > XATTR_SIZE_MAX - kTypeSize)
        return B_BUFFER_OVERFLOW;

    std::vector<char> value(kTypeSize + length);
    // The shifts run 24, 16, 8, 0: the byte order TypeCodeAt reads back.
    for (size_t i = 0; i < kTypeSize; i++)
        value[i] = static_cast<char>(type >> (8 * (kTypeSize - 1 - i)));
    if (length > 0)
        memcpy(value.data() + kTypeSize, buffer, length);
    if (fsetxattr(fFd, fullName.c_str(), value.data(), value.size(), 0) != 0)
        return status_from_errno(errno);
    // Counts the data without the type bytes, so a full write returns the caller's length.
    return static_cast<ssize_t>(length);
}

ssize_t BNode::ReadAttr(const char* name, type_code, off_t offset, void* buffer, size_t length) const
{
    if (fStatus != B_OK)
        return fStatus;
    if (offset < 0 || (buffer == nullptr && length > 0))
        return B_BAD_VALUE;
    // The whole value is fetched even for a small part, as the kernel offers no partial read.
    std::vector<char> value;
    status_t status = ReadTypedValue(fFd, name, &value);
    if (status != B_OK)
        return status;
    size_t dataSize = value.size() - kTypeSize;
    // An offset at or past the end reads nothing, and the subtraction below cannot wrap.
    if (static_cast<uint64>(offset) >= dataSize)
        return 0;
    // With 10 bytes of data, offset 8 and length 5, this gives 2.
    size_t count = std::min(length, dataSize - static_cast<size_t>(offset));
    if (count > 0)
        memcpy(buffer, value.data() + kTypeSize + offset, count);
    return static_cast<ssize_t>(count);
}

status_t BNode::RemoveAttr(const char* name)
{
    std::string fullName;
    status_t status = CheckWritable();
    if (status == B_OK)
        status = UserName(name, &fullName);
    if (status != B_OK)
        return status;
    if (fremovexattr(fFd, fullName.c_str()) != 0)
        return status_from_errno(errno);
    return B_OK;
}

// The type is part of the value, so the value is read in full to learn type and size.
status_t BNode::GetAttrInfo(const char* name, attr_info* info) const
{
    if (fStatus != B_OK)
        return fStatus;
    if (info == nullptr)
        return B_BAD_VALUE;
    std::vector<char> value;
    status_t status = ReadTypedValue(fFd, name, &value);
    if (status != B_OK)
        return status;
    info->type = TypeCodeAt(value.data());
    info->size = static_cast<off_t>(value.size() - kTypeSize);
    return B_OK;
}

status_t BNode::WriteAttrString(const char* name, const BString* data)
{
    if (data == nullptr)
        return B_BAD_VALUE;
    // The added 1 stores the NUL: "abc" makes 4 bytes of data, 8 with the type code.
    ssize_t written = WriteAttr(name, B_STRING_TYPE, 0, data->String(), static_cast<size_t>(data->Length()) + 1);
    return written < 0 ? static_cast<status_t>(written) : B_OK;
}

status_t BNode::ReadAttrString(const char* name, BString* result) const
{
    if (fStatus != B_OK)
        return fStatus;
    if (result == nullptr)
        return B_BAD_VALUE;
    std::vector<char> value;
    status_t status = ReadTypedValue(fFd, name, &value);
    if (status != B_OK)
        return status;
    // The length limit stops the copy at the end of a value that has no NUL.
    result->SetTo(value.data() + kTypeSize, static_cast<int32>(value.size() - kTypeSize));
    return B_OK;
}

status_t BNode::WriteRawXattr(const char* fullName, const void* data, size_t length)
{
    status_t status = CheckWritable();
    if (status == B_OK)
        status = CheckFullName(fullName);
    if (status != B_OK)
        return status;
    if (data == nullptr && length > 0)
        return B_BAD_VALUE;
    // No type code is added here, so the data may use the kernel's full limit.
    if (length > XATTR_SIZE_MAX)
        return B_BUFFER_OVERFLOW;
    if (fsetxattr(fFd, fullName, data, length, 0) != 0)
        return status_from_errno(errno);
    return B_OK;
}

ssize_t BNode::ReadRawXattr(const char* fullName, void* buffer, size_t length) const
{
    if (fStatus != B_OK)
        return fStatus;
    status_t status = CheckFullName(fullName);
    if (status != B_OK)
        return status;
    if (buffer == nullptr && length > 0)
        return B_BAD_VALUE;
    // Read into a buffer of its own, so that a value too long for the caller leaves the caller's
    // buffer untouched, and a length of 0 is not taken by the kernel as a size query.
    std::vector<char> value;
    status = ReadValue(fFd, fullName, &value);
    if (status != B_OK)
        return status;
    if (value.size() > length)
        return B_BUFFER_OVERFLOW;
    if (!value.empty())
        memcpy(buffer, value.data(), value.size());
    return static_cast<ssize_t>(value.size());
}

status_t BNode::ListRawXattrs(std::vector<std::string>* fullNames) const
{
    if (fStatus != B_OK)
        return fStatus;
    // Names are added only after a successful list call, so a failure from here on leaves the
    // result empty.
    fullNames->clear();
    std::vector<char> list(1024);
    for (int attempt = 0; attempt < kReadAttempts; attempt++) {
        ssize_t got = flistxattr(fFd, list.data(), list.size());
        if (got >= 0) {
            for (size_t start = 0; start < static_cast<size_t>(got);) {
                // The kernel returns names that each end in a NUL. For "user.a" and "user.b", 14
                // bytes, the ends are 6 and 13 and the next start, 14, ends the loop.
                const size_t end = std::find(list.begin() + start, list.begin() + got, '\0') - list.begin();
                if (end > start)
                    fullNames->emplace_back(list.data() + start, end - start);
                start = end + 1;
            }
            return B_OK;
        }
        if (errno != ERANGE)
            return status_from_errno(errno);
        // Grown by another writer since: ask for the size again.
        ssize_t size = flistxattr(fFd, nullptr, 0);
        if (size < 0)
            return status_from_errno(errno);
        // The spare 256 bytes leave room for names added before the next attempt.
        list.resize(static_cast<size_t>(size) + 256);
    }
    // The list outgrew its buffer on each attempt.
    return B_BUSY;
}

status_t BNode::RemoveRawXattr(const char* fullName)
{
    status_t status = CheckWritable();
    if (status == B_OK)
        status = CheckFullName(fullName);
    if (status != B_OK)
        return status;
    if (fremovexattr(fFd, fullName) != 0)
        return status_from_errno(errno);
    return B_OK;
}
