#pragma once

#include <storage/Node.h>
#include <support/DataIO.h>

// A regular file opened with an open mode (StorageDefs.h). InitCheck is B_OK once it is open. A folder
// gives B_IS_A_DIRECTORY, any other node that is not a regular file B_BAD_TYPE, and a link at the leaf
// B_LINK_LIMIT. New files get mode 0644 less the umask. B_FAIL_IF_EXISTS matters only with B_CREATE_FILE;
// B_ERASE_FILE needs write access, and unknown mode bits give B_BAD_VALUE. Attributes can be written only
// when the file is opened for writing.
class BFile : public BNode, public BDataIO {
public:
    BFile();
    BFile(const entry_ref* ref, uint32 openMode);
    BFile(const char* path, uint32 openMode);
    ~BFile() override;

    status_t SetTo(const entry_ref* ref, uint32 openMode);
    status_t SetTo(const char* path, uint32 openMode);

    ssize_t Read(void* buffer, size_t size) override;
    ssize_t Write(const void* buffer, size_t size) override;
    status_t Sync();
    status_t GetSize(off_t* size) const;
};
