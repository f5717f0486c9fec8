#pragma once

#include "editors/CategoryMessages.h"

#include <support/SupportDefs.h>

// Every message code of Wendlow: those of the entry windows here, those of the category windows
// (0x1014 to 0x1016) from below. None carries fields of its own; a menu item's message arrives with
// "source", the item.
enum : uint32 {
    // Posted by an entry window that closes, to the application.
    MSG_ENTRY_WINDOW_CLOSED = 0x1010,
    // The "Deadline" and "Start & Duration" check boxes.
    MSG_TOGGLE_DATE = 0x1011,
    // The "<Edit Categories>" item of a category pop-up.
    MSG_EDIT_CATEGORIES = 0x1012,
    // A category item of a category pop-up.
    MSG_CATEGORY_CHOSEN = 0x1013,
    // An item of an entry window's "Alarm" pop-up.
    MSG_ALARM_CHOSEN = 0x1018,
};
