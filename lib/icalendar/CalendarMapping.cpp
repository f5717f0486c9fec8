#include "icalendar/CalendarMapping.h"

#include <kernel/OS.h>
#include <unicode/ucal.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <set>
#include <strings.h>

const size_t CalendarMapping::kMaxDepth = 32;

namespace {

// An all-day task is due at the last second of its day; a deadline set again in a window, which
// picks quarter hours, still counts as the end of the day from 23:45 on.
const int kEndOfDayHour = 23;
const int kEndOfDayMinute = 45;
const int kFoldOctets = 75;
// How many occurrences of a rule are looked at for the first that no EXDATE takes away.
const int kOccurrenceLimit = 100000;
// The time one item may take to be read; a rule that takes longer is one no program means.
const std::chrono::milliseconds kItemBudget(2000);
// A time zone's observance changes the offset at most this often in a year (daily at the most).
const int kZoneChangesPerYear = 366;

// The moment by which the item being read must be done. One item is read at a time per thread.
thread_local std::chrono::steady_clock::time_point tItemDeadline = std::chrono::steady_clock::time_point::max();

bool OverBudget()
{
    return std::chrono::steady_clock::now() > tItemDeadline;
}

time_t LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    struct tm parts = {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    return mktime(&parts);
}

struct tm LocalParts(time_t when)
{
    struct tm parts = {};
    localtime_r(&when, &parts);
    return parts;
}

struct icaltimetype UtcTime(time_t when)
{
    return icaltime_from_timet_with_zone(when, 0, icaltimezone_get_utc_timezone());
}

struct icaltimetype LocalDate(time_t when)
{
    struct tm parts = LocalParts(when);
    struct icaltimetype date = icaltime_null_date();
    date.year = parts.tm_year + 1900;
    date.month = parts.tm_mon + 1;
    date.day = parts.tm_mday;
    return date;
}

// A DUE, DTSTART or DTEND of time. libical takes no year past 3000 for valid and writes such a time as
// zeros, but reads its text back whole: that text is the value then.
icalproperty* TimeProperty(icalproperty_kind kind, struct icaltimetype time)
{
    icalproperty* property = icalproperty_new(kind);
    if (time.year <= 3000) {
        icalvalue* value = icalvalue_new(time.is_date ? ICAL_DATE_VALUE : ICAL_DATETIME_VALUE);
        if (time.is_date)
            icalvalue_set_date(value, time);
        else
            icalvalue_set_datetime(value, time);
        icalproperty_set_value(property, value);
    } else {
        char* text = icaltime_as_ical_string_r(time);
        icalproperty_set_value(
            property, icalvalue_new_from_string(time.is_date ? ICAL_DATE_VALUE : ICAL_DATETIME_VALUE, text));
        free(text);
    }
    return property;
}

bool AtLocalMidnight(time_t when)
{
    struct tm parts = LocalParts(when);
    return parts.tm_hour == 0 && parts.tm_min == 0 && parts.tm_sec == 0;
}

bool AtEndOfLocalDay(time_t when)
{
    struct tm parts = LocalParts(when);
    return parts.tm_hour == kEndOfDayHour && parts.tm_min >= kEndOfDayMinute;
}

std::string Escape(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '\\' || c == ',' || c == ';') {
            escaped += '\\';
            escaped += c;
        } else if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// Folds one content line at 75 octets, never inside a UTF-8 sequence, and ends it with CRLF.
void AppendFolded(const std::string& line, std::string* text)
{
    size_t start = 0;
    size_t room = kFoldOctets;
    while (line.size() - start > room) {
        size_t cut = start + room;
        while (cut > start + 1 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            cut--;
        text->append(line, start, cut - start);
        text->append("\r\n ");
        start = cut;
        room = kFoldOctets - 1;
    }
    text->append(line, start, std::string::npos);
    text->append("\r\n");
}

// Why a VTIMEZONE cannot be used: libical expands every change of each observance's rule from its
// DTSTART on, so one that changes every minute (or second) takes gigabytes and minutes. Real zones change
// once or twice a year; more than daily is refused before libical expands anything. Empty when it is fine.
std::string ZoneProblem(icalcomponent* zone)
{
    // libical's lists have one cursor each: the observances and their rules are taken first.
    std::vector<icalcomponent*> observances;
    for (icalcomponent* observance = icalcomponent_get_first_component(zone, ICAL_ANY_COMPONENT); observance != nullptr;
         observance = icalcomponent_get_next_component(zone, ICAL_ANY_COMPONENT))
        observances.push_back(observance);
    for (icalcomponent* observance : observances) {
        std::vector<struct icalrecurrencetype> rules;
        for (icalproperty* p = icalcomponent_get_first_property(observance, ICAL_RRULE_PROPERTY); p != nullptr;
             p = icalcomponent_get_next_property(observance, ICAL_RRULE_PROPERTY))
            rules.push_back(icalproperty_get_rrule(p));
        for (const struct icalrecurrencetype& rule : rules) {
            const char* rate = nullptr;
            switch (rule.freq) {
            case ICAL_SECONDLY_RECURRENCE:
                rate = "every second";
                break;
            case ICAL_MINUTELY_RECURRENCE:
                rate = "every minute";
                break;
            case ICAL_HOURLY_RECURRENCE:
                rate = "every hour";
                break;
            default:
                break;
            }
            if (rate == nullptr) {
                // The BY parts of a coarser rule can still make it fire many times a day: count one year.
                struct icaltimetype start = icalcomponent_get_dtstart(observance);
                if (icaltime_is_null_time(start) || !icaltime_is_valid_time(start))
                    continue;
                start.zone = nullptr;
                struct icaltimetype until = start;
                until.year++;
                icalrecur_iterator* iterator = icalrecur_iterator_new(rule, start);
                if (iterator == nullptr)
                    return "its rule cannot be followed";
                int count = 0;
                for (;;) {
                    struct icaltimetype next = icalrecur_iterator_next(iterator);
                    if (icaltime_is_null_time(next) || icaltime_compare(next, until) >= 0)
                        break;
                    if (++count > kZoneChangesPerYear || OverBudget()) {
                        rate = "more often than daily";
                        break;
                    }
                }
                icalrecur_iterator_free(iterator);
            }
            if (rate != nullptr)
                return std::string("it changes its offset ") + rate + ", which no real time zone does";
        }
    }
    return std::string();
}

// The Olson name of a zone named as Windows names them ("W. Europe Standard Time"), by ICU's table;
// empty when it names none.
std::string OlsonOfWindowsZone(const char* name)
{
    std::u16string windows;
    for (const char* c = name; *c != '\0'; c++) {
        // Windows names are ASCII.
        if (static_cast<unsigned char>(*c) >= 0x80)
            return std::string();
        windows += static_cast<char16_t>(*c);
    }
    if (windows.empty() || windows.size() > 128)
        return std::string();
    UChar olson[128];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucal_getTimeZoneIDForWindowsID(reinterpret_cast<const UChar*>(windows.data()),
        static_cast<int32_t>(windows.size()), nullptr, olson, 128, &status);
    if (U_FAILURE(status) || length <= 0 || length >= 128)
        return std::string();
    std::string id;
    for (int32_t i = 0; i < length; i++) {
        if (olson[i] >= 0x80)
            return std::string();
        id += static_cast<char>(olson[i]);
    }
    return id;
}

// The zone a TZID names: a VTIMEZONE of the calendar, else the system's database, also under the
// prefixes that some programs put before the location ("/mozilla.org/20050126_1/Europe/Berlin"), else
// by the Windows name that Outlook and Exchange write without a VTIMEZONE. Null, with *why, for a
// VTIMEZONE that cannot be used.
icaltimezone* FindZone(icalcomponent* calendar, const char* tzid, std::string* why)
{
    if (calendar != nullptr) {
        if (icaltimezone* zone = icalcomponent_get_timezone(calendar, tzid)) {
            std::string problem = ZoneProblem(icaltimezone_get_component(zone));
            if (!problem.empty()) {
                *why = problem;
                return nullptr;
            }
            return zone;
        }
    }
    if (icaltimezone* zone = icaltimezone_get_builtin_timezone(tzid))
        return zone;
    if (icaltimezone* zone = icaltimezone_get_builtin_timezone_from_tzid(tzid))
        return zone;
    for (const char* slash = tzid; (slash = std::strchr(slash, '/')) != nullptr; slash++) {
        if (slash[1] == '\0')
            break;
        if (icaltimezone* zone = icaltimezone_get_builtin_timezone(slash + 1))
            return zone;
    }
    const std::string olson = OlsonOfWindowsZone(tzid);
    if (!olson.empty()) {
        if (icaltimezone* zone = icaltimezone_get_builtin_timezone(olson.c_str()))
            return zone;
    }
    return nullptr;
}

// A DATE or DATE-TIME of a property, with the moment it stands for.
struct Moment {
    struct icaltimetype time = icaltime_null_time();
    time_t seconds = 0;
};

time_t SecondsOf(const struct icaltimetype& time)
{
    if (time.is_date)
        return LocalTime(time.year, time.month, time.day, 0, 0, 0);
    if (icaltime_is_utc(time) || time.zone != nullptr)
        return icaltime_as_timet_with_zone(time, time.zone);
    // Floating: the same wall-clock time wherever the reader is.
    return LocalTime(time.year, time.month, time.day, time.hour, time.minute, time.second);
}

std::string NameOf(icalproperty* property)
{
    return icalproperty_kind_to_string(icalproperty_isa(property));
}

// Whether the fields of a time name a real one: libical reads "20260230" as it stands and later moves
// it on to 2 March. A leap second (:60) is real.
bool RealTime(const struct icaltimetype& time)
{
    if (time.month < 1 || time.month > 12 || time.day < 1 || time.day > icaltime_days_in_month(time.month, time.year))
        return false;
    if (time.is_date)
        return true;
    return time.hour >= 0 && time.hour < 24 && time.minute >= 0 && time.minute < 60 && time.second >= 0
        && time.second <= 60;
}

bool ReadMoment(
    icalproperty* property, struct icaltimetype time, icalcomponent* calendar, Moment* moment, std::string* why)
{
    // libical takes no year past 3000 for valid; an entry holds them up to 9999. The check is made on
    // the same date in a year it takes, 400 years (a whole cycle of leap years) at a time.
    struct icaltimetype checked = time;
    if (checked.year > 3000)
        checked.year -= (checked.year - 2601) / 400 * 400;
    if (icaltime_is_null_time(time) || !icaltime_is_valid_time(checked)) {
        *why = NameOf(property) + " holds no date";
        return false;
    }
    // libical counts the days of year 0 one too many: the year before 1 is none an entry holds.
    if (time.year < 1) {
        *why = NameOf(property) + " is in the year 0, before 0001-01-01, the first day an entry can hold";
        return false;
    }
    if (!RealTime(time)) {
        char text[64];
        snprintf(text, sizeof(text), time.is_date ? "%04d%02d%02d" : "%04d%02d%02dT%02d%02d%02d", time.year, time.month,
            time.day, time.hour, time.minute, time.second);
        *why = NameOf(property) + " " + text + " is no real " + (time.is_date ? "date" : "date and time");
        return false;
    }
    icalparameter* tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    if (tzid != nullptr && !time.is_date && !icaltime_is_utc(time)) {
        const char* name = icalparameter_get_tzid(tzid);
        std::string problem;
        icaltimezone* zone = name != nullptr ? FindZone(calendar, name, &problem) : nullptr;
        if (zone == nullptr && !problem.empty()) {
            *why = NameOf(property) + " is in the time zone \"" + name + "\" of the file: " + problem;
            return false;
        }
        if (zone == nullptr) {
            *why = NameOf(property) + " is in the time zone \"" + (name != nullptr ? name : "")
                + "\", which neither the file nor the system knows";
            return false;
        }
        time.zone = zone;
    }
    moment->time = time;
    moment->seconds = SecondsOf(time);
    return true;
}

bool ReadMoment(icalproperty* property, icalcomponent* calendar, Moment* moment, std::string* why)
{
    icalvalue* value = icalproperty_get_value(property);
    icalvalue_kind kind = value != nullptr ? icalvalue_isa(value) : ICAL_NO_VALUE;
    if (kind != ICAL_DATE_VALUE && kind != ICAL_DATETIME_VALUE) {
        *why = NameOf(property) + " holds no date";
        return false;
    }
    return ReadMoment(property, icalvalue_get_datetime(value), calendar, moment, why);
}

// Refuses what an entry cannot hold: a moment outside the years 1 to 9999 (UTC), which every reader of
// entries can show.
bool CheckStorable(time_t seconds, const char* what, std::string* why)
{
    char when[64] = "";
    struct tm parts = {};
    const bool broken = gmtime_r(&seconds, &parts) != nullptr;
    const long long year = broken ? static_cast<long long>(parts.tm_year) + 1900 : 0;
    if (broken)
        snprintf(when, sizeof(when), "%04lld-%02d-%02d %02d:%02d UTC", year, parts.tm_mon + 1, parts.tm_mday,
            parts.tm_hour, parts.tm_min);
    if (!broken || year > 9999) {
        *why = std::string(what) + " " + when + " is past 9999-12-31 23:59 UTC, the last time an entry can hold";
        return false;
    }
    if (year < 1) {
        *why = std::string(what) + " " + when + " is before 0001-01-01 00:00 UTC, the first time an entry can hold";
        return false;
    }
    if (seconds == 0) {
        *why = std::string(what) + " is 1970-01-01 00:00 UTC, which an entry takes for no time at all";
        return false;
    }
    return true;
}

// Whether libical can be asked for a rule's occurrences. Below a day it steps second by second (or minute,
// or hour) and tests each step against the BY parts, without end: "FREQ=SECONDLY;BYSECOND=60" or
// "BYMONTH=2;BYMONTHDAY=30" never returns. Such a rule is left at its start.
bool Followable(const struct icalrecurrencetype& rule)
{
    if (rule.freq != ICAL_SECONDLY_RECURRENCE && rule.freq != ICAL_MINUTELY_RECURRENCE
        && rule.freq != ICAL_HOURLY_RECURRENCE)
        return true;
    const short* parts[] = { rule.by_second, rule.by_minute, rule.by_hour, rule.by_day, rule.by_month_day,
        rule.by_year_day, rule.by_week_no, rule.by_month, rule.by_set_pos };
    for (const short* part : parts) {
        if (part[0] != ICAL_RECURRENCE_ARRAY_MAX)
            return false;
    }
    return true;
}

// The first occurrence of a component that repeats, anchored at anchor (its DTSTART, or its DUE):
// the anchor itself, the first of each RRULE and each RDATE, less those that an EXDATE takes away.
// *repeats is false for a component without any of them.
bool FirstOccurrence(icalcomponent* component, icalcomponent* calendar, const Moment& anchor, Moment* first,
    bool* repeats, std::string* why)
{
    *first = anchor;
    *repeats = false;
    std::set<time_t> excluded;
    for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_EXDATE_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(component, ICAL_EXDATE_PROPERTY)) {
        Moment moment;
        if (!ReadMoment(p, calendar, &moment, why))
            return false;
        excluded.insert(moment.seconds);
        *repeats = true;
    }

    std::optional<Moment> best;
    auto consider = [&](const Moment& moment) {
        if (excluded.count(moment.seconds) == 0 && (!best || moment.seconds < best->seconds))
            best = moment;
    };
    consider(anchor);

    for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_RRULE_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(component, ICAL_RRULE_PROPERTY)) {
        *repeats = true;
        struct icalrecurrencetype rule = icalproperty_get_rrule(p);
        // Its first occurrence is its start, which consider() has.
        if (!Followable(rule))
            continue;
        icalrecur_iterator* iterator = icalrecur_iterator_new(rule, anchor.time);
        if (iterator == nullptr) {
            *why = "its RRULE cannot be followed";
            return false;
        }
        for (int n = 0; n < kOccurrenceLimit; n++) {
            if (n % 256 == 255 && OverBudget()) {
                icalrecur_iterator_free(iterator);
                *why = "following its RRULE took longer than " + std::to_string(kItemBudget.count() / 1000)
                    + " s; it is not one that any program writes";
                return false;
            }
            struct icaltimetype next = icalrecur_iterator_next(iterator);
            if (icaltime_is_null_time(next))
                break;
            next.zone = anchor.time.zone;
            Moment moment { next, SecondsOf(next) };
            if (excluded.count(moment.seconds) == 0) {
                consider(moment);
                break;
            }
        }
        icalrecur_iterator_free(iterator);
    }

    for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_RDATE_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(component, ICAL_RDATE_PROPERTY)) {
        *repeats = true;
        struct icaldatetimeperiodtype date = icalproperty_get_rdate(p);
        struct icaltimetype time = icaltime_is_null_time(date.time) ? date.period.start : date.time;
        Moment moment;
        if (!ReadMoment(p, time, calendar, &moment, why))
            return false;
        consider(moment);
    }

    if (!best) {
        *why = "every occurrence of it is taken away by its EXDATE";
        return false;
    }
    *first = *best;
    return true;
}

void NoteRepeats(const Moment& first, CalendarItem* item)
{
    char when[64] = "";
    struct tm parts = LocalParts(first.seconds);
    strftime(when, sizeof(when), first.time.is_date ? "%Y-%m-%d" : "%Y-%m-%d %H:%M", &parts);
    item->notes.push_back(std::string("it repeats; only its first occurrence, ") + when + ", was imported");
}

// The whole days from one DATE to another.
int DaysBetween(const struct icaltimetype& from, const struct icaltimetype& to)
{
    auto day = [](const struct icaltimetype& date) {
        struct tm parts = {};
        parts.tm_year = date.year - 1900;
        parts.tm_mon = date.month - 1;
        parts.tm_mday = date.day;
        return timegm(&parts);
    };
    return static_cast<int>((day(to) - day(from)) / 86400);
}

struct icaltimetype AddDays(struct icaltimetype date, int days)
{
    struct icaldurationtype duration = icaldurationtype_null_duration();
    duration.is_neg = days < 0;
    duration.days = static_cast<unsigned int>(std::abs(days));
    return icaltime_add(date, duration);
}

void ReadTexts(icalcomponent* component, CalendarItem* item)
{
    const char* summary = icalcomponent_get_summary(component);
    const char* description = icalcomponent_get_description(component);
    item->summary = summary != nullptr ? summary : "";
    item->description = description != nullptr ? description : "";
    const char* uid = icalcomponent_get_uid(component);
    std::string kept = uid != nullptr ? uid : "";
    // Spaces at a UID's end do not come back from a calendar written with it (libical drops them as it
    // reads), so an entry would not know its own item again: they are never part of it.
    while (!kept.empty() && (kept.back() == ' ' || kept.back() == '\t'))
        kept.pop_back();
    item->uid = kept.c_str();

    std::vector<std::string> names;
    for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_CATEGORIES_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(component, ICAL_CATEGORIES_PROPERTY)) {
        const char* name = icalproperty_get_categories(p);
        if (name != nullptr && name[0] != '\0')
            names.push_back(name);
    }
    if (!names.empty()) {
        item->category = BString(names.front());
        names.erase(names.begin());
    }
    item->otherCategories = CalendarMapping::JoinCategories(names);

    const char* location = icalcomponent_get_location(component);
    item->location = location != nullptr ? location : "";
    std::string attendees;
    for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_ATTENDEE_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(component, ICAL_ATTENDEE_PROPERTY)) {
        const std::string line = CalendarMapping::AttendeeLine(p);
        if (!line.empty())
            attendees += (attendees.empty() ? "" : "\n") + line;
    }
    item->attendees = attendees;
}

// Whether the mapping keeps a property of a task or an event, in a field or in what it makes anew
// (the stamps); the repeat rules are said by the note on repeating.
bool Kept(icalproperty_kind kind, bool task)
{
    switch (kind) {
    case ICAL_UID_PROPERTY:
    case ICAL_DTSTAMP_PROPERTY:
    case ICAL_LASTMODIFIED_PROPERTY:
    case ICAL_CREATED_PROPERTY:
    case ICAL_SEQUENCE_PROPERTY:
    case ICAL_SUMMARY_PROPERTY:
    case ICAL_DESCRIPTION_PROPERTY:
    case ICAL_CATEGORIES_PROPERTY:
    case ICAL_LOCATION_PROPERTY:
    case ICAL_ATTENDEE_PROPERTY:
    case ICAL_DTSTART_PROPERTY:
    case ICAL_DURATION_PROPERTY:
    case ICAL_RRULE_PROPERTY:
    case ICAL_RDATE_PROPERTY:
    case ICAL_EXDATE_PROPERTY:
    case ICAL_XLICERROR_PROPERTY:
        return true;
    case ICAL_DTEND_PROPERTY:
        return !task;
    case ICAL_DUE_PROPERTY:
    case ICAL_PRIORITY_PROPERTY:
    case ICAL_PERCENTCOMPLETE_PROPERTY:
    case ICAL_STATUS_PROPERTY:
    case ICAL_COMPLETED_PROPERTY:
        return task;
    default:
        return false;
    }
}

// Says what of the component no field of an entry holds, each name once: "ORGANIZER, URL, VALARM".
void NoteLeftOut(icalcomponent* component, CalendarItem* item)
{
    const bool task = icalcomponent_isa(component) == ICAL_VTODO_COMPONENT;
    // Before the walk: a look-up moves libical's one cursor over the properties.
    const bool due = icalcomponent_get_first_property(component, ICAL_DUE_PROPERTY) != nullptr;
    std::vector<std::string> names;
    auto add = [&](const std::string& name) {
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    };
    for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_ANY_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(component, ICAL_ANY_PROPERTY)) {
        const icalproperty_kind kind = icalproperty_isa(p);
        // A task's start is its deadline's anchor only while it has no DUE.
        if (task && kind == ICAL_DTSTART_PROPERTY && due) {
            add("DTSTART");
            continue;
        }
        if (Kept(kind, task))
            continue;
        const char* name = icalproperty_get_property_name(p);
        add(name != nullptr ? name : "X-");
    }
    for (icalcomponent* c = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT); c != nullptr;
         c = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT)) {
        const char* name = icalcomponent_kind_to_string(icalcomponent_isa(c));
        add(name != nullptr ? name : "X-");
    }
    if (names.empty())
        return;
    std::string list;
    for (const std::string& name : names)
        list += (list.empty() ? "" : ", ") + name;
    item->notes.push_back("entries have no field for " + list + ", which was left out");
}

bool ReadTask(icalcomponent* component, icalcomponent* calendar, CalendarItem* item, std::string* why)
{
    item->kind = CalendarItem::Kind::kTask;

    icalproperty* priority = icalcomponent_get_first_property(component, ICAL_PRIORITY_PROPERTY);
    item->priority
        = CalendarMapping::PriorityFromCalendar(priority != nullptr ? icalproperty_get_priority(priority) : 0);

    icalproperty* percent = icalcomponent_get_first_property(component, ICAL_PERCENTCOMPLETE_PROPERTY);
    icalproperty* status = icalcomponent_get_first_property(component, ICAL_STATUS_PROPERTY);
    icalproperty_status state = status != nullptr ? icalproperty_get_status(status) : ICAL_STATUS_NONE;
    int done = percent != nullptr ? std::clamp(icalproperty_get_percentcomplete(percent), 0, 100) : 0;
    if (state == ICAL_STATUS_COMPLETED || icalcomponent_get_first_property(component, ICAL_COMPLETED_PROPERTY))
        done = 100;
    else if (state == ICAL_STATUS_INPROCESS && percent == nullptr)
        done = 50;
    else if (state == ICAL_STATUS_CANCELLED)
        item->notes.push_back("it was cancelled; it is kept as a task that is not done");
    item->status = static_cast<uint16>(done);

    // The deadline: DUE, else DTSTART and DURATION.
    icalproperty* due = icalcomponent_get_first_property(component, ICAL_DUE_PROPERTY);
    icalproperty* start = icalcomponent_get_first_property(component, ICAL_DTSTART_PROPERTY);
    icalproperty* length = icalcomponent_get_first_property(component, ICAL_DURATION_PROPERTY);
    std::optional<Moment> deadline;
    std::optional<Moment> anchor;
    if (start != nullptr) {
        Moment moment;
        if (!ReadMoment(start, calendar, &moment, why))
            return false;
        anchor = moment;
    }
    if (due != nullptr) {
        Moment moment;
        if (!ReadMoment(due, calendar, &moment, why))
            return false;
        deadline = moment;
    } else if (anchor && length != nullptr) {
        Moment moment;
        moment.time = icaltime_add(anchor->time, icalproperty_get_duration(length));
        moment.seconds = SecondsOf(moment.time);
        deadline = moment;
    }
    if (!anchor)
        anchor = deadline;

    if (anchor) {
        Moment first;
        bool repeats = false;
        if (!FirstOccurrence(component, calendar, *anchor, &first, &repeats, why))
            return false;
        if (repeats) {
            NoteRepeats(first, item);
            if (deadline && deadline->time.is_date && first.time.is_date) {
                deadline->time = AddDays(deadline->time, DaysBetween(anchor->time, first.time));
                deadline->seconds = SecondsOf(deadline->time);
            } else if (deadline) {
                deadline->seconds += first.seconds - anchor->seconds;
            }
        }
    }

    if (deadline) {
        if (deadline->time.is_date) {
            item->allDay = true;
            const struct icaltimetype& day = deadline->time;
            deadline->seconds = LocalTime(day.year, day.month, day.day, 23, 59, 59);
        }
        if (!CheckStorable(deadline->seconds, "its deadline", why))
            return false;
        item->deadline = deadline->seconds;
    }
    return true;
}

bool ReadAppointment(icalcomponent* component, icalcomponent* calendar, CalendarItem* item, std::string* why)
{
    item->kind = CalendarItem::Kind::kAppointment;
    icalproperty* startProperty = icalcomponent_get_first_property(component, ICAL_DTSTART_PROPERTY);
    if (startProperty == nullptr)
        return true;

    Moment start;
    if (!ReadMoment(startProperty, calendar, &start, why))
        return false;
    Moment end = start;
    icalproperty* endProperty = icalcomponent_get_first_property(component, ICAL_DTEND_PROPERTY);
    icalproperty* length = icalcomponent_get_first_property(component, ICAL_DURATION_PROPERTY);
    if (endProperty != nullptr) {
        if (!ReadMoment(endProperty, calendar, &end, why))
            return false;
    } else if (length != nullptr) {
        end.time = icaltime_add(start.time, icalproperty_get_duration(length));
        end.seconds = SecondsOf(end.time);
    } else if (start.time.is_date) {
        // A day-long event when nothing says otherwise.
        end.time = AddDays(start.time, 1);
        end.seconds = SecondsOf(end.time);
    }
    if (end.seconds < start.seconds) {
        *why = "it ends before it starts";
        return false;
    }

    Moment first;
    bool repeats = false;
    if (!FirstOccurrence(component, calendar, start, &first, &repeats, why))
        return false;
    if (repeats) {
        NoteRepeats(first, item);
        if (start.time.is_date && end.time.is_date && first.time.is_date) {
            end.time = AddDays(first.time, DaysBetween(start.time, end.time));
            end.seconds = SecondsOf(end.time);
        } else {
            end.seconds += first.seconds - start.seconds;
        }
        start = first;
    }

    item->allDay = start.time.is_date;
    if (!CheckStorable(start.seconds, "its start", why) || !CheckStorable(end.seconds, "its end", why))
        return false;
    item->start = start.seconds;
    item->end = end.seconds;
    return true;
}

void AddText(icalcomponent* component, icalproperty* (*make)(const char*), const BString& text)
{
    bool changed = false;
    if (!text.IsEmpty())
        icalcomponent_add_property(component, make(CalendarMapping::CleanText(text.Std(), &changed).c_str()));
}

bool IsCategoriesLine(const std::string& line)
{
    static const char kName[] = "CATEGORIES";
    const size_t length = sizeof(kName) - 1;
    return line.size() > length && strncasecmp(line.c_str(), kName, length) == 0
        && (line[length] == ':' || line[length] == ';');
}

// Writes one CATEGORIES line as one line per value: the name and parameters (up to the first colon
// outside quotes), then each value as written, escapes kept.
void AppendCategoriesLines(const std::string& line, std::string* text)
{
    size_t colon = 0;
    bool quoted = false;
    while (colon < line.size() && (quoted || line[colon] != ':')) {
        if (line[colon] == '"')
            quoted = !quoted;
        colon++;
    }
    if (colon >= line.size()) {
        text->append(line).append("\r\n");
        return;
    }
    const std::string head = line.substr(0, colon + 1);
    size_t start = colon + 1;
    for (size_t i = start; i <= line.size(); i++) {
        if (i < line.size() && line[i] == '\\') {
            i++;
            continue;
        }
        if (i == line.size() || line[i] == ',') {
            text->append(head).append(line, start, i - start).append("\r\n");
            start = i + 1;
        }
    }
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// An ATTENDEE property from one line of the attendees' text; null for a line that is not one.
icalproperty* AttendeeProperty(const std::string& line)
{
    if (line.empty() || (line[0] != ';' && line[0] != ':'))
        return nullptr;
    bool changed = false;
    const std::string text = "ATTENDEE" + CalendarMapping::CleanText(line, &changed);
    if (text.find('\n') != std::string::npos)
        return nullptr;
    icalproperty* property = icalproperty_new_from_string(text.c_str());
    if (property != nullptr && icalproperty_isa(property) != ICAL_ATTENDEE_PROPERTY) {
        icalproperty_free(property);
        return nullptr;
    }
    return property;
}

} // namespace

std::string CalendarMapping::AttendeeLine(icalproperty* attendee)
{
    char* serialised = icalproperty_as_ical_string_r(attendee);
    if (serialised == nullptr)
        return std::string();
    std::string text(serialised);
    icalmemory_free_buffer(serialised);
    // Unfolded, without its line end and its name.
    std::string line;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            i++;
            if (i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\t'))
                i++;
            continue;
        }
        if (text[i] == '\n')
            continue;
        line += text[i];
    }
    const size_t name = std::strlen("ATTENDEE");
    if (line.size() <= name || strncasecmp(line.c_str(), "ATTENDEE", name) != 0)
        return std::string();
    return line.substr(name);
}

icalcomponent* CalendarMapping::Parse(const std::string& calendar)
{
    std::string text;
    text.reserve(calendar.size() + calendar.size() / 16);
    std::string line;
    auto flush = [&]() {
        if (IsCategoriesLine(line))
            AppendCategoriesLines(line, &text);
        else
            text.append(line).append("\r\n");
        line.clear();
    };
    bool first = true;
    size_t start = 0;
    // libical builds, frees and writes components by recursion: a deep nesting is refused first.
    size_t depth = 0;
    auto nests = [&](const std::string& line) {
        if (strncasecmp(line.c_str(), "BEGIN:", 6) == 0)
            depth++;
        else if (strncasecmp(line.c_str(), "END:", 4) == 0 && depth > 0)
            depth--;
        return depth <= kMaxDepth;
    };
    while (start < calendar.size()) {
        size_t end = calendar.find('\n', start);
        if (end == std::string::npos)
            end = calendar.size();
        size_t length = end - start;
        if (length > 0 && calendar[end - 1] == '\r')
            length--;
        if (length > 0 && (calendar[start] == ' ' || calendar[start] == '\t') && !first) {
            line.append(calendar, start + 1, length - 1);
        } else {
            if (!first) {
                if (!nests(line))
                    return nullptr;
                flush();
            }
            line.assign(calendar, start, length);
            first = false;
        }
        start = end + 1;
    }
    if (!first)
        flush();
    return icalparser_parse_string(text.c_str());
}

void CalendarMapping::AppendComponent(const CalendarItem& item, std::string* text)
{
    const bool task = item.kind == CalendarItem::Kind::kTask;
    icalcomponent* component = icalcomponent_new(task ? ICAL_VTODO_COMPONENT : ICAL_VEVENT_COMPONENT);
    icalcomponent_add_property(component, icalproperty_new_uid(item.uid.String()));
    const time_t changed = item.changed != 0 ? item.changed : real_time_clock();
    icalcomponent_add_property(component, icalproperty_new_dtstamp(UtcTime(changed)));
    icalcomponent_add_property(component, icalproperty_new_lastmodified(UtcTime(changed)));

    if (task) {
        AddText(component, icalproperty_new_summary, item.summary);
        AddText(component, icalproperty_new_description, item.description);
        if (item.deadline != 0) {
            const bool allDay = item.allDay && AtEndOfLocalDay(item.deadline);
            icalcomponent_add_property(
                component, TimeProperty(ICAL_DUE_PROPERTY, allDay ? LocalDate(item.deadline) : UtcTime(item.deadline)));
        }
        const int percent = std::min<int>(item.status, 100);
        icalcomponent_add_property(component, icalproperty_new_percentcomplete(percent));
        icalcomponent_add_property(component,
            icalproperty_new_status(percent == 100 ? ICAL_STATUS_COMPLETED
                    : percent > 0                  ? ICAL_STATUS_INPROCESS
                                                   : ICAL_STATUS_NEEDSACTION));
        const int priority = PriorityToCalendar(item.priority);
        if (priority != 0)
            icalcomponent_add_property(component, icalproperty_new_priority(priority));
    } else {
        if (item.start != 0) {
            const bool allDay
                = item.allDay && item.end > item.start && AtLocalMidnight(item.start) && AtLocalMidnight(item.end);
            icalcomponent_add_property(
                component, TimeProperty(ICAL_DTSTART_PROPERTY, allDay ? LocalDate(item.start) : UtcTime(item.start)));
            // An end before the start is left out: the event then ends where it starts.
            if (item.end >= item.start)
                icalcomponent_add_property(
                    component, TimeProperty(ICAL_DTEND_PROPERTY, allDay ? LocalDate(item.end) : UtcTime(item.end)));
        }
        AddText(component, icalproperty_new_summary, item.summary);
        AddText(component, icalproperty_new_description, item.description);
    }
    AddText(component, icalproperty_new_location, item.location);
    for (const std::string& line : SplitLines(item.attendees.Std())) {
        if (icalproperty* attendee = AttendeeProperty(line))
            icalcomponent_add_property(component, attendee);
    }

    char* serialised = icalcomponent_as_ical_string_r(component);
    icalcomponent_free(component);
    std::string body(serialised);
    icalmemory_free_buffer(serialised);

    std::vector<std::string> names;
    bool cleaned = false;
    if (!item.category.IsEmpty())
        names.push_back(CleanText(item.category.Std(), &cleaned));
    for (std::string& name : SplitCategories(item.otherCategories)) {
        if (!name.empty())
            names.push_back(CleanText(name, &cleaned));
    }
    // The END line is the last one; CATEGORIES goes before it. The names in order, those in a row on one
    // line, and each that holds a comma or a backslash on a line of its own: libical 3.0 (so Evolution)
    // splits a list wrongly once a value in it holds an escaped comma or ends in an escaped backslash.
    size_t end = body.rfind("END:");
    text->append(body, 0, end);
    std::vector<std::string> run;
    auto flush = [&]() {
        if (!run.empty())
            AppendFolded(std::string("CATEGORIES:") + JoinCategories(run).Std(), text);
        run.clear();
    };
    for (std::string& name : names) {
        const bool alone = name.find_first_of(",\\") != std::string::npos;
        if (alone)
            flush();
        run.push_back(std::move(name));
        if (alone)
            flush();
    }
    flush();
    text->append(body, end, std::string::npos);
}

bool CalendarMapping::ReadComponent(
    icalcomponent* component, icalcomponent* calendar, CalendarItem* item, std::string* why)
{
    *item = CalendarItem();
    ReadTexts(component, item);
    tItemDeadline = std::chrono::steady_clock::now() + kItemBudget;
    bool read = false;
    switch (icalcomponent_isa(component)) {
    case ICAL_VTODO_COMPONENT:
        read = ReadTask(component, calendar, item, why);
        break;
    case ICAL_VEVENT_COMPONENT:
        read = ReadAppointment(component, calendar, item, why);
        break;
    default:
        *why = "it is neither a VTODO nor a VEVENT";
        break;
    }
    tItemDeadline = std::chrono::steady_clock::time_point::max();
    if (read)
        NoteLeftOut(component, item);
    return read;
}

size_t CalendarMapping::Utf8Length(const std::string& text, size_t i)
{
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    unsigned int value = 0;
    unsigned int least = 0;
    if (c < 0x80)
        return 1;
    if ((c & 0xE0) == 0xC0) {
        length = 2;
        value = c & 0x1F;
        least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3;
        value = c & 0x0F;
        least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4;
        value = c & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; k++) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        value = value << 6 | (next & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return length;
}

std::string CalendarMapping::CleanText(const std::string& text, bool* changed)
{
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::string clean;
    clean.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r') {
            // CRLF and a lone CR (old Mac text) are both one line break.
            clean += '\n';
            i += i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
            continue;
        }
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7f) {
            clean += kReplacement;
            *changed = true;
            i++;
            continue;
        }
        size_t length = Utf8Length(text, i);
        if (length == 0) {
            clean += kReplacement;
            *changed = true;
            i++;
            continue;
        }
        clean.append(text, i, length);
        i += length;
    }
    return clean;
}

bool CalendarMapping::NeedsCleaning(const CalendarItem& item)
{
    bool changed = false;
    for (const BString* text : { &item.summary, &item.description, &item.category, &item.otherCategories })
        CleanText(text->Std(), &changed);
    return changed;
}

uint32 CalendarMapping::PriorityFromCalendar(int priority)
{
    if (priority >= 1 && priority <= 4)
        return 3;
    if (priority == 5)
        return 2;
    if (priority >= 6 && priority <= 9)
        return 1;
    return 0;
}

int CalendarMapping::PriorityToCalendar(uint32 priority)
{
    switch (priority) {
    case 3:
        return 1;
    case 2:
        return 5;
    case 1:
        return 9;
    default:
        return 0;
    }
}

BString CalendarMapping::JoinCategories(const std::vector<std::string>& names)
{
    std::string value;
    for (const std::string& name : names) {
        if (!value.empty())
            value += ',';
        value += Escape(name);
    }
    return BString(value);
}

std::vector<std::string> CalendarMapping::SplitCategories(const BString& value)
{
    std::vector<std::string> names;
    const std::string& text = value.Std();
    if (text.empty())
        return names;
    std::string name;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            char next = text[++i];
            name += next == 'n' || next == 'N' ? '\n' : next;
        } else if (c == ',') {
            names.push_back(std::move(name));
            name.clear();
        } else {
            name += c;
        }
    }
    names.push_back(std::move(name));
    return names;
}
