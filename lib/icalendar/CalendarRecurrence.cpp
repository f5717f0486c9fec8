/*
 * Works out what a component's repeating amounts to, in two separate ways. FirstOccurrence
 * expands: it gathers the EXDATE moments, then offers the anchor, one occurrence of each rule it
 * can follow and the RDATEs to a lambda that keeps the earliest one left. ReadSeries does not
 * expand; it checks the one rule it allows and writes the dates down as lists for the entry to
 * keep. Both go through CalendarMoment to turn dates into seconds and give up at the first date
 * that does not read. Walks over properties use libical's cursor in the component, so they run one
 * after another and must not be nested.
 */
#include "icalendar/CalendarRecurrence_p.h"

#include "entries/SeriesStamp.h"
#include "icalendar/CalendarBudget_p.h"
#include "icalendar/CalendarTime.h"
#include "icalendar/CalendarZone_p.h"
#include "recurrence/RuleCheck.h"
#include "recurrence/Series.h"

#include <optional>
#include <set>

namespace {

// How many occurrences of a rule are looked at for the first that no EXDATE takes away.
const int kOccurrenceLimit = 100000;

} // namespace

// *first is the anchor from the start and is replaced only at the very end, so it still holds the
// anchor after every false return.
bool CalendarRecurrence::FirstOccurrence(icalcomponent* component, icalcomponent* calendar,
    const CalendarMoment& anchor, CalendarMoment* first, bool* repeats, std::string* why)
{
    *first = anchor;
    *repeats = false;
    // Keyed by seconds and not by the written time, so an EXDATE in UTC also takes away an
    // occurrence given in a local zone.
    std::set<time_t> excluded;
    // The EXDATEs have to be read before anything is considered: a candidate is checked against
    // the set once, when it is offered, and is not looked at again.
    for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_EXDATE_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(component, ICAL_EXDATE_PROPERTY)) {
        CalendarMoment moment;
        if (!CalendarMoment::Read(p, calendar, &moment, why))
            return false;
        excluded.insert(moment.seconds);
        *repeats = true;
    }

    std::optional<CalendarMoment> best;
    // Only a strictly earlier moment replaces the best one, so on a tie the first one offered
    // stays. An RDATE equal to the anchor therefore does not displace the anchor's own time and
    // zone.
    auto consider = [&](const CalendarMoment& moment) {
        if (excluded.count(moment.seconds) == 0 && (!best || moment.seconds < best->seconds))
            best = moment;
    };
    // The anchor counts even when the rule would not produce it: a Monday start with a rule for
    // Tuesdays still begins on that Monday.
    consider(anchor);

    for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_RRULE_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(component, ICAL_RRULE_PROPERTY)) {
        *repeats = true;
        struct icalrecurrencetype rule = icalproperty_get_rrule(p);
        // Its first occurrence is its start, which consider() has.
        if (!RuleCheck::Followable(rule))
            continue;
        // The iterator yields occurrences in rising order, so the first one not excluded is the
        // earliest this rule can offer and the loop may stop there. Each way out from here has to
        // free the iterator.
        icalrecur_iterator* iterator = icalrecur_iterator_new(rule, anchor.time);
        if (iterator == nullptr) {
            *why = "its RRULE cannot be followed";
            return false;
        }
        for (int n = 0; n < kOccurrenceLimit; n++) {
            // The budget is asked at n = 255, 511 and so on, so a rule that ends or finds its
            // occurrence sooner never asks it.
            if (n % 256 == 255 && CalendarBudget::Over()) {
                icalrecur_iterator_free(iterator);
                *why = "following its RRULE took longer than " + std::to_string(CalendarBudget::kPerItem.count() / 1000)
                    + " s; it is not one that any program writes";
                return false;
            }
            struct icaltimetype next = icalrecur_iterator_next(iterator);
            // A null time is the iterator's sign that the rule has ended, by COUNT or UNTIL for
            // instance.
            if (icaltime_is_null_time(next))
                break;
            // The occurrence is a wall-clock time in the anchor's zone. The zone has to be set
            // before SecondsOf, or the seconds might not be comparable with those of the anchor
            // and the EXDATEs.
            next.zone = anchor.time.zone;
            CalendarMoment moment { next, CalendarMoment::SecondsOf(next) };
            if (excluded.count(moment.seconds) == 0) {
                consider(moment);
                break;
            }
        }
        icalrecur_iterator_free(iterator);
    }

    for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_RDATE_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(component, ICAL_RDATE_PROPERTY)) {
        *repeats = true;
        struct icaldatetimeperiodtype date = icalproperty_get_rdate(p);
        // An RDATE may hold a period instead of a time; libical then leaves date.time null, and
        // the period's start is the occurrence.
        struct icaltimetype time = icaltime_is_null_time(date.time) ? date.period.start : date.time;
        CalendarMoment moment;
        if (!CalendarMoment::Read(p, time, calendar, &moment, why))
            return false;
        // An RDATE may lie before the anchor: with an anchor on 10 March and an RDATE on 3 March,
        // the first occurrence is 3 March.
        consider(moment);
    }

    if (!best) {
        *why = "every occurrence of it is taken away by its EXDATE";
        return false;
    }
    *first = *best;
    return true;
}

bool CalendarRecurrence::Repeats(icalcomponent* component)
{
    for (icalproperty_kind kind : { ICAL_RRULE_PROPERTY, ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY }) {
        if (icalcomponent_get_first_property(component, kind) != nullptr)
            return true;
    }
    return false;
}

// *series is emptied first and filled only after every property has been read, so a false return
// leaves it blank and never half filled.
bool CalendarRecurrence::ReadSeries(icalcomponent* component, icalcomponent* calendar, const CalendarMoment& anchor,
    SeriesFields* series, std::string* why)
{
    *series = SeriesFields();
    std::vector<icalproperty*> rules;
    for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_RRULE_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(component, ICAL_RRULE_PROPERTY))
        rules.push_back(p);
    if (rules.size() > 1) {
        *why = "it has more than one RRULE, which an entry cannot hold";
        return false;
    }
    // Stays in place when there is no RRULE. With two RDATEs on other days the series then has
    // three occurrences: the anchor and the two added ones.
    std::string rule = "FREQ=DAILY;COUNT=1";
    if (!rules.empty()) {
        // Such a rule is not asked for its occurrences at all: it is left at its start.
        if (!RuleCheck::Followable(icalproperty_get_rrule(rules.front())))
            return false;
        // The text lies in one of libical's temporary buffers: it is not to be freed, and has to
        // be used before later calls recycle the buffer.
        const char* text = icalproperty_get_value_as_string(rules.front());
        std::string problem;
        if (text == nullptr || !Series::CheckRule(text, &rule, &problem)) {
            *why = "its RRULE cannot be read" + (problem.empty() ? std::string() : " (" + problem + ")");
            return false;
        }
    }

    // Nothing is subtracted here: a moment that is both an RDATE and an EXDATE goes into both
    // lists.
    std::vector<time_t> added;
    for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_RDATE_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(component, ICAL_RDATE_PROPERTY)) {
        struct icaldatetimeperiodtype date = icalproperty_get_rdate(p);
        struct icaltimetype time = icaltime_is_null_time(date.time) ? date.period.start : date.time;
        CalendarMoment moment;
        if (!CalendarMoment::Read(p, time, calendar, &moment, why))
            return false;
        added.push_back(moment.seconds);
    }
    std::vector<time_t> cancelled;
    for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_EXDATE_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(component, ICAL_EXDATE_PROPERTY)) {
        CalendarMoment moment;
        if (!CalendarMoment::Read(p, calendar, &moment, why))
            return false;
        cancelled.push_back(moment.seconds);
    }

    series->rule = rule.c_str();
    series->added = SeriesStamp::FormatList(added);
    series->cancelled = SeriesStamp::FormatList(cancelled);
    // Only a wall-clock time in a real zone needs the zone's name to repeat correctly across
    // offset changes. A floating time has no zone, and UTC and whole days do not shift. An unknown
    // zone leaves the name empty and is no failure here.
    if (anchor.time.zone != nullptr && !icaltime_is_utc(anchor.time) && !anchor.time.is_date) {
        const char* tzid = icaltimezone_get_tzid(const_cast<icaltimezone*>(anchor.time.zone));
        series->zone = CalendarZone::OlsonName(calendar, tzid).c_str();
    }
    return true;
}

// The time is shown in the process's zone, not the item's: a start at 09:00 in Berlin in January
// reads 08:00 where the process runs in UTC.
void CalendarRecurrence::NoteRepeats(const CalendarMoment& first, CalendarItem* item)
{
    char when[64] = "";
    struct tm parts = CalendarTime::LocalParts(first.seconds);
    strftime(when, sizeof(when), first.time.is_date ? "%Y-%m-%d" : "%Y-%m-%d %H:%M", &parts);
    item->notes.push_back(std::string("it repeats; only its first occurrence, ") + when + ", was imported");
}
