/*
 * Checks the test helpers themselves: child processes, a private bus, virtual displays, folders,
 * HTTP answers, entry files, control lookup and time zones. Shell turns a script into options for
 * sh -c, and Ends follows through /proc a process that the test cannot wait for because it is not
 * its own child. Cases that need a bus or display server skip when the first one does not start.
 * The environment is shared by the whole test program, so the time zone cases put TZ back when
 * they end.
 */
#include "tests/support/AccessibleScreen.h"
#include "tests/support/DavAnswers.h"
#include "tests/support/EntryFiles.h"
#include "tests/support/Files.h"
#include "tests/support/LocalTime.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestProcess.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/Xattr.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

TestProcess::Options Shell(const std::string& script)
{
    TestProcess::Options options;
    options.program = "sh";
    options.arguments = { "-c", script };
    return options;
}

// Whether the process has ended (gone, or a zombie waiting for whoever inherited it), within a few seconds.
bool Ends(pid_t pid)
{
    // 500 looks, 10 ms apart, make about five seconds.
    for (int i = 0; i < 500; i++) {
        const std::optional<std::string> stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
        // The command name stands in parentheses and may itself hold spaces or a ')', so the last
        // ')' is the one that ends it. The state letter is two places on: in "42 (sh) S 1" the ')'
        // is at 6 and the S at 8.
        const size_t paren = stat ? stat->rfind(')') : std::string::npos;
        // A file that is missing, empty or cut short counts as ended too. The size is checked
        // before the state letter is read, so the index stays inside the text.
        if (!stat || stat->empty() || paren == std::string::npos || paren + 2 >= stat->size()
            || (*stat)[paren + 2] == 'Z' || (*stat)[paren + 2] == 'X')
            return true;
        usleep(10'000);
    }
    return false;
}

TEST(TestProcessTest, ReportsStatusOutputsAndTheEnvironmentItWasGiven)
{
    setenv("WENDLOW_SUPPORT_KEPT", "kept", 1);
    setenv("WENDLOW_SUPPORT_GONE", "gone", 1);
    // One variable is inherited, one added and one removed. The form ${NAME-unset} prints "unset"
    // only for a variable that does not exist, so one merely set to empty would fail the case.
    TestProcess::Options options
        = Shell("echo \"$WENDLOW_SUPPORT_KEPT $WENDLOW_SUPPORT_SET ${WENDLOW_SUPPORT_GONE-unset}\"; "
                "pwd; echo oops >&2; read line; echo \"read [$line]\"; exit 7");
    TempFolder folder;
    options.directory = folder.Path();
    options.environment = { { "WENDLOW_SUPPORT_SET", "set" }, { "WENDLOW_SUPPORT_GONE", std::nullopt } };
    TestProcess program(options);
    ASSERT_TRUE(program.Started()) << program.Problem();
    const TestProcess::Outcome& outcome = program.Finish(30s);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.status, 7);
    // At end of input read leaves its variable empty, hence the empty brackets; the script still
    // goes on to its exit 7.
    EXPECT_EQ(outcome.out, "kept set unset\n" + folder.Path() + "\nread []\n") << "standard input is /dev/null";
    EXPECT_EQ(outcome.err, "oops\n");

    options = Shell("echo $WENDLOW_SUPPORT_KEPT; echo only >&2");
    options.clearEnvironment = true;
    options.mergeErrors = true;
    // A program named with a slash needs no search in PATH, which the cleared environment lacks.
    options.program = "/bin/sh";
    TestProcess bare(options);
    const TestProcess::Outcome& alone = bare.Finish(30s);
    // The first line is empty because the variable set at the top of the case does not reach this
    // shell.
    EXPECT_EQ(alone.out, "\nonly\n") << "nothing of the test's environment, errors merged";
    EXPECT_EQ(alone.err, "");
}

TEST(TestProcessTest, ProgramThatIsNotThereExitsWith127)
{
    TestProcess::Options options;
    options.program = "wendlow-no-such-program";
    TestProcess program(options);
    EXPECT_EQ(program.Finish(30s).status, 127);
    EXPECT_EQ(TestProcess::FindProgram("wendlow-no-such-program"), "");
    EXPECT_NE(TestProcess::FindProgram("sh"), "");
}

TEST(TestProcessTest, ReadLineTakesLinesAsTheyComeAndFinishGivesTheRest)
{
    // The sleep makes the second ReadLine wait for output that is not there yet, and the last
    // printf ends without a newline.
    TestProcess program(Shell("echo first; sleep 0.2; printf 'second\\nthird\\nrest'"));
    EXPECT_EQ(program.ReadLine(30s), "first");
    EXPECT_EQ(program.ReadLine(30s), "second");
    const TestProcess::Outcome& outcome = program.Finish(30s);
    EXPECT_EQ(outcome.out, "third\nrest");
    EXPECT_EQ(program.Output(), "first\nsecond\nthird\nrest");
    // Finish does not move the reading position: it still stands after "second", so "third" can be
    // read even though outcome.out held it.
    EXPECT_EQ(program.ReadLine(1s), "third");
    EXPECT_EQ(program.ReadLine(1s), std::nullopt) << "an unfinished last line is no line";
}

TEST(TestProcessTest, TimeOutKillsTheWholeGroupAndNothingOutlivesTheObject)
{
    // A grandchild that would outlive its parent, and a program that does not end by itself.
    TestProcess program(Shell("sleep 300 & echo $!; exec sleep 300"));
    std::optional<std::string> line = program.ReadLine(30s);
    ASSERT_TRUE(line);
    const pid_t grandchild = static_cast<pid_t>(std::stol(*line));
    // exec put the long sleep in the shell's own process, so the 200 ms run out and the group is
    // killed: status 128 + 9 = 137.
    const TestProcess::Outcome& outcome = program.Finish(200ms);
    EXPECT_TRUE(outcome.timedOut);
    EXPECT_EQ(outcome.status, 128 + SIGKILL);
    EXPECT_TRUE(Ends(grandchild)) << "the group went with it";

    pid_t left = -1;
    {
        // Here the shell stays as the parent and nothing calls Finish or Stop: leaving the scope
        // alone has to end both processes.
        TestProcess quiet(Shell("sleep 300 & echo $!; wait"));
        line = quiet.ReadLine(30s);
        ASSERT_TRUE(line);
        left = static_cast<pid_t>(std::stol(*line));
        EXPECT_TRUE(quiet.Running());
    }
    EXPECT_TRUE(Ends(left)) << "what it started went with it";
}

TEST(TestProcessTest, StopAsksWithSigtermFirst)
{
    // "ready" is printed after the trap is set, so a SIGTERM sent once it is read finds the
    // handler in place. The sleeps are short because a shell runs a trap only when its foreground
    // command has ended.
    TestProcess program(Shell("trap 'echo terminated; exit 0' TERM; echo ready; while :; do sleep 0.05; done"));
    ASSERT_EQ(program.ReadLine(30s), "ready");
    // The 0 is the trap's own exit; a SIGKILL after the grace would have given 137.
    EXPECT_EQ(program.Stop(), 0);
    EXPECT_EQ(program.Output(), "ready\nterminated\n");
    EXPECT_FALSE(program.Running());
}

TEST(SessionBusTest, StartsABusOfItsOwnThatProgramsReachAndStopsIt)
{
    SessionBus bus;
    if (!bus.Start())
        GTEST_SKIP() << bus.Problem();
    ASSERT_NE(bus.Address(), "");
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(bus.Address().rfind("unix:", 0), 0u) << bus.Address();
    TestProcess::Options options;
    options.program = "dbus-send";
    // The bus daemon answers GetId itself, so no other program has to be on the bus.
    options.arguments = { "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus.GetId" };
    options.environment = { { "DBUS_SESSION_BUS_ADDRESS", bus.Address() } };
    {
        TestProcess call(options);
        const TestProcess::Outcome& outcome = call.Finish(30s);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
    }
    bus.Stop();
    EXPECT_EQ(bus.Address(), "");
    // The options hold their own copy of the address, so this call still aims at the bus that was
    // stopped.
    TestProcess late(options);
    EXPECT_NE(late.Finish(30s).status, 0) << "the daemon is gone";
}

TEST(VirtualDisplayTest, TwoServersSideBySideGetDisplaysOfTheirOwn)
{
    VirtualDisplay first;
    VirtualDisplay second;
    // Only the first start may skip the case: once one server has come up, a second that does not
    // is a failure.
    if (!first.Start("640x480x24"))
        GTEST_SKIP() << first.Problem();
    ASSERT_TRUE(second.Start("800x600x24")) << second.Problem();
    EXPECT_NE(first.Display(), second.Display());
    // The display name starts with a colon, which the socket's name leaves out: ":99" gives X99.
    const std::string socket = "/tmp/.X11-unix/X" + first.Display().substr(1);
    struct stat info;
    ASSERT_EQ(stat(socket.c_str(), &info), 0) << socket;
    // Kept now, because after Stop ServerPid gives -1 and the old number could not be asked about.
    const pid_t own = first.ServerPid();
    ASSERT_GT(own, 0);
    EXPECT_TRUE(second.ServerPid() > 0 && second.ServerPid() != own);
    first.Stop();
    // Stopped means gone: the process is reaped. Its socket cannot tell: a server of a test running
    // beside this one may take the freed number at once, and its socket the freed inode number.
    EXPECT_EQ(first.ServerPid(), -1);
    errno = 0;
    // Signal 0 is not delivered; it only asks whether the process exists. A zombie still would, so
    // ESRCH shows that the server was reaped as well as ended.
    EXPECT_EQ(kill(own, 0), -1);
    EXPECT_EQ(errno, ESRCH) << "the server outlived its Stop";
    EXPECT_TRUE(second.Running());
}

TEST(FilesTest, ListFolderSortsNamesAndSaysWhenThereIsNoFolder)
{
    TempFolder folder;
    // Made out of order, so the sorted result below cannot come from the order of creation. The
    // dot sorts before the letters.
    for (const char* name : { "b", "a", ".hidden" })
        close(open((folder / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    EXPECT_EQ(ListFolder(folder.Path()), (std::vector<std::string> { ".hidden", "a", "b" }));
    EXPECT_EQ(ListFolder(folder / "missing"), std::nullopt);
    // An empty file and a missing one must stay distinct: an empty string against nullopt.
    EXPECT_EQ(ReadFile(folder / "a"), "");
    EXPECT_EQ(ReadFile(folder / "missing"), std::nullopt);
    // A blank line is kept, and text after the last newline counts as a line, unlike in
    // TestProcess::ReadLine.
    EXPECT_EQ(Lines("one\ntwo\n\nlast"), (std::vector<std::string> { "one", "two", "", "last" }));
}

TEST(TempFolderTest, RemovesWhatACaseMadeReadOnly)
{
    std::string path;
    {
        TempFolder folder;
        path = folder.Path();
        ASSERT_EQ(mkdir((folder / "locked").c_str(), 0700), 0);
        close(open((folder / "locked/file").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
        // Removing a file needs write permission on its folder, so for an ordinary user this
        // blocks removal until TempFolder gives the owner's rights back.
        ASSERT_EQ(chmod((folder / "locked").c_str(), 0500), 0);
    }
    struct stat info;
    EXPECT_NE(lstat(path.c_str(), &info), 0) << path;
}

TEST(DavAnswersTest, AnswersCarryTheLengthOfTheirBodyAndEscapeCalendarData)
{
    // The length counts bytes, not letters: é takes two in UTF-8, so the five letters of the body
    // make 6.
    EXPECT_EQ(HttpAnswer("201 Created", "ETag: \"e1\"\r\n", "héllo"),
        "HTTP/1.1 201 Created\r\nETag: \"e1\"\r\nContent-Length: 6\r\nConnection: close\r\n\r\nhéllo");
    EXPECT_EQ(
        HttpAnswer("204 No Content"), "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(DavItem("/c/a.ics", "\"1\"", DavCalendarData("A & <B>")),
        "<d:response><d:href>/c/a.ics</d:href><d:propstat><d:prop><d:getetag>\"1\"</d:getetag>"
        "<c:calendar-data>A &amp; &lt;B&gt;</c:calendar-data></d:prop><d:status>HTTP/1.1 200 OK</d:status>"
        "</d:propstat></d:response>");
    const std::string answer = MultistatusAnswer(DavStatus("/c/b.ics"), "t1");
    // The body starts after the blank line, whose "\r\n\r\n" is four characters long.
    const std::string body = answer.substr(answer.find("\r\n\r\n") + 4);
    EXPECT_NE(answer.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos) << answer;
    EXPECT_EQ(body,
        "<d:multistatus xmlns:d=\"DAV:\" "
        "xmlns:c=\"urn:ietf:params:xml:ns:caldav\"><d:response><d:href>/c/b.ics</d:href>"
        "<d:status>HTTP/1.1 404 Not Found</d:status></d:response><d:sync-token>t1</d:sync-token></d:multistatus>");
}

TEST(EntryFilesTest, WritesTheFieldsGivenWithTheirTypesAndWidthsAndNothingElse)
{
    TempFolder folder;
    // An empty category is still a given field and gets its attribute, while fields left out get
    // none: five given and the MIME type make the six names below.
    const std::string task = WriteTask(folder.Path(), "task",
        { .summary = "Pay", .category = "", .priority = 3, .status = 40, .deadline = 0x01020304 });
    EXPECT_EQ(task, folder / "task");
    EXPECT_EQ(ReadFile(task), "");
    EXPECT_EQ(ListXattrs(task),
        (std::vector<std::string> { "user.TASK:category", "user.TASK:deadline", "user.TASK:priority",
            "user.TASK:status", "user.TASK:summary", "user.mime_type" }));
    EXPECT_EQ(GetXattr(task, "user.mime_type"), "text/task");
    // The length is spelled out because a string made from a bare literal would stop at the first
    // NUL: 4 type letters, 3 of "Pay" and the closing NUL make 8.
    EXPECT_EQ(GetXattr(task, "user.TASK:summary"), std::string("CSTRPay\0", 8));
    EXPECT_EQ(GetXattr(task, "user.TASK:category"), std::string("CSTR\0", 5));
    // Numbers follow their type low byte first, in the width of the type: 3 as four bytes, 40
    // (0x28) as two, and 0x01020304 as 04 03 02 01.
    EXPECT_EQ(GetXattr(task, "user.TASK:priority"), std::string("LONG\x03\0\0\0", 8));
    EXPECT_EQ(GetXattr(task, "user.TASK:status"), std::string("SHRT\x28\0", 6));
    EXPECT_EQ(GetXattr(task, "user.TASK:deadline"), std::string("TIME\x04\x03\x02\x01", 8));

    // With wideTimes a time takes eight bytes, 12 with its type. -1 fills them with ff, and
    // 0x100000000, one more than 32 bits can hold, sets only the fifth.
    const std::string odd = WriteAppointment(folder.Path(), "odd",
        { .start = -1, .end = 0x100000000, .wideTimes = true, .more = { { "APPOINTMENT:summary", "LONG" } } });
    EXPECT_EQ(ListXattrs(odd),
        (std::vector<std::string> {
            "user.APPOINTMENT:end", "user.APPOINTMENT:start", "user.APPOINTMENT:summary", "user.mime_type" }));
    EXPECT_EQ(GetXattr(odd, "user.APPOINTMENT:start"), std::string("TIME\xff\xff\xff\xff\xff\xff\xff\xff", 12));
    EXPECT_EQ(GetXattr(odd, "user.APPOINTMENT:end"), std::string("TIME\0\0\0\0\x01\0\0\0", 12));
    EXPECT_EQ(GetXattr(odd, "user.APPOINTMENT:summary"), "LONG") << "raw bytes go in as given";

    std::map<std::string, std::string> kernel;
    // Each name was just listed from the same file, so its value is there to dereference.
    for (const std::string& name : ListXattrs(task))
        kernel[name] = *GetXattr(task, name);
    // The same fields as the task above, so the map built in memory must equal the one read back
    // from the file.
    EXPECT_EQ(
        StoredAs("text/task",
            TaskAttributes({ .summary = "Pay", .category = "", .priority = 3, .status = 40, .deadline = 0x01020304 })),
        kernel)
        << "what the kernel lists of a file so written";

    // An empty type means no MIME type attribute, and with no fields given the list is empty.
    const std::string untyped = WriteEntryFile(folder / "untyped", "");
    EXPECT_EQ(ListXattrs(untyped), std::vector<std::string> {});
    // Never over a file that is there.
    EXPECT_NONFATAL_FAILURE(WriteEntryFile(folder / "task", "text/task"), "task");
}

TEST(AccessibleScreenTest, FindOnlyControlTakesTheOneOfItsRoleAndNameAndNoOther)
{
    AccessibleControl named;
    named.role = "push button";
    named.name = "Save";
    AccessibleControl other = named;
    other.role = "label";
    AccessibleControl twin = named;
    // Only the position differs, so role and name cannot tell the twins apart.
    twin.x = 40;
    AccessibleControl found;
    EXPECT_TRUE(FindOnlyControl({ other, named }, "push button", "Save", &found));
    EXPECT_EQ(found.role, "push button");
    EXPECT_FALSE(FindOnlyControl({ other }, "push button", "Save", &found)) << "none of that role";
    EXPECT_FALSE(FindOnlyControl({ named, twin }, "push button", "Save", &found)) << "two of them";
    EXPECT_FALSE(FindOnlyControl({ named }, "push button", "save", &found)) << "names are matched exactly";
}

TEST(ScopedTimeZoneTest, PutsBackTheZoneThatWasThereOrNone)
{
    const char* outer = getenv("TZ");
    // Copied, because the pointer from getenv may not survive the changes to TZ that follow.
    const std::optional<std::string> kept = outer ? std::optional<std::string>(outer) : std::nullopt;
    unsetenv("TZ");
    {
        const ScopedTimeZone tokyo("Asia/Tokyo");
        EXPECT_STREQ(getenv("TZ"), "Asia/Tokyo");
        // Moment 0 is midnight UTC, which is 9 o'clock in Tokyo, nine hours ahead.
        EXPECT_EQ(LocalPartsOf(0).hour, 9) << "tzset() was called";
        {
            const ScopedTimeZone utc("UTC");
            EXPECT_EQ(LocalPartsOf(0).hour, 0);
        }
        // The inner object puts back the outer one's zone, not the state before both.
        EXPECT_STREQ(getenv("TZ"), "Asia/Tokyo");
        EXPECT_EQ(LocalPartsOf(0).hour, 9);
    }
    EXPECT_EQ(getenv("TZ"), nullptr) << "none was set before";
    // This undoes the case's own unsetenv; tzset comes last so that the C library follows either
    // way.
    if (kept)
        setenv("TZ", kept->c_str(), 1);
    tzset();
}

TEST(LocalTimeTest, NamesMomentsInTheZoneTheTestSetAndBack)
{
    const ScopedTimeZone berlin("Europe/Berlin");
    // Berlin is an hour ahead of UTC in winter and two in summer. On 28 March 2027 the clocks go
    // from 2:00 to 3:00, so 2:30 is taken with the winter offset as 1:30 UTC and reads back as
    // 3:30: the same moment, 1806197400, as the row after it.
    const struct {
        const char* name;
        int year, month, day, hour, minute;
        time_t moment;
        int shownHour; // what the moment reads as, back in local time
    } cases[] = {
        { "the year's last minute", 2026, 12, 31, 23, 59, 1798757940, 23 },
        { "29 February", 2028, 2, 29, 12, 0, 1835434800, 12 },
        { "before the clocks go forward", 2027, 3, 28, 1, 30, 1806193800, 1 },
        { "in the hour the clocks skip", 2027, 3, 28, 2, 30, 1806197400, 3 },
        { "summer time", 2027, 3, 28, 3, 30, 1806197400, 3 },
        { "past 2038's signed 32 bits", 2038, 1, 19, 4, 14, 2147483640, 4 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Berlin's offset is in whole hours here, so the moment's seconds are also the local ones.
        const time_t moment = LocalTime(c.year, c.month, c.day, c.hour, c.minute, c.moment % 60);
        EXPECT_EQ(moment, c.moment);
        const LocalParts back = LocalPartsOf(moment);
        EXPECT_EQ(back.year, c.year);
        EXPECT_EQ(back.month, c.month);
        EXPECT_EQ(back.day, c.day);
        // Compared with shownHour, not hour, because the skipped 2:30 comes back as 3:30.
        EXPECT_EQ(back.hour, c.shownHour);
        EXPECT_EQ(back.minute, c.minute);
        EXPECT_EQ(back.second, c.moment % 60);
    }
    EXPECT_EQ(LocalTime(2026, 12, 32), LocalTime(2027, 1, 1)) << "fields roll over";
    EXPECT_EQ(LocalPartsOf(LocalTime(2027, 1, 1)).weekday, 5) << "a Friday";
    // 2028 is a leap year: its 366 days are counted from 0, so the last is 365.
    EXPECT_EQ(LocalPartsOf(LocalTime(2028, 12, 31)).yearDay, 365);
    // 3600 more than the first row's moment, as 23:59 comes an hour earlier in Berlin than in UTC.
    EXPECT_EQ(UtcTime(2026, 12, 31, 23, 59), 1798761540) << "UTC, whatever TZ says";
}

} // namespace
