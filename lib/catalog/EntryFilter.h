#pragma once

#include "catalog/EntryRow.h"

#include <support/String.h>
#include <support/SupportDefs.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

// The task filters, in the order of the browser's pop-up; the names are TaskFilterName's.
enum task_filter : uint8 {
    TASKS_ALL, // "All"
    TASKS_OPEN, // "Open": status below 100
    TASKS_OVERDUE, // "Overdue": open, with a deadline before now
    TASKS_DUE_TODAY, // "Due today": open, with a deadline today
    TASKS_NEXT_7_DAYS, // "Next 7 days": open, with a deadline from today's start to seven days on
    TASKS_DONE, // "Done": status 100 or more
};

// The appointment filters; an appointment's end before its start counts as its start.
enum appointment_filter : uint8 {
    APPOINTMENTS_UPCOMING, // "Upcoming": not over yet (ends after now), those going on included
    APPOINTMENTS_TODAY, // "Today": any part of it today
    APPOINTMENTS_THIS_WEEK, // "This week": any part of it in this calendar week
    APPOINTMENTS_PAST, // "Past": over (ends at now or before)
    APPOINTMENTS_ALL, // "All"
};

// Which rows to show. Every condition set must hold. "Today" and "this week" are local days around the
// time given to SetNow (the process's time zone, TZ); rows without the date a condition needs (no deadline,
// no start) match only the filters that need none ("All", "Open", "Done"). A filter is a value; Matches is
// const and may be called from any number of threads at once.
class EntryFilter {
public:
    // Tasks, "All", no other condition, now = time(nullptr), the week starting on the locale's day.
    EntryFilter();

    void SetKind(entry_kind kind);
    entry_kind Kind() const { return fKind; }
    void SetTaskFilter(task_filter filter) { fTaskFilter = filter; }
    void SetAppointmentFilter(appointment_filter filter) { fAppointmentFilter = filter; }
    // One category, compared byte for byte; an empty name matches entries without a category.
    void SetCategory(const BString& category) { fCategory = category; }
    void ClearCategory() { fCategory.reset(); }
    // Rows whose summary, description or category holds the text, in any case of any script (Unicode
    // case folding and compatibility forms, TextFold). An empty text matches all.
    void SetSearch(const BString& text);
    // The row's date (a task's deadline, an appointment's start) strictly before or after a time; rows
    // without that date do not match. 0 clears.
    void SetBefore(time_t before) { fBefore = before; }
    void SetAfter(time_t after) { fAfter = after; }
    // The moment "now", "today" and "this week" are taken from, and the first day of the week (0 Sunday
    // to 6 Saturday).
    void SetNow(time_t now);
    void SetFirstWeekday(int weekday);

    bool Matches(const EntryRow& row) const;
    // The indices of the rows that match, in the rows' order.
    std::vector<uint32> Select(const std::vector<EntryRow>& rows) const;

    // Overdue on its own, for counts beside the list: an open task with a deadline before now.
    static bool IsOverdue(const EntryRow& row, time_t now);
    static const char* TaskFilterName(task_filter filter);
    static const char* AppointmentFilterName(appointment_filter filter);
    // The first day of the week of the LC_TIME locale (0 Sunday ... 6 Saturday); Monday without one.
    static int LocaleFirstWeekday();

    time_t Now() const { return fNow; }
    time_t TodayStart() const { return fTodayStart; }
    time_t TomorrowStart() const { return fTomorrowStart; }
    time_t WeekStart() const { return fWeekStart; }
    time_t WeekEnd() const { return fWeekEnd; }

private:
    void ComputeDays();
    bool MatchesSearch(const EntryRow& row) const;

    entry_kind fKind = ENTRY_TASK;
    task_filter fTaskFilter = TASKS_ALL;
    appointment_filter fAppointmentFilter = APPOINTMENTS_UPCOMING;
    std::optional<BString> fCategory;
    std::u16string fSearch; // folded
    time_t fBefore = 0;
    time_t fAfter = 0;
    time_t fNow = 0;
    int fFirstWeekday = 1;
    time_t fTodayStart = 0;
    time_t fTomorrowStart = 0;
    time_t fSevenDaysEnd = 0;
    time_t fWeekStart = 0;
    time_t fWeekEnd = 0;
};
