/*
 * Decides which entry rows a list shows. The setters store conditions, and SetNow and
 * SetFirstWeekday also recompute the cached local day and week limits through ComputeDays, so
 * Matches compares plain times without calendar work. Matches tests kind, category and dates, then
 * the task or appointment filter, then the search text, and Select applies it to a whole vector.
 * The limits do not follow the clock: a filter kept past midnight needs another SetNow.
 */
#include "catalog/EntryFilter.h"

#include "catalog/TextFold.h"

#include <clocale>
#include <cstdint>
#include <cstring>
#include <kernel/OS.h>
#include <langinfo.h>

namespace {

// Local midnight of the day dayOffset days after the day of when.
time_t DayStart(time_t when, int dayOffset)
{
    struct tm local;
    localtime_r(&when, &local);
    // mktime normalises a day outside the month: 31 January plus 1 becomes 32 January, that is 1
    // February. Adding 86400 seconds per day instead would miss midnight where a clock change
    // makes a day of 23 or 25 hours.
    local.tm_mday += dayOffset;
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    // -1 lets mktime work out daylight saving for the new day; the value from localtime_r belongs
    // to the old one.
    local.tm_isdst = -1;
    return mktime(&local);
}

int Weekday(time_t when)
{
    struct tm local;
    localtime_r(&when, &local);
    return local.tm_wday;
}

// Whether [start, end] has any part in [from, to); an end before the start counts as the start.
bool Overlaps(time_t start, time_t end, time_t from, time_t to)
{
    if (end < start)
        end = start;
    // An appointment ending exactly at from is outside, but one of no length starting at from is
    // inside, which the second test adds.
    return start < to && (end > from || start >= from);
}

time_t EffectiveEnd(const EntryRow& row)
{
    return row.end > row.start ? row.end : row.start;
}

} // namespace

EntryFilter::EntryFilter()
    : fFirstWeekday(LocaleFirstWeekday())
{
    // ComputeDays needs fFirstWeekday, which the initialiser list has set by now.
    SetNow(real_time_clock());
}

void EntryFilter::SetKind(entry_kind kind)
{
    fKind = kind;
}

void EntryFilter::SetSearch(const BString& text)
{
    fSearch = TextFold::Fold(text);
}

void EntryFilter::SetNow(time_t now)
{
    fNow = now;
    ComputeDays();
}

void EntryFilter::SetFirstWeekday(int weekday)
{
    // C++ keeps the sign in a remainder, hence the added 7: -1 becomes 6 and 8 becomes 1.
    fFirstWeekday = ((weekday % 7) + 7) % 7;
    ComputeDays();
}

void EntryFilter::ComputeDays()
{
    fTodayStart = DayStart(fNow, 0);
    fTomorrowStart = DayStart(fNow, 1);
    fSevenDaysEnd = DayStart(fNow, 7);
    // Days since the week began, 0 to 6. On a Sunday (0) with weeks from Monday (1) it is (0 - 1 +
    // 7) % 7 = 6, so the week ends at the next midnight.
    int back = (Weekday(fNow) - fFirstWeekday + 7) % 7;
    fWeekStart = DayStart(fNow, -back);
    fWeekEnd = DayStart(fNow, 7 - back);
}

bool EntryFilter::IsOverdue(const EntryRow& row, time_t now)
{
    return row.kind == ENTRY_TASK && !row.IsDone() && row.deadline != 0 && row.deadline < now;
}

bool EntryFilter::Matches(const EntryRow& row) const
{
    if (row.kind != fKind)
        return false;
    if (fCategory && row.category != *fCategory)
        return false;
    time_t date = row.kind == ENTRY_TASK ? row.deadline : row.start;
    // An unset date is 0 and would otherwise pass as earlier than a positive limit.
    if (fBefore != 0 && (date == 0 || date >= fBefore))
        return false;
    if (fAfter != 0 && (date == 0 || date <= fAfter))
        return false;

    if (row.kind == ENTRY_TASK) {
        bool open = !row.IsDone();
        bool dated = row.deadline != 0;
        switch (fTaskFilter) {
        case TASKS_ALL:
            break;
        case TASKS_OPEN:
            if (!open)
                return false;
            break;
        case TASKS_OVERDUE:
            if (!IsOverdue(row, fNow))
                return false;
            break;
        case TASKS_DUE_TODAY:
            if (!open || !dated || row.deadline < fTodayStart || row.deadline >= fTomorrowStart)
                return false;
            break;
        case TASKS_NEXT_7_DAYS:
            // The end is exclusive: today and the six days after it. A deadline earlier today
            // still counts, though it is overdue too.
            if (!open || !dated || row.deadline < fTodayStart || row.deadline >= fSevenDaysEnd)
                return false;
            break;
        case TASKS_DONE:
            if (open)
                return false;
            break;
        }
    } else {
        bool dated = row.start != 0;
        switch (fAppointmentFilter) {
        case APPOINTMENTS_UPCOMING:
            // The exact opposite of the test for past ones, so a dated appointment is in one or
            // the other, never both.
            if (!dated || EffectiveEnd(row) <= fNow)
                return false;
            break;
        case APPOINTMENTS_TODAY:
            if (!dated || !Overlaps(row.start, row.end, fTodayStart, fTomorrowStart))
                return false;
            break;
        case APPOINTMENTS_THIS_WEEK:
            if (!dated || !Overlaps(row.start, row.end, fWeekStart, fWeekEnd))
                return false;
            break;
        case APPOINTMENTS_PAST:
            if (!dated || EffectiveEnd(row) > fNow)
                return false;
            break;
        case APPOINTMENTS_ALL:
            break;
        }
    }
    // Last, so that a row already ruled out costs no text search.
    return MatchesSearch(row);
}

bool EntryFilter::MatchesSearch(const EntryRow& row) const
{
    if (fSearch.empty())
        return true;
    return TextFold::Contains(row.summary, fSearch) || TextFold::Contains(row.description, fSearch)
        || TextFold::Contains(row.category, fSearch);
}

std::vector<uint32> EntryFilter::Select(const std::vector<EntryRow>& rows) const
{
    std::vector<uint32> selected;
    selected.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); i++) {
        if (Matches(rows[i]))
            selected.push_back(static_cast<uint32>(i));
    }
    return selected;
}

const char* EntryFilter::TaskFilterName(task_filter filter)
{
    switch (filter) {
    case TASKS_ALL:
        return "All";
    case TASKS_OPEN:
        return "Open";
    case TASKS_OVERDUE:
        return "Overdue";
    case TASKS_DUE_TODAY:
        return "Due today";
    case TASKS_NEXT_7_DAYS:
        return "Next 7 days";
    case TASKS_DONE:
        return "Done";
    }
    return "";
}

const char* EntryFilter::AppointmentFilterName(appointment_filter filter)
{
    switch (filter) {
    case APPOINTMENTS_UPCOMING:
        return "Upcoming";
    case APPOINTMENTS_TODAY:
        return "Today";
    case APPOINTMENTS_THIS_WEEK:
        return "This week";
    case APPOINTMENTS_PAST:
        return "Past";
    case APPOINTMENTS_ALL:
        return "All";
    }
    return "";
}

int EntryFilter::LocaleFirstWeekday()
{
    const char* name = setlocale(LC_TIME, nullptr);
    // A null second argument only asked for the name. A process that never called setlocale is in
    // "C" and gets Monday.
    if (name == nullptr || strcmp(name, "C") == 0 || strcmp(name, "POSIX") == 0 || strncmp(name, "C.", 2) == 0)
        return 1;
    // glibc: the first weekday counts from 1 at the day of week-1stday, a date such as 19971130 (a Sunday).
    // That item is a number carried in the pointer's own bits.
    auto word = static_cast<unsigned int>(reinterpret_cast<uintptr_t>(nl_langinfo(_NL_TIME_WEEK_1STDAY)));
    int base = word == 19971201 ? 1 : 0; // 19971201 was a Monday
    int first = static_cast<unsigned char>(nl_langinfo(_NL_TIME_FIRST_WEEKDAY)[0]);
    if (first < 1 || first > 7)
        return 1;
    // first counts from 1 at base. Base 0 with first 2 gives 1, Monday; base 1 with first 7 gives
    // 7 % 7 = 0, Sunday.
    return (base + first - 1) % 7;
}
