/*
 * Reads and writes the alarm triggers of an entry as text separated by commas, and turns them into
 * moments. A trigger is either a duration counted from the entry's start or an absolute time in
 * UTC, and its first character decides which parser gets it. Parse refuses a list with one bad
 * value, whereas ParseLenient drops the bad values and keeps the rest. Formatting also serves
 * parsing: an absolute time is accepted only if FormatOne gives back the same text. Both parsers
 * use libical's icalerrno, which keeps its value between calls, so they clear it before they start
 * and after a failure.
 */
#include "icalendar/EntryAlarms.h"

#include "entries/PimEntry.h"

#include <libical/ical.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// libical reads each number of a duration into an unsigned int without a check: longer runs of digits
// would wrap around.
const size_t kMostDigits = 9;

bool DigitRunsFit(const std::string& text, bool* anyDigit)
{
    size_t run = 0;
    *anyDigit = false;
    for (char c : text) {
        if (isdigit(static_cast<unsigned char>(c))) {
            *anyDigit = true;
            // Nine digits reach at most 999999999, which fits an int. The run starts again at each
            // letter, so P10DT10H has two runs of two; leading zeros count as well.
            if (++run > kMostDigits)
                return false;
        } else
            run = 0;
    }
    return true;
}

std::string Trimmed(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// -PT15M gives a total of 900 and is_neg, so *seconds becomes -900: fifteen minutes before the
// start.
bool ParseDuration(const std::string& text, time_t* seconds)
{
    bool anyDigit = false;
    // libical takes "P" and "" for zero; RFC 5545 wants a number in every duration.
    if (!DigitRunsFit(text, &anyDigit) || !anyDigit)
        return false;
    // An error left by some earlier libical call would otherwise be taken for one in this text.
    icalerror_clear_errno();
    icaldurationtype duration = icaldurationtype_from_string(text.c_str());
    if (icaldurationtype_is_bad_duration(duration) || icalerrno != ICAL_NO_ERROR) {
        icalerror_clear_errno();
        return false;
    }
    // In 64 bits: icaldurationtype_as_int overflows for long ones.
    int64_t total = static_cast<int64_t>(duration.weeks) * 7 * 86400 + static_cast<int64_t>(duration.days) * 86400
        + static_cast<int64_t>(duration.hours) * 3600 + static_cast<int64_t>(duration.minutes) * 60
        + static_cast<int64_t>(duration.seconds);
    // Nine digits of weeks come to about 6 * 10^14 seconds, far inside 64 bits, so the sum is
    // exact when it is compared. A duration longer than the whole span of storable times cannot
    // lead from one such time to another.
    if (total > PimEntry::kLastTime - PimEntry::kFirstTime)
        return false;
    *seconds = static_cast<time_t>(duration.is_neg ? -total : total);
    return true;
}

bool ParseMoment(const std::string& text, time_t* moment)
{
    // A date-time in UTC, the only form RFC 5545 allows for an absolute trigger.
    if (text.size() != 16 || text[8] != 'T' || text[15] != 'Z')
        return false;
    icalerror_clear_errno();
    icaltimetype time = icaltime_from_string(text.c_str());
    if (icaltime_is_null_time(time) || icalerrno != ICAL_NO_ERROR || !icaltime_is_utc(time) || time.is_date) {
        icalerror_clear_errno();
        return false;
    }
    time_t when = icaltime_as_timet_with_zone(time, icaltimezone_get_utc_timezone());
    // libical rolls a 13th month or a 31 February over; such a text names no moment.
    EntryAlarms::Trigger trigger { true, when };
    // 20240231T090000Z comes back as 20240302T090000Z, differs from the text and is refused. This
    // depends on FormatOne writing exactly this form of 16 characters, so a change of format there
    // changes what is accepted here.
    if (EntryAlarms::FormatOne(trigger).Std() != text || when < PimEntry::kFirstTime || when > PimEntry::kLastTime)
        return false;
    *moment = when;
    return true;
}

// Returns one value more than there are commas, empty ones included: an empty text gives one empty
// value. A stray comma thus makes Parse fail, while ParseLenient passes over it.
std::vector<std::string> Split(const std::string& text)
{
    std::vector<std::string> values;
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        values.push_back(Trimmed(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos)
            return values;
        start = comma + 1;
    }
}

} // namespace

// *trigger is written only on success, so a caller's value survives a text that does not parse.
bool EntryAlarms::ParseOne(const char* value, Trigger* trigger)
{
    if (value == nullptr)
        return false;
    std::string text = Trimmed(value);
    if (text.empty())
        return false;
    Trigger parsed;
    // Durations begin with P or a sign; anything else has to be an absolute time, which begins
    // with a digit.
    if (text[0] == 'P' || text[0] == '+' || text[0] == '-') {
        if (!ParseDuration(text, &parsed.value))
            return false;
    } else {
        parsed.absolute = true;
        if (!ParseMoment(text, &parsed.value))
            return false;
    }
    *trigger = parsed;
    return true;
}

bool EntryAlarms::Parse(const BString& text, std::vector<Trigger>* triggers)
{
    triggers->clear();
    // A blank text is a valid list without alarms. It has to be caught here, since Split would
    // give one empty value, which ParseOne refuses.
    if (Trimmed(text.Std()).empty())
        return true;
    // Collected apart, so that after a failure *triggers is empty and does not hold the values
    // before the bad one.
    std::vector<Trigger> parsed;
    for (const std::string& value : Split(text.Std())) {
        Trigger trigger;
        if (!ParseOne(value.c_str(), &trigger))
            return false;
        parsed.push_back(trigger);
    }
    *triggers = std::move(parsed);
    return true;
}

std::vector<EntryAlarms::Trigger> EntryAlarms::ParseLenient(const BString& text)
{
    std::vector<Trigger> triggers;
    // Needs no test for a blank text: its one empty value is dropped like other unreadable ones.
    for (const std::string& value : Split(text.Std())) {
        Trigger trigger;
        if (ParseOne(value.c_str(), &trigger))
            triggers.push_back(trigger);
    }
    return triggers;
}

BString EntryAlarms::FormatOne(const Trigger& trigger)
{
    char buffer[64];
    if (trigger.absolute) {
        struct tm utc;
        time_t when = trigger.value;
        // Fails when the year does not fit into tm_year; the result is then an empty text.
        if (gmtime_r(&when, &utc) == nullptr)
            return BString();
        strftime(buffer, sizeof(buffer), "%Y%m%dT%H%M%SZ", &utc);
        // Years below 1000 in four digits, as iCalendar writes them.
        if (utc.tm_year + 1900 < 1000) {
            snprintf(buffer, sizeof(buffer), "%04d%02d%02dT%02d%02d%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
        }
        return BString(buffer);
    }
    // icaldurationtype_from_int takes an int; RFC 5545 weeks stand alone, as libical writes them.
    int64_t magnitude = trigger.value < 0 ? -static_cast<int64_t>(trigger.value) : trigger.value;
    // Up to INT32_MAX seconds, about 68 years, libical writes the duration; longer ones are put
    // together below.
    if (magnitude <= INT32_MAX) {
        char* text = icaldurationtype_as_ical_string_r(icaldurationtype_from_int(static_cast<int>(trigger.value)));
        BString result(text);
        // The _r form hands its buffer over to the caller, so it is freed here, after the result
        // has been built from it.
        icalmemory_free_buffer(text);
        return result;
    }
    // 2500000000 seconds are 28935 days and a rest of 16000, written as P28935DT4H26M40S.
    int64_t days = magnitude / 86400;
    int64_t rest = magnitude % 86400;
    std::string text = trigger.value < 0 ? "-P" : "P";
    text += std::to_string(days) + "D";
    // The T may stand only before a time part, so whole days end with the D.
    if (rest != 0) {
        text += "T";
        if (rest / 3600 != 0)
            text += std::to_string(rest / 3600) + "H";
        if (rest % 3600 / 60 != 0)
            text += std::to_string(rest % 3600 / 60) + "M";
        if (rest % 60 != 0)
            text += std::to_string(rest % 60) + "S";
    }
    return BString(text);
}

BString EntryAlarms::Format(const std::vector<Trigger>& triggers)
{
    std::string text;
    for (const Trigger& trigger : triggers) {
        if (!text.empty())
            text += ',';
        text += FormatOne(trigger).Std();
    }
    return BString(text);
}

std::vector<time_t> EntryAlarms::Moments(const std::vector<Trigger>& triggers, time_t start)
{
    std::vector<time_t> moments;
    for (const Trigger& trigger : triggers) {
        time_t moment;
        // A start of 0 means that the entry has none: durations then have nothing to count from
        // and are left out, while absolute triggers still count.
        if (trigger.absolute)
            moment = trigger.value;
        else if (start == 0)
            continue;
        else
            moment = start + trigger.value;
        // Checked after the addition, since a valid start and a valid duration can still lead
        // outside the storable range.
        if (moment < PimEntry::kFirstTime || moment > PimEntry::kLastTime)
            continue;
        moments.push_back(moment);
    }
    // Sorting comes first because unique only removes equal neighbours. With a start of
    // 1700000000, a trigger of -900 and an absolute one at 1699999100 give a single moment.
    std::sort(moments.begin(), moments.end());
    moments.erase(std::unique(moments.begin(), moments.end()), moments.end());
    return moments;
}
