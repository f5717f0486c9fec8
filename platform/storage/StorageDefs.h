/*
 * Open modes with the access mode in the low two bits, one-bit flags above, and attribute
 * descriptions.
 */
#pragma once

#include <support/SupportDefs.h>

// Open modes of BFile.
enum : uint32 {
    B_READ_ONLY = 0x0000,
    B_WRITE_ONLY = 0x0001,
    B_READ_WRITE = 0x0002,
    B_CREATE_FILE = 0x0200,
    B_ERASE_FILE = 0x0400,
    B_FAIL_IF_EXISTS = 0x0800,
    B_OPEN_AT_END = 0x1000,
};

struct attr_info {
    type_code type;
    off_t size;
};
