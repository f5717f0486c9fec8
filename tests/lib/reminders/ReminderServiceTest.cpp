/*
 * Runs the reminder service as a process of its own, with a private bus, a test notification
 * server and entries that are files with attributes. A typical test makes entries due in a few
 * seconds, starts the server and then the service, and reads what the server received with
 * NextNotification(); an empty result within kQuiet means that nothing more was shown. Button
 * presses go through InvokeAction(), and OpenedWith() tells with which arguments wendlow was
 * launched. Tests about missed reminders first save a ReminderState, as an earlier run would have
 * left it.
 */
#include "ServiceFixture.h"

#include "reminders/ReminderState.h"

#include "tests/support/VirtualDisplay.h"

#include <storage/Trash.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

// Adds a way to change attributes with the setfattr tool, so that the service meets changes made
// by another program.
class ReminderServiceTest : public ServiceFixture {
protected:
    // setfattr's hex form of a 'TIME' attribute, as a user would type it.
    static std::string TimeValue(int32_t moment)
    {
        std::string typed = TypedNumber("TIME", moment);
        std::string hex = "0x";
        // Two hex digits and the terminating NUL.
        char digits[3];
        // Unsigned on purpose: a signed char of 0x80 would print as ffffff80, and the buffer would
        // keep just the leading "ff".
        for (unsigned char c : typed) {
            snprintf(digits, sizeof(digits), "%02x", c);
            hex += digits;
        }
        return hex;
    }

    void SetFattr(const std::string& path, const std::string& name, const std::string& value)
    {
        // Arguments go to the tool as a list. A failure ends this helper and is recorded, but the
        // calling test goes on.
        TestProcess::Outcome outcome = RunTool("setfattr", { "-n", name, "-v", value, path });
        ASSERT_EQ(outcome.status, 0) << outcome.err;
    }
};

} // namespace

// Deadlines are whole seconds a few ahead: far enough that a service started under a sanitizer on a busy
// machine is watching before they come (a first run takes nothing already past for news).
TEST_F(ReminderServiceTest, ADeadlineAFewSecondsAheadIsShownOnceOnTime)
{
    // One moment serves for the entry and for the checks below, so a slow start of the service
    // does not shift what is expected.
    int32_t deadline = Now() + 4;
    MakeTask("Wendlow/Tasks/1", "Send the invoice", 2, 40, deadline);
    auto server = StartServer();
    auto service = StartService({ "--task-before", "0" });

    // Blocks until the server reports a notification or the wait is over, so the deadline needs no
    // sleep in the test.
    std::optional<Notification> shown = NextNotification(*server);
    ASSERT_TRUE(shown) << service->Describe();
    EXPECT_EQ(shown->summary, "Task due now");
    EXPECT_EQ(shown->body, "Send the invoice");
    EXPECT_EQ(shown->app, "Wendlow");
    EXPECT_EQ(shown->desktopEntry, "wendlow");
    EXPECT_EQ(shown->actions, "open,Open,snooze,Snooze");
    EXPECT_EQ(shown->timeout, 0) << "a reminder stays until it is dismissed";
    // receivedMs is in milliseconds and deadlines are in seconds; SystemMs brings the deadline to
    // the same scale. A reminder must not come early, not even by a fraction of a second.
    EXPECT_GE(shown->receivedMs, SystemMs(deadline));
    // How soon is the benchmark's; here only that it came at its deadline, not with the next change.
    EXPECT_LT(shown->receivedMs, SystemMs(deadline) + 10000) << "shown when due";
    EXPECT_FALSE(NextNotification(*server, kQuiet)) << "once";
    EXPECT_TRUE(service->Running()) << service->Describe();
    // The service must end with status 0 when told to stop, and must have printed nothing on
    // stderr in the whole run.
    EXPECT_EQ(service->Stop(), 0) << service->Describe();
    EXPECT_EQ(service->Errors(), "");
}

TEST_F(ReminderServiceTest, ATaskIsRemindedBeforeItsDeadlineAndAtIt)
{
    // With a lead time of 3 s the reminders are due about 2 s and 5 s from now, which leaves the
    // service 2 s to start before the first.
    int32_t deadline = Now() + 5;
    MakeTask("Wendlow/Tasks/1", "Pack", 2, 0, deadline);
    auto server = StartServer();
    auto service = StartService({ "--task-before", "3s" });
    std::optional<Notification> early = NextNotification(*server);
    ASSERT_TRUE(early) << service->Describe();
    // rfind with position 0 tests for a prefix. The clock time that follows depends on when the
    // test runs.
    EXPECT_EQ(early->summary.rfind("Task due at ", 0), 0u) << early->summary;
    // The early one is due 3000 ms before the deadline. The limit of 1000 allows 2 s of delay and
    // still tells it from the one at the deadline.
    EXPECT_LT(early->receivedMs, SystemMs(deadline) - 1000);
    std::optional<Notification> due = NextNotification(*server);
    ASSERT_TRUE(due) << service->Describe();
    EXPECT_EQ(due->summary, "Task due now");
    EXPECT_GE(due->receivedMs, SystemMs(deadline));
}

TEST_F(ReminderServiceTest, AnEntrysOwnAlarmsReplaceTheLeadTimeAndOffSilencesIt)
{
    int32_t deadline = Now() + 7;
    std::string task = MakeTask("Wendlow/Tasks/1", "Pack", 2, 0, deadline);
    // Four seconds before the deadline, in ISO 8601 form. With the deadline 7 s away the reminder
    // is due about 3 s from now.
    ASSERT_TRUE(SetXattr(task, "user.TASK:alarms", TypedText("-PT4S")));
    std::string meeting = MakeAppointment("Wendlow/Appointments/1", "Stand-up", deadline, deadline + 600);
    ASSERT_TRUE(SetXattr(meeting, "user.APPOINTMENT:alarms", TypedText("")));
    auto server = StartServer();
    // Without alarms of their own both would be shown at the deadline and the start.
    auto service = StartService({ "--task-before", "0", "--appointment-before", "0" });
    // This is the one notification of the whole test, so it must be the task's; the appointment
    // has to stay silent. The wait below lasts until 3 s after the deadline, long enough for a
    // wrong one to arrive.
    std::optional<Notification> shown = NextNotification(*server);
    ASSERT_TRUE(shown) << service->Describe();
    EXPECT_EQ(shown->summary.rfind("Task due at ", 0), 0u) << shown->summary;
    EXPECT_EQ(shown->body, "Pack");
    EXPECT_GE(shown->receivedMs, SystemMs(deadline - 4));
    // Past the deadline and the start: nothing more.
    EXPECT_FALSE(NextNotification(*server, std::chrono::milliseconds(SystemMs(deadline + 3) - SystemMs(Now()))));
    EXPECT_EQ(service->Stop(), 0) << service->Describe();
}

TEST_F(ReminderServiceTest, AnAppointmentIsRemindedTheTimeBeforeItsStart)
{
    // 63 s less the lead time of one minute: the reminder is due 3 s from now.
    int32_t start = Now() + 63;
    MakeAppointment("Wendlow/Appointments/1", "Dentist", start, start + 1800);
    auto server = StartServer();
    auto service = StartService({ "--appointment-before", "1m" });
    std::optional<Notification> shown = NextNotification(*server);
    ASSERT_TRUE(shown) << service->Describe();
    // Said a minute before: the time alone on the same day, else the date too (the year if another).
    const time_t moment = start;
    // The wording depends on the day on which the reminder is shown. A start at 00:00:30 is
    // announced at 23:59:30 the day before, so it needs the date, and on 1 January the year as
    // well.
    const time_t said = start - 60;
    struct tm when = {};
    struct tm then = {};
    // The expected text is made in UTC, so it matches a service that runs in that zone.
    gmtime_r(&moment, &when);
    gmtime_r(&said, &then);
    const char* format = "Appointment at %H:%M";
    // The year is compared first, because the day of the year alone could be equal in two
    // different years.
    if (when.tm_year != then.tm_year)
        format = "Appointment at %a %e %b %Y, %H:%M";
    else if (when.tm_yday != then.tm_yday)
        format = "Appointment at %a %e %b, %H:%M";
    char expected[64];
    strftime(expected, sizeof(expected), format, &when);
    std::string text = expected;
    // %e pads a day below 10 with a space, which gives "Mon  5 Jan"; one of the two spaces is
    // taken out.
    if (const size_t twice = text.find("  "); twice != std::string::npos)
        text.erase(twice, 1);
    EXPECT_EQ(shown->summary, text);
    EXPECT_EQ(shown->body, "Dentist");
    EXPECT_GE(shown->receivedMs, SystemMs(start - 60));
}

TEST_F(ReminderServiceTest, AChangeThroughSetfattrMovesTheReminder)
{
    int32_t deadline = Now() + 5;
    std::string task = MakeTask("Wendlow/Tasks/1", "Call back", 2, 0, deadline);
    auto server = StartServer();
    auto service = StartService({ "--task-before", "0" });
    // The old deadline is 5 s away and the new one 9 s. A service that kept its first plan would
    // show the reminder 4 s early and fail the check below.
    int32_t later = deadline + 4;
    // Changes an attribute and not the file's content, so the service must notice that kind of
    // change as well.
    SetFattr(task, "user.TASK:deadline", TimeValue(later));
    std::optional<Notification> shown = NextNotification(*server);
    ASSERT_TRUE(shown) << service->Describe();
    EXPECT_GE(shown->receivedMs, SystemMs(later)) << "not at the old deadline";
    EXPECT_LT(shown->receivedMs, SystemMs(later) + 10000);
    // The old plan must not fire in addition to the new one.
    EXPECT_FALSE(NextNotification(*server, kQuiet));
}

TEST_F(ReminderServiceTest, DoneTrashedDeletedAndMovedAwayEntriesAreNotReminded)
{
    // Keeps the trash inside the test's folder, so that move_to_trash does not fill the one of the
    // user who runs the tests.
    setenv("XDG_DATA_HOME", PathOf("data").c_str(), 1);
    // All five entries are due at the same moment and the service knows them before they change,
    // so it must drop reminders it has already planned.
    int32_t deadline = Now() + 6;
    std::string done = MakeTask("Wendlow/Tasks/done", "done", 2, 0, deadline);
    std::string trashed = MakeTask("Wendlow/Tasks/trashed", "trashed", 2, 0, deadline);
    std::string deleted = MakeAppointment("Wendlow/Appointments/deleted", "deleted", deadline, deadline + 60);
    std::string away = MakeTask("Wendlow/Tasks/away", "away", 2, 0, deadline);
    MakeTask("Wendlow/Tasks/kept", "kept", 2, 0, deadline);
    auto server = StartServer();
    auto service = StartService({ "--task-before", "0", "--appointment-before", "0" });

    // The value is binary; setfattr reads text that starts with 0x as hex digits.
    SetFattr(done, "user.TASK:status",
        "0x53485254"
        "6400");
    ASSERT_EQ(move_to_trash(trashed.c_str()), B_OK);
    ASSERT_EQ(unlink(deleted.c_str()), 0);
    // Moves the file out of the entries folder but not out of the file system, so its attributes
    // stay and just its place changes.
    ASSERT_EQ(rename(away.c_str(), PathOf("away").c_str()), 0);

    std::optional<Notification> shown = NextNotification(*server);
    ASSERT_TRUE(shown) << service->Describe();
    // Reminders due at one moment share a notification, so had another entry survived, the body
    // would not be "kept" alone.
    EXPECT_EQ(shown->body, "kept");
    EXPECT_FALSE(NextNotification(*server, kQuiet)) << "only the entry that is still open and in the folder";
}

TEST_F(ReminderServiceTest, AMovedEntryIsRemindedWhereItIsAndOpenRunsWendlowOnIt)
{
    int32_t start = Now() + 5;
    std::string appointment = MakeAppointment("Wendlow/Appointments/1", "Lunch", start, start + 3600);
    auto server = StartServer();
    auto service = StartService({ "--appointment-before", "0" });
    // Made while the service runs, so it must start to watch a folder that was not there before.
    MakeFolder("Wendlow/Appointments/old");
    // A name a shell would act on: it reaches wendlow as one argument, nothing runs.
    std::string moved = Entry("Appointments/old/lunch; touch 'pwned' $(id) *");
    // Moves the entry between two watched folders. The reminder must survive the move and carry
    // the new path.
    ASSERT_EQ(rename(appointment.c_str(), moved.c_str()), 0);

    std::optional<Notification> shown = NextNotification(*server);
    ASSERT_TRUE(shown) << service->Describe();
    EXPECT_EQ(shown->summary.rfind("Appointment started at ", 0), 0u) << shown->summary;
    EXPECT_TRUE(InvokeAction(shown->id, "open").status == 0);
    auto opened = OpenedWith(10s);
    ASSERT_TRUE(opened) << service->Describe();
    // One launch with exactly two arguments. A shell would have split the name at its spaces and
    // at the semicolon.
    EXPECT_EQ(*opened, (std::vector<std::vector<std::string>> { { "--open", moved } }));
    // Had the name been run as a command, "pwned" would be in the folder the command ran in; the
    // test's folder and the entries folder are both checked.
    EXPECT_EQ(access(PathOf("pwned").c_str(), F_OK), -1);
    EXPECT_EQ(access(Entry("pwned").c_str(), F_OK), -1);
}

TEST_F(ReminderServiceTest, AnActionSignalFromAnotherPeerIsIgnored)
{
    MakeTask("Wendlow/Tasks/1", "Water the plants", 2, 0, Now() + 3);
    auto server = StartServer();
    auto service = StartService({ "--task-before", "0" });
    std::optional<Notification> shown = NextNotification(*server);
    ASSERT_TRUE(shown) << service->Describe();
    // dbus-send has a connection of its own. Its signal matches the server's in path, interface,
    // member and id, so the sender is all that tells them apart.
    TestProcess::Outcome spoofed = RunTool("dbus-send",
        { "--session", "--type=signal", "/org/freedesktop/Notifications", "org.freedesktop.Notifications.ActionInvoked",
            "uint32:" + std::to_string(shown->id), "string:open" });
    ASSERT_EQ(spoofed.status, 0) << spoofed.err;
    EXPECT_FALSE(OpenedWith(1500ms)) << "a signal not from the server's owner opened an editor";
    // The same action from the real server must work. Without this step, a service that ignored
    // every action would pass.
    ASSERT_EQ(InvokeAction(shown->id, "open").status, 0);
    EXPECT_TRUE(OpenedWith(10s));
}

TEST_F(ReminderServiceTest, SnoozeShowsTheReminderAgainLater)
{
    MakeTask("Wendlow/Tasks/1", "Stretch", 2, 0, Now() + 3);
    auto server = StartServer();
    auto service = StartService({ "--task-before", "0", "--snooze", "3s" });
    std::optional<Notification> shown = NextNotification(*server);
    ASSERT_TRUE(shown) << service->Describe();
    // Taken before the button is pressed, so the measured time can come out longer than the snooze
    // but not shorter.
    auto snoozedAt = std::chrono::system_clock::now();
    ASSERT_EQ(InvokeAction(shown->id, "snooze").status, 0);
    std::optional<Notification> again = NextNotification(*server);
    ASSERT_TRUE(again) << service->Describe();
    auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::time_point(std::chrono::milliseconds(again->receivedMs)) - snoozedAt);
    // Whole seconds can shorten the wait: pressed at 10.9 and counted from 10, three seconds end
    // at 13.0, which is 2100 ms later. The limit lies a little below that.
    EXPECT_GE(after.count(), 1900) << "the snooze's time, in whole seconds";
    // Either wording is accepted, as what matters here is that the reminder comes back.
    EXPECT_EQ(again->summary.rfind("Task was due at ", 0) == 0 || again->summary == "Task due now", true)
        << again->summary;
    bool closed = false;
    // fServerLines holds the lines read from the server so far. The close was reported before the
    // second notification, so it is among them without another wait.
    for (const std::string& line : fServerLines)
        closed = closed || line == "close\t" + std::to_string(shown->id);
    EXPECT_TRUE(closed) << "the snoozed notification is taken off the screen";
    // No waiting: by now a launch would have been seen. Snooze must not open the entry as well.
    EXPECT_FALSE(OpenedWith(0ms));
}

TEST_F(ReminderServiceTest, ARestartDoesNotRepeatAReminderAndKeepsASnooze)
{
    // Moments of their own: two due at one moment would come in one notification.
    MakeTask("Wendlow/Tasks/1", "Once", 2, 0, Now() + 3);
    MakeTask("Wendlow/Tasks/2", "Snoozed", 2, 0, Now() + 4);
    auto server = StartServer();
    {
        auto service = StartService({ "--task-before", "0", "--snooze", "4s" });
        std::optional<Notification> first = NextNotification(*server);
        std::optional<Notification> second = NextNotification(*server);
        ASSERT_TRUE(first && second) << service->Describe();
        // Picked by its body, so the test does not depend on which of the two came first.
        uint32_t snoozed = first->body == "Snoozed" ? first->id : second->id;
        ASSERT_EQ(InvokeAction(snoozed, "snooze").status, 0);
        // Shows that the service has handled the snooze. Stopped any earlier, it might end before
        // the action reached it, and there would be nothing to remember.
        ASSERT_TRUE(NextLine(*server, "close", 10s));
        EXPECT_EQ(service->Stop(), 0) << service->Describe();
    }
    // The first service was stopped and destroyed at the end of the block above; the server
    // stayed. What the new one knows of the snooze must come from the saved state.
    auto service = StartService({ "--task-before", "0", "--snooze", "4s" }, false);
    std::optional<Notification> again = NextNotification(*server);
    ASSERT_TRUE(again) << service->Describe();
    EXPECT_EQ(again->body, "Snoozed") << "the snooze outlives the service";
    EXPECT_FALSE(NextNotification(*server, kQuiet)) << "what was shown is not shown again";
}

TEST_F(ReminderServiceTest, RemindersMissedWhileItDidNotRunAreShownTogetherAtStart)
{
    // Read once, so that all moments below keep their distance from one another however long the
    // setup takes.
    int32_t now = Now();
    // With the last run an hour ago, the moments 300 s and 200 s back were missed. The one 7200 s
    // back lies before that run and counts as dealt with, and the last task is done. That leaves
    // two.
    MakeTask("Wendlow/Tasks/1", "Renew the passport", 2, 0, now - 300);
    MakeAppointment("Wendlow/Appointments/2", "Standup", now - 200, now + 600);
    MakeTask("Wendlow/Tasks/3", "Long ago", 2, 0, now - 7200);
    MakeTask("Wendlow/Tasks/4", "Done meanwhile", 2, 100, now - 250);
    // The state of a service that last ran an hour ago.
    setenv("XDG_STATE_HOME", PathOf("state").c_str(), 1);
    BString state;
    ASSERT_EQ(ReminderState::PathFor(BString(fEntries.c_str()), &state, true), B_OK);
    ReminderState saved;
    // Everything up to this moment counts as shown already.
    saved.shownUntil = now - 3600;
    ASSERT_EQ(ReminderState::Save(state.String(), BString(fEntries.c_str()), saved), B_OK);

    auto server = StartServer();
    auto service = StartService({ "--task-before", "0", "--appointment-before", "0" }, false);
    std::optional<Notification> shown = NextNotification(*server);
    ASSERT_TRUE(shown) << service->Describe();
    EXPECT_EQ(shown->summary, "2 missed reminders");
    std::vector<std::string> lines = Lines(shown->body);
    // Sorted, since the test does not prescribe the order of the lines; "Renew" then comes before
    // "Standup".
    std::sort(lines.begin(), lines.end());
    ASSERT_EQ(lines.size(), 2u) << shown->body;
    EXPECT_EQ(lines[0].rfind("Renew the passport: Task was due at ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("Standup: Appointment started at ", 0), 0u) << lines[1];
    EXPECT_FALSE(NextNotification(*server, kQuiet)) << "together, once";

    // A launch opens the first file it is given: one each.
    ASSERT_EQ(InvokeAction(shown->id, "open").status, 0);
    // Waits for two launches. The action on the shared notification concerns both entries.
    auto opened = OpenedWith(10s, 2);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened,
        (std::vector<std::vector<std::string>> {
            { "--open", Entry("Appointments/2") }, { "--open", Entry("Tasks/1") } }));
}

TEST_F(ReminderServiceTest, ManyMissedRemindersAreListedUpToEightAndCounted)
{
    int32_t now = Now();
    // Eleven moments, one second apart and about ten minutes back. Missed reminders are put
    // together even though no two share a moment.
    for (int i = 0; i < 11; i++)
        MakeTask("Wendlow/Tasks/" + std::to_string(i), "Missed " + std::to_string(i), 2, 0, now - 600 + i);
    setenv("XDG_STATE_HOME", PathOf("state").c_str(), 1);
    BString state;
    ASSERT_EQ(ReminderState::PathFor(BString(fEntries.c_str()), &state, true), B_OK);
    ReminderState saved;
    // Earlier than all eleven, so none of them counts as shown.
    saved.shownUntil = now - 3600;
    ASSERT_EQ(ReminderState::Save(state.String(), BString(fEntries.c_str()), saved), B_OK);

    auto server = StartServer();
    auto service = StartService({ "--task-before", "0" }, false);
    std::optional<Notification> shown = NextNotification(*server);
    ASSERT_TRUE(shown) << service->Describe();
    EXPECT_EQ(shown->summary, "11 missed reminders");
    std::vector<std::string> lines = Lines(shown->body);
    // Eight entries and a line that counts the rest: 11 - 8 = 3.
    ASSERT_EQ(lines.size(), 9u) << shown->body;
    EXPECT_EQ(lines.back(), "and 3 more");
    EXPECT_FALSE(NextNotification(*server, kQuiet));
}

TEST_F(ReminderServiceTest, RemindersDueAtOneMomentComeInOneNotification)
{
    // Due a few seconds before the start, after what the last run showed: on time, not missed.
    int32_t now = Now();
    // Twelve tasks share one moment and another is due 3 s before it. That makes two moments, and
    // so two notifications.
    for (int i = 0; i < 12; i++)
        MakeTask("Wendlow/Tasks/" + std::to_string(i), "Together " + std::to_string(i), 2, 0, now - 5);
    MakeTask("Wendlow/Tasks/alone", "Alone", 2, 0, now - 8);
    setenv("XDG_STATE_HOME", PathOf("state").c_str(), 1);
    BString state;
    ASSERT_EQ(ReminderState::PathFor(BString(fEntries.c_str()), &state, true), B_OK);
    ReminderState saved;
    saved.shownUntil = now - 3600;
    ASSERT_EQ(ReminderState::Save(state.String(), BString(fEntries.c_str()), saved), B_OK);

    auto server = StartServer();
    auto service = StartService({ "--task-before", "0" }, false);
    std::optional<Notification> first = NextNotification(*server);
    std::optional<Notification> second = NextNotification(*server);
    ASSERT_TRUE(first && second) << service->Describe();
    // The two may come in either order, so they are told apart by the body.
    const Notification& alone = first->body == "Alone" ? *first : *second;
    const Notification& together = first->body == "Alone" ? *second : *first;
    EXPECT_EQ(alone.body, "Alone") << "a moment of its own, a notification of its own";
    // A few seconds late is not "missed"; compare the test above, where ten minutes late is.
    EXPECT_EQ(alone.summary.find("missed"), std::string::npos) << alone.summary;
    EXPECT_EQ(together.summary, "12 reminders");
    std::vector<std::string> lines = Lines(together.body);
    ASSERT_EQ(lines.size(), 9u) << together.body;
    // Which eight of the twelve are listed is left open; the last line counts the other four.
    for (size_t i = 0; i < 8; i++)
        EXPECT_EQ(lines[i].rfind("Together ", 0), 0u) << lines[i];
    EXPECT_EQ(lines.back(), "and 4 more");
    EXPECT_EQ(together.timeout, 0) << "stays until dismissed";
    EXPECT_EQ(together.actions, "open,Open,snooze,Snooze");
    EXPECT_FALSE(NextNotification(*server, kQuiet)) << "two notifications for thirteen reminders";

    // Open opens what the notification lists, one editor each, not all twelve.
    ASSERT_EQ(InvokeAction(together.id, "open").status, 0);
    // First waits for eight launches, then gives a ninth 1500 ms to show up. Asking for eight
    // alone would not notice too many.
    auto opened = OpenedWith(10s, 8);
    ASSERT_TRUE(opened) << service->Describe();
    EXPECT_FALSE(OpenedWith(1500ms, 9)) << "more than the eight listed";
    for (const std::vector<std::string>& run : *opened) {
        // "--open" and one path: each launch gets a single entry.
        ASSERT_EQ(run.size(), 2u);
        EXPECT_EQ(run[1].rfind(Entry("Tasks/"), 0), 0u) << run[1];
        EXPECT_NE(run[1], Entry("Tasks/alone"));
    }
}

TEST_F(ReminderServiceTest, WhereTheStateCannotBeKeptItRemindsWithoutRemembering)
{
    // The cases make the state folder or file unusable in different ways. rootCanWrite marks the
    // one that does not hinder root, and prepare runs after the remains of the last round are
    // gone.
    struct Case {
        const char* what;
        bool rootCanWrite;
        std::function<void()> prepare;
    } cases[] = {
        { "a file where the state folder would be", false,
            [this] { std::ofstream(PathOf("state/wendlow")) << "mine\n"; } },
        { "a read-only state folder", true,
            [this] {
                MakeFolder("state/wendlow");
                chmod(PathOf("state/wendlow").c_str(), 0500);
            } },
        { "the state file a link to another file", false,
            [this] {
                MakeFolder("state/wendlow");
                std::ofstream(PathOf("target")) << "mine\n";
                BString path;
                setenv("XDG_STATE_HOME", PathOf("state").c_str(), 1);
                // Asks for the path the service will use, so that the link stands exactly where
                // the state file would be.
                ASSERT_EQ(ReminderState::PathFor(BString(fEntries.c_str()), &path, false), B_OK);
                ASSERT_EQ(symlink(PathOf("target").c_str(), path.String()), 0);
            } },
    };
    // One server serves all rounds. A task from an earlier round stays in the folder, but its
    // moment has passed, and a service without a saved state does not announce it again.
    auto server = StartServer();
    int round = 0;
    for (const Case& c : cases) {
        // Counted before a case can be skipped, so the third case is round 3 under root too. The
        // file check below relies on this.
        round++;
        std::error_code ignored;
        // A folder with mode 0500 does not let its files be deleted, so it is made writable before
        // it is removed. In the first round it does not exist, and the errors are ignored.
        chmod(PathOf("state/wendlow").c_str(), 0700);
        std::filesystem::remove_all(PathOf("state/wendlow"), ignored);
        if (c.rootCanWrite && geteuid() == 0) {
            printf("[ SKIPPED  ] %s: root writes to a read-only folder\n", c.what);
            continue;
        }
        c.prepare();
        std::string name = "Round " + std::to_string(round);
        // The name carries the round, so a notification from another round cannot be taken for
        // this one.
        MakeTask("Wendlow/Tasks/" + std::to_string(round), name, 2, 0, Now() + 3);
        auto service = StartService({ "--task-before", "0" }, false);
        std::optional<Notification> shown = NextNotification(*server);
        ASSERT_TRUE(shown) << c.what << ": " << service->Describe();
        EXPECT_EQ(shown->body, name) << c.what;
        EXPECT_EQ(service->Stop(), 0) << c.what << ": " << service->Describe();
        std::vector<std::string> errors = Lines(service->Errors());
        // The state cannot be kept at any point of the run, yet the service must say so one time
        // and not at each reminder.
        ASSERT_EQ(errors.size(), 1u) << c.what << ": said once: " << service->Errors();
        EXPECT_NE(errors[0].find("; reminding without remembering what was shown"), std::string::npos)
            << c.what << ": " << errors[0];
        EXPECT_EQ(errors[0].rfind("wendlow-cli remind: ", 0), 0u) << errors[0];
        // Round 1 looks at the file in the folder's place, the others at the link's target. In
        // round 2 there is no target, and value_or lets the check pass.
        EXPECT_EQ(ReadFile(PathOf(round == 1 ? "state/wendlow" : "target")).value_or("mine\n"), "mine\n")
            << c.what << ": nothing written through it";
    }
    // Made writable again, so that the temporary folder can be removed at the end.
    chmod(PathOf("state/wendlow").c_str(), 0700);
}

TEST_F(ReminderServiceTest, AnEntriesFolderReplacedByALinkIsFollowed)
{
    auto server = StartServer();
    auto service = StartService({ "--task-before", "0" });
    // The service already watches this folder. The watch follows the folder to its new name, so
    // the service must notice that the path no longer leads there.
    ASSERT_EQ(rename(PathOf("Wendlow").c_str(), PathOf("Wendlow.old").c_str()), 0);
    MakeFolder("elsewhere");
    MakeFolder("elsewhere/Tasks");
    ASSERT_EQ(symlink(PathOf("elsewhere").c_str(), PathOf("Wendlow").c_str()), 0);
    // Both tasks are due at about the same moment. If the old folder were still watched, its task
    // would turn up too, in this notification or in one of its own.
    MakeTask("Wendlow.old/Tasks/1", "Moved away", 2, 0, Now() + 3);
    MakeTask("elsewhere/Tasks/1", "Behind the link", 2, 0, Now() + 3);
    std::optional<Notification> shown = NextNotification(*server);
    ASSERT_TRUE(shown) << service->Describe();
    EXPECT_EQ(shown->body, "Behind the link");

    // Pointed elsewhere as ln -sfn does: a new link renamed over the old one.
    MakeFolder("third");
    MakeFolder("third/Tasks");
    ASSERT_EQ(symlink(PathOf("third").c_str(), PathOf("Wendlow.new").c_str()), 0);
    // rename replaces the link itself, not what it points to, and in one step: there is no moment
    // at which the name is missing. The service cannot count on seeing a removal first.
    ASSERT_EQ(rename(PathOf("Wendlow.new").c_str(), PathOf("Wendlow").c_str()), 0);
    // The same check with the link's old and new target: the folder it pointed to must be let go.
    MakeTask("third/Tasks/2", "Pointed at", 2, 0, Now() + 3);
    MakeTask("elsewhere/Tasks/2", "No longer linked", 2, 0, Now() + 3);
    shown = NextNotification(*server);
    ASSERT_TRUE(shown) << service->Describe();
    EXPECT_EQ(shown->body, "Pointed at");
    EXPECT_FALSE(NextNotification(*server, kQuiet)) << "only what the link names now";
    EXPECT_TRUE(service->Running()) << service->Describe();
    EXPECT_EQ(service->Stop(), 0);
    EXPECT_EQ(service->Errors(), "");
}

TEST_F(ReminderServiceTest, MarkupIsEscapedForServersThatRenderIt)
{
    // Each row pairs the server's options with what must reach it: escaped text if it renders
    // markup, plain text if not, and no buttons if it has no actions. The invalid byte is replaced
    // in all three, and the line break becomes a space.
    struct Case {
        std::vector<std::string> server;
        std::string body;
        std::string actions;
    } cases[] = {
        { {}, "&lt;b&gt;Tom &amp; Jerry&lt;/b&gt; \xEF\xBF\xBD", "open,Open,snooze,Snooze" },
        { { "--no-markup" }, "<b>Tom & Jerry</b> \xEF\xBF\xBD", "open,Open,snooze,Snooze" },
        { { "--no-actions" }, "&lt;b&gt;Tom &amp; Jerry&lt;/b&gt; \xEF\xBF\xBD", "" },
    };
    int round = 0;
    for (const Case& c : cases) {
        // A file of its own for each round, removed at the end, so the next service finds just its
        // own task.
        std::string name = "Wendlow/Tasks/" + std::to_string(++round);
        // A line break and a byte that is no UTF-8 in the summary as well.
        MakeTask(name, "<b>Tom & Jerry</b>\n\xff", 2, 0, Now() + 3);
        // Local to the round: both are destroyed at its end, the service before the server, which
        // frees the bus name for the next server.
        auto server = StartServer(c.server);
        auto service = StartService({ "--task-before", "0" });
        std::optional<Notification> shown = NextNotification(*server);
        ASSERT_TRUE(shown) << service->Describe();
        EXPECT_EQ(shown->body, c.body);
        EXPECT_EQ(shown->actions, c.actions);
        service->Stop();
        ASSERT_EQ(unlink(PathOf(name).c_str()), 0);
    }
}

TEST_F(ReminderServiceTest, WithoutANotificationServiceItSaysSoOnceAndWaitsForOne)
{
    // Due in 3 s, which may pass before there is a server. The reminder must be held, not dropped.
    MakeTask("Wendlow/Tasks/1", "Waited for", 2, 0, Now() + 3);
    TestProcess::Options options;
    auto service = StartService({ "--task-before", "0" });
    // It says so and waits on: the line comes, the process stays.
    const auto until = std::chrono::steady_clock::now() + 30s;
    // Ends when the line is there, when the process has died or after 30 s; the checks that follow
    // tell which.
    while (service->Errors().find("waiting for one") == std::string::npos && service->Running()
        && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(service->Running()) << service->Describe();
    // Started after the service, so the service has to notice the newcomer by itself.
    auto server = StartServer();
    std::optional<Notification> shown = NextNotification(*server);
    ASSERT_TRUE(shown) << service->Describe();
    EXPECT_EQ(shown->body, "Waited for");
    EXPECT_EQ(service->Stop(), 0);
    // The whole of stderr is compared, so a second line, for instance at the reminder's moment,
    // would fail.
    EXPECT_EQ(service->Errors(), "wendlow-cli remind: no notification service on the session bus; waiting for one\n");
}

TEST_F(ReminderServiceTest, AnEntriesFolderMadeAfterTheStartIsWatched)
{
    // Takes the entries folder away before the start, so the service begins with a path that does
    // not exist.
    ASSERT_EQ(rename(PathOf("Wendlow").c_str(), PathOf("later").c_str()), 0);
    auto server = StartServer();
    auto service = StartService({ "--task-before", "0" });
    // The folder comes back in one step with its subfolders already in it, so the service has to
    // look inside and not wait for them to be created.
    ASSERT_EQ(rename(PathOf("later").c_str(), PathOf("Wendlow").c_str()), 0);
    // Gives the service time to take up the folder, so that the task arrives as a change in a
    // watched folder.
    std::this_thread::sleep_for(300ms);
    MakeTask("Wendlow/Tasks/1", "In the new folder", 2, 0, Now() + 2);
    std::optional<Notification> shown = NextNotification(*server);
    ASSERT_TRUE(shown) << service->Describe();
    EXPECT_EQ(shown->body, "In the new folder");
}

TEST_F(ReminderServiceTest, BadArgumentsAndASecondServiceForTheFolder)
{
    // The error is the expected beginning of stderr; where it ends at "(usage: ", more text
    // follows that is not checked.
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        { { "--task-before" }, "wendlow-cli: --task-before needs a value (usage: wendlow-cli remind " },
        { { "--task-before", "soon" },
            "wendlow-cli remind: --task-before: \"soon\" is not a duration such as 30m, 2h or 1d\n" },
        { { "--snooze", "0" }, "wendlow-cli remind: --snooze: \"0\" is not a duration such as 30m, 2h or 1d\n" },
        { { "--enable", "--disable" }, "wendlow-cli: --enable and --disable together (usage: " },
        { { "Tasks/1" }, "wendlow-cli: \"Tasks/1\": remind takes no FILE (usage: " },
    };
    for (const Case& c : cases) {
        auto run = StartService(c.arguments, false);
        const TestProcess::Outcome& outcome = run->Finish();
        EXPECT_EQ(outcome.status, 1) << outcome.err;
        EXPECT_EQ(outcome.err.rfind(c.error, 0), 0u) << outcome.err;
        // One newline means one line, so a wrong argument does not bring a page of help with it.
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << "one line: " << outcome.err;
    }
    // A second service for the same folder ends with status 0: the work is being done, so it is no
    // failure. It says so, and the first runs on.
    auto first = StartService();
    auto second = StartService({}, false);
    const TestProcess::Outcome& outcome = second->Finish();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "wendlow-cli remind: already running for " + fEntries + "\n");
    EXPECT_TRUE(first->Running());

    // The first service is still running. Status 1 instead of 0 thus shows that the configuration
    // is read before the check for another service.
    std::ofstream(PathOf("config/wendlow_reminders")) << "task-before = often\n";
    auto third = StartService({}, false);
    EXPECT_EQ(third->Finish().status, 1);
    EXPECT_NE(third->Finish().err.find("wendlow_reminders:1: \"often\" is not a duration"), std::string::npos)
        << third->Finish().err;
}

// Debian's dunst, a notification server people use, on a virtual display: it takes the service's
// notification as the test server does.
TEST_F(ReminderServiceTest, DunstOnAVirtualDisplayShowsTheReminder)
{
    if (TestProcess::FindProgram("dunst").empty() || TestProcess::FindProgram("dunstctl").empty())
        GTEST_SKIP() << "dunst is missing (scripts/install-deps installs it)";
    VirtualDisplay display;
    if (!display.Start())
        GTEST_SKIP() << display.Problem();
    // With 0 dunst does not take notifications down by itself, so the count of displayed ones
    // cannot fall back to 0 between two looks.
    std::ofstream(PathOf("config/dunstrc")) << "[global]\n    timeout = 0\n";
    TestProcess::Options options;
    options.program = "dunst";
    options.arguments = { "-config", PathOf("config/dunstrc") };
    options.environment = Environment();
    // dunst alone is given the virtual display; the rest of its environment is the fixture's,
    // including the private bus.
    options.environment["DISPLAY"] = display.Display();
    TestProcess dunst(options);
    // Asks the bus daemon whether somebody owns the notification name. A running dunst process is
    // not enough, as it claims the name some time after its start.
    auto owned = [this] {
        TestProcess::Outcome outcome = RunTool("dbus-send",
            { "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.Notifications" });
        return outcome.out.find("boolean true") != std::string::npos;
    };
    // Up to 200 times 50 ms, about 10 s plus the time the tool takes, and no longer than dunst
    // lives. The service must start after this, or it would report that there is no notification
    // service and stderr would not be empty.
    for (int i = 0; i < 200 && !owned() && dunst.Running(); i++)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(owned()) << dunst.Describe();

    // Has characters that need escaping, so this also sends escaped text to a server that was not
    // written for the tests.
    MakeTask("Wendlow/Tasks/1", "Tom & Jerry <3", 2, 0, Now() + 3);
    auto service = StartService({ "--task-before", "0" });
    std::string count;
    // The task is due in 3 s, so the first looks find nothing. The count is compared as text,
    // which is why the line's end is cut off first.
    for (int i = 0; i < 200 && count != "1"; i++) {
        std::this_thread::sleep_for(50ms);
        count = RunTool("dunstctl", { "count", "displayed" }).out;
        while (!count.empty() && (count.back() == '\n' || count.back() == ' '))
            count.pop_back();
    }
    EXPECT_EQ(count, "1") << service->Describe() << dunst.Describe();
    EXPECT_TRUE(service->Running()) << service->Describe();
    EXPECT_EQ(service->Errors(), "");
}
