/*
 * Expands a task or an appointment into its occurrences. SetTo takes over the entry's fields and
 * parses its series attributes, and has to succeed before anything is asked. Originals then
 * gathers the original starts from the first start, the added ones and the rule, less those
 * cancelled or done; the other queries rest on it, and Make gives a start its fields and changes.
 * The rule runs in wall time, so ToWall and FromWall convert to and from the epoch, in the series'
 * zone or else the local one. A false return comes with a problem text, save where Next finds
 * nothing.
 */
#include "recurrence/Series.h"

#include "entries/Appointment.h"
#include "entries/PimEntry.h"
#include "entries/SeriesStamp.h"
#include "entries/Task.h"
#include "recurrence/RuleCheck.h"

#include <libical/ical.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <unistd.h>

// A zone of ICU's database, by its IANA name.
struct SeriesZone {
    std::unique_ptr<icu::TimeZone> zone;
};

namespace {

const char* const kNotFollowed = ": a rule more frequent than daily with BY parts is not followed";

// Null for an empty or unknown name. ICU answers an unknown name with its "unknown" zone instead
// of failing, hence the comparison.
std::shared_ptr<const SeriesZone> FindZone(const std::string& name)
{
    if (name.empty())
        return nullptr;
    auto found = std::make_shared<SeriesZone>();
    found->zone.reset(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(name)));
    if (!found->zone || *found->zone == icu::TimeZone::getUnknown())
        return nullptr;
    return found;
}

// The result has no zone, so libical reckons with it as plain wall time. struct tm counts years
// from 1900 and months from 0: January 2027 is 127 and 0 there, 2027 and 1 here.
icaltimetype FromTm(const struct tm& wall)
{
    icaltimetype time = icaltime_null_time();
    time.year = wall.tm_year + 1900;
    time.month = wall.tm_mon + 1;
    time.day = wall.tm_mday;
    time.hour = wall.tm_hour;
    time.minute = wall.tm_min;
    time.second = wall.tm_sec;
    time.is_date = 0;
    return time;
}

struct tm ToTm(const icaltimetype& time)
{
    struct tm wall = {};
    wall.tm_year = time.year - 1900;
    wall.tm_mon = time.month - 1;
    wall.tm_mday = time.day;
    wall.tm_hour = time.is_date ? 0 : time.hour;
    wall.tm_min = time.is_date ? 0 : time.minute;
    wall.tm_sec = time.is_date ? 0 : time.second;
    // Leaves it to mktime to find out whether summer time is in force at that moment.
    wall.tm_isdst = -1;
    return wall;
}

// libical reports a rule it cannot read through icalerrno; it must never abort the program for one.
struct QuietErrors {
    QuietErrors()
    {
        icalerror_set_errors_are_fatal(0);
        // An error left by an earlier call would make CheckRule refuse a good rule, so this runs
        // before the rule is parsed.
        icalerror_clear_errno();
    }
};

// The list must be in ascending order, or the binary search can miss a moment that is there.
bool Contains(const std::vector<time_t>& sorted, time_t when)
{
    return std::binary_search(sorted.begin(), sorted.end(), when);
}

// Lets a unique_ptr free the iterator on each way out of a method.
struct IteratorFree {
    void operator()(icalrecur_iterator* iterator) const { icalrecur_iterator_free(iterator); }
};

std::string StepsProblem()
{
    return "the rule needs more than " + std::to_string(Series::kMaxSteps)
        + " steps to find its occurrences; give it fewer (a lower FREQ, BYxxx parts that match)";
}

} // namespace

// Checks a rule before it is used for a series and gives libical's own spelling of it. normal may
// be set even when the last test fails, so it counts only on true.
bool Series::CheckRule(const std::string& text, std::string* normal, std::string* problem)
{
    QuietErrors quiet;
    icalrecurrencetype rule = icalrecurrencetype_from_string(text.c_str());
    if (rule.freq == ICAL_NO_RECURRENCE || icalerrno != ICAL_NO_ERROR) {
        *problem = text + " is no RRULE (e.g. FREQ=WEEKLY;BYDAY=MO,WE or FREQ=MONTHLY;COUNT=6)";
        return false;
    }
    // Has to come before the iterator below, whose first step might never return for such a rule.
    if (!RuleCheck::Followable(rule)) {
        *problem = text + kNotFollowed;
        return false;
    }
    // The _r form hands over a buffer of the caller's own, which is copied and freed below.
    char* spelled = icalrecurrencetype_as_string_r(&rule);
    if (spelled == nullptr) {
        *problem = text + " is no RRULE libical can write";
        return false;
    }
    *normal = spelled;
    icalmemory_free_buffer(spelled);
    // One that can never give an occurrence (BYMONTH=2;BYMONTHDAY=30) is no series.
    // From early enough for a rule whose UNTIL is long past.
    icaltimetype early = icaltime_null_time();
    early.year = 1900;
    early.month = 1;
    early.day = 1;
    std::unique_ptr<icalrecur_iterator, IteratorFree> iterator(icalrecur_iterator_new(rule, early));
    if (!iterator || icaltime_is_null_time(icalrecur_iterator_next(iterator.get()))) {
        *problem = text + ": the rule gives no occurrence";
        return false;
    }
    return true;
}

// The part both SetTo methods share. Without repetition the lists are not even parsed, so an
// unreadable one does no harm there.
bool Series::SetFields(const BString& rule, const BString& added, const BString& cancelled, const BString& changed,
    const BString& zone, std::string* problem)
{
    fRule = rule.Std();
    // A zone this reader's database lacks leaves the series floating in the local zone.
    fZone = FindZone(zone.Std());
    if (!Repeats())
        return true;
    if (!SeriesStamp::ParseList(added, &fAdded)) {
        *problem = "the added occurrences do not read: " + added.Std();
        return false;
    }
    if (!SeriesStamp::ParseList(cancelled, &fCancelled)) {
        *problem = "the cancelled occurrences do not read: " + cancelled.Std();
        return false;
    }
    return OccurrenceChange::ParseAll(changed, &fChanges, problem);
}

// fStart is where the rule counts from, fFirst the earliest occurrence still wanted. A weekly task
// begun on 4 January whose deadline is now the 18th has fStart on the 4th and fFirst on the 18th:
// COUNT still runs from the 4th, but Originals gives nothing before the 18th.
bool Series::SetTo(const Task& task, std::string* problem)
{
    *this = Series();
    fTask = true;
    const SeriesFields& series = task.GetSeries();
    fFirst = task.GetDeadline();
    fStart = series.start != 0 ? series.start : task.GetDeadline();
    fSummary = task.GetSummary();
    fDescription = task.GetDescription();
    fCategory = task.GetCategory();
    fPriority = task.GetPriority();
    if (!SetFields(series.rule, series.added, series.cancelled, series.changed, series.zone, problem))
        return false;
    if (Repeats() && !SeriesStamp::ParseList(series.done, &fDone)) {
        *problem = "the occurrences done do not read: " + series.done.Std();
        return false;
    }
    // Only a repeating task needs one; a single task without a deadline is valid and simply has no
    // occurrences.
    if (Repeats() && fStart == 0) {
        *problem = "a repeating task needs a deadline";
        return false;
    }
    return true;
}

bool Series::SetTo(const Appointment& appointment, std::string* problem)
{
    *this = Series();
    const SeriesFields& series = appointment.GetSeries();
    fStart = appointment.GetStart();
    // An end before the start, or none at all, gives a length of 0 instead of a negative one.
    fDuration = appointment.GetEnd() >= fStart ? appointment.GetEnd() - fStart : 0;
    fSummary = appointment.GetSummary();
    fDescription = appointment.GetDescription();
    fCategory = appointment.GetCategory();
    if (!SetFields(series.rule, series.added, series.cancelled, series.changed, series.zone, problem))
        return false;
    if (Repeats() && fStart == 0) {
        *problem = "a repeating appointment needs a start";
        return false;
    }
    return true;
}

// Gives the original starts from from up to, but not including, to: sorted, each once, at most
// limit of a repeating entry. Changes are not looked at here, so a moved occurrence still counts
// at its old place.
bool Series::Originals(time_t from, time_t to, size_t limit, std::vector<time_t>* originals, std::string* problem) const
{
    originals->clear();
    if (fTask && from < fFirst)
        from = fFirst;
    // Applied to all three sources, so a cancellation also takes away an added occurrence or the
    // first one.
    auto wanted = [&](time_t when) {
        return when >= from && when < to && !Contains(fCancelled, when) && !Contains(fDone, when)
            && (!fTask || when >= fFirst);
    };
    // The start is an occurrence even when the rule itself does not give it.
    if (fStart != 0 && wanted(fStart))
        originals->push_back(fStart);
    if (!Repeats())
        return true;
    for (time_t when : fAdded) {
        if (wanted(when))
            originals->push_back(when);
    }

    QuietErrors quiet;
    icalrecurrencetype rule = icalrecurrencetype_from_string(fRule.c_str());
    if (rule.freq == ICAL_NO_RECURRENCE) {
        *problem = fRule + " is no RRULE";
        return false;
    }
    // The rule counts in local wall time; an UNTIL in UTC is taken there too.
    if (!icaltime_is_null_time(rule.until)) {
        if (rule.until.is_date) {
            rule.until.is_date = 0;
            // A date alone includes its whole day: with UNTIL=20270105 an occurrence at 09:00 on 5
            // January still counts, which midnight would cut off.
            rule.until.hour = 23;
            rule.until.minute = 59;
            rule.until.second = 59;
        } else if (icaltime_is_utc(rule.until)) {
            struct tm utc = {};
            utc.tm_year = rule.until.year - 1900;
            utc.tm_mon = rule.until.month - 1;
            utc.tm_mday = rule.until.day;
            utc.tm_hour = rule.until.hour;
            utc.tm_min = rule.until.minute;
            utc.tm_sec = rule.until.second;
            struct tm wall = {};
            // In a zone an hour ahead of UTC, 20270105T080000Z becomes 09:00, so that day's
            // occurrence at 09:00 is kept.
            if (!ToWall(timegm(&utc), &wall)) {
                *problem = fRule + ": its UNTIL is out of range";
                return false;
            }
            rule.until = FromTm(wall);
        }
        // Leaves the limit without a zone, like the start that FromTm makes, so the two compare by
        // wall time alone.
        rule.until.zone = nullptr;
    }
    // Without a COUNT, the iterator may start near the range; with one, it must count from the first.
    // It starts two days early: for a rule more frequent than daily, libical starts at the first
    // occurrence's time of day rather than at the moment given.
    const time_t kEarly = 2 * 86400;
    struct tm first = {};
    struct tm early = {};
    if (!ToWall(fStart, &first) || !ToWall(from - kEarly, &early)) {
        *problem = "the series' times are out of range";
        return false;
    }
    // Asked again here, as the rule comes from the entry and need not have passed CheckRule.
    if (!RuleCheck::Followable(rule)) {
        *problem = fRule + kNotFollowed;
        return false;
    }
    std::unique_ptr<icalrecur_iterator, IteratorFree> iterator(icalrecur_iterator_new(rule, FromTm(first)));
    if (!iterator) {
        *problem = fRule + ": the rule gives no occurrence";
        return false;
    }
    if (rule.count == 0 && from - kEarly > fStart)
        icalrecur_iterator_set_start(iterator.get(), FromTm(early));
    size_t found = 0;
    for (int step = 0;; step++) {
        // Counts unwanted steps too: a rule with a COUNT walks through all its earlier occurrences
        // before it reaches a late range.
        if (step >= kMaxSteps) {
            *problem = StepsProblem();
            return false;
        }
        const icaltimetype next = icalrecur_iterator_next(iterator.get());
        if (icaltime_is_null_time(next))
            break;
        const time_t when = FromWall(ToTm(next));
        if (when >= to || when > PimEntry::kLastTime)
            break;
        // The first start was added above. The rule still has to step over it, as it uses up one
        // of its COUNT.
        if (when == fStart || !wanted(when))
            continue;
        originals->push_back(when);
        // Counts only the rule's own finds. They come in time order, so these and the added ones
        // together hold the earliest limit starts: with a limit of 2, Monday and Wednesday from
        // the rule and an added Tuesday are cut to Monday and Tuesday below.
        if (++found >= limit)
            break;
    }
    std::sort(originals->begin(), originals->end());
    // An added occurrence may also be one the rule gives. unique drops only neighbours, so the
    // sort must come first.
    originals->erase(std::unique(originals->begin(), originals->end()), originals->end());
    if (originals->size() > limit)
        originals->resize(limit);
    return true;
}

// With a zone, the moment is shifted by the zone's offset and then read as if it were UTC: an hour
// ahead, 0 becomes 3600 and reads as 01:00. ICU counts in milliseconds, hence the factors of 1000.
bool Series::ToWall(time_t when, struct tm* wall) const
{
    if (!fZone)
        return localtime_r(&when, wall) != nullptr;
    UErrorCode error = U_ZERO_ERROR;
    int32_t raw = 0;
    int32_t dst = 0;
    fZone->zone->getOffset(static_cast<UDate>(when) * 1000.0, false, raw, dst, error);
    if (U_FAILURE(error))
        return false;
    const time_t shifted = when + (raw + dst) / 1000;
    return gmtime_r(&shifted, wall) != nullptr;
}

// The way back from ToWall: 09:00 in a zone two hours ahead gives 07:00 UTC. If ICU fails, the
// wall time is taken as UTC.
time_t Series::FromWall(const struct tm& wall) const
{
    // A copy, as mktime and timegm may rewrite what they are given.
    struct tm copy = wall;
    if (!fZone)
        return mktime(&copy);
    const time_t shifted = timegm(&copy);
    UErrorCode error = U_ZERO_ERROR;
    int32_t raw = 0;
    int32_t dst = 0;
    // Read as wall time: one in a gap takes the offset before it, so it comes out after the gap.
    fZone->zone->getOffset(static_cast<UDate>(shifted) * 1000.0, true, raw, dst, error);
    return U_FAILURE(error) ? shifted : shifted - (raw + dst) / 1000;
}

// The IANA name of the local zone, from TZ or else from where /etc/localtime links; empty when
// neither gives a name ICU knows, as when /etc/localtime is a plain file.
std::string Series::LocalZoneName()
{
    std::string name;
    const char* tz = getenv("TZ");
    if (tz != nullptr && tz[0] != '\0') {
        name = tz[0] == ':' ? tz + 1 : tz;
    } else {
        char target[PATH_MAX];
        const ssize_t length = readlink("/etc/localtime", target, sizeof(target) - 1);
        // readlink writes no terminating null, so the length has to be passed on.
        if (length > 0)
            name.assign(target, static_cast<size_t>(length));
    }
    // A file of the zone database names its zone by where it lies there.
    const size_t folder = name.find("zoneinfo/");
    // "/usr/share/zoneinfo/Europe/Berlin" becomes "Europe/Berlin"; 9 is the length of "zoneinfo/".
    if (folder != std::string::npos)
        name = name.substr(folder + 9);
    return FindZone(name) ? name : std::string();
}

// Does not check that original belongs to the series; the callers make sure of that first.
Occurrence Series::Make(time_t original) const
{
    Occurrence occurrence;
    occurrence.original = original;
    occurrence.start = original;
    occurrence.end = original + fDuration;
    occurrence.summary = fSummary;
    occurrence.description = fDescription;
    occurrence.category = fCategory;
    occurrence.priority = fPriority;
    for (const OccurrenceChange& change : fChanges) {
        if (change.original != original)
            continue;
        occurrence.changed = true;
        if (change.start)
            occurrence.start = *change.start;
        // Without an end of its own a moved occurrence keeps its length: 10:00 to 11:00 moved to
        // 14:00 ends at 15:00.
        occurrence.end = change.end ? *change.end : occurrence.start + fDuration;
        if (change.summary)
            occurrence.summary = *change.summary;
        if (change.description)
            occurrence.description = *change.description;
        if (change.category)
            occurrence.category = *change.category;
        if (change.priority)
            occurrence.priority = *change.priority;
    }
    if (fTask)
        occurrence.end = occurrence.start;
    return occurrence;
}

// Selects by when an occurrence takes place now, while Originals selects by original start. Hence
// two passes: originals in the range, less those moved out of it, then changed ones moved in.
bool Series::Occurrences(
    time_t from, time_t to, size_t limit, std::vector<Occurrence>* occurrences, std::string* problem) const
{
    occurrences->clear();
    std::vector<time_t> originals;
    if (!Originals(from, to, limit, &originals, problem))
        return false;
    for (time_t original : originals) {
        Occurrence occurrence = Make(original);
        if (occurrence.start >= from && occurrence.start < to)
            occurrences->push_back(occurrence);
    }
    // Changed ones moved into the range from outside it.
    for (const OccurrenceChange& change : fChanges) {
        // One whose original start lies in the range was dealt with by the first pass and would
        // come twice.
        if (!change.start || (change.original >= from && change.original < to))
            continue;
        if (*change.start < from || *change.start >= to)
            continue;
        bool is = false;
        // A change can outlast its occurrence, for instance when that is cancelled or done, and
        // must not bring it back.
        if (!IsOccurrence(change.original, &is, problem))
            return false;
        if (is)
            occurrences->push_back(Make(change.original));
    }
    std::stable_sort(occurrences->begin(), occurrences->end(),
        [](const Occurrence& a, const Occurrence& b) { return a.start < b.start; });
    if (occurrences->size() > limit)
        occurrences->resize(limit);
    return true;
}

// False with an empty problem means that no occurrence is left; false with a text is a failure.
bool Series::Next(time_t from, Occurrence* occurrence, std::string* problem) const
{
    problem->clear();
    std::vector<Occurrence> occurrences;
    // A limit of 1 would see only the earliest original. If Monday's was moved to Friday,
    // Tuesday's comes first, and that shows only when several are fetched and sorted by their
    // present start.
    if (!Occurrences(from, PimEntry::kLastTime, 8, &occurrences, problem) || occurrences.empty())
        return false;
    *occurrence = occurrences.front();
    return true;
}

// Asks for a range of one second, so the rule, the added, cancelled and done lists all have their
// say. The answer is in is; the return value only tells whether it could be found.
bool Series::IsOccurrence(time_t original, bool* is, std::string* problem) const
{
    std::vector<time_t> originals;
    if (!Originals(original, original + 1, 1, &originals, problem))
        return false;
    *is = !originals.empty();
    return true;
}

// Looks an occurrence up by its original start, even if it was moved. occurrence is left untouched
// when there is none.
bool Series::At(time_t original, bool* is, Occurrence* occurrence, std::string* problem) const
{
    if (!IsOccurrence(original, is, problem))
        return false;
    if (*is)
        *occurrence = Make(original);
    return true;
}

bool Series::OriginalsAfter(time_t after, size_t count, std::vector<time_t>* originals, std::string* problem) const
{
    // The range includes its first second, so one more leaves out after itself.
    return Originals(after + 1, PimEntry::kLastTime, count, originals, problem);
}
