#include "reminders/ReminderText.h"

#include "catalog/TextFold.h"

#include <string>

BString ReminderText::When(time_t moment, time_t now)
{
    struct tm local;
    struct tm today;
    localtime_r(&moment, &local);
    localtime_r(&now, &today);
    const char* format = "%a %e %b %Y, %H:%M";
    if (local.tm_year == today.tm_year && local.tm_yday == today.tm_yday)
        format = "%H:%M";
    else if (local.tm_year == today.tm_year)
        format = "%a %e %b, %H:%M";
    char buffer[128];
    size_t length = strftime(buffer, sizeof(buffer), format, &local);
    std::string text(buffer, length);
    // %e pads a one-digit day with a space.
    for (size_t twice = text.find("  "); twice != std::string::npos; twice = text.find("  "))
        text.erase(twice, 1);
    return BString(text);
}

BString ReminderText::Title(const EntryRow& row, time_t now, bool late)
{
    // An alarm at a fixed moment may remind of an entry without a time of its own.
    if (row.kind == ENTRY_APPOINTMENT && row.start == 0)
        return BString("Appointment reminder");
    if (row.kind == ENTRY_TASK && row.deadline == 0)
        return BString("Task reminder");
    if (row.kind == ENTRY_APPOINTMENT) {
        if (row.start > now)
            return BString("Appointment at ") + When(row.start, now);
        return BString("Appointment started at ") + When(row.start, now);
    }
    if (row.deadline > now)
        return BString("Task due at ") + When(row.deadline, now);
    if (!late)
        return BString("Task due now");
    return BString("Task was due at ") + When(row.deadline, now);
}

BString ReminderText::Name(const EntryRow& row)
{
    std::string name = row.summary.Std();
    if (name.empty()) {
        const std::string& path = row.path.Std();
        size_t slash = path.rfind('/');
        name = slash == std::string::npos ? path : path.substr(slash + 1);
    }
    // One line: a summary with line breaks or other control characters shows them as spaces.
    for (char& c : name) {
        if (static_cast<unsigned char>(c) < ' ' || c == 0x7F)
            c = ' ';
    }
    return TextFold::ValidUtf8(BString(name));
}
