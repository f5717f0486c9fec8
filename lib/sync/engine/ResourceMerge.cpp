#include "sync/engine/ResourceMerge.h"

#include "icalendar/CalendarComponent_p.h"

#include <libical/ical.h>

#include <cstring>
#include <memory>

namespace {

using Owner = std::unique_ptr<icalcomponent, void (*)(icalcomponent*)>;

// What an entry has a field for: these come from the entry alone.
bool Mapped(icalproperty_kind kind)
{
    switch (kind) {
    case ICAL_UID_PROPERTY:
    case ICAL_DTSTAMP_PROPERTY:
    case ICAL_LASTMODIFIED_PROPERTY:
    case ICAL_SUMMARY_PROPERTY:
    case ICAL_DESCRIPTION_PROPERTY:
    case ICAL_CATEGORIES_PROPERTY:
    case ICAL_DUE_PROPERTY:
    case ICAL_DTSTART_PROPERTY:
    case ICAL_DTEND_PROPERTY:
    case ICAL_DURATION_PROPERTY:
    case ICAL_PERCENTCOMPLETE_PROPERTY:
    case ICAL_STATUS_PROPERTY:
    case ICAL_COMPLETED_PROPERTY:
    case ICAL_PRIORITY_PROPERTY:
        return true;
    default:
        return false;
    }
}

// What the mapping writes when the entry has it (a location, attendees): the server's is kept only while
// ours has none, as for an entry stored before the mapping kept them.
bool WrittenByOurs(icalproperty_kind kind, const std::string& ours)
{
    const char* name = nullptr;
    if (kind == ICAL_LOCATION_PROPERTY)
        name = "\r\nLOCATION";
    else if (kind == ICAL_ATTENDEE_PROPERTY)
        name = "\r\nATTENDEE";
    if (name == nullptr)
        return false;
    for (size_t at = ours.find(name); at != std::string::npos; at = ours.find(name, at + 1)) {
        const char next = at + std::strlen(name) < ours.size() ? ours[at + std::strlen(name)] : '\0';
        if (next == ':' || next == ';')
            return true;
    }
    return false;
}

// Whether our text has a line that begins so (after a line end).
bool HasLine(const std::string& ours, const std::string& start)
{
    return ours.find("\r\n" + start) != std::string::npos;
}

// What a series of ours holds whole: its rule, its added and cancelled moments, its changed occurrences
// and the zones they use. The server's are then those we took in and wrote back, and kept beside ours
// they would double every one.
bool OursRepeats(const std::string& ours)
{
    return HasLine(ours, "RRULE:");
}

bool SeriesPart(icalproperty_kind kind)
{
    return kind == ICAL_RRULE_PROPERTY || kind == ICAL_RDATE_PROPERTY || kind == ICAL_EXDATE_PROPERTY;
}

// A component of the server's calendar that ours has already: a changed occurrence of our series, or a
// VTIMEZONE of the same TZID as one of ours.
bool InOurs(icalcomponent* component, const std::string& ours, bool repeats)
{
    const icalcomponent_kind kind = icalcomponent_isa(component);
    if (kind == ICAL_VTIMEZONE_COMPONENT) {
        icalproperty* tzid = icalcomponent_get_first_property(component, ICAL_TZID_PROPERTY);
        const char* name = tzid != nullptr ? icalproperty_get_tzid(tzid) : nullptr;
        return name != nullptr && HasLine(ours, std::string("BEGIN:VTIMEZONE\r\nTZID:") + name + "\r\n");
    }
    return repeats && (kind == ICAL_VEVENT_COMPONENT || kind == ICAL_VTODO_COMPONENT)
        && icalcomponent_get_first_property(component, ICAL_RECURRENCEID_PROPERTY) != nullptr;
}

// libical writes nothing (null) for a component it cannot name, as a server may send one.
const char* Text(const char* serialised)
{
    return serialised != nullptr ? serialised : "";
}

icalcomponent* CalendarOf(icalcomponent* root)
{
    if (root == nullptr || icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT)
        return root;
    return icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT);
}

// The item itself: the first task or event that is no changed occurrence.
icalcomponent* MainOf(icalcomponent* calendar)
{
    for (icalcomponent* c = icalcomponent_get_first_component(calendar, ICAL_ANY_COMPONENT); c != nullptr;
         c = icalcomponent_get_next_component(calendar, ICAL_ANY_COMPONENT)) {
        const icalcomponent_kind kind = icalcomponent_isa(c);
        if ((kind == ICAL_VTODO_COMPONENT || kind == ICAL_VEVENT_COMPONENT)
            && icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY) == nullptr)
            return c;
    }
    return nullptr;
}

} // namespace

std::string ResourceMerge::Merge(const std::string& server, const std::string& ours)
{
    if (server.empty())
        return ours;
    Owner theirs(CalendarComponent::Parse(server), icalcomponent_free);
    icalcomponent* calendar = CalendarOf(theirs.get());
    icalcomponent* item = calendar != nullptr ? MainOf(calendar) : nullptr;
    if (item == nullptr)
        return ours;
    const char* kindName = icalcomponent_isa(item) == ICAL_VTODO_COMPONENT ? "VTODO" : "VEVENT";
    const std::string itemEnd = std::string("END:") + kindName + "\r\n";
    const std::string calendarEnd = "END:VCALENDAR\r\n";
    // Our series' own component comes first, its changed occurrences after it.
    const size_t itemAt = ours.find(itemEnd);
    const size_t calendarAt = ours.rfind(calendarEnd);
    if (itemAt == std::string::npos || calendarAt == std::string::npos || calendarAt < itemAt)
        return ours;

    // Our text stays as the mapping wrote it; what is kept is written by libical as it read it.
    const bool repeats = OursRepeats(ours);
    std::string inItem;
    for (icalproperty* p = icalcomponent_get_first_property(item, ICAL_ANY_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(item, ICAL_ANY_PROPERTY)) {
        if (!Mapped(icalproperty_isa(p)) && icalproperty_isa(p) != ICAL_XLICERROR_PROPERTY
            && !WrittenByOurs(icalproperty_isa(p), ours) && !(repeats && SeriesPart(icalproperty_isa(p))))
            inItem += Text(icalproperty_as_ical_string(p));
    }
    // Our alarms are the entry's own, which it took from the server's: theirs would double them.
    const bool alarms = HasLine(ours, "BEGIN:VALARM\r\n");
    for (icalcomponent* c = icalcomponent_get_first_component(item, ICAL_ANY_COMPONENT); c != nullptr;
         c = icalcomponent_get_next_component(item, ICAL_ANY_COMPONENT)) {
        if (!(alarms && icalcomponent_isa(c) == ICAL_VALARM_COMPONENT))
            inItem += Text(icalcomponent_as_ical_string(c));
    }
    std::string inCalendar;
    for (icalcomponent* c = icalcomponent_get_first_component(calendar, ICAL_ANY_COMPONENT); c != nullptr;
         c = icalcomponent_get_next_component(calendar, ICAL_ANY_COMPONENT)) {
        if (c != item && !InOurs(c, ours, repeats))
            inCalendar += Text(icalcomponent_as_ical_string(c));
    }
    std::string merged = ours.substr(0, itemAt) + inItem + ours.substr(itemAt, calendarAt - itemAt) + inCalendar
        + ours.substr(calendarAt);
    return merged;
}
