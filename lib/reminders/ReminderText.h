#pragma once

#include "catalog/EntryRow.h"

#include <support/String.h>

#include <ctime>

// The words of a reminder, in local time (TZ) with the LC_TIME locale's day and month names.
class ReminderText {
public:
    // The notification's title: "Task due at 14:30", "Task due now", "Task was due at 14:30",
    // "Appointment at 09:00", "Appointment started at 09:00"; "Task reminder" or "Appointment reminder" for an
    // entry without a deadline or start (an alarm at a fixed moment). late: the reminder is shown well after its
    // moment (the computer was off or asleep).
    static BString Title(const EntryRow& row, time_t now, bool late);
    // What the entry is called: its summary, else its file's name; plain text, valid UTF-8.
    static BString Name(const EntryRow& row);
    // A moment: "14:30" on the day of now, "Wed 24 Dec, 14:30" in its year, "Fri 1 Jan 2027, 09:00" else.
    static BString When(time_t moment, time_t now);
};
