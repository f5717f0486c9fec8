/*
 * Builds whole transfers from partial ones and provides two streams over memory. ReadExactly and
 * WriteExactly repeat the derived class's Read or Write until size is used up. BMallocIO reads and
 * writes at one shared position, so Rewind must come before reading back what was written.
 */
#include "DataIO.h"

#include <algorithm>
#include <cstring>

status_t BDataIO::ReadExactly(void* buffer, size_t size)
{
    char* out = static_cast<char*>(buffer);
    while (size > 0) {
        ssize_t got = Read(out, size);
        if (got < 0)
            return static_cast<status_t>(got);
        // The stream ended early; bytes already read stay in buffer.
        if (got == 0)
            return B_BAD_DATA;
        out += got;
        size -= static_cast<size_t>(got);
    }
    return B_OK;
}

status_t BDataIO::WriteExactly(const void* buffer, size_t size)
{
    const char* in = static_cast<const char*>(buffer);
    while (size > 0) {
        ssize_t put = Write(in, size);
        if (put < 0)
            return static_cast<status_t>(put);
        if (put == 0)
            return B_IO_ERROR;
        in += put;
        size -= static_cast<size_t>(put);
    }
    return B_OK;
}

ssize_t BMallocIO::Read(void* buffer, size_t size)
{
    size_t count = std::min(size, fData.size() - fPosition);
    if (count > 0)
        memcpy(buffer, fData.data() + fPosition, count);
    fPosition += count;
    return static_cast<ssize_t>(count);
}

ssize_t BMallocIO::Write(const void* buffer, size_t size)
{
    const char* in = static_cast<const char*>(buffer);
    // Writing 8 bytes at position 4 of 10 grows the data to 12 and overwrites the last 6 old
    // bytes.
    if (fPosition + size > fData.size())
        fData.resize(fPosition + size);
    if (size > 0)
        memcpy(fData.data() + fPosition, in, size);
    fPosition += size;
    return static_cast<ssize_t>(size);
}

BMemoryIO::BMemoryIO(const void* data, size_t size)
    : fData(static_cast<const char*>(data))
    , fSize(size)
{
}

ssize_t BMemoryIO::Read(void* buffer, size_t size)
{
    // fPosition never passes fSize, so the subtraction cannot wrap; at the end count is 0.
    size_t count = std::min(size, fSize - fPosition);
    if (count > 0)
        memcpy(buffer, fData + fPosition, count);
    fPosition += count;
    return static_cast<ssize_t>(count);
}

ssize_t BMemoryIO::Write(const void*, size_t)
{
    return B_NOT_ALLOWED;
}
