#pragma once

#include "catalog/EntryRow.h"

#include <interface/ColumnRow.h>
#include <support/String.h>
#include <support/SupportDefs.h>

#include <ctime>
#include <vector>

// The browser's columns of each kind and how an entry's row fills them: times in the user's locale
// (LC_TIME) and time zone (TZ), numbers sorted as numbers, missing values shown empty and sorted last,
// texts that are not UTF-8 shown with U+FFFD for what cannot be read. An open task past its deadline is
// overdue: emphasised, with a marker before its deadline and "Overdue" for screen readers, so that it
// stands out without its colour; a done task recedes (struck through, greyed). Plain functions of their arguments; any
// thread.
class EntryColumns {
public:
    enum TaskColumn : int32 { TASK_PRIORITY, TASK_SUMMARY, TASK_STATUS, TASK_DEADLINE, TASK_CATEGORY, TASK_COLUMNS };
    enum AppointmentColumn : int32 {
        APPOINTMENT_START,
        APPOINTMENT_END,
        APPOINTMENT_SUMMARY,
        APPOINTMENT_CATEGORY,
        APPOINTMENT_COLUMNS
    };

    static const char* TaskTitle(int32 column);
    static const char* AppointmentTitle(int32 column);
    // The width a column starts with, in units of the plain font's height.
    static float TaskWidth(int32 column);
    static float AppointmentWidth(int32 column);

    static BColumnRow TaskRow(const EntryRow& row, uint64 key, time_t now);
    static BColumnRow AppointmentRow(const EntryRow& row, uint64 key);

    // A date and time of day in the locale's short forms ("12/24/26 09:30"); empty for 0.
    static BString FormatTime(time_t time);
    // The marker that goes before an overdue task's deadline.
    static const char* OverdueMarker();
    // Times of this year whose shown forms (FormatTime) are the widest the locale writes: two-digit days
    // and months, hours of the morning and of the afternoon; a time column as wide as the widest of them
    // (with the marker, in bold) shows every time whole.
    static std::vector<BString> WidestTimes();
};
