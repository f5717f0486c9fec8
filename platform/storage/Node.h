#pragma once

#include <storage/StorageDefs.h>
#include <support/String.h>
#include <support/SupportDefs.h>

#include <string>
#include <vector>

struct entry_ref;

// A file or folder with typed attributes. An attribute "NAME" is the extended attribute "user.NAME"; its
// value is the type code, most significant byte first, then the data. Writes replace the whole value.
// A link at the leaf is not followed: opening one fails with B_LINK_LIMIT. A BNode opened on its own may
// write attributes as far as the file's permissions allow; a BFile only when opened for writing.
class BNode {
public:
    BNode();
    explicit BNode(const entry_ref* ref);
    explicit BNode(const char* path);
    virtual ~BNode();
    BNode(const BNode&) = delete;
    BNode& operator=(const BNode&) = delete;

    status_t SetTo(const entry_ref* ref);
    status_t SetTo(const char* path);
    void Unset();
    status_t InitCheck() const { return fStatus; }

    // Returns the bytes written or read, or a negative status. Only offset 0 is supported for writes.
    // ReadAttr ignores the stored type and reads at most length bytes of the data from offset on.
    // B_ENTRY_NOT_FOUND for a missing attribute, B_BAD_DATA for a value too short to hold a type code.
    ssize_t WriteAttr(const char* name, type_code type, off_t offset, const void* buffer, size_t length);
    ssize_t ReadAttr(const char* name, type_code type, off_t offset, void* buffer, size_t length) const;
    status_t RemoveAttr(const char* name);
    status_t GetAttrInfo(const char* name, attr_info* info) const;
    // B_STRING_TYPE text followed by its NUL byte. Reading takes the text up to the first NUL, or all of
    // it when there is none, whatever the stored type.
    status_t WriteAttrString(const char* name, const BString* data);
    status_t ReadAttrString(const char* name, BString* result) const;

    // The raw extended attribute (no "user." added, no type prefix); for BNodeInfo. ReadRawXattr returns
    // the value's size, or B_BUFFER_OVERFLOW when it is longer than length.
    status_t WriteRawXattr(const char* fullName, const void* data, size_t length);
    ssize_t ReadRawXattr(const char* fullName, void* buffer, size_t length) const;
    status_t RemoveRawXattr(const char* fullName);
    // The full names of every extended attribute the node has, in one call: a reader of many names can
    // take those not listed as missing without asking for each.
    status_t ListRawXattrs(std::vector<std::string>* fullNames) const;

    int FileDescriptor() const { return fFd; }

protected:
    // Opens path with the open(2) flags, adding close-on-exec and not following a link at the leaf. A
    // FIFO cannot block the open. Attribute writes are allowed when the flags open for writing.
    status_t OpenFd(const char* path, int flags, mode_t mode);
    void SetStatus(status_t status) { fStatus = status; }

private:
    status_t CheckWritable() const;

    int fFd = -1;
    bool fWritable = false;
    status_t fStatus = B_NO_INIT;
};
