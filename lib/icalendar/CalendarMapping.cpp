/*
 * Turns tasks and appointments into iCalendar text and converts priorities between the two scales.
 * AppendComponent has AppendOne write the item itself, then, for a series, AppendChanges calls
 * AppendOne again for each occurrence changed alone. AppendOne builds a libical component,
 * serialises it, and splices the category lines into the resulting text. AppendZones goes through
 * the same ZoneOf as the times do, so the zone definitions match the TZIDs written; the caller
 * passes it the same items for the calendar to be complete. Everything is appended to the caller's
 * string, and no state is kept between calls.
 */
#include "icalendar/CalendarMapping.h"

#include "icalendar/CalendarMoment_p.h"
#include "icalendar/CalendarText.h"
#include "icalendar/CalendarTime.h"
#include "icalendar/EntryAlarms.h"

#include <kernel/OS.h>

#include <libical/ical.h>

#include "entries/SeriesStamp.h"
#include "recurrence/OccurrenceChange.h"

#include <algorithm>
#include <cstdio>
#include <set>

const size_t CalendarMapping::kMaxDepth = 32;

namespace {

// make is one of libical's constructors for a text property, such as icalproperty_new_summary.
// Empty text writes no property at all. Whether cleaning altered the text is dropped here;
// NeedsCleaning answers that separately.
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
    // A line break left in the text would start a second content line, so such an attendee is left
    // out.
    if (text.find('\n') != std::string::npos)
        return nullptr;
    icalproperty* property = icalproperty_new_from_string(text.c_str());
    // Parsing can yield a property of another kind than the one asked for. No component owns it
    // yet, so it has to be freed here.
    if (property != nullptr && icalproperty_isa(property) != ICAL_ATTENDEE_PROPERTY) {
        icalproperty_free(property);
        return nullptr;
    }
    return property;
}

// The zone a series runs in, when libical has it built in; null for UTC times.
icaltimezone* ZoneOf(const CalendarItem& item)
{
    // The zone returned belongs to libical's built-in table and must not be freed. A name that
    // libical lacks also gives null, and the series is then written in UTC.
    if (!item.series.Repeats() || item.series.zone.IsEmpty())
        return nullptr;
    return icaltimezone_get_builtin_timezone(item.series.zone.String());
}

// A moment of a series as its DTSTART says it: a DATE for an all-day one, the wall time with TZID in its
// zone, else UTC. As "NAME;PARAMS:VALUE".
std::string MomentLine(const char* name, time_t when, bool date, icaltimezone* zone, const BString& zoneName)
{
    char value[32];
    // The date case comes before the zone, since a DATE value carries no TZID.
    if (date) {
        const struct icaltimetype day = CalendarMoment::LocalDate(when);
        snprintf(value, sizeof(value), "%04d%02d%02d", day.year, day.month, day.day);
        return std::string(name) + ";VALUE=DATE:" + value;
    }
    // Wall time keeps a series at the same local hour across daylight-saving changes, which UTC
    // would not. With when 1710000000 (16:00 UTC on 9 March 2024) and Europe/Berlin, DTSTART comes
    // out as "DTSTART;TZID=Europe/Berlin:20240309T170000".
    if (zone != nullptr) {
        const struct icaltimetype wall = icaltime_from_timet_with_zone(when, 0, zone);
        snprintf(value, sizeof(value), "%04d%02d%02dT%02d%02d%02d", wall.year, wall.month, wall.day, wall.hour,
            wall.minute, wall.second);
        return std::string(name) + ";TZID=" + zoneName.Std() + ":" + value;
    }
    return std::string(name) + ":" + SeriesStamp::Format(when).Std();
}

// A line libical cannot parse into a property is skipped without notice. Once added, the property
// is owned by the component and freed with it.
void AddLine(icalcomponent* component, const std::string& line)
{
    if (icalproperty* property = icalproperty_new_from_string(line.c_str()))
        icalcomponent_add_property(component, property);
}

// Declared ahead because AppendChanges calls it before its definition. A null change means the
// item or series itself.
void AppendOne(const CalendarItem& item, const OccurrenceChange* change, std::string* text);

// The entry's own alarms as VALARMs that show its summary: a task's relative to its DUE, an
// appointment's to its DTSTART. Relative ones need the time they are relative to.
void AddAlarms(icalcomponent* component, const CalendarItem& item)
{
    if (!item.alarms)
        return;
    const bool task = item.kind == CalendarItem::Kind::kTask;
    const bool timed = task ? item.deadline != 0 : item.start != 0;
    for (const EntryAlarms::Trigger& trigger : EntryAlarms::ParseLenient(*item.alarms)) {
        // An absolute trigger needs no start or deadline, so it is written even for an item
        // without one.
        if (!trigger.absolute && !timed)
            continue;
        std::string line = "TRIGGER";
        if (trigger.absolute)
            line += ";VALUE=DATE-TIME";
        else if (task)
            line += ";RELATED=END";
        line += ":" + EntryAlarms::FormatOne(trigger).Std();
        // Made before the alarm component, so a trigger that cannot be parsed leaves no half-built
        // alarm to free.
        icalproperty* property = icalproperty_new_from_string(line.c_str());
        if (property == nullptr)
            continue;
        icalcomponent* alarm = icalcomponent_new(ICAL_VALARM_COMPONENT);
        icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
        bool changed = false;
        // A DISPLAY alarm must have a description, hence the fallback word. The cleaned string is
        // a temporary that lives until this call ends, by which time libical has made its own
        // copy.
        icalcomponent_add_property(alarm,
            icalproperty_new_description(
                item.summary.IsEmpty() ? "Reminder" : CalendarText::Clean(item.summary.Std(), &changed).c_str()));
        icalcomponent_add_property(alarm, property);
        icalcomponent_add_component(component, alarm);
    }
}

// The occurrences changed alone, as components of the same UID after the series' own.
void AppendChanges(const CalendarItem& item, std::string* text)
{
    std::vector<OccurrenceChange> changes;
    std::string problem;
    // A list that does not parse yields no changed occurrences; the series' own component is
    // already in text and stays there.
    if (!OccurrenceChange::ParseAll(item.series.changed, &changes, &problem))
        return;
    for (const OccurrenceChange& change : changes)
        AppendOne(item, &change, text);
}

} // namespace

void CalendarMapping::AppendZones(const std::vector<const CalendarItem*>& items, std::string* text)
{
    std::set<std::string> written;
    for (const CalendarItem* item : items) {
        icaltimezone* zone = ZoneOf(*item);
        // insert reports whether the name is new, so three items of which two share a zone give
        // two definitions.
        if (zone == nullptr || !written.insert(item->series.zone.Std()).second)
            continue;
        // The built-in component is shared by everything that uses libical in the process, so the
        // renaming below is done on a clone, which this function frees.
        icalcomponent* component = icalcomponent_new_clone(icaltimezone_get_component(zone));
        // Named by its Olson name, which any reader's database knows, rather than libical's own prefix.
        icalproperty* tzid = icalcomponent_get_first_property(component, ICAL_TZID_PROPERTY);
        // This must be the same name that MomentLine puts in TZID, or readers could not match the
        // times to this definition.
        if (tzid != nullptr)
            icalproperty_set_tzid(tzid, item->series.zone.String());
        char* serialised = icalcomponent_as_ical_string_r(component);
        icalcomponent_free(component);
        std::string zoneText(serialised);
        icalmemory_free_buffer(serialised);
        CalendarText::MendFolds(&zoneText);
        text->append(zoneText);
    }
}

void CalendarMapping::AppendComponent(const CalendarItem& item, std::string* text)
{
    // The series goes first, without a change, and the occurrences that refer to it by UID follow.
    AppendOne(item, nullptr, text);
    if (item.series.Repeats())
        AppendChanges(item, text);
}

namespace {

// The component of item, or with change, of the occurrence changed alone.
void AppendOne(const CalendarItem& series, const OccurrenceChange* change, std::string* text)
{
    // A copy, so that a change can overwrite its fields while series still supplies the zone, the
    // rule and the original times.
    CalendarItem item = series;
    if (change != nullptr) {
        if (item.kind == CalendarItem::Kind::kTask) {
            item.deadline = change->start.value_or(change->original);
            item.priority = change->priority.value_or(item.priority);
        } else {
            // Taken before start is overwritten. An appointment from 10:00 to 11:30 whose
            // occurrence moves to 14:00 with no end of its own then ends at 15:30.
            const time_t length = item.end - item.start;
            item.start = change->start.value_or(change->original);
            item.end = change->end.value_or(item.start + length);
        }
        item.summary = change->summary.value_or(item.summary);
        item.description = change->description.value_or(item.description);
        item.category = change->category.value_or(item.category);
    }
    const bool repeats = series.series.Repeats();
    icaltimezone* zone = ZoneOf(series);
    const bool task = item.kind == CalendarItem::Kind::kTask;
    icalcomponent* component = icalcomponent_new(task ? ICAL_VTODO_COMPONENT : ICAL_VEVENT_COMPONENT);
    icalcomponent_add_property(component, icalproperty_new_uid(item.uid.String()));
    // An item with no recorded change time is stamped with the current time, as DTSTAMP is
    // required.
    const time_t changed = item.changed != 0 ? item.changed : real_time_clock();
    icalcomponent_add_property(component, icalproperty_new_dtstamp(CalendarMoment::UtcTime(changed)));
    icalcomponent_add_property(component, icalproperty_new_lastmodified(CalendarMoment::UtcTime(changed)));

    if (task) {
        AddText(component, icalproperty_new_summary, item.summary);
        AddText(component, icalproperty_new_description, item.description);
        if (item.deadline != 0 && repeats) {
            // The rule runs from DTSTART: the series' first deadline, or the occurrence's.
            const bool allDay = item.allDay && CalendarTime::AtEndOfLocalDay(item.deadline);
            // The series' start wins over the deadline: with a start of 1 March and a deadline of
            // 8 March, both DTSTART and DUE say 1 March. Starting at the later date would shift
            // what the rule counts from.
            const time_t first
                = change != nullptr ? item.deadline : (series.series.start != 0 ? series.series.start : item.deadline);
            AddLine(component, MomentLine("DTSTART", first, allDay, zone, series.series.zone));
            AddLine(component, MomentLine("DUE", first, allDay, zone, series.series.zone));
        } else if (item.deadline != 0) {
            // The all-day flag alone is not enough: a deadline that is not at the end of a local
            // day is written as a UTC time, so its hour is not lost.
            const bool allDay = item.allDay && CalendarTime::AtEndOfLocalDay(item.deadline);
            icalcomponent_add_property(component,
                CalendarMoment::Property(ICAL_DUE_PROPERTY,
                    allDay ? CalendarMoment::LocalDate(item.deadline) : CalendarMoment::UtcTime(item.deadline)));
        }
        // The status is read as a percentage and capped, so 250 is written as 100 and COMPLETED,
        // 40 as INPROCESS, and 0 as NEEDSACTION.
        const int percent = std::min<int>(item.status, 100);
        icalcomponent_add_property(component, icalproperty_new_percentcomplete(percent));
        icalcomponent_add_property(component,
            icalproperty_new_status(percent == 100 ? ICAL_STATUS_COMPLETED
                    : percent > 0                  ? ICAL_STATUS_INPROCESS
                                                   : ICAL_STATUS_NEEDSACTION));
        const int priority = CalendarMapping::PriorityToCalendar(item.priority);
        if (priority != 0)
            icalcomponent_add_property(component, icalproperty_new_priority(priority));
    } else {
        if (item.start != 0 && repeats) {
            // Written as dates only when both ends fall on local midnight and span at least a day.
            // DTEND is exclusive, so an all-day event on 5 March runs from 5 March to 6 March.
            const bool allDay = item.allDay && item.end > item.start && CalendarTime::AtLocalMidnight(item.start)
                && CalendarTime::AtLocalMidnight(item.end);
            AddLine(component, MomentLine("DTSTART", item.start, allDay, zone, series.series.zone));
            if (item.end >= item.start)
                AddLine(component, MomentLine("DTEND", item.end, allDay, zone, series.series.zone));
        } else if (item.start != 0) {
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
    // Lines that do not make an attendee are passed over, and the rest are still written.
    for (const std::string& line : CalendarText::SplitLines(item.attendees.Std())) {
        if (icalproperty* attendee = AttendeeProperty(line))
            icalcomponent_add_property(component, attendee);
    }
    if (repeats) {
        // Decided from the series rather than from item, whose time a change may have moved off
        // the day boundary.
        const bool date = item.allDay
            && (task ? CalendarTime::AtEndOfLocalDay(series.deadline) : CalendarTime::AtLocalMidnight(series.start));
        const BString& zoneName = series.series.zone;
        if (change != nullptr) {
            // Names the moment the occurrence had by the rule, not the one it moved to; readers
            // use it to find which occurrence is replaced. The rule and its extra or cancelled
            // dates belong to the series' component alone.
            AddLine(component, MomentLine("RECURRENCE-ID", change->original, date, zone, zoneName));
        } else {
            AddLine(component, "RRULE:" + series.series.rule.Std());
            std::vector<time_t> moments;
            if (SeriesStamp::ParseList(series.series.added, &moments)) {
                for (time_t when : moments)
                    AddLine(component, MomentLine("RDATE", when, date, zone, zoneName));
            }
            if (SeriesStamp::ParseList(series.series.cancelled, &moments)) {
                for (time_t when : moments)
                    AddLine(component, MomentLine("EXDATE", when, date, zone, zoneName));
            }
        }
    }

    AddAlarms(component, item);

    // libical hands over this buffer, so it is copied into body and released with libical's own
    // function.
    char* serialised = icalcomponent_as_ical_string_r(component);
    icalcomponent_free(component);
    std::string body(serialised);
    icalmemory_free_buffer(serialised);
    CalendarText::MendFolds(&body);

    // The main category leads, followed by the others in their kept order.
    std::vector<std::string> names;
    bool cleaned = false;
    if (!item.category.IsEmpty())
        names.push_back(CalendarText::Clean(item.category.Std(), &cleaned));
    for (std::string& name : CalendarText::SplitCategories(item.otherCategories)) {
        if (!name.empty())
            names.push_back(CalendarText::Clean(name, &cleaned));
    }
    // CATEGORIES goes after the other properties, before the alarms or the END line. The names in order, those in a row
    // on one line, and each that holds a comma or a backslash on a line of its own: libical 3.0 (so Evolution) splits a
    // list wrongly once a value in it holds an escaped comma or ends in an escaped backslash. Before the alarms, if
    // any: the properties of a component come before the components in it.
    size_t end = body.find("\r\nBEGIN:VALARM\r\n");
    // Adding 2 steps past the line break, so the cut falls right before BEGIN:VALARM. Without
    // alarms the last "END:" is the component's own closing line, even if a text earlier on holds
    // the same letters.
    end = end != std::string::npos ? end + 2 : body.rfind("END:");
    text->append(body, 0, end);
    std::vector<std::string> run;
    // Writes the names gathered so far as one line and empties run; with nothing gathered it
    // writes nothing, so no empty CATEGORIES line appears.
    auto flush = [&]() {
        if (!run.empty())
            CalendarText::AppendFolded(std::string("CATEGORIES:") + CalendarText::JoinCategories(run).Std(), text);
        run.clear();
    };
    for (std::string& name : names) {
        // Flushing both before and after keeps such a name apart without changing the order: A, B,
        // "C,D", E gives three lines, holding A and B, then "C,D", then E.
        const bool alone = name.find_first_of(",\\") != std::string::npos;
        if (alone)
            flush();
        run.push_back(std::move(name));
        if (alone)
            flush();
    }
    flush();
    // The remainder: the alarms, if any, and the closing line.
    text->append(body, end, std::string::npos);
}

} // namespace

bool CalendarMapping::NeedsCleaning(const CalendarItem& item)
{
    bool changed = false;
    // One flag serves all the texts, which relies on Clean setting it on a change and leaving it
    // alone otherwise. The cleaned results are discarded.
    for (const BString* text : { &item.summary, &item.description, &item.category, &item.otherCategories })
        CalendarText::Clean(text->Std(), &changed);
    return changed;
}

// Nine levels fold into three, so a file's exact number is not kept: 4 becomes 3 here and goes
// back out as 1. Numbers outside 1 to 9 count as no priority.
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

// Each result lies in the range that PriorityFromCalendar maps back to the same level, so 3, 2 and
// 1 survive an export and import. AppendOne writes no PRIORITY for 0.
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
