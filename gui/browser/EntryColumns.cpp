/*
 * Turns a catalog row into list cells: each cell gets a display text, and numbers and times also
 * pass their raw value, so the text can be localised or marked without changing that value.
 * TaskRow and AppointmentRow fill one cell per column through small helpers that turn an empty
 * text or a zero time into a missing field. Nothing is kept between calls; the locale and time
 * zone are consulted each time a time is formatted.
 */
#include "browser/EntryColumns.h"

#include "catalog/EntryFilter.h"
#include "catalog/TextFold.h"

#include <kernel/OS.h>

#include <cstring>
#include <langinfo.h>
#include <string>

namespace {

// Indexed by TaskColumn, as are the widths below, so the order here must follow that enum; the
// appointment arrays follow AppointmentColumn the same way.
const char* const kTaskTitles[] = { "Priority", "Summary", "Status", "Deadline", "Category" };
const float kTaskWidths[] = { 4.5f, 20, 4.5f, 9, 8 };
const char* const kAppointmentTitles[] = { "Start", "End", "Summary", "Category" };
const float kAppointmentWidths[] = { 9, 9, 22, 8 };

BString shown(const BString& text)
{
    return TextFold::ValidUtf8(text);
}

// The locale's time of day without seconds: 12-hour with its AM/PM where the locale writes it so.
const char* time_of_day_format()
{
    const char* format = nl_langinfo(T_FMT);
    // Any 12-hour conversion in the locale's format, or %r, which stands for a whole 12-hour time,
    // picks the AM/PM form. A null format falls through to 24 hours.
    if (format != nullptr
        && (strstr(format, "%p") != nullptr || strstr(format, "%r") != nullptr || strstr(format, "%I") != nullptr
            || strstr(format, "%l") != nullptr)) {
        return "%I:%M %p";
    }
    return "%H:%M";
}

void set_text(BColumnRow* row, int32 column, const BString& text)
{
    if (text.IsEmpty())
        row->SetMissingField(column);
    else
        row->SetField(column, text.String());
}

// The prefix goes into the text only, so an overdue deadline carries the same number as it would
// without its marker. A zero time drops the prefix too.
void set_time(BColumnRow* row, int32 column, time_t time, const char* prefix = "")
{
    if (time == 0)
        row->SetMissingField(column);
    else
        row->SetField(column, (BString(prefix) + EntryColumns::FormatTime(time)).String(), static_cast<int64>(time));
}

} // namespace

const char* EntryColumns::TaskTitle(int32 column)
{
    return column >= 0 && column < TASK_COLUMNS ? kTaskTitles[column] : "";
}

const char* EntryColumns::AppointmentTitle(int32 column)
{
    return column >= 0 && column < APPOINTMENT_COLUMNS ? kAppointmentTitles[column] : "";
}

float EntryColumns::TaskWidth(int32 column)
{
    return column >= 0 && column < TASK_COLUMNS ? kTaskWidths[column] : 0;
}

float EntryColumns::AppointmentWidth(int32 column)
{
    return column >= 0 && column < APPOINTMENT_COLUMNS ? kAppointmentWidths[column] : 0;
}

const char* EntryColumns::OverdueMarker()
{
    return "\xE2\x9A\xA0 "; // U+26A0 WARNING SIGN
}

std::vector<BString> EntryColumns::WidestTimes()
{
    std::vector<BString> shown;
    const time_t now = real_time_clock();
    struct tm today;
    if (localtime_r(&now, &today) == nullptr)
        return shown;
    // Every month, as some locales name them; the 28th is in every month, 12:xx and 22:xx are the
    // widest hours either way of writing them.
    for (int month = 0; month < 12; month++) {
        for (int hour : { 0, 10, 12, 22 }) {
            // Zeroes the fields not set below, seconds among them, before mktime reads them.
            struct tm moment { };
            moment.tm_year = today.tm_year;
            moment.tm_mon = month;
            moment.tm_mday = 28;
            moment.tm_hour = hour;
            moment.tm_min = 48;
            // Lets mktime work out whether daylight saving applies in that month; a fixed 0 or 1
            // could shift the hour and so change the width measured.
            moment.tm_isdst = -1;
            const time_t then = mktime(&moment);
            if (then != static_cast<time_t>(-1))
                shown.push_back(FormatTime(then));
        }
    }
    return shown;
}

BString EntryColumns::FormatTime(time_t time)
{
    if (time == 0)
        return BString();
    struct tm local;
    if (localtime_r(&time, &local) == nullptr)
        return BString();
    const std::string format = std::string("%x ") + time_of_day_format();
    char buffer[128];
    // strftime returns 0 when the text does not fit, leaving the buffer's contents unspecified;
    // building the string from the length then gives an empty text.
    const size_t length = strftime(buffer, sizeof(buffer), format.c_str(), &local);
    return BString(std::string(buffer, length));
}

BColumnRow EntryColumns::TaskRow(const EntryRow& row, uint64 key, time_t now)
{
    BColumnRow result(key, TASK_COLUMNS);
    if (row.Has(FIELD_PRIORITY))
        result.SetField(TASK_PRIORITY, std::to_string(row.priority).c_str(), row.priority);
    else
        result.SetMissingField(TASK_PRIORITY);
    set_text(&result, TASK_SUMMARY, shown(row.summary));
    if (row.Has(FIELD_STATUS))
        result.SetField(TASK_STATUS, (std::to_string(row.status) + " %").c_str(), row.status);
    else
        result.SetMissingField(TASK_STATUS);
    // Worked out once, so that the marker, the emphasis and the description agree for the same
    // now.
    const bool overdue = EntryFilter::IsOverdue(row, now);
    set_time(&result, TASK_DEADLINE, row.deadline, overdue ? OverdueMarker() : "");
    set_text(&result, TASK_CATEGORY, shown(row.category));
    if (overdue) {
        result.SetEmphasized(true);
        result.SetDescription("Overdue");
    }
    // Status counts only when the field is present: 100 shows "100 %" and finishes the row, 99
    // does not, and a missing status never does.
    result.SetFinished(row.Has(FIELD_STATUS) && row.status >= 100);
    return result;
}

BColumnRow EntryColumns::AppointmentRow(const EntryRow& row, uint64 key)
{
    BColumnRow result(key, APPOINTMENT_COLUMNS);
    set_time(&result, APPOINTMENT_START, row.start);
    set_time(&result, APPOINTMENT_END, row.end);
    set_text(&result, APPOINTMENT_SUMMARY, shown(row.summary));
    set_text(&result, APPOINTMENT_CATEGORY, shown(row.category));
    return result;
}
