#include "icalendar/CalendarMapping.h"

#include "icalendar/CalendarMoment_p.h"
#include "icalendar/CalendarText.h"
#include "icalendar/CalendarTime.h"

#include <kernel/OS.h>

#include <libical/ical.h>

#include <algorithm>

const size_t CalendarMapping::kMaxDepth = 32;

namespace {

void AddText(icalcomponent* component, icalproperty* (*make)(const char*), const BString& text)
{
    bool changed = false;
    if (!text.IsEmpty())
        icalcomponent_add_property(component, make(CalendarText::Clean(text.Std(), &changed).c_str()));
}

// An ATTENDEE property from one line of the attendees' text; null for a line that is not one.
icalproperty* AttendeeProperty(const std::string& line)
{
    if (line.empty() || (line[0] != ';' && line[0] != ':'))
        return nullptr;
    bool changed = false;
    const std::string text = "ATTENDEE" + CalendarText::Clean(line, &changed);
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

void CalendarMapping::AppendComponent(const CalendarItem& item, std::string* text)
{
    const bool task = item.kind == CalendarItem::Kind::kTask;
    icalcomponent* component = icalcomponent_new(task ? ICAL_VTODO_COMPONENT : ICAL_VEVENT_COMPONENT);
    icalcomponent_add_property(component, icalproperty_new_uid(item.uid.String()));
    const time_t changed = item.changed != 0 ? item.changed : real_time_clock();
    icalcomponent_add_property(component, icalproperty_new_dtstamp(CalendarMoment::UtcTime(changed)));
    icalcomponent_add_property(component, icalproperty_new_lastmodified(CalendarMoment::UtcTime(changed)));

    if (task) {
        AddText(component, icalproperty_new_summary, item.summary);
        AddText(component, icalproperty_new_description, item.description);
        if (item.deadline != 0) {
            const bool allDay = item.allDay && CalendarTime::AtEndOfLocalDay(item.deadline);
            icalcomponent_add_property(component,
                CalendarMoment::Property(ICAL_DUE_PROPERTY,
                    allDay ? CalendarMoment::LocalDate(item.deadline) : CalendarMoment::UtcTime(item.deadline)));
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
            const bool allDay = item.allDay && item.end > item.start && CalendarTime::AtLocalMidnight(item.start)
                && CalendarTime::AtLocalMidnight(item.end);
            icalcomponent_add_property(component,
                CalendarMoment::Property(ICAL_DTSTART_PROPERTY,
                    allDay ? CalendarMoment::LocalDate(item.start) : CalendarMoment::UtcTime(item.start)));
            // An end before the start is left out: the event then ends where it starts.
            if (item.end >= item.start)
                icalcomponent_add_property(component,
                    CalendarMoment::Property(ICAL_DTEND_PROPERTY,
                        allDay ? CalendarMoment::LocalDate(item.end) : CalendarMoment::UtcTime(item.end)));
        }
        AddText(component, icalproperty_new_summary, item.summary);
        AddText(component, icalproperty_new_description, item.description);
    }
    AddText(component, icalproperty_new_location, item.location);
    for (const std::string& line : CalendarText::SplitLines(item.attendees.Std())) {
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
        names.push_back(CalendarText::Clean(item.category.Std(), &cleaned));
    for (std::string& name : CalendarText::SplitCategories(item.otherCategories)) {
        if (!name.empty())
            names.push_back(CalendarText::Clean(name, &cleaned));
    }
    // The END line is the last one; CATEGORIES goes before it. The names in order, those in a row on one
    // line, and each that holds a comma or a backslash on a line of its own: libical 3.0 (so Evolution)
    // splits a list wrongly once a value in it holds an escaped comma or ends in an escaped backslash.
    size_t end = body.rfind("END:");
    text->append(body, 0, end);
    std::vector<std::string> run;
    auto flush = [&]() {
        if (!run.empty())
            CalendarText::AppendFolded(std::string("CATEGORIES:") + CalendarText::JoinCategories(run).Std(), text);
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

bool CalendarMapping::NeedsCleaning(const CalendarItem& item)
{
    bool changed = false;
    for (const BString* text : { &item.summary, &item.description, &item.category, &item.otherCategories })
        CalendarText::Clean(text->Std(), &changed);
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
