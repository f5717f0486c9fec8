/*
 * Drives a ReminderTable over a real folder of entries whose data sits in extended attributes. A
 * test makes the entries, sets the moment up to which reminders count as shown, and calls Rescan
 * to read the tree. Later changes on disk reach the table through node monitor events passed to
 * Apply, which the tests build by hand after making the change. TakeDue is given the present
 * moment as an argument, hands out what came due and moves the shown moment on, so no test waits
 * for a clock. The later tests do the same for repeating entries, where each reminder also names
 * its occurrence.
 */
#include "reminders/ReminderTable.h"
#include "reminders/SeriesReminder.h"

#include "tests/lib/catalog/CatalogFixture.h"

#include <storage/Entry.h>

#include <cstdio>

namespace {

class ReminderTableTest : public CatalogFixture {
protected:
    // 2027-01-15 08:00:00 UTC. It fits in 32 bits, which matters where a test writes a deadline as
    // an int32_t.
    static constexpr time_t kNow = 1'800'000'000;

    // The lead times differ, 600 and 900 seconds, so a moment shows which of the two it was made
    // from. The table comes back empty: the caller has to call Rescan, and SetShownUntil before
    // that if kNow does not suit.
    ReminderTable MakeTable(time_t taskBefore = 600, time_t appointmentBefore = 900) const
    {
        ReminderSettings settings;
        settings.taskBefore = taskBefore;
        settings.appointmentBefore = appointmentBefore;
        ReminderTable table { BString(Folder().c_str()), settings };
        table.SetShownUntil(kNow);
        return table;
    }

    // Called after the change on disk, so the path may already be gone; its parent folder must
    // still be there for the ref to resolve. The check is an EXPECT because ASSERT cannot be used
    // in a function that returns a value.
    static node_monitor_event Event(int32 opcode, const std::string& path, bool isDirectory = false)
    {
        node_monitor_event event;
        event.opcode = opcode;
        EXPECT_EQ(get_ref_for_path(path.c_str(), &event.ref), B_OK) << path;
        event.isDirectory = isDirectory;
        return event;
    }

    // The event's own ref is the new place and fromRef the old one, which no longer exists when
    // this runs.
    static node_monitor_event Moved(const std::string& from, const std::string& to, bool isDirectory = false)
    {
        node_monitor_event event = Event(B_ENTRY_MOVED, to, isDirectory);
        EXPECT_EQ(get_ref_for_path(from.c_str(), &event.fromRef), B_OK) << from;
        return event;
    }

    // Sorted, so that comparisons do not depend on the order in which TakeDue lists its reminders.
    static std::vector<std::string> Paths(const std::vector<DueReminder>& due)
    {
        std::vector<std::string> paths;
        for (const DueReminder& reminder : due)
            paths.push_back(reminder.path);
        std::sort(paths.begin(), paths.end());
        return paths;
    }
};

} // namespace

TEST_F(ReminderTableTest, OnlyEntriesWithAReminderToComeAreHeld)
{
    MakeFolder("Tasks");
    MakeFolder("Appointments");
    struct Case {
        const char* what;
        std::string path;
        // The moments have to lie after kNow, not at it. A task gives two, its deadline and 600
        // seconds before, so kNow + 3600 becomes kNow + 3000 and kNow + 3600. An appointment gives
        // one, 900 seconds before its start, and none at the start itself.
        std::vector<time_t> moments;
    } cases[] = {
        { "an open task: before its deadline and at it", MakeTask("Tasks/open", "a", 2, 50, kNow + 3600),
            { kNow + 3000, kNow + 3600 } },
        { "a done task: none", MakeTask("Tasks/done", "b", 2, 100, kNow + 3600), {} },
        { "a task past done: none", MakeTask("Tasks/over", "b", 2, 150, kNow + 3600), {} },
        { "a task without deadline: none", MakeTask("Tasks/none", "c", 2, 0, 0), {} },
        { "an early moment already past: the deadline only", MakeTask("Tasks/soon", "d", 2, 0, kNow + 60),
            { kNow + 60 } },
        { "a deadline already past: none", MakeTask("Tasks/past", "e", 2, 0, kNow - 1), {} },
        { "a deadline at the moment shown up to: none", MakeTask("Tasks/edge", "f", 2, 0, kNow), {} },
        { "an appointment: before its start", MakeAppointment("Appointments/meet", "g", kNow + 3600, kNow + 7200),
            { kNow + 2700 } },
        { "an appointment without times: none", MakeAppointment("Appointments/open", "h", 0, 0), {} },
        { "an appointment whose reminder passed: none",
            MakeAppointment("Appointments/begun", "i", kNow + 60, kNow + 7200), {} },
    };
    // This file carries no task attributes. The count below would be one too high if the table
    // held it.
    MakeEmpty("Tasks/plain file");
    ReminderTable table = MakeTable();
    ASSERT_EQ(table.Rescan(), B_OK);
    size_t held = 0;
    for (const Case& c : cases) {
        std::string relative = table.Relative(BString(c.path.c_str()));
        EXPECT_EQ(table.MomentsOf(relative), c.moments) << c.what;
        held += c.moments.empty() ? 0 : 1;
    }
    // MomentsOf answers only for the paths it is asked about; the count also catches entries held
    // that no case names. Three cases have moments: open, soon and meet.
    EXPECT_EQ(table.CountEntries(), held);
    // The earliest moment of them all: kNow + 60 of Tasks/soon comes before kNow + 2700 of the
    // appointment and kNow + 3000 of Tasks/open.
    EXPECT_EQ(table.NextDue(), kNow + 60);
}

TEST_F(ReminderTableTest, OwnAlarmsTakeThePlaceOfTheLeadTime)
{
    MakeFolder("Tasks");
    MakeFolder("Appointments");
    const std::string fixed = "20270115T100000Z"; // kNow + 7200
    struct Case {
        const char* what;
        std::string path;
        const char* alarms; // null: none of its own
        // Expected in ascending order, whatever order the alarms are written in:
        // "-PT15M,-PT1H,PT0S" on a deadline of kNow + 86400 gives 82800, 85500 and 86400 after
        // kNow.
        std::vector<time_t> moments;
    } cases[] = {
        { "a task without its own: the lead time", MakeTask("Tasks/plain", "a", 2, 0, kNow + 3600), nullptr,
            { kNow + 3000, kNow + 3600 } },
        { "a task's own: each of them, not the lead time", MakeTask("Tasks/own", "a", 2, 0, kNow + 86400),
            "-PT15M,-PT1H,PT0S", { kNow + 82800, kNow + 85500, kNow + 86400 } },
        { "off: none at all", MakeTask("Tasks/off", "a", 2, 0, kNow + 3600), "", {} },
        { "a passed one of its own is left out", MakeTask("Tasks/part", "a", 2, 0, kNow + 3600), "-PT2H,-PT30M",
            { kNow + 1800 } },
        { "a fixed moment reminds a task without deadline", MakeTask("Tasks/fixed", "a", 2, 0, 0), fixed.c_str(),
            { kNow + 7200 } },
        { "a relative one of a task without deadline: none", MakeTask("Tasks/nodeadline", "a", 2, 0, 0), "-PT15M", {} },
        { "a done task: none, whatever its alarms", MakeTask("Tasks/done", "a", 2, 100, kNow + 3600), "-PT15M", {} },
        { "nothing readable: the lead time, not silence", MakeTask("Tasks/junk", "a", 2, 0, kNow + 3600), "soon",
            { kNow + 3000, kNow + 3600 } },
        { "damage beside a trigger: the trigger", MakeTask("Tasks/mixed", "a", 2, 0, kNow + 3600), "soon,-PT5M",
            { kNow + 3300 } },
        { "an appointment's own, after its start too",
            MakeAppointment("Appointments/own", "g", kNow + 3600, kNow + 7200), "-P1D,-PT5M,PT10M",
            { kNow + 3300, kNow + 4200 } },
        { "an appointment turned off", MakeAppointment("Appointments/off", "g", kNow + 3600, kNow + 7200), "", {} },
        { "an appointment without times, at a fixed moment", MakeAppointment("Appointments/open", "h", 0, 0),
            fixed.c_str(), { kNow + 7200 } },
    };
    for (const Case& c : cases) {
        // No attribute and an empty one mean different things: without it the lead time applies,
        // while an empty text turns the reminder off. So the attribute is written for "" but not
        // for null.
        if (c.alarms != nullptr) {
            const char* name
                = c.path.find("/Tasks/") != std::string::npos ? "user.TASK:alarms" : "user.APPOINTMENT:alarms";
            ASSERT_TRUE(SetXattr(c.path, name, TypedText(c.alarms))) << c.what;
        }
    }
    ReminderTable table = MakeTable();
    ASSERT_EQ(table.Rescan(), B_OK);
    for (const Case& c : cases)
        EXPECT_EQ(table.MomentsOf(table.Relative(BString(c.path.c_str()))), c.moments) << c.what;

    // Each moment of its own reminds once; the last one is given as the entry's.
    std::vector<DueReminder> due = table.TakeDue(kNow + 85500);
    bool seen = false;
    // Other entries come due in the same call, so the one of interest is searched for. Both 82800
    // and 85500 after kNow have passed for it, and the single reminder carries the later.
    for (const DueReminder& reminder : due) {
        if (reminder.path == "Tasks/own") {
            EXPECT_EQ(reminder.at, kNow + 85500);
            seen = true;
        }
    }
    EXPECT_TRUE(seen);
    EXPECT_EQ(table.MomentsOf("Tasks/own"), std::vector<time_t> { kNow + 86400 });
    // The other entries' last moments are at most kNow + 7200 and were taken above, so the final
    // alarm of Tasks/own is all that is left to come.
    EXPECT_TRUE(table.TakeDue(kNow + 86399).empty());
    due = table.TakeDue(kNow + 86400);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].path, "Tasks/own");
}

TEST_F(ReminderTableTest, AlarmsChangedOnDiskAreTakenUp)
{
    MakeFolder("Tasks");
    std::string path = MakeTask("Tasks/a", "a", 2, 0, kNow + 3600);
    ReminderTable table = MakeTable();
    table.Rescan();
    ASSERT_TRUE(SetXattr(path, "user.TASK:alarms", TypedText("-PT5M")));
    // The table is told of the change and reads the attribute anew; the alarm then replaces both
    // lead-time moments with kNow + 3300.
    table.Apply(Event(B_ATTR_CHANGED, path));
    EXPECT_EQ(table.MomentsOf("Tasks/a"), std::vector<time_t> { kNow + 3300 });
    ASSERT_TRUE(SetXattr(path, "user.TASK:alarms", TypedText("")));
    table.Apply(Event(B_ATTR_CHANGED, path));
    EXPECT_TRUE(table.MomentsOf("Tasks/a").empty());
    EXPECT_EQ(table.CountEntries(), 0u);
    // Removing the attribute is not the same as emptying it: the entry was dropped from the table
    // while turned off, and this event has to bring it back with its lead time.
    ASSERT_EQ(removexattr(path.c_str(), "user.TASK:alarms"), 0);
    table.Apply(Event(B_ATTR_CHANGED, path));
    EXPECT_EQ(table.MomentsOf("Tasks/a"), (std::vector<time_t> { kNow + 3000, kNow + 3600 }));
}

TEST_F(ReminderTableTest, WithoutATimeBeforeATaskIsRemindedAtItsDeadlineOnly)
{
    MakeFolder("Tasks");
    MakeTask("Tasks/a", "a", 2, 0, kNow + 3600);
    ReminderTable table = MakeTable(0, 0);
    table.Rescan();
    // With a lead time of 0 the early moment would fall on the deadline itself, and the two must
    // not be listed as separate moments.
    EXPECT_EQ(table.MomentsOf("Tasks/a"), std::vector<time_t> { kNow + 3600 });
}

TEST_F(ReminderTableTest, TakeDueGivesEachEntryOnceAndMovesOn)
{
    MakeFolder("Tasks");
    MakeTask("Tasks/a", "a", 2, 0, kNow + 100); // early at kNow - 500 (past), deadline kNow + 100
    MakeTask("Tasks/b", "b", 2, 0, kNow + 700); // early at kNow + 100, deadline kNow + 700
    MakeTask("Tasks/c", "c", 2, 0, kNow + 5000);
    ReminderTable table = MakeTable();
    table.Rescan();
    EXPECT_TRUE(table.TakeDue(kNow + 99).empty());
    // Two kinds of moment meet here: the deadline of a, and the early moment of b at kNow + 700 -
    // 600.
    std::vector<DueReminder> due = table.TakeDue(kNow + 100);
    EXPECT_EQ(Paths(due), (std::vector<std::string> { "Tasks/a", "Tasks/b" }));
    EXPECT_TRUE(table.TakeDue(kNow + 100).empty()) << "each moment once";
    EXPECT_EQ(table.ShownUntil(), kNow + 100);
    EXPECT_EQ(table.CountEntries(), 2u) << "a has no reminder left";
    // b's early moment is now the moment shown up to: handled, neither next nor due again a second on.
    EXPECT_EQ(table.NextDue(), kNow + 700);
    EXPECT_TRUE(table.TakeDue(kNow + 101).empty()) << "a moment equal to the one shown up to is not shown again";
    // A long sleep across both of c's moments: c comes once, with the later moment.
    due = table.TakeDue(kNow + 6000);
    EXPECT_EQ(Paths(due), (std::vector<std::string> { "Tasks/b", "Tasks/c" }));
    for (const DueReminder& reminder : due)
        EXPECT_EQ(reminder.at, reminder.path == "Tasks/c" ? kNow + 5000 : kNow + 700);
    EXPECT_EQ(table.CountEntries(), 0u);
    // 0 means that nothing is to come, so a caller must not take it for a moment in the past.
    EXPECT_EQ(table.NextDue(), 0);
}

TEST_F(ReminderTableTest, ChangesOfAnEntryMoveOrCancelItsReminder)
{
    MakeFolder("Tasks");
    std::string task = MakeTask("Tasks/a", "a", 2, 0, kNow + 3600);
    // Without lead times a task has just its deadline as moment, which keeps the expected values
    // below to one each.
    ReminderTable table = MakeTable(0, 0);
    table.Rescan();

    ASSERT_TRUE(SetXattr(task, "user.TASK:deadline", TypedNumber("TIME", int32_t(kNow + 7200))));
    table.Apply(Event(B_ATTR_CHANGED, task));
    EXPECT_EQ(table.MomentsOf("Tasks/a"), std::vector<time_t> { kNow + 7200 }) << "deadline moved";

    ASSERT_TRUE(SetXattr(task, "user.TASK:status", TypedNumber("SHRT", int16_t(100))));
    table.Apply(Event(B_ATTR_CHANGED, task));
    EXPECT_EQ(table.CountEntries(), 0u) << "done";

    // Only a status of 100 or more ends the reminders; 90 is still open. The entry had left the
    // table, so the event has to read it from disk again.
    ASSERT_TRUE(SetXattr(task, "user.TASK:status", TypedNumber("SHRT", int16_t(90))));
    table.Apply(Event(B_ATTR_CHANGED, task));
    EXPECT_EQ(table.CountEntries(), 1u) << "open again";

    std::string moved = PathOf("Tasks/renamed");
    ASSERT_EQ(rename(task.c_str(), moved.c_str()), 0);
    // The entry keeps its moment under the new path, and the old path must be forgotten, or the
    // task would be reminded twice.
    table.Apply(Moved(task, moved));
    EXPECT_TRUE(table.MomentsOf("Tasks/a").empty());
    EXPECT_EQ(table.MomentsOf("Tasks/renamed"), std::vector<time_t> { kNow + 7200 });

    // Into a hidden folder, as a trash of the folder's own would be: gone from the tree.
    MakeFolder(".trash");
    std::string hidden = PathOf(".trash/renamed");
    ASSERT_EQ(rename(moved.c_str(), hidden.c_str()), 0);
    table.Apply(Moved(moved, hidden));
    EXPECT_EQ(table.CountEntries(), 0u);

    std::string back = PathOf("Tasks/back");
    ASSERT_EQ(rename(hidden.c_str(), back.c_str()), 0);
    // Coming out of the hidden folder is reported as a creation, since the table held nothing
    // under the old path.
    table.Apply(Event(B_ENTRY_CREATED, back));
    EXPECT_EQ(table.CountEntries(), 1u);
    ASSERT_EQ(unlink(back.c_str()), 0);
    table.Apply(Event(B_ENTRY_REMOVED, back));
    EXPECT_EQ(table.CountEntries(), 0u) << "deleted";
}

TEST_F(ReminderTableTest, FoldersMovedRemovedAndBroughtInCarryTheirEntries)
{
    MakeFolder("Tasks");
    MakeFolder("Tasks/work");
    MakeTask("Tasks/work/a", "a", 2, 0, kNow + 3600);
    MakeTask("Tasks/work/b", "b", 2, 0, kNow + 3700);
    MakeTask("Tasks/other", "c", 2, 0, kNow + 3800);
    ReminderTable table = MakeTable(0, 0);
    table.Rescan();
    // A snooze is kept by path, so it has to follow when a folder above the entry is renamed.
    table.Snooze("Tasks/work/a", kNow + 60);

    ASSERT_EQ(rename(PathOf("Tasks/work").c_str(), PathOf("Tasks/job").c_str()), 0);
    // One event for the folder stands for both tasks in it; no events for the tasks themselves
    // follow.
    table.Apply(Moved(PathOf("Tasks/work"), PathOf("Tasks/job"), true));
    EXPECT_EQ(table.MomentsOf("Tasks/job/a"), std::vector<time_t> { kNow + 3600 });
    EXPECT_EQ(table.MomentsOf("Tasks/job/b"), std::vector<time_t> { kNow + 3700 });
    ASSERT_EQ(table.Snoozes().size(), 1u);
    EXPECT_EQ(table.Snoozes()[0].path, "Tasks/job/a") << "the snooze goes with the folder";

    TempFolder outside;
    std::string away = outside / "job";
    ASSERT_EQ(rename(PathOf("Tasks/job").c_str(), away.c_str()), 0);
    node_monitor_event removed = Event(B_ENTRY_REMOVED, PathOf("Tasks/job"), true);
    // Marks a folder that left the tree by a rename. Its files still exist outside, so the table
    // has to drop the entries under that path without an event for each.
    removed.byRename = true;
    table.Apply(removed);
    // Tasks/other lies beside the moved folder and stays; the snooze of the entry that left goes
    // with it.
    EXPECT_EQ(table.CountEntries(), 1u);
    EXPECT_TRUE(table.Snoozes().empty());

    ASSERT_EQ(rename(away.c_str(), PathOf("Tasks/job").c_str()), 0);
    node_monitor_event created = Event(B_ENTRY_CREATED, PathOf("Tasks/job"), true);
    // The folder arrives with its files already in it, so this single event must lead to a read of
    // the contents: a and b join Tasks/other again.
    created.byRename = true;
    table.Apply(created);
    EXPECT_EQ(table.CountEntries(), 3u) << "a folder brought in is read";
}

TEST_F(ReminderTableTest, AnOverflowRescansAndSnoozesOfGoneEntriesGo)
{
    MakeFolder("Tasks");
    MakeTask("Tasks/a", "a", 2, 0, kNow + 3600);
    std::string b = MakeTask("Tasks/b", "b", 2, 0, kNow + 3600);
    ReminderTable table = MakeTable(0, 0);
    table.Rescan();
    table.Snooze("Tasks/a", kNow + 30);
    table.Snooze("Tasks/b", kNow + 40);
    // A snooze counts as a moment to come, and here it lies well before the deadlines at kNow +
    // 3600.
    EXPECT_EQ(table.NextDue(), kNow + 30);
    // Missed by the table: b done, c made.
    ASSERT_TRUE(SetXattr(b, "user.TASK:status", TypedNumber("SHRT", int16_t(100))));
    MakeTask("Tasks/c", "c", 2, 0, kNow + 3600);
    // Only the opcode is set: an overflow names no entry, and the table has to read the whole tree
    // again.
    node_monitor_event overflow;
    overflow.opcode = B_RESCAN_NEEDED;
    table.Apply(overflow);
    // a and c. Finished task b is gone, and its snooze has to go with it, or it would still come
    // due at kNow + 40.
    EXPECT_EQ(table.CountEntries(), 2u);
    ASSERT_EQ(table.Snoozes().size(), 1u);
    EXPECT_EQ(table.Snoozes()[0].path, "Tasks/a");
    std::vector<DueReminder> due = table.TakeDue(kNow + 30);
    EXPECT_EQ(Paths(due), std::vector<std::string> { "Tasks/a" }) << "a snooze comes due";
    EXPECT_TRUE(table.Snoozes().empty());
}

TEST_F(ReminderTableTest, AClockSetBackRemindsAgainOfWhatComesAgain)
{
    MakeFolder("Tasks");
    MakeTask("Tasks/a", "a", 2, 0, kNow - 100);
    MakeTask("Tasks/b", "b", 2, 0, kNow + 100);
    ReminderTable table = MakeTable(0, 0);
    table.Rescan();
    // The moment of Tasks/a was already past at the scan, so only b is held.
    EXPECT_EQ(table.CountEntries(), 1u);
    table.ClockSetBack(kNow + 50);
    EXPECT_EQ(table.ShownUntil(), kNow) << "not set back: nothing changes";
    // Moments between the new time and the old one lie ahead again. kNow - 100 is after kNow -
    // 200, so Tasks/a returns, without the test calling Rescan.
    table.ClockSetBack(kNow - 200);
    EXPECT_EQ(table.ShownUntil(), kNow - 200);
    EXPECT_EQ(table.MomentsOf("Tasks/a"), std::vector<time_t> { kNow - 100 });
    EXPECT_EQ(table.NextDue(), kNow - 100);
}

// The result is the path below the folder, or empty for what is no entry. A hidden folder on the
// way rules a path out, but a hidden last name does not. The folder's path followed by "x" is a
// different folder, so comparing the beginning without the slash would not do.
TEST_F(ReminderTableTest, PathsOutsideTheTreeAreNotEntries)
{
    ReminderTable table = MakeTable();
    struct Case {
        std::string absolute;
        std::string relative;
    } cases[] = {
        { Folder() + "/Tasks/a", "Tasks/a" },
        { Folder() + "/a", "a" },
        { Folder() + "/.hidden/a", "" },
        { Folder() + "/Tasks/.old/a", "" },
        { Folder() + "/Tasks/.a", "Tasks/.a" },
        { Folder(), "" },
        { Folder() + "x/Tasks/a", "" },
        { "/elsewhere/Tasks/a", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(table.Relative(BString(c.absolute.c_str())), c.relative) << c.absolute;
}

TEST_F(ReminderTableTest, EntriesPast2038AreRemindedAtTheirMoments)
{
    MakeFolder("Tasks");
    MakeFolder("Appointments");
    // 8-byte times: 2040-05-01 10:00 UTC, and the second after the last of 32 bits.
    const time_t far = 2219479200LL;
    const time_t edge = 2147483648LL;
    const std::string task = MakeTask("Tasks/far", "Renew", 2, 0, 0);
    // Written as int64_t, since neither moment fits in a signed 32-bit time; the 0 given to
    // MakeTask is only a placeholder until this line.
    ASSERT_TRUE(SetXattr(task, "user.TASK:deadline", TypedNumber("TIME", int64_t(far))));
    const std::string appointment = MakeAppointment("Appointments/edge", "Party", 0, 0);
    ASSERT_TRUE(SetXattr(appointment, "user.APPOINTMENT:start", TypedNumber("TIME", int64_t(edge))));
    ASSERT_TRUE(SetXattr(appointment, "user.APPOINTMENT:end", TypedNumber("TIME", int64_t(edge + 3600))));
    ReminderTable table = MakeTable();
    ASSERT_EQ(table.Rescan(), B_OK);
    EXPECT_EQ(table.MomentsOf("Tasks/far"), (std::vector<time_t> { far - 600, far }));
    EXPECT_EQ(table.MomentsOf("Appointments/edge"), std::vector<time_t> { edge - 900 });
    // The appointment's reminder, 2147482748, still fits in 32 bits although its start does not.
    // Computing from a truncated start would put it far off.
    EXPECT_EQ(table.NextDue(), edge - 900);
    EXPECT_TRUE(table.TakeDue(edge - 901).empty());
    EXPECT_EQ(Paths(table.TakeDue(edge - 900)), std::vector<std::string> { "Appointments/edge" });
    // The early moment at far - 600 has passed as well, and the task still comes just once.
    EXPECT_EQ(Paths(table.TakeDue(far)), std::vector<std::string> { "Tasks/far" });
}

namespace {

// A moment in UTC.
time_t Utc(int year, int month, int day, int hour, int minute = 0)
{
    // Zeroed, so the seconds are 0 and no field is left undefined for timegm.
    struct tm wall = {};
    wall.tm_year = year - 1900;
    wall.tm_mon = month - 1;
    wall.tm_mday = day;
    wall.tm_hour = hour;
    wall.tm_min = minute;
    // timegm reads the fields as UTC whatever time zone the machine is set to; mktime would use
    // the local one and shift the expected moments.
    return timegm(&wall);
}

// As the series attributes write moments.
std::string Stamp(time_t moment)
{
    struct tm wall = {};
    gmtime_r(&moment, &wall);
    char text[32];
    // For example 1800000000 becomes 20270115T080000Z.
    strftime(text, sizeof(text), "%Y%m%dT%H%M%SZ", &wall);
    return text;
}

// A repeating appointment of an hour, its times as 8-byte moments.
std::string MakeSeries(const std::string& folder, const std::string& name, time_t start, const std::string& rule,
    const std::string& zone = "Europe/Berlin")
{
    std::string path = WriteAppointment(folder, name, { .summary = "Stand-up", .description = "", .category = "" });
    // EXPECT, because the function returns the path and ASSERT needs one that returns nothing. The
    // start is stored as UTC; the zone below decides how the repeats follow the wall clock.
    EXPECT_TRUE(SetXattr(path, "user.APPOINTMENT:start", TypedNumber("TIME", int64_t(start))));
    EXPECT_TRUE(SetXattr(path, "user.APPOINTMENT:end", TypedNumber("TIME", int64_t(start + 3600))));
    EXPECT_TRUE(SetXattr(path, "user.APPOINTMENT:repeat", TypedText(rule)));
    if (!zone.empty()) {
        EXPECT_TRUE(SetXattr(path, "user.APPOINTMENT:repeat_zone", TypedText(zone)));
    }
    return path;
}

} // namespace

// Each occurrence in turn, one held at a time, the lead time before each in the series' own wall time.
TEST_F(ReminderTableTest, EachOccurrenceOfASeriesIsRemindedInTurn)
{
    MakeFolder("Appointments");
    // shownUntil lies after the first occurrence each time, so the table must find the next one
    // itself. A daily series from 30 December 08:00, shown up to 12:00, is next reminded on the
    // 31st at 07:45. Across the change to summer time the step is 601200 seconds, an hour less
    // than a week.
    struct Case {
        const char* what;
        time_t start; // the series' first occurrence
        const char* rule;
        time_t shownUntil;
        time_t first; // the occurrences reminded next, in UTC
        time_t second;
    } cases[] = {
        { "into a new year", Utc(2027, 12, 30, 8), "FREQ=DAILY", Utc(2027, 12, 30, 12), Utc(2027, 12, 31, 8),
            Utc(2028, 1, 1, 8) },
        { "over 29 February", Utc(2028, 2, 27, 8), "FREQ=DAILY", Utc(2028, 2, 28, 12), Utc(2028, 2, 29, 8),
            Utc(2028, 3, 1, 8) },
        { "the last day of February, leap year or not", Utc(2027, 2, 28, 8), "FREQ=MONTHLY;BYMONTH=2;BYMONTHDAY=-1",
            Utc(2027, 3, 1, 0), Utc(2028, 2, 29, 8), Utc(2029, 2, 28, 8) },
        // 09:00 in Berlin stays 09:00: 08:00 UTC in winter, 07:00 in summer.
        { "weekly across the change to summer time", Utc(2027, 3, 15, 8), "FREQ=WEEKLY", Utc(2027, 3, 16, 0),
            Utc(2027, 3, 22, 8), Utc(2027, 3, 29, 7) },
        { "weekly across the change back", Utc(2027, 10, 18, 7), "FREQ=WEEKLY", Utc(2027, 10, 19, 0),
            Utc(2027, 10, 25, 7), Utc(2027, 11, 1, 8) },
        { "into 2038", Utc(2037, 12, 24, 8), "FREQ=WEEKLY", Utc(2037, 12, 25, 0), Utc(2037, 12, 31, 8),
            Utc(2038, 1, 7, 8) },
        { "past the last second of 32 bits", Utc(2038, 1, 17, 3), "FREQ=DAILY", Utc(2038, 1, 18, 12),
            Utc(2038, 1, 19, 3), Utc(2038, 1, 20, 3) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = MakeSeries(Folder(), "Appointments/series", c.start, c.rule);
        ReminderTable table = MakeTable();
        // Replaces kNow before the scan, because the scan chooses the next occurrence by this
        // moment.
        table.SetShownUntil(c.shownUntil);
        ASSERT_EQ(table.Rescan(), B_OK);
        EXPECT_EQ(table.MomentsOf("Appointments/series"), std::vector<time_t> { c.first - 900 });
        EXPECT_EQ(table.NextDue(), c.first - 900);
        EXPECT_TRUE(table.TakeDue(c.first - 901).empty());
        std::vector<DueReminder> due = table.TakeDue(c.first - 900);
        ASSERT_EQ(due.size(), 1u);
        // original is the start of the occurrence, which tells it from the others of the series;
        // at is the moment of the reminder, 900 seconds before.
        EXPECT_EQ(due[0].original, c.first);
        EXPECT_EQ(due[0].at, c.first - 900);
        // Moved on to the next one: still one entry held, and nothing of the others.
        EXPECT_EQ(table.CountEntries(), 1u);
        EXPECT_EQ(table.MomentsOf("Appointments/series"), std::vector<time_t> { c.second - 900 });
        due = table.TakeDue(c.second - 900);
        ASSERT_EQ(due.size(), 1u);
        EXPECT_EQ(due[0].original, c.second);
        // The next case writes a series under the same name and has to start without this one's
        // attributes.
        ASSERT_EQ(unlink(path.c_str()), 0);
    }
}

TEST_F(ReminderTableTest, CancelledChangedAndPastTheEndOccurrences)
{
    MakeFolder("Appointments");
    const time_t start = Utc(2027, 6, 7, 7); // 09:00 in Berlin
    const time_t day = 86400;
    std::string path = MakeSeries(Folder(), "Appointments/series", start, "FREQ=DAILY;COUNT=4");
    ASSERT_TRUE(SetXattr(path, "user.APPOINTMENT:repeat_cancelled", TypedText(Stamp(start + day))));
    // One changed occurrence: the original start as key, then fields parted by tabs. It moves the
    // third day from 07:00 to 10:00 UTC and gives it a summary of its own.
    ASSERT_TRUE(SetXattr(path, "user.APPOINTMENT:repeat_changed",
        TypedText(Stamp(start + 2 * day) + "\tstart=" + Stamp(start + 2 * day + 3 * 3600)
            + "\tend=" + Stamp(start + 2 * day + 4 * 3600) + "\tsummary=Moved")));
    ReminderTable table = MakeTable();
    table.SetShownUntil(start - day);
    ASSERT_EQ(table.Rescan(), B_OK);
    // The originals reminded and when, until the series ends.
    std::vector<std::pair<time_t, time_t>> reminded;
    // The limit of ten rounds makes a table that does not move on fail the comparison below
    // instead of looping forever.
    for (int i = 0; i < 10 && table.NextDue() != 0; i++) {
        for (const DueReminder& due : table.TakeDue(table.NextDue()))
            reminded.emplace_back(due.original, due.at);
        EXPECT_LE(table.CountEntries(), 1u);
    }
    // Four occurrences are counted, the cancelled one among them, so three are reminded and no
    // fifth day is added to make up for it. The changed one is reminded at 09:45 UTC, before its
    // new start, but keeps its old start as original.
    EXPECT_EQ(reminded,
        (std::vector<std::pair<time_t, time_t>> {
            { start, start - 900 },
            { start + 2 * day, start + 2 * day + 3 * 3600 - 900 },
            { start + 3 * day, start + 3 * day - 900 },
        }));
    EXPECT_EQ(table.CountEntries(), 0u) << "the end of the series";
    // The notification's row: the changed one's own time and summary; a cancelled one is none.
    EntryRow row;
    row.path = BString(path.c_str());
    row.kind = ENTRY_APPOINTMENT;
    row.start = start;
    row.summary = "Stand-up";
    // The occurrence is looked up by its original start, not by the time it was moved to. The row
    // goes in with the values of the series and comes out with those of the occurrence.
    ASSERT_TRUE(SeriesReminder::ApplyOccurrence(&row, start + 2 * day));
    EXPECT_EQ(row.start, start + 2 * day + 3 * 3600);
    EXPECT_EQ(row.end, start + 2 * day + 4 * 3600);
    EXPECT_EQ(row.summary, "Moved");
    // False means there is no such occurrence to show, as for the cancelled second day.
    EXPECT_FALSE(SeriesReminder::ApplyOccurrence(&row, start + day));
}

// A task is reminded of the deadline due now, at the lead time or its own alarms; the next one comes
// when that one is done.
TEST_F(ReminderTableTest, ARepeatingTaskIsRemindedOfTheDeadlineDueNow)
{
    MakeFolder("Tasks");
    const time_t deadline = Utc(2028, 2, 28, 17);
    const time_t day = 86400;
    std::string path = MakeTask("Tasks/water", "Water", 2, 0, 0);
    ASSERT_TRUE(SetXattr(path, "user.TASK:deadline", TypedNumber("TIME", int64_t(deadline))));
    ASSERT_TRUE(SetXattr(path, "user.TASK:repeat", TypedText("FREQ=DAILY")));
    ASSERT_TRUE(SetXattr(path, "user.TASK:repeat_zone", TypedText("Europe/Berlin")));
    ReminderTable table = MakeTable();
    table.SetShownUntil(deadline - day);
    ASSERT_EQ(table.Rescan(), B_OK);
    EXPECT_EQ(table.MomentsOf("Tasks/water"), (std::vector<time_t> { deadline - 600, deadline }));
    std::vector<DueReminder> due = table.TakeDue(deadline);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].original, deadline);
    // Unlike an appointment series, a task does not move on by time alone. Its next deadline
    // depends on the current one being done.
    EXPECT_EQ(table.CountEntries(), 0u) << "not done: no next deadline yet";
    // Marked done: the deadline moves on (as Task::Save does), its own alarm relative to it.
    ASSERT_TRUE(SetXattr(path, "user.TASK:repeat_done", TypedText(Stamp(deadline))));
    ASSERT_TRUE(SetXattr(path, "user.TASK:deadline", TypedNumber("TIME", int64_t(deadline + day))));
    ASSERT_TRUE(SetXattr(path, "user.TASK:alarms", TypedText("-PT1H")));
    // One event after three attributes were changed: the table reads them together. The alarm
    // replaces the lead time and counts from the new deadline, 29 February 17:00, which gives
    // 16:00.
    table.Apply(Event(B_ATTR_CHANGED, path));
    EXPECT_EQ(table.MomentsOf("Tasks/water"), std::vector<time_t> { deadline + day - 3600 });
    due = table.TakeDue(deadline + day);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].original, deadline + day);
}

// A rule this version cannot expand, or lists that do not read: the entry is still reminded, at its own
// time, rather than never.
TEST_F(ReminderTableTest, ASeriesThatDoesNotReadIsRemindedAsASingleEntry)
{
    MakeFolder("Appointments");
    const time_t start = kNow + 3600;
    struct Case {
        const char* what;
        const char* rule;
        const char* cancelled;
    } cases[] = {
        { "a rule of no frequency", "FREQ=SOMETIMES", nullptr },
        { "a rule that is no rule", "every monday", nullptr },
        { "a damaged list", "FREQ=DAILY", "tomorrow" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = MakeSeries(Folder(), "Appointments/series", start, c.rule);
        if (c.cancelled != nullptr) {
            // The rule itself is valid here. The unreadable list alone is enough to have the entry
            // treated as a single one.
            ASSERT_TRUE(SetXattr(path, "user.APPOINTMENT:repeat_cancelled", TypedText(c.cancelled)));
        }
        ReminderTable table = MakeTable();
        ASSERT_EQ(table.Rescan(), B_OK);
        EXPECT_EQ(table.MomentsOf("Appointments/series"), std::vector<time_t> { start - 900 });
        std::vector<DueReminder> due = table.TakeDue(start - 900);
        ASSERT_EQ(due.size(), 1u);
        // 0 marks a reminder for the entry itself, as opposed to the start of an occurrence.
        EXPECT_EQ(due[0].original, 0) << "shown as the entry is";
        ASSERT_EQ(unlink(path.c_str()), 0);
    }
}

// Alarms further before than the series' interval: each occurrence's reminders come in time order, the
// next occurrence's early one before the last of the one before.
TEST_F(ReminderTableTest, OwnAlarmsOfOverlappingOccurrencesComeInTimeOrder)
{
    MakeFolder("Appointments");
    const time_t start = Utc(2028, 2, 28, 8);
    const time_t day = 86400;
    std::string path = MakeSeries(Folder(), "Appointments/series", start, "FREQ=DAILY;COUNT=2");
    ASSERT_TRUE(SetXattr(path, "user.APPOINTMENT:alarms", TypedText("-P2D,-PT5M")));
    ReminderTable table = MakeTable();
    // Before the earliest alarm, which is two days ahead of the first occurrence, so none of the
    // four moments is lost at the scan.
    table.SetShownUntil(start - 3 * day);
    ASSERT_EQ(table.Rescan(), B_OK);
    std::vector<std::pair<time_t, time_t>> reminded;
    for (int i = 0; i < 10 && table.NextDue() != 0; i++) {
        for (const DueReminder& due : table.TakeDue(table.NextDue()))
            reminded.emplace_back(due.original, due.at);
    }
    // The second occurrence's early alarm falls at start + day - 2 * day, a day before the first
    // start, while the first still has its alarm at start - 300 to come. Finishing one occurrence
    // before looking at the next would miss that early alarm or give it late.
    EXPECT_EQ(reminded,
        (std::vector<std::pair<time_t, time_t>> {
            { start, start - 2 * day },
            { start + day, start - day },
            { start, start - 300 },
            { start + day, start + day - 300 },
        }));
}
