#pragma once

#include "entries/SeriesFields.h"

#include <support/String.h>
#include <support/SupportDefs.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

// One entry as the iCalendar mapping sees it: what an entry file holds, the attributes that the
// mapping keeps beside the record's own, and what importing it noted. Times are seconds since 1970 UTC;
// 0 means "not set", as in the records.
struct CalendarItem {
    enum class Kind { kTask, kAppointment };

    Kind kind = Kind::kTask;
    BString uid;
    BString summary;
    BString description;
    BString category;
    // The categories after the first, as the text of a CATEGORIES value (escaped, comma-separated).
    BString otherCategories;
    // LOCATION, and the ATTENDEEs one per line (as CalendarMapping writes them); empty when there is none.
    BString location;
    BString attendees;
    // Imported from a DATE value: a task due at the end of its day, an appointment spanning its days.
    bool allDay = false;

    // Tasks.
    uint32 priority = 0;
    uint16 status = 0;
    time_t deadline = 0;

    // Appointments.
    time_t start = 0;
    time_t end = 0;

    // Its repeating, as the series attributes hold it; empty for an item that does not repeat. A task's
    // done and upcoming lists are the entry's own and not part of the calendar item.
    SeriesFields series;

    // The entry's own alarms, as its alarms attribute holds them (EntryAlarms): none when the calendar
    // item has no VALARM (an update then leaves the entry's alone).
    std::optional<BString> alarms;

    // The entry file's change time, for DTSTAMP and LAST-MODIFIED; 0 when there is no file.
    time_t changed = 0;

    // What importing it made of the calendar's component ("only the first occurrence ...").
    std::vector<std::string> notes;

    // The fields that an entry file stores, kind included; uid, changed and notes aside. The alarms
    // count when other has them.
    bool SameContent(const CalendarItem& other) const
    {
        if (kind != other.kind || summary != other.summary || description != other.description
            || category != other.category || otherCategories != other.otherCategories || allDay != other.allDay
            || location != other.location || attendees != other.attendees)
            return false;
        if (series.rule != other.series.rule || series.added != other.series.added
            || series.cancelled != other.series.cancelled || series.changed != other.series.changed
            || series.zone != other.series.zone || series.start != other.series.start)
            return false;
        // other, coming in, without alarms would leave these as they are.
        if (other.alarms && alarms != other.alarms)
            return false;
        if (kind == Kind::kTask)
            return priority == other.priority && status == other.status && deadline == other.deadline;
        return start == other.start && end == other.end;
    }
};
