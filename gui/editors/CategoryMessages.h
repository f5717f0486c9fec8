#pragma once

#include <support/SupportDefs.h>

// Codes of the messages the category windows send and handle; none carries fields of its own.
enum : uint32 {
    MSG_ADD_CATEGORY = 0x1014,
    MSG_DELETE_CATEGORY = 0x1015,
    MSG_INPUT_CREATE = 0x1016,
    // The Delete key in the categories window: asks before it deletes the selected category.
    MSG_ASK_DELETE_CATEGORY = 0x1017,
};
