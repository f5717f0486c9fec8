#pragma once

#include <support/SupportDefs.h>

// System message codes.
enum : uint32 {
    B_ARGV_RECEIVED = '_ARG',
    B_REFS_RECEIVED = '_RRC',
    B_READY_TO_RUN = '_RTR',
    B_QUIT_REQUESTED = '_QRQ',
    B_SIMPLE_DATA = 'DATA',
    B_MOUSE_DOWN = '_MDN',
    B_KEY_DOWN = '_KYD',
    B_CONTROL_INVOKED = '_CIV',
    // A request of another program for the application thread (BApplication::InstanceRequested).
    B_INSTANCE_REQUEST = '_IRQ',
};

// Keys used by SetShortcut and key messages.
enum : uint32 {
    B_ENTER = 0x0a,
    B_ESCAPE = 0x1b,
    B_TAB = 0x09,
};
