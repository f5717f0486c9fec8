#include "icalendar/CalendarZone_p.h"

#include "icalendar/CalendarBudget_p.h"

#include <unicode/ucal.h>

#include <cstring>
#include <vector>

namespace {

// A time zone's observance changes the offset at most this often in a year (daily at the most).
const int kZoneChangesPerYear = 366;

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
                    if (++count > kZoneChangesPerYear || CalendarBudget::Over()) {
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

} // namespace

icaltimezone* CalendarZone::Find(icalcomponent* calendar, const char* tzid, std::string* why)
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

std::string CalendarZone::OlsonName(icalcomponent* calendar, const char* tzid)
{
    if (tzid == nullptr || tzid[0] == '\0')
        return std::string();
    auto builtin = [](icaltimezone* zone) {
        const char* location = zone != nullptr ? icaltimezone_get_location(zone) : nullptr;
        return location != nullptr ? std::string(location) : std::string();
    };
    std::string name = builtin(icaltimezone_get_builtin_timezone(tzid));
    if (name.empty())
        name = builtin(icaltimezone_get_builtin_timezone_from_tzid(tzid));
    for (const char* slash = tzid; name.empty() && (slash = std::strchr(slash, '/')) != nullptr; slash++) {
        if (slash[1] == '\0')
            break;
        name = builtin(icaltimezone_get_builtin_timezone(slash + 1));
    }
    if (name.empty())
        name = builtin(icaltimezone_get_builtin_timezone(OlsonOfWindowsZone(tzid).c_str()));
    if (name.empty() && calendar != nullptr) {
        // A VTIMEZONE of the calendar may say the zone it stands for.
        if (icaltimezone* zone = icalcomponent_get_timezone(calendar, tzid)) {
            const char* location = icaltimezone_get_location(zone);
            if (location != nullptr)
                name = builtin(icaltimezone_get_builtin_timezone(location));
        }
    }
    return name;
}
