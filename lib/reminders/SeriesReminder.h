#pragma once

#include "catalog/EntryRow.h"
#include "recurrence/Occurrence.h"

#include <support/String.h>

#include <ctime>
#include <vector>

// The reminders of a repeating entry, one occurrence at a time: a table holds only the occurrence whose
// reminders come next, and reads the file again once they have passed, so that a series without end
// costs what a single entry does. Stateless; each call reads the file.
class SeriesReminder {
public:
    // Whether the file carries a rule (EntryFormat.h, "Series"); one attribute looked up, no parsing.
    static bool Repeats(const EntryRow& row);
    // The occurrence of the next reminder moment after shownUntil and that moment; a task's: the deadline
    // due now and all its moments. Moments of the entry's own alarms, relative to the occurrence, when it
    // has them (none when they are off), else of the lead times. False when there is none (the series ended); also
    // false, with *unreadable set, when the series does not read (the caller reminds the entry as a single one rather
    // than never).
    static bool NextToRemind(const EntryRow& row, time_t shownUntil, time_t appointmentBefore, time_t taskBefore,
        Occurrence* occurrence, std::vector<time_t>* moments, bool* unreadable);
    // Puts the occurrence named by original into row, as a notification shows it: its own time and fields.
    // False, with row untouched, when original names no occurrence now (cancelled, done, gone).
    static bool ApplyOccurrence(EntryRow* row, time_t original);
};
