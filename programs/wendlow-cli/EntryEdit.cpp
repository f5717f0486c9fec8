/*
 * Turns FIELD=VALUE arguments into optional values and lays them over a task, an appointment or
 * one occurrence of a series. Parse comes first and stores what was named; an optional left unset
 * means that the entry keeps what it has. The ApplyTo methods then check the rules that need the
 * entry itself, such as an end before its start or a series without a first date. Both steps
 * return false with the reason in fProblem. The changes are made in memory, and saving is left to
 * the caller.
 */
#include "wendlow-cli/EntryEdit.h"

#include "catalog/TextFold.h"
#include "entries/Appointment.h"
#include "entries/SeriesStamp.h"
#include "entries/Task.h"
#include "icalendar/EntryAlarms.h"
#include "recurrence/Occurrence.h"
#include "recurrence/OccurrenceChange.h"
#include "recurrence/Series.h"
#include "wendlow-cli/DateText.h"

#include <cstdlib>

namespace {

// An attribute holds 64 KiB at most: its type code, the text and its NUL must fit.
const size_t kLongestText = 65536 - 4 - 1;

bool ParseNumber(const std::string& value, long lowest, long highest, long* number)
{
    // Four characters at most, all of them digits, so strtol cannot overflow and a sign or a space
    // is refused. Leading zeros pass: 0050 is 50.
    if (value.empty() || value.size() > 4)
        return false;
    for (char c : value) {
        if (c < '0' || c > '9')
            return false;
    }
    *number = strtol(value.c_str(), nullptr, 10);
    return *number >= lowest && *number <= highest;
}

// A new rule; an entry that becomes a series takes the zone it is made in, so that it keeps its wall
// time wherever it is read.
void StartSeries(SeriesFields* series, const std::string& rule)
{
    // Asked before the new rule is stored: an entry that already repeats keeps the zone it has
    // when its rule changes.
    if (!series->Repeats())
        series->zone = BString(Series::LocalZoneName());
    series->rule = BString(rule);
}

} // namespace

// The checks that the three text fields share. *into is written after the last of them, so a
// refused text leaves it alone.
bool EntryEdit::ParseText(
    const std::string& field, const std::string& value, bool oneLine, std::optional<std::string>* into)
{
    if (!TextFold::IsValidUtf8(BString(value))) {
        fProblem = field + ": the text is not UTF-8";
        return false;
    }
    if (oneLine && value.find_first_of("\n\r") != std::string::npos) {
        fProblem = field + ": one line only";
        return false;
    }
    // The limit counts bytes, not characters; a letter outside ASCII takes two or more.
    if (value.size() > kLongestText) {
        fProblem = field + ": too long (" + std::to_string(value.size()) + " bytes; at most "
            + std::to_string(kLongestText) + ")";
        return false;
    }
    *into = value;
    return true;
}

// Stops at the first argument it cannot take. Those before it stay stored, so after false the edit
// must not be applied.
bool EntryEdit::Parse(entry_kind kind, const std::vector<std::string>& assignments, time_t now)
{
    const bool task = kind == ENTRY_TASK;
    for (const std::string& assignment : assignments) {
        // The first '=' divides, so that a value may hold more of them: repeat=FREQ=DAILY gives
        // the field repeat and the value FREQ=DAILY.
        const size_t equals = assignment.find('=');
        if (equals == std::string::npos) {
            fProblem = assignment + ": not FIELD=VALUE";
            return false;
        }
        const std::string field = assignment.substr(0, equals);
        const std::string value = assignment.substr(equals + 1);
        auto wrongKind = [&]() {
            fProblem = field + ": " + (task ? "tasks" : "appointments") + " have no " + field;
            return false;
        };
        // 0 can mean "clear" because DateText::Parse never yields it as a date: it answers
        // OUT_OF_RANGE for that moment.
        auto date = [&](DateText::DayTime dayTime, std::optional<time_t>* into) {
            if (value.empty() || value == "none") {
                *into = 0;
                return true;
            }
            time_t when = 0;
            switch (DateText::Parse(value.c_str(), dayTime, now, &when)) {
            case DateText::PARSED:
                *into = when;
                return true;
            case DateText::OUT_OF_RANGE:
                fProblem = field + ": " + value + " is out of the range entries can hold (0001-01-01 to 9999-12-31)";
                return false;
            default:
                fProblem = field + ": " + value
                    + " is no date (YYYY-MM-DD, YYYY-MM-DDTHH:MM[:SS], today, tomorrow, +3d, none)";
                return false;
            }
        };

        if (field == "summary") {
            if (!ParseText(field, value, true, &fSummary))
                return false;
        } else if (field == "description") {
            if (!ParseText(field, value, false, &fDescription))
                return false;
        } else if (field == "category") {
            if (!ParseText(field, value, true, &fCategory))
                return false;
        } else if (field == "priority") {
            // The kind is checked before the value, so that a priority for an appointment is
            // reported as the wrong field whatever its number.
            if (!task)
                return wrongKind();
            long number = 0;
            if (!ParseNumber(value, 1, 3, &number)) {
                fProblem = field + ": " + value + " is not 1, 2 or 3";
                return false;
            }
            fPriority = static_cast<uint32_t>(number);
        } else if (field == "status") {
            if (!task)
                return wrongKind();
            long number = 0;
            if (!ParseNumber(value, 0, 100, &number)) {
                fProblem = field + ": " + value + " is not a whole number from 0 to 100";
                return false;
            }
            fStatus = static_cast<uint16_t>(number);
        } else if (field == "deadline") {
            if (!task)
                return wrongKind();
            if (!date(DateText::END_OF_DAY, &fDeadline))
                return false;
        } else if (field == "start" || field == "end") {
            if (task)
                return wrongKind();
            if (!date(DateText::START_OF_DAY, field == "start" ? &fStart : &fEnd))
                return false;
        } else if (field == "alarm") {
            // fAlarms has two levels: the outer one unset leaves the alarms alone, the inner one
            // unset means default. Assigning std::optional<BString>() sets the outer one;
            // std::nullopt would look as if no alarm had been given. A list is stored as
            // EntryAlarms::Format writes it, not as it was typed.
            std::vector<EntryAlarms::Trigger> triggers;
            if (value == "default")
                fAlarms = std::optional<BString>();
            else if (value == "off")
                fAlarms = std::optional<BString>(BString(""));
            else if (!value.empty() && EntryAlarms::Parse(BString(value), &triggers))
                fAlarms = std::optional<BString>(EntryAlarms::Format(triggers));
            else {
                fProblem = field + ": " + value
                    + " is no list of alarms (-PT15M,-P1D,PT0S before or at the start, 20270105T090000Z at a moment in "
                      "UTC, off, default)";
                return false;
            }
        } else if (field == "repeat") {
            if (value == "none" || value.empty()) {
                fRepeat = std::string();
                continue;
            }
            // The prefix may be given or not: RRULE:FREQ=DAILY and FREQ=DAILY lead to the same
            // rule.
            std::string rule = value;
            if (rule.compare(0, 6, "RRULE:") == 0)
                rule = rule.substr(6);
            std::string normal;
            std::string problem;
            // A line break is refused before CheckRule is called; problem is then still empty, and
            // the message falls back on quoting the value.
            if (rule.find_first_of("\n\r") != std::string::npos || !Series::CheckRule(rule, &normal, &problem)) {
                fProblem = field + ": " + (problem.empty() ? value + " is no RRULE" : problem);
                return false;
            }
            fRepeat = normal;
        } else {
            fProblem = field
                + ": no such field (summary, description, category, priority, status, deadline, start, end, alarm, "
                  "repeat)";
            return false;
        }
    }
    return true;
}

void EntryEdit::ApplyTexts(PimEntry* record) const
{
    if (fSummary)
        record->SetSummary(BString(*fSummary));
    if (fDescription)
        record->SetDescription(BString(*fDescription));
    if (fCategory)
        record->SetCategory(BString(*fCategory));
}

// The series is edited as a copy and stored at the end. Texts, priority and status are set before
// the deadline is checked, so after false the record in memory is partly changed and must not be
// saved.
bool EntryEdit::ApplyTo(Task* task)
{
    ApplyTexts(task);
    if (fPriority)
        task->SetPriority(*fPriority);
    if (fStatus)
        task->SetStatus(*fStatus);
    SeriesFields series = task->GetSeries();
    // Fresh SeriesFields drop the zone, the start and the lists of cancelled and changed
    // occurrences along with the rule.
    if (fRepeat && fRepeat->empty())
        series = SeriesFields();
    else if (fRepeat)
        StartSeries(&series, *fRepeat);
    const time_t deadline = fDeadline ? *fDeadline : task->GetDeadline();
    if (series.Repeats()) {
        if (deadline == 0) {
            fProblem = fDeadline ? "deadline: a repeating task needs one; end the series with repeat=none"
                                 : "repeat: the task needs a deadline, the first occurrence; give deadline= too";
            return false;
        }
        // A deadline given anew starts the series there.
        if (series.start == 0 || (fDeadline && *fDeadline != task->GetDeadline()))
            series.start = deadline;
    }
    // Set only now, because the test above compares the new deadline with the one the task still
    // holds.
    if (fDeadline)
        task->SetDeadline(*fDeadline);
    if (fAlarms)
        task->SetAlarms(*fAlarms);
    task->SetSeries(series);
    return true;
}

// *change is written after the last check, so on false it stays as it was. Priority needs no test
// of the kind here, since Parse refuses it for appointments.
bool EntryEdit::ApplyTo(entry_kind kind, const Occurrence& current, OccurrenceChange* change)
{
    if (fStatus || fRepeat || fDeadline) {
        fProblem = std::string(fStatus ? "status"
                           : fRepeat   ? "repeat"
                                       : "deadline")
            + ": the whole series has it, not one occurrence; leave out --occurrence";
        return false;
    }
    if (kind == ENTRY_APPOINTMENT) {
        if ((fStart && *fStart == 0) || (fEnd && *fEnd == 0)) {
            fProblem = "start: an occurrence keeps its times; cancel it with trash --occurrence";
            return false;
        }
        time_t start = current.start;
        time_t end = current.end;
        // The end moves before the start is overwritten, because the length comes from the old
        // pair: 09:00 to 10:30 with start=14:00 ends at 15:30.
        if (fStart) {
            end = *fStart + (end - start);
            start = *fStart;
        }
        if (fEnd)
            end = *fEnd;
        if (end < start) {
            fProblem = "end: " + DateText::Format(end).Std() + " is before the start " + DateText::Format(start).Std();
            return false;
        }
        if (!DateText::InRange(end)) {
            fProblem = "start: the occurrence would end after 9999-12-31";
            return false;
        }
        // A start equal to the original needs no entry of its own, unless *change already holds
        // one: an occurrence moved before and now put back must have that older start replaced.
        if (start != current.original || change->start)
            change->start = start;
        // A new start moves the end too, so either field records the end.
        if (fStart || fEnd || change->end)
            change->end = end;
    }
    if (fSummary)
        change->summary = BString(*fSummary);
    if (fDescription)
        change->description = BString(*fDescription);
    if (fCategory)
        change->category = BString(*fCategory);
    if (fPriority)
        change->priority = *fPriority;
    return true;
}

// Works out both times in local copies, the start first and then the end, so the order of start=
// and end= on the command line makes no difference. The times, the series and the alarms reach the
// record after the last check.
bool EntryEdit::ApplyTo(Appointment* appointment)
{
    time_t start = appointment->GetStart();
    time_t end = appointment->GetEnd();
    if (fStart) {
        if (*fStart == 0) {
            if (fEnd && *fEnd != 0) {
                fProblem = "end: an appointment without a start has no end";
                return false;
            }
            start = end = 0;
        } else {
            // Moving an appointment keeps how long it lasts; one without times gets an hour.
            const time_t duration = start != 0 && end >= start ? end - start : 3600;
            end = *fStart + duration;
            start = *fStart;
            // Parse checked the start alone. An hour added to 9999-12-31 23:30 would run into the
            // year 10000.
            if (!DateText::InRange(end)) {
                fProblem = "start: the appointment would end after 9999-12-31";
                return false;
            }
        }
    }
    // An end given here replaces the one worked out from the duration above, so start= and end=
    // together set a new length.
    if (fEnd && *fEnd != 0) {
        if (start == 0) {
            fProblem = "end: the appointment has no start; give start= too";
            return false;
        }
        end = *fEnd;
    } else if (fEnd && start != 0 && !(fStart && *fStart == 0)) {
        fProblem = "end: an appointment with a start needs an end; clear both with start=none";
        return false;
    }
    // An end equal to the start passes; without a start there is nothing to compare.
    if (start != 0 && end < start) {
        fProblem = "end: " + DateText::Format(end).Std() + " is before the start " + DateText::Format(start).Std();
        return false;
    }
    ApplyTexts(appointment);
    SeriesFields series = appointment->GetSeries();
    if (fRepeat && fRepeat->empty())
        series = SeriesFields();
    else if (fRepeat)
        StartSeries(&series, *fRepeat);
    // This covers a series that was there before as well: start=none alone on a repeating
    // appointment is refused here.
    if (series.Repeats() && start == 0) {
        fProblem = fStart ? "start: a repeating appointment needs one; end the series with repeat=none"
                          : "repeat: the appointment needs a start, the first occurrence; give start= too";
        return false;
    }
    // The occurrences cancelled or changed alone move with the series.
    const time_t shift = appointment->GetSeries().Repeats() && appointment->GetStart() != 0 && fStart
        ? start - appointment->GetStart()
        : 0;
    // shift is in seconds: a start moved from 09:00 to 10:00 on the same day gives 3600, which is
    // added to each cancelled moment and to the original of each change. Without it they would
    // still name the old times, where the moved series has no occurrence.
    if (shift != 0) {
        std::vector<time_t> cancelled;
        std::vector<OccurrenceChange> changes;
        std::string problem;
        // A list that cannot be parsed is kept as it stands.
        if (SeriesStamp::ParseList(series.cancelled, &cancelled)) {
            for (time_t& when : cancelled)
                when += shift;
            series.cancelled = SeriesStamp::FormatList(cancelled);
        }
        if (OccurrenceChange::ParseAll(series.changed, &changes, &problem)) {
            for (OccurrenceChange& change : changes)
                change.original += shift;
            series.changed = OccurrenceChange::FormatAll(changes);
        }
    }
    // The new start is stored only now: shift reads the old one from the record and would come out
    // as 0 if this were done earlier.
    appointment->SetStart(start);
    appointment->SetEnd(end);
    appointment->SetSeries(series);
    if (fAlarms)
        appointment->SetAlarms(*fAlarms);
    return true;
}
