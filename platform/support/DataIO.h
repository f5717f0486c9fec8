#pragma once

#include "SupportDefs.h"

#include <vector>

// A byte stream. Read and Write return the byte count or a negative status.
class BDataIO {
public:
    virtual ~BDataIO() = default;
    virtual ssize_t Read(void* buffer, size_t size) = 0;
    virtual ssize_t Write(const void* buffer, size_t size) = 0;

    // Whole transfers: B_OK only when every byte moved.
    status_t ReadExactly(void* buffer, size_t size);
    status_t WriteExactly(const void* buffer, size_t size);
};

// A growing in-memory stream.
class BMallocIO : public BDataIO {
public:
    ssize_t Read(void* buffer, size_t size) override;
    ssize_t Write(const void* buffer, size_t size) override;

    const void* Buffer() const { return fData.data(); }
    size_t BufferLength() const { return fData.size(); }
    void Rewind() { fPosition = 0; }

private:
    std::vector<char> fData;
    size_t fPosition = 0;
};

// A read-only view of a fixed buffer.
class BMemoryIO : public BDataIO {
public:
    BMemoryIO(const void* data, size_t size);
    ssize_t Read(void* buffer, size_t size) override;
    ssize_t Write(const void* buffer, size_t size) override;

private:
    const char* fData;
    size_t fSize;
    size_t fPosition = 0;
};
