#pragma once

#include <SupportDefs.h>

// What the browser asks of the application, which owns the editor windows.
enum : uint32 {
    // A new entry's editor, its file to go into "folder" (string: a path ending in '/', made already).
    MSG_NEW_TASK_IN = 0x1020,
    MSG_NEW_APPOINTMENT_IN = 0x1021,
};
