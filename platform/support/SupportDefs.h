#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

typedef int8_t int8;
typedef uint8_t uint8;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;
typedef int32 status_t;
typedef uint32 type_code;
typedef int64 bigtime_t;
typedef int32 thread_id;

// Failures are negative; B_OK is 0. Codes are our own values, not errno's.
enum : status_t {
    B_OK = 0,
    B_ERROR = -1,
    B_GENERAL_ERROR_BASE = -0x7fff0000,
    B_NO_MEMORY = B_GENERAL_ERROR_BASE,
    B_IO_ERROR,
    B_PERMISSION_DENIED,
    B_BAD_INDEX,
    B_BAD_TYPE,
    B_BAD_VALUE,
    B_MISMATCHED_VALUES,
    B_NAME_NOT_FOUND,
    B_NAME_IN_USE,
    B_TIMED_OUT,
    B_INTERRUPTED,
    B_WOULD_BLOCK,
    B_CANCELED,
    B_NO_INIT,
    B_BUSY,
    B_NOT_ALLOWED,
    B_BAD_DATA,
    B_DONT_DO_THAT,
    B_UNSUPPORTED,
    B_BUFFER_OVERFLOW,
    B_BAD_SEM_ID,
    B_NO_MORE_SEMS,
    B_BAD_THREAD_ID,
    B_FILE_ERROR,
    B_FILE_NOT_FOUND,
    B_FILE_EXISTS,
    B_ENTRY_NOT_FOUND,
    B_NAME_TOO_LONG,
    B_NOT_A_DIRECTORY,
    B_IS_A_DIRECTORY,
    B_DIRECTORY_NOT_EMPTY,
    B_DEVICE_FULL,
    B_READ_ONLY_DEVICE,
    B_LINK_LIMIT,
    B_BAD_ADDRESS,
    B_NOT_SUPPORTED_BY_FS,
};

// Maps an errno value to the nearest status; call it right where the system call failed.
status_t status_from_errno(int error);

// A short readable text for a status, for alerts and logs.
const char* strerror_status(status_t status);

// The text for a status that a call on the file or folder at path gave: strerror_status's, but a lack of
// room (B_DEVICE_FULL, which ENOSPC and EDQUOT both give) is told apart by the file system's free space:
// the disk is full, or the file's attributes would outgrow the room the file system keeps for one file,
// said with that room where the file system has a fixed one (ext2, ext3, ext4: one block).
std::string strerror_status_at(status_t status, const char* path);

// What lacked room when a call on path gave B_DEVICE_FULL, as strerror_status_at tells it apart;
// attributeRoom gets the room for one file's attributes where the file system has a fixed one, else 0.
enum device_full_cause { B_ROOM_UNKNOWN, B_DISK_FULL, B_ATTRIBUTE_ROOM_FULL };
device_full_cause device_full_cause_at(const char* path, size_t* attributeRoom);

#ifndef B_FILE_NAME_LENGTH
#define B_FILE_NAME_LENGTH 256
#endif
#ifndef B_PATH_NAME_LENGTH
#define B_PATH_NAME_LENGTH 1024
#endif
#define B_MIME_TYPE_LENGTH 256
