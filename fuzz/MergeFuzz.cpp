// Reads arbitrary bytes as a server's version of an item and puts one of ours over it, as an upload does.
// The merge must give a calendar that reads back with our fields whatever the server's held.
#include "icalendar/CalendarComponent_p.h"
#include "icalendar/CalendarExport.h"
#include "sync/engine/ResourceMerge.h"

#include <libical/ical.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CalendarItem ours;
    ours.kind = size > 0 && (data[0] & 1) != 0 ? CalendarItem::Kind::kTask : CalendarItem::Kind::kAppointment;
    ours.uid = "fuzz-uid";
    ours.summary = "Ours";
    ours.location = "Here";
    ours.changed = 1767225600;
    ours.start = 1767229200;
    ours.end = 1767232800;
    ours.deadline = 1767229200;
    const std::string resource = CalendarExport::Resource(ours);
    const std::string merged = ResourceMerge::Merge(std::string(reinterpret_cast<const char*>(data), size), resource);

    using Owner = std::unique_ptr<icalcomponent, void (*)(icalcomponent*)>;
    Owner root(CalendarComponent::Parse(merged), icalcomponent_free);
    if (!root)
        abort();
    icalcomponent* calendar = icalcomponent_isa(root.get()) == ICAL_VCALENDAR_COMPONENT
        ? root.get()
        : icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT);
    if (calendar == nullptr)
        abort();
    // Ours is the first item of the calendar: what the server had beyond it comes after.
    const icalcomponent_kind kind
        = ours.kind == CalendarItem::Kind::kTask ? ICAL_VTODO_COMPONENT : ICAL_VEVENT_COMPONENT;
    icalcomponent* item = icalcomponent_get_first_component(calendar, kind);
    if (item == nullptr)
        abort();
    const char* uid = icalcomponent_get_uid(item);
    const char* summary = icalcomponent_get_summary(item);
    if (uid == nullptr || std::string(uid) != "fuzz-uid" || summary == nullptr || std::string(summary) != "Ours")
        abort();
    return 0;
}
