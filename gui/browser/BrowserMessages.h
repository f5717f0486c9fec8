#pragma once

#include <support/SupportDefs.h>

// What the browser asks of the application, which owns the editor windows.
enum : uint32 {
    // A new entry's editor, its file to go into "folder" (string: a path ending in '/', made already).
    MSG_NEW_TASK_IN = 0x1020,
    MSG_NEW_APPOINTMENT_IN = 0x1021,
};

// A bool field of the browser's B_REFS_RECEIVED: bring the entry's open window to the front, if it has
// one, rather than opening another.
inline const char* const kOpenInFront = "wendlow:front";
