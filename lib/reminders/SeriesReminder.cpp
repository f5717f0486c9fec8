#include "reminders/SeriesReminder.h"

#include "entries/Appointment.h"
#include "entries/Task.h"
#include "icalendar/EntryAlarms.h"
#include "recurrence/Series.h"
#include "schema/EntryFormat.h"

#include <storage/Entry.h>
#include <storage/Node.h>

#include <algorithm>
#include <string>

namespace {

bool LoadSeries(const EntryRow& row, Series* series)
{
    entry_ref ref;
    if (get_ref_for_path(row.path.String(), &ref) != B_OK)
        return false;
    std::string problem;
    if (row.kind == ENTRY_TASK) {
        Task task(ref);
        return series->SetTo(task, &problem) && series->Repeats();
    }
    Appointment appointment(ref);
    return series->SetTo(appointment, &problem) && series->Repeats();
}

// The moments of one occurrence, earliest first.
std::vector<time_t> MomentsAt(const EntryRow& row, bool own, const std::vector<EntryAlarms::Trigger>& triggers,
    time_t start, time_t appointmentBefore, time_t taskBefore)
{
    if (own)
        return EntryAlarms::Moments(triggers, start);
    if (row.kind == ENTRY_APPOINTMENT)
        return { start - appointmentBefore };
    if (taskBefore <= 0)
        return { start };
    return { start - taskBefore, start };
}

} // namespace

bool SeriesReminder::Repeats(const EntryRow& row)
{
    BNode node(row.path.String());
    attr_info info;
    return node.InitCheck() == B_OK
        && node.GetAttrInfo(
               row.kind == ENTRY_TASK ? EntryFormat::TaskFormat::kRepeat : EntryFormat::AppointmentFormat::kRepeat,
               &info)
        == B_OK;
}

bool SeriesReminder::NextToRemind(const EntryRow& row, time_t shownUntil, time_t appointmentBefore, time_t taskBefore,
    Occurrence* occurrence, std::vector<time_t>* moments, bool* unreadable)
{
    Series series;
    *unreadable = !LoadSeries(row, &series);
    if (*unreadable)
        return false;
    // The entry's own alarms, as ReminderTable::OwnMoments reads them: a text of no trigger counts as absent.
    std::vector<EntryAlarms::Trigger> triggers;
    bool own = false;
    if (row.Has(FIELD_ALARMS)) {
        triggers = EntryAlarms::ParseLenient(row.alarms);
        own = !triggers.empty() || row.alarms.Std().find_first_not_of(" \t") == std::string::npos;
    }
    std::string problem;
    if (row.kind == ENTRY_TASK) {
        // The deadline due now; the next comes when it is marked done.
        if (!series.Next(0, occurrence, &problem)) {
            *unreadable = !problem.empty();
            return false;
        }
        *moments = MomentsAt(row, own, triggers, occurrence->start, appointmentBefore, taskBefore);
        return !moments->empty() && moments->back() > shownUntil;
    }
    // The next moment of all occurrences, not of the next occurrence: with alarms further before than the
    // series' interval, a later occurrence's reminder comes before an earlier one's last. Relative moments
    // are offsets shared by every occurrence, each found by one search; a fixed moment goes with the
    // occurrence it comes before.
    std::vector<std::pair<time_t, bool>> offsets; // seconds from the start, or a fixed moment
    if (own) {
        for (const EntryAlarms::Trigger& trigger : triggers)
            offsets.emplace_back(trigger.value, trigger.absolute);
    } else {
        offsets.emplace_back(-appointmentBefore, false);
    }
    bool found = false;
    time_t best = 0;
    for (const auto& [value, absolute] : offsets) {
        if (absolute && value <= shownUntil)
            continue;
        Occurrence candidate;
        if (!series.Next(absolute ? value : shownUntil - value + 1, &candidate, &problem)) {
            if (!problem.empty()) {
                *unreadable = true;
                return false;
            }
            continue;
        }
        time_t moment = absolute ? value : candidate.start + value;
        if (!found || moment < best) {
            found = true;
            best = moment;
            *occurrence = candidate;
        }
    }
    if (!found)
        return false;
    *moments = { best };
    return true;
}

bool SeriesReminder::ApplyOccurrence(EntryRow* row, time_t original)
{
    Series series;
    if (!LoadSeries(*row, &series))
        return false;
    bool is = false;
    Occurrence occurrence;
    std::string problem;
    if (!series.At(original, &is, &occurrence, &problem) || !is)
        return false;
    if (row->kind == ENTRY_TASK) {
        row->deadline = occurrence.start;
    } else {
        row->start = occurrence.start;
        row->end = occurrence.end;
    }
    row->summary = occurrence.summary;
    row->description = occurrence.description;
    row->category = occurrence.category;
    return true;
}
