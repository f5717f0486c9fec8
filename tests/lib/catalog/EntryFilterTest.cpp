/*
 * Checks which rows EntryFilter lets through, using rows built in memory and a fixed time zone.
 * The fixture sets the zone and a moment to serve as now, its helpers build rows, and Summaries
 * turns the indexes a filter selects into names that can be compared in order. A filter keeps its
 * settings between selections, so a test changes one at a time and lifts those that would narrow
 * the next result. The last test needs no rows: it switches the process's locale and puts it back.
 */
#include "tests/support/LocalTime.h"
#include "tests/support/ScopedTimeZone.h"

#include "catalog/EntryFilter.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <map>
#include <string>

namespace {

// A fixed zone with summer time, so that days are local days and not UTC's.
class EntryFilterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fNow = LocalTime(2024, 3, 13, 15, 0); // a Wednesday
    }

    // The summary is also the tail of the path, so it should differ between rows. A deadline of 0
    // means none, and a status of 100 counts as done.
    static EntryRow Task(const char* summary, uint16 status, time_t deadline, const char* category = "")
    {
        EntryRow row;
        row.path = BString("/e/") + summary;
        row.kind = ENTRY_TASK;
        row.summary = summary;
        row.status = status;
        row.deadline = deadline;
        row.category = category;
        return row;
    }

    static EntryRow Appointment(const char* summary, time_t start, time_t end)
    {
        EntryRow row;
        row.path = BString("/e/") + summary;
        row.kind = ENTRY_APPOINTMENT;
        row.summary = summary;
        row.start = start;
        row.end = end;
        return row;
    }

    // Select gives indexes into the very vector it was handed, so they are looked up in the same
    // rows. The names keep the order of selection, and a comparison fails on a wrong order as well
    // as on a wrong row.
    static std::vector<std::string> Summaries(const EntryFilter& filter, const std::vector<EntryRow>& rows)
    {
        std::vector<std::string> found;
        for (uint32 index : filter.Select(rows))
            found.push_back(rows[index].summary.Std());
        return found;
    }

    // Built with the fixture, before SetUp runs, so that fNow and the times in the test bodies are
    // made in Berlin time.
    ScopedTimeZone fZone { "Europe/Berlin" };
    time_t fNow;
};

using Names = std::vector<std::string>;

} // namespace

TEST_F(EntryFilterTest, TaskFiltersTakeLocalDays)
{
    // The deadlines sit on the edges of local days: 13 March 00:00 still belongs to today, 14
    // March 00:00 no longer does. The seven days count today, so they run up to 20 March 00:00
    // without including it: 19 March 23:59 is in, a minute later is out.
    std::vector<EntryRow> rows = {
        Task("no deadline", 0, 0),
        Task("overdue yesterday", 10, LocalTime(2024, 3, 12, 9, 0)),
        Task("overdue this morning", 0, LocalTime(2024, 3, 13, 0, 0)),
        Task("later today", 0, LocalTime(2024, 3, 13, 23, 59)),
        Task("tomorrow", 50, LocalTime(2024, 3, 14, 0, 0)),
        Task("in six days", 0, LocalTime(2024, 3, 19, 23, 59)),
        Task("in seven days", 0, LocalTime(2024, 3, 20, 0, 0)),
        Task("done yesterday", 100, LocalTime(2024, 3, 12, 9, 0)),
        Task("done today", 100, LocalTime(2024, 3, 13, 18, 0)),
        Appointment("an appointment", LocalTime(2024, 3, 13, 16, 0), LocalTime(2024, 3, 13, 17, 0)),
    };
    // No kind is set, and the appointment appears in none of the lists below: a new filter takes
    // tasks.
    EntryFilter filter;
    filter.SetNow(fNow);
    // A task can be in several lists. The one due at 00:00 today is before 15:00, so it is
    // overdue, and it is due today as well. Done tasks stay out of the overdue and due lists
    // whatever their deadline.
    std::map<task_filter, Names> expected = {
        { TASKS_ALL,
            { "no deadline", "overdue yesterday", "overdue this morning", "later today", "tomorrow", "in six days",
                "in seven days", "done yesterday", "done today" } },
        { TASKS_OPEN,
            { "no deadline", "overdue yesterday", "overdue this morning", "later today", "tomorrow", "in six days",
                "in seven days" } },
        { TASKS_OVERDUE, { "overdue yesterday", "overdue this morning" } },
        { TASKS_DUE_TODAY, { "overdue this morning", "later today" } },
        { TASKS_NEXT_7_DAYS, { "overdue this morning", "later today", "tomorrow", "in six days" } },
        { TASKS_DONE, { "done yesterday", "done today" } },
    };
    for (const auto& [which, names] : expected) {
        filter.SetTaskFilter(which);
        EXPECT_EQ(Summaries(filter, rows), names) << EntryFilter::TaskFilterName(which);
    }
    // Rows 1 and 7 share a deadline and differ in status, 10 against 100, so only the status can
    // make the difference. Both are picked by position: a row inserted above them shifts these
    // indexes.
    EXPECT_TRUE(EntryFilter::IsOverdue(rows[1], fNow));
    EXPECT_FALSE(EntryFilter::IsOverdue(rows[7], fNow));
}

TEST_F(EntryFilterTest, AppointmentFiltersTakeOverlaps)
{
    // Most rows differ in how they lie to now and to the edges of the day and week. The last ends
    // twelve hours before it starts, yet is expected among the upcoming: its start at 20:00
    // counts, not its end at 08:00. A start of 0 means none, and such a row shows up only under
    // APPOINTMENTS_ALL.
    std::vector<EntryRow> rows = {
        Appointment("no start", 0, 0),
        Appointment("last week", LocalTime(2024, 3, 8, 10, 0), LocalTime(2024, 3, 8, 11, 0)),
        Appointment("monday", LocalTime(2024, 3, 11, 10, 0), LocalTime(2024, 3, 11, 11, 0)),
        Appointment("this morning", LocalTime(2024, 3, 13, 9, 0), LocalTime(2024, 3, 13, 10, 0)),
        Appointment("going on", LocalTime(2024, 3, 13, 14, 0), LocalTime(2024, 3, 13, 16, 0)),
        Appointment("overnight from yesterday", LocalTime(2024, 3, 12, 22, 0), LocalTime(2024, 3, 13, 1, 0)),
        Appointment("sunday", LocalTime(2024, 3, 17, 10, 0), LocalTime(2024, 3, 17, 11, 0)),
        Appointment("next monday", LocalTime(2024, 3, 18, 0, 0), LocalTime(2024, 3, 18, 1, 0)),
        Appointment("end before start", LocalTime(2024, 3, 13, 20, 0), LocalTime(2024, 3, 13, 8, 0)),
    };
    EntryFilter filter;
    filter.SetKind(ENTRY_APPOINTMENT);
    filter.SetNow(fNow);
    // 1 is Monday and 0 is Sunday. With Monday first, the week of 13 March runs from 11 March
    // 00:00 up to 18 March 00:00, so "sunday" is in and "next monday", which starts on that very
    // instant, is out.
    filter.SetFirstWeekday(1);
    // Overlap decides, not the start alone: the appointment from 22:00 yesterday to 01:00 counts
    // as today's. Upcoming and past are split by the end, so "going on", from 14:00 to 16:00, is
    // still upcoming at 15:00.
    std::map<appointment_filter, Names> expected = {
        { APPOINTMENTS_UPCOMING, { "going on", "sunday", "next monday", "end before start" } },
        { APPOINTMENTS_TODAY, { "this morning", "going on", "overnight from yesterday", "end before start" } },
        { APPOINTMENTS_THIS_WEEK,
            { "monday", "this morning", "going on", "overnight from yesterday", "sunday", "end before start" } },
        { APPOINTMENTS_PAST, { "last week", "monday", "this morning", "overnight from yesterday" } },
        { APPOINTMENTS_ALL,
            { "no start", "last week", "monday", "this morning", "going on", "overnight from yesterday", "sunday",
                "next monday", "end before start" } },
    };
    for (const auto& [which, names] : expected) {
        filter.SetAppointmentFilter(which);
        EXPECT_EQ(Summaries(filter, rows), names) << EntryFilter::AppointmentFilterName(which);
    }

    // A week that starts on Sunday ends before this Sunday's appointment... and holds last Sunday's.
    filter.SetFirstWeekday(0);
    filter.SetAppointmentFilter(APPOINTMENTS_THIS_WEEK);
    // 10 March is the Sunday before the fixed Wednesday. The end is the first instant after the
    // week, not its last second.
    EXPECT_EQ(filter.WeekStart(), LocalTime(2024, 3, 10, 0, 0));
    EXPECT_EQ(filter.WeekEnd(), LocalTime(2024, 3, 17, 0, 0));
}

TEST_F(EntryFilterTest, DaysFollowSummerTime)
{
    // 31 March 2024: clocks go forward at 02:00 in Berlin, so the day has 23 hours.
    EntryFilter filter;
    filter.SetNow(LocalTime(2024, 3, 31, 12, 0));
    EXPECT_EQ(filter.TodayStart(), LocalTime(2024, 3, 31, 0, 0));
    // Adding 24 hours to midnight would give 01:00 on 1 April, so the next day's start has to come
    // from the calendar.
    EXPECT_EQ(filter.TomorrowStart() - filter.TodayStart(), 23 * 3600);
}

TEST_F(EntryFilterTest, CategoryDatesAndSearchNarrowTheRows)
{
    std::vector<EntryRow> rows = {
        Task("Buy milk", 0, LocalTime(2024, 3, 10, 9, 0), "Home"),
        Task("Report", 0, LocalTime(2024, 3, 20, 9, 0), "Work"),
        Task("No category", 0, 0),
        Task("home work", 0, 0, "home"),
    };
    EntryFilter filter;
    filter.SetNow(fNow);
    // The row in "home" stays out: a category must match exactly, unlike a search, which ignores
    // case.
    filter.SetCategory("Home");
    EXPECT_EQ(Summaries(filter, rows), (Names { "Buy milk" })) << "byte for byte";
    // An empty category is a filter of its own, for rows without one. Only ClearCategory lifts the
    // restriction.
    filter.SetCategory("");
    EXPECT_EQ(Summaries(filter, rows), (Names { "No category" }));
    filter.ClearCategory();

    // Either bound drops the two rows without a deadline, even though a stored 0 is smaller than
    // any date here. Setting a bound to 0 lifts it.
    filter.SetBefore(LocalTime(2024, 3, 15, 0, 0));
    EXPECT_EQ(Summaries(filter, rows), (Names { "Buy milk" }));
    filter.SetBefore(0);
    filter.SetAfter(LocalTime(2024, 3, 15, 0, 0));
    EXPECT_EQ(Summaries(filter, rows), (Names { "Report" }));
    filter.SetAfter(0);

    filter.SetSearch("HOME");
    EXPECT_EQ(Summaries(filter, rows), (Names { "Buy milk", "home work" })) << "category and summary";
    filter.SetSearch("");
    EXPECT_EQ(Summaries(filter, rows).size(), rows.size());
}

TEST_F(EntryFilterTest, SearchIgnoresCaseInAnyScript)
{
    EntryRow greek = Task("ΣΟΦΟΣ ΚΑΙ ΚΑΛΟΣ", 0, 0);
    EntryRow cyrillic = Task("Позвонить", 0, 0);
    cyrillic.description = "СРОЧНО: ОТЧЁТ";
    EntryRow accented = Task("Réunion à l'ÉCOLE", 0, 0);
    EntryRow german = Task("Straße fegen", 0, 0);
    // Bytes that are not valid UTF-8. Each search below also runs over this row, and its readable
    // part must still be found.
    EntryRow broken = Task("caf\xe9 \xff", 0, 0);
    std::vector<EntryRow> rows = { greek, cyrillic, accented, german, broken };
    // The matches need Unicode case folding, not a byte-wise lower case: "ß" folds to "ss", so
    // "STRASSE" finds "Straße" although the lengths differ. "срочно" is found in the description,
    // not the summary.
    struct Case {
        const char* search;
        Names found;
    } cases[] = {
        { "σοφος", { "ΣΟΦΟΣ ΚΑΙ ΚΑΛΟΣ" } }, // final sigma folds with capital sigma
        { "καλός", {} }, // accents are kept apart
        { "срочно", { "Позвонить" } },
        { "отчёт", { "Позвонить" } },
        { "ПОЗВОНИТЬ", { "Позвонить" } },
        { "école", { "Réunion à l'ÉCOLE" } },
        { "RÉUNION", { "Réunion à l'ÉCOLE" } },
        { "ecole", {} },
        { "STRASSE", { "Straße fegen" } },
        { "caf", { "caf\xe9 \xff" } },
    };
    EntryFilter filter;
    filter.SetNow(fNow);
    for (const Case& c : cases) {
        filter.SetSearch(c.search);
        EXPECT_EQ(Summaries(filter, rows), c.found) << c.search;
    }
}

TEST_F(EntryFilterTest, TheLocaleGivesTheFirstDayOfTheWeek)
{
    const char* previous = setlocale(LC_TIME, nullptr);
    // Copied, because a later setlocale call may overwrite the string that the pointer refers to.
    std::string kept = previous != nullptr ? previous : "C";
    EXPECT_EQ(EntryFilter::LocaleFirstWeekday(), 1) << "C locale: Monday";
    // setlocale gives null and changes nothing when the locale is not installed, so the check is
    // left out on such systems.
    if (setlocale(LC_TIME, "en_US.UTF-8") != nullptr) {
        EXPECT_EQ(EntryFilter::LocaleFirstWeekday(), 0);
    }
    if (setlocale(LC_TIME, "de_DE.UTF-8") != nullptr) {
        EXPECT_EQ(EntryFilter::LocaleFirstWeekday(), 1);
    }
    // The locale belongs to the whole process, so later tests would inherit it. The checks above
    // are EXPECTs, which do not return early and skip this line.
    setlocale(LC_TIME, kept.c_str());
}
