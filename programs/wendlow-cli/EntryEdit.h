#pragma once

#include "catalog/EntryRow.h"

#include <support/String.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

class Appointment;
class PimEntry;
class Task;
struct Occurrence;
struct OccurrenceChange;

// The FIELD=VALUE arguments of `new` and `set`, checked in full before anything is written. FIELD is
// summary, description, category (any kind), priority (1 to 3), status (0 to 100), deadline (tasks),
// start, end (appointments), alarm (any kind: RFC 5545 triggers separated by commas, "off" for none at
// all, "default" for the reminder service's lead time). Texts are UTF-8; summary and category are one
// line. A date is DateText's, or "none" (or nothing) to clear a deadline, or an appointment's times.
// repeat (any kind) is an RFC 5545 RRULE value that libical reads, or "none" to end the series. A later
// assignment of a field wins over an earlier one.
class EntryEdit {
public:
    // False, with Problem() naming the argument, for anything it cannot take.
    bool Parse(entry_kind kind, const std::vector<std::string>& assignments, time_t now);
    const std::string& Problem() const { return fProblem; }

    // Changes the record. False, with Problem(), when the result would be no valid appointment (an end
    // before the start, an end without a start). A new start without an end keeps the duration.
    // Moving a repeating appointment's start moves the whole series, its cancelled and changed
    // occurrences with it; a repeating task's deadline is the occurrence due, and the series starts there.
    // A task that is made to repeat needs a deadline, an appointment a start.
    bool ApplyTo(Task* task);
    bool ApplyTo(Appointment* appointment);
    // The edit as the change of one occurrence of a series (as it is now: current), merged into
    // *change. False, with Problem(), for a field that one occurrence cannot have of its own (status,
    // repeat, a task's deadline), or an end before the start.
    bool ApplyTo(entry_kind kind, const Occurrence& current, OccurrenceChange* change);

    // The category the edit sets, if any.
    const std::optional<std::string>& Category() const { return fCategory; }

private:
    bool ParseText(const std::string& field, const std::string& value, bool oneLine, std::optional<std::string>* into);
    // The texts that every kind holds.
    void ApplyTexts(PimEntry* record) const;

    std::optional<std::string> fSummary;
    std::optional<std::string> fDescription;
    std::optional<std::string> fCategory;
    std::optional<uint32_t> fPriority;
    std::optional<uint16_t> fStatus;
    std::optional<time_t> fDeadline; // 0 clears
    std::optional<time_t> fStart; // 0 clears both times
    std::optional<time_t> fEnd;
    // The alarms to store: outer set when given, inner none for "default".
    std::optional<std::optional<BString>> fAlarms;
    std::optional<std::string> fRepeat; // libical's spelling; empty ends the series
    std::string fProblem;
};
