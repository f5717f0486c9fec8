#pragma once

#include <DataIO.h>
#include <Node.h>

// A regular file opened with an open mode (StorageDefs.h). InitCheck is B_OK once it is open.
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
