/*
 * Turns libical components into CalendarItem values. Parse prepares the text and builds the tree;
 * Read then takes one VTODO or VEVENT from it, filling texts first, then times and repeats under a
 * time budget, then alarms and notes on what was left out. A series that can be kept goes into the
 * item whole; otherwise the item becomes its first occurrence, with a note. FoldOverride reads a
 * component that replaces one occurrence and stores the difference in its series' item. Failures
 * return false, with the reason in why.
 */
#include "icalendar/CalendarComponent_p.h"

#include "entries/SeriesStamp.h"
#include "icalendar/CalendarBudget_p.h"
#include "icalendar/CalendarMapping.h"
#include "icalendar/CalendarMoment_p.h"
#include "icalendar/CalendarRecurrence_p.h"
#include "icalendar/CalendarText.h"
#include "icalendar/CalendarTime.h"
#include "icalendar/EntryAlarms.h"
#include "recurrence/OccurrenceChange.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <strings.h>
#include <vector>

namespace {

// A text property's value as an export writes it back (CalendarText::Clean). libical reads a backslash
// before a character of several bytes as a space and keeps that character's other bytes, and "\b" as a
// control character: an entry holding either would not know its item in its own export again.
std::string TextOf(const char* value)
{
    bool changed = false;
    return value != nullptr ? CalendarText::Clean(value, &changed) : std::string();
}

// Fills the texts that tasks and events share. The first category becomes the entry's own and the
// rest are joined: with Work, Home and Garden, category is Work and otherCategories holds Home and
// Garden.
void ReadTexts(icalcomponent* component, CalendarItem* item)
{
    item->summary = TextOf(icalcomponent_get_summary(component)).c_str();
    item->description = TextOf(icalcomponent_get_description(component)).c_str();
    std::string kept = TextOf(icalcomponent_get_uid(component));
    // Spaces at a UID's end do not come back from a calendar written with it (libical drops them as it
    // reads), so an entry would not know its own item again: they are never part of it.
    while (!kept.empty() && (kept.back() == ' ' || kept.back() == '\t'))
        kept.pop_back();
    item->uid = kept.c_str();

    std::vector<std::string> names;
    for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_CATEGORIES_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(component, ICAL_CATEGORIES_PROPERTY)) {
        // Spaces before a name do not come back from a calendar written with it (libical drops them).
        std::string name = TextOf(icalproperty_get_categories(p));
        // A name of spaces alone has no first other character (npos), so its whole length is
        // erased and the test below drops it.
        name.erase(0, name.find_first_not_of(" \t") == std::string::npos ? name.size() : name.find_first_not_of(" \t"));
        if (!name.empty())
            names.push_back(name);
    }
    if (!names.empty()) {
        item->category = BString(names.front());
        names.erase(names.begin());
    }
    item->otherCategories = CalendarText::JoinCategories(names);

    item->location = TextOf(icalcomponent_get_location(component)).c_str();
    std::string attendees;
    for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_ATTENDEE_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(component, ICAL_ATTENDEE_PROPERTY)) {
        const std::string line = CalendarComponent::AttendeeLine(p);
        // An empty line means the attendee could not be written out; skipping it keeps blank lines
        // out of the list.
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
    // libical itself adds these properties to report what it could not parse. They are not the
    // calendar's own, so they are not listed as left out.
    case ICAL_XLICERROR_PROPERTY:
        return true;
    case ICAL_DTEND_PROPERTY:
        return !task;
    // These have a place only in a task, so an event's STATUS or PRIORITY is named in the note on
    // what was left out.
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

// The triggers of the component's VALARMs as an entry's own alarms: relative to the start (a task's
// deadline) or moments. None (the item's alarms absent) when no VALARM has a trigger that reads.
void ReadAlarms(icalcomponent* component, icalcomponent* calendar, CalendarItem* item)
{
    // Stored offsets count from an event's start or a task's deadline, so a trigger related to
    // another moment has the distance added. A task with DTSTART 09:00 and DUE 17:00 has toStart
    // -28800, and its trigger of -15 minutes becomes -900 - 28800 = -29700. For an event of one
    // hour, 10 minutes before the end becomes -600 + 3600 = 3000.
    const bool task = item->kind == CalendarItem::Kind::kTask;
    // A trigger is related to DTSTART unless it says END (DTEND, or a task's DUE).
    time_t toStart = 0;
    time_t toEnd = 0;
    if (task) {
        icalproperty* start = icalcomponent_get_first_property(component, ICAL_DTSTART_PROPERTY);
        CalendarMoment moment;
        std::string unused;
        // Without a deadline or a start that reads there is no distance to add, and toStart stays
        // 0. The reason is dropped because an alarm does not make the item fail.
        if (start != nullptr && item->deadline != 0 && CalendarMoment::Read(start, calendar, &moment, &unused))
            toStart = moment.seconds - item->deadline;
    } else {
        toEnd = item->end - item->start;
    }
    std::vector<icalcomponent*> alarms;
    for (icalcomponent* c = icalcomponent_get_first_component(component, ICAL_VALARM_COMPONENT); c != nullptr;
         c = icalcomponent_get_next_component(component, ICAL_VALARM_COMPONENT))
        alarms.push_back(c);
    std::vector<EntryAlarms::Trigger> triggers;
    for (icalcomponent* alarm : alarms) {
        icalproperty* property = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
        if (property == nullptr)
            continue;
        const struct icaltriggertype trigger = icalproperty_get_trigger(property);
        EntryAlarms::Trigger kept;
        // A trigger holds either a moment or a duration; a null time means that the duration
        // counts. A moment that is not valid skips this alarm alone.
        if (!icaltime_is_null_time(trigger.time)) {
            if (!icaltime_is_valid_time(trigger.time))
                continue;
            kept.absolute = true;
            kept.value = CalendarMoment::SecondsOf(trigger.time);
        } else {
            icalparameter* related = icalproperty_get_first_parameter(property, ICAL_RELATED_PARAMETER);
            const bool toTheEnd = related != nullptr && icalparameter_get_related(related) == ICAL_RELATED_END;
            kept.value = icaldurationtype_as_int(trigger.duration) + (toTheEnd ? toEnd : toStart);
        }
        // Several VALARMs may share a trigger, for example one for display and one for sound; the
        // entry keeps it once.
        if (std::find(triggers.begin(), triggers.end(), kept) == triggers.end())
            triggers.push_back(kept);
    }
    // With no trigger kept, alarms stays absent and NoteLeftOut then names VALARM among the things
    // left out.
    if (!triggers.empty())
        item->alarms = EntryAlarms::Format(triggers);
}

// Says what of the component no field of an entry holds, each name once: "ORGANIZER, URL, X-FOO".
void NoteLeftOut(icalcomponent* component, CalendarItem* item)
{
    const bool task = icalcomponent_isa(component) == ICAL_VTODO_COMPONENT;
    // Before the walk: a look-up moves libical's one cursor over the properties.
    const bool due = icalcomponent_get_first_property(component, ICAL_DUE_PROPERTY) != nullptr;
    std::vector<std::string> names;
    auto add = [&](const std::string& name) {
        // A linear search keeps the names in the order of their first appearance, which a set
        // would not.
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    };
    for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_ANY_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(component, ICAL_ANY_PROPERTY)) {
        const icalproperty_kind kind = icalproperty_isa(p);
        // A task's start is its deadline's anchor only while it has no DUE.
        if (task && kind == ICAL_DTSTART_PROPERTY && due) {
            // With a DUE the deadline does not come from DTSTART, so the start is lost to the
            // entry and has to be named, although Kept accepts the property.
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
        // The alarms are the entry's own.
        if (icalcomponent_isa(c) == ICAL_VALARM_COMPONENT && item->alarms)
            continue;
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

// A task's deadline as an entry keeps it: a DATE one at the end of its day.
time_t DeadlineOf(const CalendarMoment& deadline)
{
    if (!deadline.time.is_date)
        return deadline.seconds;
    return CalendarTime::Local(deadline.time.year, deadline.time.month, deadline.time.day, 23, 59, 59);
}

// Moves every moment of a list by shift seconds.
void Shift(BString* list, time_t shift)
{
    std::vector<time_t> moments;
    // A list that does not parse is left as it is, and so is one with nothing to shift.
    if (shift == 0 || !SeriesStamp::ParseList(*list, &moments))
        return;
    for (time_t& moment : moments)
        moment += shift;
    *list = SeriesStamp::FormatList(moments);
}

// Reads priority, progress, deadline and repeats, in that order. The anchor is the moment the rule
// runs from (DTSTART, or the deadline without one). Where the series can be kept, the anchor is
// cleared; where it is still set, the later block moves the deadline to the first occurrence.
// Returns false with why set when a date does not read or cannot be stored. A task without dates
// is valid and has no deadline.
bool ReadTask(icalcomponent* component, icalcomponent* calendar, CalendarItem* item, std::string* why)
{
    item->kind = CalendarItem::Kind::kTask;

    icalproperty* priority = icalcomponent_get_first_property(component, ICAL_PRIORITY_PROPERTY);
    // A missing PRIORITY is passed as 0, the value RFC 5545 gives to an undefined priority.
    item->priority
        = CalendarMapping::PriorityFromCalendar(priority != nullptr ? icalproperty_get_priority(priority) : 0);

    icalproperty* percent = icalcomponent_get_first_property(component, ICAL_PERCENTCOMPLETE_PROPERTY);
    icalproperty* status = icalcomponent_get_first_property(component, ICAL_STATUS_PROPERTY);
    icalproperty_status state = status != nullptr ? icalproperty_get_status(status) : ICAL_STATUS_NONE;
    // The percentage is clamped to 0..100 and then weighed against the other signs of progress. A
    // COMPLETED status or property wins: 40 percent with a completion time gives 100. IN-PROCESS
    // supplies 50 only when no percentage is given, so with 40 percent it stays 40.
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
    std::optional<CalendarMoment> deadline;
    std::optional<CalendarMoment> anchor;
    // The start is read even when there is a DUE, because the rule runs from it; a start that does
    // not read refuses the task.
    if (start != nullptr) {
        CalendarMoment moment;
        if (!CalendarMoment::Read(start, calendar, &moment, why))
            return false;
        anchor = moment;
    }
    if (due != nullptr) {
        CalendarMoment moment;
        if (!CalendarMoment::Read(due, calendar, &moment, why))
            return false;
        deadline = moment;
    } else if (anchor && length != nullptr) {
        CalendarMoment moment;
        // The sum is made on the calendar time and the seconds are derived from it, so both halves
        // of the moment agree.
        moment.time = icaltime_add(anchor->time, icalproperty_get_duration(length));
        moment.seconds = CalendarMoment::SecondsOf(moment.time);
        deadline = moment;
    }
    // Without DTSTART the rule runs from the deadline. If that is missing too, both stay empty and
    // the repeat blocks below are skipped.
    if (!anchor)
        anchor = deadline;

    std::string unkept;
    if (anchor && deadline && CalendarRecurrence::Repeats(component)) {
        // An entry names a task's occurrences by their deadlines, so the series runs from the deadline.
        // The same rule from a later moment gives other occurrences once it has BY parts (BYDAY=MO from a
        // DUE on Tuesday): such a series is kept as its first occurrence.
        CalendarMoment first;
        bool repeats = false;
        // Called here as a check: a series whose first occurrence cannot be found refuses the task
        // before anything is kept. The values in first and repeats are not used in this block.
        if (!CalendarRecurrence::FirstOccurrence(component, calendar, *anchor, &first, &repeats, why))
            return false;
        // The distance from the rule's anchor to the deadline. With DTSTART 09:00 and DUE 17:00 on
        // one day it is 28800, and an occurrence cancelled at 09:00 is stored as 17:00. DeadlineOf
        // is used so that DATE values count from the end of their day.
        const time_t shift = DeadlineOf(*deadline) - anchor->seconds;
        if (CalendarRecurrence::ReadSeries(component, calendar, *anchor, &item->series, &unkept)) {
            // BY parts follow a semicolon, as in FREQ=WEEKLY;BYDAY=MO, so this search finds them
            // wherever they stand after FREQ. Clearing the series while the anchor stays set sends
            // the task to the first-occurrence block below.
            if (shift != 0 && item->series.rule.Std().find(";BY") != std::string::npos) {
                item->series = SeriesFields();
                unkept = "its rule runs from a DTSTART other than its DUE";
            } else {
                Shift(&item->series.added, shift);
                Shift(&item->series.cancelled, shift);
                // The series is kept whole, so the deadline must not be moved to a first
                // occurrence; clearing the anchor skips that block.
                anchor.reset();
            }
        }
        if (!unkept.empty())
            item->notes.push_back(unkept);
    }
    if (anchor) {
        CalendarMoment first;
        bool repeats = false;
        if (!CalendarRecurrence::FirstOccurrence(component, calendar, *anchor, &first, &repeats, why))
            return false;
        if (repeats) {
            CalendarRecurrence::NoteRepeats(first, item);
            // Dates are moved by whole days, so the result stays a calendar day even where a clock
            // change makes a day longer or shorter. With DTSTART on 1 March, DUE on 3 March and
            // the first occurrence on 8 March, the deadline moves 7 days to 10 March.
            if (deadline && deadline->time.is_date && first.time.is_date) {
                deadline->time
                    = CalendarMoment::AddDays(deadline->time, CalendarMoment::DaysBetween(anchor->time, first.time));
                deadline->seconds = CalendarMoment::SecondsOf(deadline->time);
            } else if (deadline) {
                // A timed deadline keeps its distance from the start: it moves by as many seconds
                // as the first occurrence lies after the anchor.
                deadline->seconds += first.seconds - anchor->seconds;
            }
        }
    }

    if (deadline) {
        // The end of the day is applied last, after the arithmetic on the date, which would
        // otherwise start from a different second of the day.
        if (deadline->time.is_date) {
            item->allDay = true;
            const struct icaltimetype& day = deadline->time;
            deadline->seconds = CalendarTime::Local(day.year, day.month, day.day, 23, 59, 59);
        }
        if (!CalendarTime::Storable(deadline->seconds, "its deadline", why))
            return false;
        item->deadline = deadline->seconds;
        // The start is the final deadline, after the end-of-day step, so it names the first
        // occurrence in the same way as the shifted lists.
        if (item->series.Repeats())
            item->series.start = deadline->seconds;
    }
    return true;
}

// Reads start and end, then decides between keeping the series and moving the event to its first
// occurrence. The readers fill local moments, and the item's start and end are set only after both
// have passed Storable. Notes and the series may already be in the item when it returns false.
bool ReadAppointment(icalcomponent* component, icalcomponent* calendar, CalendarItem* item, std::string* why)
{
    item->kind = CalendarItem::Kind::kAppointment;
    icalproperty* startProperty = icalcomponent_get_first_property(component, ICAL_DTSTART_PROPERTY);
    // An event without DTSTART is accepted; its start and end keep the values of a fresh
    // CalendarItem, and its repeat rules are not looked at.
    if (startProperty == nullptr)
        return true;

    CalendarMoment start;
    if (!CalendarMoment::Read(startProperty, calendar, &start, why))
        return false;
    // The start is the fallback for the end, so a timed event with neither DTEND nor DURATION has
    // no length. DTEND is preferred when both are there.
    CalendarMoment end = start;
    icalproperty* endProperty = icalcomponent_get_first_property(component, ICAL_DTEND_PROPERTY);
    icalproperty* length = icalcomponent_get_first_property(component, ICAL_DURATION_PROPERTY);
    if (endProperty != nullptr) {
        if (!CalendarMoment::Read(endProperty, calendar, &end, why))
            return false;
    } else if (length != nullptr) {
        end.time = icaltime_add(start.time, icalproperty_get_duration(length));
        end.seconds = CalendarMoment::SecondsOf(end.time);
    } else if (start.time.is_date) {
        // A day-long event when nothing says otherwise.
        end.time = CalendarMoment::AddDays(start.time, 1);
        end.seconds = CalendarMoment::SecondsOf(end.time);
    }
    // An end equal to the start passes; only an earlier one is refused.
    if (end.seconds < start.seconds) {
        *why = "it ends before it starts";
        return false;
    }

    CalendarMoment first;
    bool repeats = false;
    std::string unkept;
    // Also what checks the series: its dates read, and some occurrence is left.
    if (!CalendarRecurrence::FirstOccurrence(component, calendar, start, &first, &repeats, why))
        return false;
    if (repeats && CalendarRecurrence::ReadSeries(component, calendar, start, &item->series, &unkept)) {
        // The series is kept whole, from its DTSTART.
        repeats = false;
    }
    if (!unkept.empty())
        item->notes.push_back(unkept);
    // Still true only when ReadSeries could not keep the series. Whatever it had filled in is
    // cleared, so that the item does not repeat, and the event moves to its first occurrence with
    // its length unchanged: 10:00 to 11:00 on the 1st, first occurring on the 3rd, ends at 11:00
    // on the 3rd.
    if (repeats) {
        item->series = SeriesFields();
        CalendarRecurrence::NoteRepeats(first, item);
        if (start.time.is_date && end.time.is_date && first.time.is_date) {
            // The length is counted in days from the new start, so an all-day event from the 1st
            // to the 4th that first occurs on the 8th ends on the 11th.
            end.time = CalendarMoment::AddDays(first.time, CalendarMoment::DaysBetween(start.time, end.time));
            end.seconds = CalendarMoment::SecondsOf(end.time);
        } else {
            end.seconds += first.seconds - start.seconds;
        }
        // Must come after the end has been moved, since both branches above still need the old
        // start.
        start = first;
    }

    item->allDay = start.time.is_date;
    if (!CalendarTime::Storable(start.seconds, "its start", why)
        || !CalendarTime::Storable(end.seconds, "its end", why))
        return false;
    item->start = start.seconds;
    item->end = end.seconds;
    return true;
}

} // namespace

// Returns null when the text cannot be prepared or libical finds no component in it. The caller
// owns the tree and frees it with icalcomponent_free; the components and properties handed to the
// other methods are parts of it.
icalcomponent* CalendarComponent::Parse(const std::string& calendar)
{
    std::string text;
    if (!CalendarText::PrepareForParser(calendar, CalendarMapping::kMaxDepth, &text))
        return nullptr;
    return icalparser_parse_string(text.c_str());
}

// Works on one component, with calendar as the whole it belongs to, which the date readers need.
// The item is reset first, so nothing of an earlier one remains; after false it may be partly
// filled and only why is meaningful.
bool CalendarComponent::Read(icalcomponent* component, icalcomponent* calendar, CalendarItem* item, std::string* why)
{
    *item = CalendarItem();
    ReadTexts(component, item);
    // Starts the clock for the dates and rules. The readers return into the switch, so End is
    // reached on failure as well and the deadline does not stay set for this thread's later work.
    CalendarBudget::Begin();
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
    CalendarBudget::End();
    if (read) {
        for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_XLICERROR_PROPERTY); p != nullptr;
             p = icalcomponent_get_next_property(component, ICAL_XLICERROR_PROPERTY)) {
            const char* message = icalproperty_get_xlicerror(p);
            // One such message is enough: the loop stops at the first, so the note appears once
            // even when several rules failed.
            if (message != nullptr && IsUnreadRule(message)) {
                item->notes.push_back("its RRULE could not be read, so it is kept as its first occurrence alone");
                break;
            }
        }
        // The order matters: ReadAlarms measures from the start, end and deadline read above, and
        // NoteLeftOut looks at the alarms it leaves to decide whether VALARM was kept.
        ReadAlarms(component, calendar, item);
        NoteLeftOut(component, item);
    }
    return read;
}

// Merges a component that carries a RECURRENCE-ID into the series it belongs to. The occurrence is
// named by its original moment; a cancelled event occurrence joins the cancelled list, and
// anything else becomes an OccurrenceChange holding what differs from the series. The series'
// texts are written only once the override has been read, so on false they are as they were.
bool CalendarComponent::FoldOverride(
    icalcomponent* component, icalcomponent* calendar, CalendarItem* series, std::string* why)
{
    if (!series->series.Repeats()) {
        *why = "its series does not repeat";
        return false;
    }
    icalproperty* id = icalcomponent_get_first_property(component, ICAL_RECURRENCEID_PROPERTY);
    CalendarMoment original;
    if (id == nullptr || !CalendarMoment::Read(id, calendar, &original, why))
        return false;
    const bool task = series->kind == CalendarItem::Kind::kTask;
    // The name must match the moments the series uses. A task's occurrences go by their deadlines,
    // so a DATE such as 5 March becomes 23:59:59 on that day; an event keeps the moment as read.
    time_t named = original.seconds;
    if (task && original.time.is_date)
        named = DeadlineOf(original);

    std::vector<time_t> cancelled;
    SeriesStamp::ParseList(series->series.cancelled, &cancelled);
    std::vector<OccurrenceChange> changes;
    std::string problem;
    if (!OccurrenceChange::ParseAll(series->series.changed, &changes, &problem)) {
        *why = "the series' changed occurrences do not read: " + problem;
        return false;
    }
    // An earlier change to the same occurrence is dropped first, so a second override replaces it
    // and an occurrence has at most one change.
    changes.erase(std::remove_if(changes.begin(), changes.end(),
                      [&](const OccurrenceChange& change) { return change.original == named; }),
        changes.end());

    icalproperty* status = icalcomponent_get_first_property(component, ICAL_STATUS_PROPERTY);
    // Only an event's occurrence can be cancelled here. A cancelled task occurrence goes on below
    // and is compared like any other.
    if (!task && status != nullptr && icalproperty_get_status(status) == ICAL_STATUS_CANCELLED) {
        // A cancelled occurrence is one no more.
        if (std::find(cancelled.begin(), cancelled.end(), named) == cancelled.end())
            cancelled.push_back(named);
        // Both lists are written, because the cancelled occurrence may have had a change that was
        // removed above.
        series->series.cancelled = SeriesStamp::FormatList(cancelled);
        series->series.changed = OccurrenceChange::FormatAll(changes);
        return true;
    }

    CalendarItem own;
    if (!Read(component, calendar, &own, why))
        return false;
    if (own.kind != series->kind) {
        *why = "its series is of another kind";
        return false;
    }
    OccurrenceChange change;
    change.original = named;
    if (task) {
        // A deadline of 0 means the override gives none, and one equal to the original moment is
        // no move; neither is recorded.
        if (own.deadline != 0 && own.deadline != named)
            change.start = own.deadline;
        if (own.priority != series->priority)
            change.priority = own.priority;
    } else {
        const time_t length = series->end - series->start;
        if (own.start != 0 && own.start != named)
            change.start = own.start;
        // The end is compared with the one the series' length would give from the override's own
        // start. In a series from 10:00 to 11:00, an occurrence moved to 14:00 to 15:00 records
        // only its start, while 14:00 to 16:00 records the end too.
        if (own.end != 0 && own.end != (own.start != 0 ? own.start : named) + length)
            change.end = own.end;
    }
    // Texts equal to the series' own are not recorded, so the change holds only what this
    // occurrence has for itself.
    if (own.summary != series->summary)
        change.summary = own.summary;
    if (own.description != series->description)
        change.description = own.description;
    if (own.category != series->category)
        change.category = own.category;
    // Added even when nothing differs; the change then holds only the original moment.
    changes.push_back(change);
    series->series.changed = OccurrenceChange::FormatAll(changes);
    return true;
}

// Recognises libical's report of a rule it took out of the component. Both fragments must occur,
// in either order and in exactly this case, so errors about other properties do not match.
bool CalendarComponent::IsUnreadRule(const std::string& message)
{
    return message.find("RRULE property") != std::string::npos && message.find("Removing") != std::string::npos;
}

// Gives an attendee as one unfolded line without the property name, so that parameters and value
// stay together: ATTENDEE;ROLE=CHAIR:x becomes ;ROLE=CHAIR:x. An empty result means there is
// nothing to keep.
std::string CalendarComponent::AttendeeLine(icalproperty* attendee)
{
    char* serialised = icalproperty_as_ical_string_r(attendee);
    if (serialised == nullptr)
        return std::string();
    const std::string line = CalendarText::Unfolded(serialised);
    // The _r variant returns a buffer that belongs to the caller. It is freed here, after its text
    // has been copied into line and before the returns below.
    icalmemory_free_buffer(serialised);
    // Without its name.
    const size_t name = std::strlen("ATTENDEE");
    // The name is compared without regard to case. A line no longer than the name has neither
    // parameters nor a value and is refused with the rest.
    if (line.size() <= name || strncasecmp(line.c_str(), "ATTENDEE", name) != 0)
        return std::string();
    return line.substr(name);
}
