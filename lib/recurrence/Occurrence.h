#pragma once

#include <support/String.h>
#include <support/SupportDefs.h>

#include <ctime>

// One occurrence of an entry, as a series expands it: its original start (what names it; a task's
// original deadline), when it takes place now (moved, if it was changed alone) and its fields. Plain data.
struct Occurrence {
    time_t original = 0;
    time_t start = 0; // a task's deadline
    time_t end = 0; // appointments
    BString summary;
    BString description;
    BString category;
    uint32 priority = 0; // tasks
    bool changed = false; // changed alone
};
