/*
 * Runs the command-line program as a child process, mostly with new, set, done and trash, and
 * checks its exit status, its messages and what it leaves on disk. An entry is a file whose fields
 * live in extended attributes, so a test makes one with the program itself or with MakeTask and
 * MakeAppointment, runs a command on it, then reads the attributes back and compares them with
 * typed bytes. Status 0 means success, 1 means input refused before a write, and 2 means the file
 * system or the trash would not take the change. Tests that depend on the clock set WENDLOW_NOW
 * for the child before it starts.
 */
#include "CliFixture.h"

#include "tests/support/EntryFiles.h"
#include "tests/support/Files.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Uses lstat so that a link counts as itself: a dangling link exists, and a link's target is not
// consulted. A failed lstat reads as absent, whatever the reason.
bool Exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

} // namespace

// Adds nothing to the fixture but the suite's name. GoogleTest builds a fresh object for each
// test, so what one test puts in fEnvironment does not reach the next.
class EditTest : public CliFixture { };

TEST_F(EditTest, NewTaskIsWrittenAsTheTaskWindowWritesIt)
{
    const std::string path = New({ "task", "summary=Buy milk", "priority=3", "status=40", "deadline=2026-12-24",
        "category=Home", "description=two\nlines" });
    // With a start position of 0, rfind can match at the beginning alone, which makes this a
    // "starts with" check.
    ASSERT_EQ(path.rfind(Entries() + "/Tasks/", 0), 0u) << path;
    // The 7 is the length of "/Tasks/", so what remains is the bare file name, which must be made
    // of digits.
    const std::string id = path.substr(Entries().size() + 7);
    EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos) << id;

    // The whole map is compared, so an extra attribute fails the test as surely as a missing one.
    // A deadline given as a bare day is stored as that day's last second in local time: 2026-12-24
    // becomes 23:59:59. Priority is a 32-bit value and status a 16-bit one, and the type tag in
    // front of each is part of the comparison.
    std::map<std::string, std::string> expected = {
        { "user.mime_type", "text/task" },
        { "user.TASK:summary", TypedText("Buy milk") },
        { "user.TASK:description", TypedText("two\nlines") },
        { "user.TASK:category", TypedText("Home") },
        { "user.TASK:priority", TypedNumber<int32_t>("LONG", 3) },
        { "user.TASK:status", TypedNumber<int16_t>("SHRT", 40) },
        { "user.TASK:deadline", TypedTime(Local(2026, 12, 24, 23, 59, 59)) },
    };
    EXPECT_EQ(Attributes(path), expected);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The file's content stays empty, because the entry is held by its attributes alone.
    EXPECT_EQ(info.st_size, 0);
}

TEST_F(EditTest, NewEntriesTakeTheRecordsDefaultsAndUniqueNames)
{
    // The programs' clocks start at this second and run on from it.
    const time_t now = 1830297600;
    // Both tasks ask for a name derived from the same second. The first gets 1830297600; the
    // second finds that taken and moves on to 1830297601.
    fEnvironment["WENDLOW_NOW"] = std::to_string(now);
    const std::string task = New({ "task" });
    const std::string second = New({ "task" });
    const std::string appointment = New({ "appointment", "summary=Call" });
    EXPECT_EQ(task, Entries() + "/Tasks/" + std::to_string(now));
    EXPECT_EQ(second, Entries() + "/Tasks/" + std::to_string(now + 1));

    // Text fields left out are stored as empty text and numbers as 0, but there is no deadline
    // key: a task without a deadline lacks the attribute instead of holding a zero time.
    std::map<std::string, std::string> blank = {
        { "user.mime_type", "text/task" },
        { "user.TASK:summary", TypedText("") },
        { "user.TASK:description", TypedText("") },
        { "user.TASK:category", TypedText("") },
        { "user.TASK:priority", TypedNumber<int32_t>("LONG", 0) },
        { "user.TASK:status", TypedNumber<int16_t>("SHRT", 0) },
    };
    EXPECT_EQ(Attributes(task), blank);

    // A new appointment starts now and lasts an hour, as the appointment window's does.
    auto start = GetXattr(appointment, "user.APPOINTMENT:start");
    auto end = GetXattr(appointment, "user.APPOINTMENT:end");
    // The times are read from bytes 4 to 7, behind a four-byte prefix, so the size has to be
    // settled before the copies below. It is an ASSERT because going on with a missing or short
    // value would read out of bounds.
    ASSERT_TRUE(start && end && start->size() == 8 && end->size() == 8);
    int32_t startTime = 0;
    int32_t endTime = 0;
    memcpy(&startTime, start->data() + 4, 4);
    memcpy(&endTime, end->data() + 4, 4);
    // The start is checked as a range, since the program's clock keeps running from the given
    // second. The length has no such slack and must be exactly 3600 seconds.
    EXPECT_GE(startTime, now);
    EXPECT_LT(startTime, now + 60) << "a minute is more than three programs take";
    EXPECT_EQ(endTime, startTime + 3600);
    EXPECT_EQ(GetXattr(appointment, "user.mime_type"), "text/appointment");
}

TEST_F(EditTest, TheEntriesFolderIsFolderOptionThenWendlowHomeThenHomeWendlow)
{
    const std::string option = fTemp / "option";
    const std::string home = fTemp / "wendlow-home";
    // Earlier rows show the option winning over the variable, in both spellings and on either side
    // of the command. The relative name "option" must come out as the full path, which holds
    // because the program runs in the temporary directory. In the last two rows an empty
    // WENDLOW_HOME has to act like one that is not set, and both fall back to Wendlow under the
    // home folder.
    struct Case {
        std::vector<std::string> arguments;
        std::map<std::string, std::optional<std::string>> environment;
        std::string folder;
    } cases[] = {
        { { "--folder", option, "new", "task" }, { { "WENDLOW_HOME", home } }, option },
        { { "new", "task", "--folder=" + option }, { { "WENDLOW_HOME", home } }, option },
        { { "new", "task", "--folder", "option" }, {}, option },
        { { "new", "task" }, { { "WENDLOW_HOME", home } }, home },
        { { "new", "task" }, { { "WENDLOW_HOME", std::nullopt } }, Home() + "/Wendlow" },
        { { "new", "task" }, { { "WENDLOW_HOME", "" } }, Home() + "/Wendlow" },
    };
    for (const Case& c : cases) {
        TestProcess::Outcome outcome = Run(c.arguments, c.environment);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out.rfind(c.folder + "/Tasks/", 0), 0u) << outcome.out << " for " << c.arguments[0];
        // Drops the newline after the printed path, which would otherwise become part of the file
        // name looked up next.
        const std::string made = outcome.out.substr(0, outcome.out.size() - 1);
        EXPECT_EQ(GetXattr(made, "user.mime_type"), "text/task");
    }
}

TEST_F(EditTest, SetChangesTheNamedFieldsAndKeepsTheRest)
{
    const std::string path = Entries() + "/groceries";
    MakeTask(path, "Milk", 1, 10, Local(2026, 3, 1, 12, 0, 0), "Home", "old");
    // Plants an attribute that belongs to no task field, to show that set edits single attributes
    // and does not rewrite the entire collection.
    ASSERT_TRUE(SetXattr(path, "user.ICALENDAR:uid", "CSTRabc"));
    // Three fields change in one call, and "none" removes the deadline's attribute instead of
    // storing an empty value.
    TestProcess::Outcome outcome = Run({ "set", path, "status=75", "summary=Milk and bread", "deadline=none" });
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    auto attributes = Attributes(path);
    EXPECT_EQ(attributes["user.TASK:status"], TypedNumber<int16_t>("SHRT", 75));
    EXPECT_EQ(attributes["user.TASK:summary"], TypedText("Milk and bread"));
    // Checked with count, because operator[] on the map would insert an empty value for a missing
    // name and hide the difference.
    EXPECT_EQ(attributes.count("user.TASK:deadline"), 0u);
    EXPECT_EQ(attributes["user.TASK:category"], TypedText("Home"));
    EXPECT_EQ(attributes["user.TASK:description"], TypedText("old"));
    EXPECT_EQ(attributes["user.TASK:priority"], TypedNumber<int32_t>("LONG", 1));
    // What the records do not name is another program's, and stays.
    EXPECT_EQ(attributes["user.ICALENDAR:uid"], "CSTRabc");
}

TEST_F(EditTest, AnAppointmentMovesWithItsDurationAndKeepsItsTimesInOrder)
{
    const std::string path = Entries() + "/meeting";
    const time_t start = Local(2026, 5, 4, 9, 0, 0);
    // 5400 seconds make this meeting run from 09:00 to 10:30.
    MakeAppointment(path, "Meeting", start, start + 5400);
    // Only the start is given, so the end has to follow it: 14:00 plus the old 90 minutes puts it
    // at 15:30 on the new day.
    ASSERT_EQ(Run({ "set", path, "start=2026-05-05T14:00" }).status, 0);
    const time_t moved = Local(2026, 5, 5, 14, 0, 0);
    EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:start"), TypedTime(moved));
    EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:end"), TypedTime(moved + 5400));

    // An end given by itself changes the duration, and its seconds are kept.
    ASSERT_EQ(Run({ "set", path, "end=2026-05-05T18:00:30" }).status, 0);
    EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:end"), TypedTime(Local(2026, 5, 5, 18, 0, 30)));

    // An end has no meaning without a start, so clearing the start takes the end's attribute away
    // too.
    ASSERT_EQ(Run({ "set", path, "start=none" }).status, 0);
    EXPECT_FALSE(GetXattr(path, "user.APPOINTMENT:start"));
    EXPECT_FALSE(GetXattr(path, "user.APPOINTMENT:end"));
}

TEST_F(EditTest, BadInputIsOneLineNamingTheArgumentAndWritesNothing)
{
    const std::string task = Entries() + "/task";
    const std::string appointment = Entries() + "/appointment";
    const std::string plain = Entries() + "/notes.txt";
    MakeTask(task, "Task", 2, 0, 0);
    const time_t start = Local(2026, 5, 4, 9, 0, 0);
    MakeAppointment(appointment, "Meeting", start, start + 3600);
    ASSERT_TRUE(WriteFileForTest(plain));
    // Opening a fifo for reading blocks until a writer appears, so a program that opened it in the
    // ordinary way would hang here instead of reporting an error.
    ASSERT_EQ(mkfifo((Entries() + "/fifo").c_str(), 0600), 0);

    // The rows sit just outside what is accepted: priority runs from 1 to 3 when set by hand,
    // though a new task holds 0, and status from 0 to 100. 9999-12-31T23:30 at -01:00 is already
    // 00:30 on 1 January of year 10000 in UTC. Where a good argument precedes a bad one, as in
    // status=50 with priority=9, or done with a task and then a plain file, the good one must not
    // be carried out either.
    struct Case {
        std::vector<std::string> arguments;
        std::string named; // what the message must name
    } cases[] = {
        { { "set", task, "priority=4" }, "priority" },
        { { "set", task, "priority=0" }, "priority" },
        { { "set", task, "status=101" }, "status" },
        { { "set", task, "status=-1" }, "status" },
        { { "set", task, "status=5x" }, "status" },
        { { "set", task, "deadline=0000-12-31" }, "deadline" },
        { { "set", task, "deadline=9999-12-31T23:30:00-01:00" }, "deadline" },
        { { "set", task, "deadline=2026-02-30" }, "deadline" },
        { { "set", task, "deadline=soon" }, "deadline" },
        { { "set", task, "start=today" }, "start" },
        { { "set", task, "colour=red" }, "colour" },
        { { "set", task, "summary" }, "summary" },
        { { "set", task, "summary=a\nb" }, "summary" },
        { { "set", task, "summary=\xff\xfe" }, "summary" },
        { { "set", task, "description=" + std::string(70000, 'x') }, "description" },
        { { "set", task, "status=50", "priority=9" }, "priority" },
        { { "set", appointment, "priority=1" }, "priority" },
        { { "set", appointment, "end=2026-05-04T08:00" }, "end" },
        { { "set", appointment, "start=none", "end=2026-05-04T10:00" }, "end" },
        { { "set", plain, "summary=x" }, "notes.txt" },
        { { "set", Entries() + "/missing", "summary=x" }, "missing" },
        { { "set", Entries(), "summary=x" }, "entries" },
        { { "set", Entries() + "/fifo", "summary=x" }, "fifo" },
        { { "set", task }, "FIELD" },
        { { "done", appointment }, "appointment" },
        { { "done", task, plain }, "notes.txt" },
        { { "trash", task, plain }, "notes.txt" },
        { { "new", "note" }, "note" },
        { { "new", "task", "start=today" }, "start" },
        { { "new", "appointment", "start=2026-05-04T10:00", "end=2026-05-04T09:00" }, "end" },
        { { "list", "--sort", "colour" }, "colour" },
        { { "list", "--before", "someday" }, "--before" },
        { { "list", "--open", "--done" }, "--open" },
        { { "list", "appointments", "--overdue" }, "--overdue" },
        { { "list", "notes" }, "notes" },
        { { "list", "--bogus" }, "--bogus" },
        { { "show" }, "FILE" },
        { { "frobnicate" }, "frobnicate" },
    };
    // Taken once, before the loop, and compared after each case. The cases share these two
    // entries, so a write that slips through shows up at the case that made it.
    const auto taskBefore = Attributes(task);
    const auto appointmentBefore = Attributes(appointment);
    for (const Case& c : cases) {
        TestProcess::Outcome outcome = Run(c.arguments);
        // The last argument is cut to 40 characters so that the 70,000-byte description does not
        // flood a failure message.
        std::string described = c.arguments[0] + (c.arguments.size() > 1 ? " " + c.arguments.back().substr(0, 40) : "");
        EXPECT_EQ(outcome.status, 1) << described << ": " << outcome.err;
        EXPECT_EQ(outcome.out, "") << described;
        EXPECT_EQ(Lines(outcome.err).size(), 1u) << described << ": " << outcome.err;
        EXPECT_NE(outcome.err.find(c.named), std::string::npos) << described << ": " << outcome.err;
        EXPECT_EQ(Attributes(task), taskBefore) << described;
        EXPECT_EQ(Attributes(appointment), appointmentBefore) << described;
    }
    // The same four names must be left at the end: trash moved nothing away, set did not create
    // the missing file, and a refused new made neither an entry nor a Tasks or Appointments
    // folder.
    EXPECT_EQ(ListFolder(Entries()), (std::vector<std::string> { "appointment", "fifo", "notes.txt", "task" }));
}

TEST_F(EditTest, AChangeTheFileSystemCannotHoldLeavesTheEntryAsItWas)
{
    struct Row {
        size_t size;
        int status; // 2: the file system refused it; 1: refused before anything was written
    };
    // Within an attribute's 64 KiB, beyond what ext4 keeps beside one inode; beyond 64 KiB anywhere.
    const Row rows[] = { { 20000, 2 }, { 70000, 1 } };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        const std::string path = Entries() + "/task";
        // The task from the previous row is removed so that both rows start from the same
        // attributes.
        unlink(path.c_str());
        MakeTask(path, "Short", 2, 30, Local(2026, 1, 1, 12, 0, 0), "Work", "kept");
        const auto before = Attributes(path);
        // The small status change travels with the oversized summary. Comparing all attributes
        // afterwards shows that the status is still 30, so the command applies either both changes
        // or neither.
        TestProcess::Outcome outcome = Run({ "set", path, "status=60", "summary=" + std::string(row.size, 's') });
        // Some file systems do hold 20,000 bytes in an attribute, and there success is correct and
        // the row ends early. The 70,000-byte row cannot leave this way, because it is over 65,536
        // and has to be refused everywhere.
        if (outcome.status == 0 && row.size < 65536) {
            std::printf("[ STEP ] %zu bytes: this file system holds them\n", row.size);
            continue;
        }
        EXPECT_EQ(outcome.status, row.status) << outcome.err;
        EXPECT_EQ(Lines(outcome.err).size(), 1u) << outcome.err;
        EXPECT_NE(outcome.err.find(path), std::string::npos) << outcome.err;
        // The disk has room: the words say which room is lacking, not a full disk.
        const std::string room = "Too large for the room this file system keeps for one file's attributes";
        if (row.status == 2) {
            EXPECT_NE(outcome.err.find(room), std::string::npos) << outcome.err;
        }
        EXPECT_EQ(outcome.err.find("disk is full"), std::string::npos) << outcome.err;
        EXPECT_EQ(Attributes(path), before);

        // The same value through new, where failure must also take back whatever was created on
        // the way: no path is printed and no half-made entry stays in Tasks.
        TestProcess::Outcome made = Run({ "new", "task", "summary=" + std::string(row.size, 's') });
        EXPECT_EQ(made.status, row.status) << made.err;
        if (row.status == 2) {
            EXPECT_NE(made.err.find(room), std::string::npos) << made.err;
        }
        // In the listing below, value_or turns a folder that does not exist into an empty list, so
        // both "no folder" and "an empty folder" pass.
        EXPECT_EQ(made.out, "");
        // No entry, and no folder made for it where the value was refused before anything was written.
        EXPECT_EQ(ListFolder(Entries() + "/Tasks").value_or(std::vector<std::string>()), std::vector<std::string>());
    }
}

// Two wendlow-cli processes set different fields of one task while a third writer sets another with
// setxattr, all at once, round after round: each round's three values are all in the file.
TEST_F(EditTest, WritersOfDifferentFieldsAtOnceKeepEachOthersValues)
{
    const std::string path = New({ "task", "summary=s", "description=d", "category=c" });
    ASSERT_FALSE(path.empty());
    const int kRounds = 400;
    // Serves as both the loop's stop signal and the failure text: the first round that loses a
    // value ends the loop, and the final check prints which one.
    std::string loss;
    for (int round = 0; round < kRounds && loss.empty(); round++) {
        const std::string n = std::to_string(round);
        // Both processes are created before either is waited for, so their read and write phases
        // can overlap with each other and with the SetXattr below. Finishing the first before
        // making the second would remove the race being tested.
        TestProcess summary(Options({ "set", path, "summary=s" + n }));
        TestProcess description(Options({ "set", path, "description=d" + n }));
        ASSERT_TRUE(SetXattr(path, "user.TASK:category", TypedText("c" + n)));
        const TestProcess::Outcome& first = summary.Finish();
        ASSERT_EQ(first.status, 0) << first.err;
        const TestProcess::Outcome& second = description.Finish();
        ASSERT_EQ(second.status, 0) << second.err;
        const std::map<std::string, std::string> found = Attributes(path);
        // The round number is part of each value, so a stale one is recognised: in round 7 a
        // summary of "s6" means that another writer put the old text back. Attributes other than
        // these three are not looked at.
        const std::map<std::string, std::string> expected = { { "user.TASK:summary", TypedText("s" + n) },
            { "user.TASK:description", TypedText("d" + n) }, { "user.TASK:category", TypedText("c" + n) } };
        for (const auto& [name, value] : expected) {
            auto at = found.find(name);
            if (at == found.end() || at->second != value)
                loss = "round " + n + ": " + name + " is " + (at == found.end() ? "missing" : at->second);
        }
    }
    EXPECT_EQ(loss, "");
}

TEST_F(EditTest, DoneFinishesEveryTaskNamed)
{
    const std::string first = Entries() + "/first";
    const std::string second = Entries() + "/second";
    MakeTask(first, "One", 1, 0, 0);
    // Status 99 is still unfinished, and done takes it to 100 just as it does the task at 0.
    MakeTask(second, "Two", 1, 99, 0);
    // The link lies outside the entries folder and is named relative to the working directory.
    // done follows it and changes the task it points to, whereas trash refuses a link, as the next
    // test shows.
    ASSERT_EQ(symlink(second.c_str(), (fTemp / "link").c_str()), 0);
    TestProcess::Outcome outcome = Run({ "done", "entries/first", "link" });
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(GetXattr(first, "user.TASK:status"), TypedNumber<int16_t>("SHRT", 100));
    EXPECT_EQ(GetXattr(second, "user.TASK:status"), TypedNumber<int16_t>("SHRT", 100));
}

TEST_F(EditTest, TrashMovesEntriesToTheDesktopTrashWithTheirAttributes)
{
    const std::string path = Entries() + "/task";
    MakeTask(path, "Gone", 3, 0, 0);
    ASSERT_EQ(symlink(path.c_str(), (fTemp / "link").c_str()), 0);
    // Trashing through a link could mean the link or the entry behind it, so the command refuses,
    // names the link and leaves the entry in place.
    TestProcess::Outcome refused = Run({ "trash", "link" });
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("link"), std::string::npos) << refused.err;
    EXPECT_TRUE(Exists(path));

    TestProcess::Outcome outcome = Run({ "trash", path });
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_FALSE(Exists(path));
    // The desktop trash keeps the moved file under files and a record of its origin under info,
    // with the same base name plus .trashinfo. The summary is read back from the moved file to
    // show that the attributes came along.
    const std::string trashed = Home() + "/.local/share/Trash/files/task";
    EXPECT_EQ(GetXattr(trashed, "user.TASK:summary"), TypedText("Gone"));
    auto info = ReadFile(Home() + "/.local/share/Trash/info/task.trashinfo");
    ASSERT_TRUE(info);
    EXPECT_NE(info->find("Path=" + path), std::string::npos) << *info;
}

TEST_F(EditTest, ATrashThatCannotTakeTheEntryIsNamedWithWhy)
{
    const std::string trash = Home() + "/.local/share/Trash";
    // Each row damages a fresh trash folder through spoil and names the folder and reason the
    // message must give. The lambdas only run inside the loop, after the trash has been rebuilt,
    // and rootCanWrite marks the row that relies on permission bits.
    struct Case {
        const char* what;
        bool rootCanWrite;
        std::function<void()> spoil;
        std::string folder;
        std::string why;
    } cases[] = {
        { "its files folder a link", false,
            [&] {
                // The link's target is a real, private folder, so being a link is the one thing
                // wrong with it.
                mkdir((fTemp / "elsewhere").c_str(), 0700);
                ASSERT_EQ(symlink((fTemp / "elsewhere").c_str(), (trash + "/files").c_str()), 0);
            },
            trash + "/files", "a link, which is not followed" },
        { "a trash others may write to", false, [&] { chmod(trash.c_str(), 0777); }, trash,
            "a folder that others may write to" },
        { "a file where its info folder would be", false, [&] { WriteFileForTest(trash + "/info"); }, trash + "/info",
            "not a folder" },
        { "a files folder that may not be written", true, [&] { mkdir((trash + "/files").c_str(), 0500); },
            trash + "/files", "Permission denied" },
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        // Gives the owner full rights back before clearing what the last round left. On the first
        // round there may be nothing to change or remove; the chmod result is not looked at and
        // the error code keeps remove_all from throwing.
        chmod((trash + "/files").c_str(), 0700);
        std::filesystem::remove_all(trash, ignored);
        // Permission bits do not stop root, so under root the move would succeed and the expected
        // error could not occur.
        if (c.rootCanWrite && geteuid() == 0) {
            printf("[ SKIPPED  ] %s: root writes anywhere\n", c.what);
            continue;
        }
        std::filesystem::create_directories(trash);
        // create_directories leaves the mode to the umask. Setting 0700 here makes sure that the
        // fault spoil adds is the only one the program can meet.
        chmod(trash.c_str(), 0700);
        c.spoil();
        // A failed move leaves the entry where it was, so each round takes a new name: task1,
        // task2 and so on.
        const std::string path = Entries() + "/task" + std::to_string(++round);
        MakeTask(path, "Kept", 3, 0, 0);
        TestProcess::Outcome outcome = Run({ "trash", path });
        // Status 2, not 1: the arguments were fine and the move itself failed. The message is
        // compared whole, so both the entry and the folder at fault have to appear in it.
        EXPECT_EQ(outcome.status, 2) << outcome.err;
        EXPECT_EQ(outcome.err,
            "wendlow-cli: " + path + ": could not be moved to the trash (" + c.folder + ": " + c.why + ")\n");
        EXPECT_TRUE(Exists(path)) << "left where it was";
    }
    // The last case leaves a files folder without write permission, which is undone here so that
    // it does not hinder later removal.
    chmod((trash + "/files").c_str(), 0700);
}

TEST_F(EditTest, ArgumentsAreDataNeverShellWords)
{
    // Names and values that a shell would act on are only bytes here.
    const std::string odd = Entries() + "/$(touch pwned);`id`|x";
    MakeTask(odd, "Odd", 1, 0, 0);
    ASSERT_EQ(Run({ "set", odd, "summary=$(touch pwned2) `id` ; rm -rf /" }).status, 0);
    EXPECT_EQ(GetXattr(odd, "user.TASK:summary"), TypedText("$(touch pwned2) `id` ; rm -rf /"));
    // A file whose name starts with a dash, after "--".
    const std::string dashed = Entries() + "/-n";
    MakeTask(dashed, "Dash", 1, 0, 0);
    TestProcess::Outcome outcome = Run({ "set", "--", "entries/-n", "status=5" });
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(GetXattr(dashed, "user.TASK:status"), TypedNumber<int16_t>("SHRT", 5));
    // A relative touch run by a shell would create its file in the program's working directory,
    // which is why these names are looked for in fTemp.
    EXPECT_FALSE(Exists(fTemp / "pwned"));
    EXPECT_FALSE(Exists(fTemp / "pwned2"));
}

TEST_F(EditTest, TwentyLoopsOfNewAtOnceInOneSecondAllMakeEntriesOfTheirOwn)
{
    constexpr int kLoops = 20;
    // 5,000 names from one second on, five times as many as the id search once gave up after.
    constexpr int kEach = 250;
    // Each loop stops at its first failure and says which.
    const std::string loop = std::string("for i in $(seq ") + std::to_string(kEach) + "); do \"" + WENDLOW_CLI
        + "\" new task \"summary=$1 $i\" || { echo \"failed at $i\" >&2; exit 1; }; done";
    // The processes are held by pointer, so a growing vector moves pointers and not running
    // processes.
    std::vector<std::unique_ptr<TestProcess>> loops;
    for (int n = 0; n < kLoops; n++) {
        TestProcess::Options options;
        options.program = "/bin/sh";
        // After -c and the script, the shell takes the next word as $0 and the one after it as $1.
        // Loop 3 thus gets "loop3", and its 17th task has the summary "loop3 17", which no other
        // run uses.
        options.arguments = { "-c", loop, "sh", "loop" + std::to_string(n) };
        options.directory = fTemp.Path();
        // The programs see the variables listed below and whatever KeepSanitizerOptions adds, so
        // settings of the machine running the test do not leak in.
        options.clearEnvironment = true;
        // Every program starts at the same second, so that all of them look for ids in one run of names.
        options.environment = { { "HOME", Home() }, { "WENDLOW_HOME", Entries() }, { "TZ", kZone },
            { "PATH", "/usr/bin:/bin" }, { "WENDLOW_NOW", "1830297600" } };
        KeepSanitizerOptions(&options);
        loops.push_back(std::make_unique<TestProcess>(options));
    }
    std::set<std::string> paths;
    for (int n = 0; n < kLoops; n++) {
        // The loops run side by side, so waiting for them in order costs little more than the
        // slowest one. The limit is generous because 5,000 programs have to start.
        const TestProcess::Outcome& outcome = loops[n]->Finish(std::chrono::minutes(10));
        EXPECT_EQ(outcome.status, 0) << "loop " << n << ": " << outcome.err;
        std::istringstream lines(outcome.out);
        for (std::string line; std::getline(lines, line);)
            paths.insert(line);
    }
    EXPECT_EQ(paths.size(), size_t(kLoops * kEach)) << "two programs printed the same entry";
    // Each file holds the one summary its program wrote: none was written over by another.
    std::set<std::string> summaries;
    for (const std::string& path : paths) {
        std::optional<std::string> summary = GetXattr(path, "user.TASK:summary");
        // A printed path without a summary would mean that new reported an entry it had not
        // finished writing.
        ASSERT_TRUE(summary.has_value()) << path;
        summaries.insert(*summary);
    }
    EXPECT_EQ(summaries.size(), size_t(kLoops * kEach));
}
