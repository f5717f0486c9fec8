#pragma once

#include "recurrence/Occurrence.h"
#include "recurrence/OccurrenceChange.h"

#include <support/String.h>
#include <support/SupportDefs.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

class Appointment;
class Task;
struct SeriesZone;

// The occurrences of an entry, expanded by libical's recurrence iterator from the series attributes its
// record holds (EntryFormat.h, "Series"). The rule runs in the wall time of the series' zone (ICU's
// zone of that name), else of the process's local zone (TZ): a weekly 09:00 stays at 09:00 across a
// daylight-saving change. The first occurrence is the
// entry's own start (a task's: the series' first deadline) whether or not the rule gives it; added
// moments are occurrences too, cancelled ones are none; a task's occurrences are those from its current
// deadline on that are not done. An entry that does not repeat has its one occurrence.
//
// Work is bounded: one expansion asks the iterator for at most kMaxSteps moments, whatever the rule
// (COUNT=1000000000, FREQ=SECONDLY, a BYxxx that never matches), and fails with a message past that.
// A Series is plain data after SetTo, used by one thread at a time: libical's error state is the
// process's.
class Series {
public:
    static const int kMaxSteps = 100000;

    // Whether libical reads text as an RRULE value (without "RRULE:"); *normal is its own spelling of it.
    static bool CheckRule(const std::string& text, std::string* normal, std::string* problem);
    // The IANA name of the process's local zone (TZ, else /etc/localtime), when the zone database
    // knows it; empty otherwise.
    static std::string LocalZoneName();

    // False, with *problem, when the stored texts do not read (a rule, a list, a changed occurrence).
    bool SetTo(const Task& task, std::string* problem);
    bool SetTo(const Appointment& appointment, std::string* problem);

    bool Repeats() const { return !fRule.empty(); }

    // The occurrences that start in [from, to), in time order, at most limit of them: changed ones at
    // their new time with their own fields. False, with *problem, when the rule cannot be expanded.
    bool Occurrences(
        time_t from, time_t to, size_t limit, std::vector<Occurrence>* occurrences, std::string* problem) const;
    // The first occurrence that starts at from or later. False with an empty *problem when there is none.
    bool Next(time_t from, Occurrence* occurrence, std::string* problem) const;
    // Whether original names an occurrence (cancelled and done ones are none). False with *problem
    // when the rule cannot be expanded.
    bool IsOccurrence(time_t original, bool* is, std::string* problem) const;
    // The occurrence that original names, as it is now (*is false when it names none).
    bool At(time_t original, bool* is, Occurrence* occurrence, std::string* problem) const;
    // The original starts of the next count occurrences after the moment, for a task's upcoming list.
    bool OriginalsAfter(time_t after, size_t count, std::vector<time_t>* originals, std::string* problem) const;

    const std::vector<OccurrenceChange>& Changes() const { return fChanges; }

private:
    bool SetFields(const BString& rule, const BString& added, const BString& cancelled, const BString& changed,
        const BString& zone, std::string* problem);
    // The original starts in [from, to) of the occurrences, cancelled and done ones left out.
    bool Originals(time_t from, time_t to, size_t limit, std::vector<time_t>* originals, std::string* problem) const;
    Occurrence Make(time_t original) const;
    // A moment as the wall time of the series' zone, and back; one that a daylight-saving change skips
    // comes out after the gap.
    bool ToWall(time_t when, struct tm* wall) const;
    time_t FromWall(const struct tm& wall) const;

    bool fTask = false;
    time_t fStart = 0;
    time_t fDuration = 0;
    time_t fFirst = 0; // a task's current deadline: occurrences before it are behind it
    std::string fRule;
    std::vector<time_t> fAdded;
    std::vector<time_t> fCancelled;
    std::vector<time_t> fDone;
    std::vector<OccurrenceChange> fChanges;
    std::shared_ptr<const SeriesZone> fZone; // none: the process's local zone
    BString fSummary;
    BString fDescription;
    BString fCategory;
    uint32 fPriority = 0;
};
