/*
 * Checks what the reminder state and the reminder settings make of files on disk, by writing real
 * files into a temporary folder and loading them back. The state is strict: its first line must
 * match exactly, a link in its place is refused, and damage is reported while the readable parts
 * are still handed over. The settings are lenient: spaces, comments and carriage returns are
 * accepted, and a missing file means the defaults. Tests with tables of file contents reuse one
 * path, so each round rewrites the file before loading it.
 */
#include "reminders/ReminderState.h"
#include "reminders/ReminderSettings.h"

#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

TEST(ReminderStateTest, SavedStateReadsBackWithAnyPath)
{
    TempFolder folder;
    std::string path = folder / "state";
    ReminderState state;
    state.shownUntil = 1'800'000'123;
    // The second path holds a space, a line break, a percent sign, a tab, a DEL byte and a
    // two-byte UTF-8 letter. A raw line break would split the snooze line in two, and a raw
    // percent sign would read as the start of an escape.
    state.snoozes = { { "Tasks/plain", 1'800'000'600 }, { "Tasks/a b\n%c\td\x7f\xc3\xa9", 1'800'000'700 } };
    ASSERT_EQ(ReminderState::Save(path.c_str(), BString("/home/ann/Wendlow"), state), B_OK);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask drops the file type bits; what is left must let the owner read and write, and
    // nobody else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::optional<std::string> text = ReadFile(path);
    ASSERT_TRUE(text);
    // The two snoozes take two lines and the rest of the state three. An unescaped line break in
    // the second path would make it six.
    EXPECT_EQ(Lines(*text).size(), 5u) << "one line per item, whatever the paths hold:\n" << *text;

    ReminderState loaded;
    ASSERT_EQ(ReminderState::Load(path.c_str(), &loaded), B_OK);
    EXPECT_EQ(loaded.shownUntil, state.shownUntil);
    ASSERT_EQ(loaded.snoozes.size(), 2u);
    for (size_t i = 0; i < 2; i++) {
        EXPECT_EQ(loaded.snoozes[i].path, state.snoozes[i].path);
        EXPECT_EQ(loaded.snoozes[i].at, state.snoozes[i].at);
    }
}

TEST(ReminderStateTest, DamagedOrForeignFilesAreSaidToBe)
{
    TempFolder folder;
    // Status and loaded values are checked apart, because damage does not discard what did read.
    // With "shown-until 5", "snooze x Tasks/a" and "snooze 9 Tasks/b", Load returns B_BAD_DATA yet
    // leaves 5 and one snooze. An unknown key such as "colour" is not damage.
    struct Case {
        const char* what;
        std::string content;
        status_t status;
        time_t shownUntil;
        size_t snoozes;
    } cases[] = {
        { "empty", "", B_BAD_DATA, 0, 0 },
        { "another file", "[Desktop Entry]\n", B_BAD_DATA, 0, 0 },
        { "no moment", "wendlow-reminders 1\n", B_BAD_DATA, 0, 0 },
        { "a moment that is no number", "wendlow-reminders 1\nshown-until soon\n", B_BAD_DATA, 0, 0 },
        { "a bad snooze kept out", "wendlow-reminders 1\nshown-until 5\nsnooze x Tasks/a\nsnooze 9 Tasks/b\n",
            B_BAD_DATA, 5, 1 },
        { "a bad escape", "wendlow-reminders 1\nshown-until 5\nsnooze 9 Tasks/%G1\n", B_BAD_DATA, 5, 0 },
        { "a later version's keys", "wendlow-reminders 1\nshown-until 5\ncolour blue\n", B_OK, 5, 0 },
        { "the largest moment", "wendlow-reminders 1\nshown-until 9223372036854775807\n", B_OK, 9223372036854775807,
            0 },
        { "a moment past the largest", "wendlow-reminders 1\nshown-until 9223372036854775808\n", B_BAD_DATA, 0, 0 },
        { "nineteen nines", "wendlow-reminders 1\nshown-until 9999999999999999999\n", B_BAD_DATA, 0, 0 },
        { "a snooze past the largest", "wendlow-reminders 1\nshown-until 5\nsnooze 99999999999999999999 Tasks/a\n",
            B_BAD_DATA, 5, 0 },
        { "a sign", "wendlow-reminders 1\nshown-until -5\nsnooze +9 Tasks/a\n", B_BAD_DATA, 0, 0 },
    };
    // The largest signed 64-bit value loads as it is, and one more is refused rather than wrapped
    // or cut to the limit. A sign is refused too: "+9" leaves no snooze, just as "-5" leaves no
    // moment.
    for (const Case& c : cases) {
        std::string path = folder / "state";
        // The temporary stream is closed at the end of this statement, so the content is written
        // out before Load opens the file.
        std::ofstream(path, std::ios::trunc) << c.content;
        ReminderState state;
        EXPECT_EQ(ReminderState::Load(path.c_str(), &state), c.status) << c.what;
        EXPECT_EQ(state.shownUntil, c.shownUntil) << c.what;
        EXPECT_EQ(state.snoozes.size(), c.snoozes) << c.what;
    }
    ReminderState none;
    // A missing file has a status of its own, so a caller can tell it from an empty one, which is
    // B_BAD_DATA.
    EXPECT_EQ(ReminderState::Load((folder / "missing").c_str(), &none), B_ENTRY_NOT_FOUND);
}

TEST(ReminderStateTest, TheStateIsNeverReadOrWrittenThroughALink)
{
    TempFolder folder;
    const std::string target = folder / "target";
    const std::string original = "wendlow-reminders 1\nshown-until 5\n";
    std::ofstream(target) << original;
    struct Case {
        const char* what;
        // A relative link is resolved from the folder the link lies in, so "target" leads to the
        // same file as the absolute path.
        std::string link;
    } cases[] = {
        { "to a file", target },
        { "relative", "target" },
        { "to nothing yet", folder / "missing" },
    };
    for (const Case& c : cases) {
        const std::string path = folder / "state";
        // The link of the round before is still here, and symlink fails on a name that exists. In
        // the first round there is nothing to remove, so the result is not checked.
        unlink(path.c_str());
        ASSERT_EQ(symlink(c.link.c_str(), path.c_str()), 0) << c.what;
        ReminderState state;
        state.shownUntil = 1'800'000'000;
        EXPECT_EQ(ReminderState::Save(path.c_str(), BString("/home/ann/Wendlow"), state), B_NOT_ALLOWED) << c.what;
        ReminderState loaded;
        EXPECT_EQ(ReminderState::Load(path.c_str(), &loaded), B_NOT_ALLOWED) << c.what;
        // The target is a valid state with the moment 5, so a 0 here shows that nothing was read
        // through the link.
        EXPECT_EQ(loaded.shownUntil, 0) << c.what;
        struct stat info;
        // lstat looks at the link itself. stat would follow it, and would fail for the link that
        // points to nothing.
        ASSERT_EQ(lstat(path.c_str(), &info), 0) << c.what;
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << c.what << ": the link stays";
        EXPECT_EQ(ReadFile(target).value_or("(gone)"), original) << c.what;
        EXPECT_FALSE(ReadFile(folder / "missing")) << c.what << ": nothing made where it points";
    }
}

TEST(ReminderStateTest, EachFolderHasAStateFileOfItsOwnInTheStateFolder)
{
    TempFolder folder;
    const char* previous = getenv("XDG_STATE_HOME");
    // Copied because the setenv below may invalidate the pointer getenv returned.
    std::string saved = previous != nullptr ? previous : "";
    setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
    BString a;
    BString b;
    BString again;
    // EXPECT rather than ASSERT up to the restore below: a failed ASSERT would leave the test at
    // once, with XDG_STATE_HOME still pointing into the temporary folder for the tests after it.
    EXPECT_EQ(ReminderState::PathFor(BString("/home/ann/Wendlow"), &a, true), B_OK);
    EXPECT_EQ(ReminderState::PathFor(BString("/home/ann/Other"), &b, true), B_OK);
    EXPECT_EQ(ReminderState::PathFor(BString("/home/ann/Wendlow"), &again, false), B_OK);
    if (previous != nullptr)
        setenv("XDG_STATE_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(a, again);
    EXPECT_NE(a, b);
    // rfind with position 0 matches at the start only, so this is a test for the prefix; what
    // follows "reminders-" is left open.
    EXPECT_EQ(a.Std().rfind(folder / "state/wendlow/reminders-", 0), 0u) << a.String();
    struct stat info;
    ASSERT_EQ(stat((folder / "state/wendlow").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// A number without a unit counts minutes, so "15" and "15m" are both 900 seconds. Failure is -1
// because 0 is a valid duration. The limit lies at 366 days, 31,622,400 seconds, and 367 days are
// refused.
TEST(ReminderSettingsTest, Durations)
{
    struct Case {
        const char* text;
        time_t seconds;
    } cases[] = {
        { "15", 900 },
        { "15m", 900 },
        { " 2h ", 7200 },
        { "90s", 90 },
        { "1d", 86400 },
        { "0", 0 },
        { "366d", 366 * 86400 },
        { "367d", -1 },
        { "99999999999999999999", -1 },
        { "-5m", -1 },
        { "5 weeks", -1 },
        { "", -1 },
        { "m", -1 },
        { "1.5h", -1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReminderSettings::ParseDuration(c.text), c.seconds) << '"' << c.text << '"';
}

TEST(ReminderSettingsTest, TheFileSetsWhatItNamesAndSaysWhereItIsWrong)
{
    TempFolder folder;
    std::string path = folder / "wendlow_reminders";
    struct Case {
        const char* content;
        status_t status;
        time_t task;
        time_t appointment;
        const char* problem;
    } cases[] = {
        { "# comment\ntask-before = 1h\n\n", B_OK, 3600, 900, "" },
        { "appointment-before=5m # short\n", B_OK, 900, 300, "" },
        { "task-before = 1h\nsnooze-for = 5m\n", B_BAD_VALUE, 3600, 900, ":2: unknown key \"snooze-for\"" },
        { "snooze = 0\n", B_BAD_VALUE, 900, 900, ":1: \"0\" is not a duration" },
        { "task-before 1h\n", B_BAD_VALUE, 900, 900, ":1: expected" },
        { "task-before = soon\n", B_BAD_VALUE, 900, 900, ":1: \"soon\" is not a duration" },
    };
    // Lines before a bad one keep their effect: "task-before = 1h" followed by an unknown key
    // gives B_BAD_VALUE with taskBefore at 3600. "snooze = 0" is refused here although
    // ParseDuration accepts "0", so that limit belongs to the key.
    for (const Case& c : cases) {
        std::ofstream(path, std::ios::trunc) << c.content;
        ReminderSettings settings;
        std::string problem;
        EXPECT_EQ(ReminderSettings::Load(path.c_str(), &settings, &problem), c.status) << c.content;
        EXPECT_EQ(settings.taskBefore, c.task) << c.content;
        EXPECT_EQ(settings.appointmentBefore, c.appointment) << c.content;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        if (c.status != B_OK) {
            EXPECT_EQ(problem.rfind(path, 0), 0u) << "the message names the file: " << problem;
        }
    }
    ReminderSettings defaults;
    std::string problem;
    // Unlike a missing state file, missing settings are no error; the defaults stand.
    EXPECT_EQ(ReminderSettings::Load((folder / "missing").c_str(), &defaults, &problem), B_OK);
    EXPECT_EQ(defaults.taskBefore, 900);
}

// Files written by hand or by earlier versions read as they always have.
TEST(ReminderSettingsTest, HandWrittenFilesReadAsTheyAlwaysHave)
{
    TempFolder folder;
    std::string path = folder / "wendlow_reminders";
    struct Case {
        const char* what;
        const char* content;
        time_t task;
        time_t snooze;
    } cases[] = {
        { "the last of a repeated key", "task-before = 2h\ntask-before = 3h\n", 3 * 3600, 600 },
        { "a last line without newline", "snooze = 5m\ntask-before = 1h", 3600, 300 },
        { "a comment after a value", "task-before = 1h # not 2h\n", 3600, 600 },
        { "an indented comment", "   # task-before = 2h\n", 900, 600 },
        { "a comment without a key", "# = \n\n  \t\nsnooze=2m\n", 900, 120 },
        { "a carriage return", "task-before = 1h\r\nsnooze = 1m\r\n", 3600, 60 },
    };
    // A value of 900 for the task or 600 for the snooze is the default, which shows that the file
    // did not set that key. The indented comment proves itself this way: were it read as a
    // setting, the task would be at 7200.
    for (const Case& c : cases) {
        std::ofstream(path, std::ios::trunc) << c.content;
        ReminderSettings settings;
        std::string problem;
        EXPECT_EQ(ReminderSettings::Load(path.c_str(), &settings, &problem), B_OK) << c.what << ": " << problem;
        EXPECT_EQ(settings.taskBefore, c.task) << c.what;
        EXPECT_EQ(settings.snooze, c.snooze) << c.what;
    }
}

TEST(ReminderStateTest, TheFirstLineIsExactAndTheRestAsWritten)
{
    TempFolder folder;
    struct Case {
        const char* what;
        std::string content;
        status_t status;
        time_t shownUntil;
    } cases[] = {
        { "a blank line and no last newline", "wendlow-reminders 1\n\nfolder x\nshown-until 5", B_OK, 5 },
        { "the last of a repeated moment", "wendlow-reminders 1\nshown-until 5\nshown-until 7\n", B_OK, 7 },
        { "an indented first line", " wendlow-reminders 1\nshown-until 5\n", B_BAD_DATA, 0 },
        { "a first line with a carriage return", "wendlow-reminders 1\r\nshown-until 5\n", B_BAD_DATA, 0 },
        { "a blank first line", "\nwendlow-reminders 1\nshown-until 5\n", B_BAD_DATA, 0 },
        { "two spaces before the moment", "wendlow-reminders 1\nshown-until  5\n", B_BAD_DATA, 0 },
        { "an indented key", "wendlow-reminders 1\n shown-until 5\n", B_BAD_DATA, 0 },
    };
    // Once the first line fails, nothing after it counts: "shown-until 5" is well formed on the
    // second line, yet the moment stays 0. The carriage return and the indentation that the
    // settings accept are errors here.
    for (const Case& c : cases) {
        std::string path = folder / "state";
        std::ofstream(path, std::ios::trunc) << c.content;
        ReminderState state;
        EXPECT_EQ(ReminderState::Load(path.c_str(), &state), c.status) << c.what;
        EXPECT_EQ(state.shownUntil, c.shownUntil) << c.what;
    }
}

// A snoozed occurrence keeps its original start; the snooze line itself stays as it was, for a reader
// that knows nothing of series.
TEST(ReminderStateTest, ASnoozedOccurrenceReadsBackWithItsOriginal)
{
    TempFolder folder;
    std::string path = folder / "state";
    ReminderState state;
    state.shownUntil = 1'800'000'123;
    // The original of the first snooze lies past 2147483647, the last second of a signed 32-bit
    // time, so a narrower type on the way to the file or back would show.
    state.snoozes = { { "Appointments/stand up", 1'800'000'600, 2'147'483'700 }, { "Tasks/plain", 1'800'000'700 } };
    ASSERT_EQ(ReminderState::Save(path.c_str(), BString("/home/ann/Wendlow"), state), B_OK);
    std::optional<std::string> text = ReadFile(path);
    ASSERT_TRUE(text);
    std::vector<std::string> lines = Lines(*text);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "snooze 1800000600 Appointments/stand%20up"), lines.end()) << *text;
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "snooze-occurrence 2147483700 Appointments/stand%20up"), lines.end())
        << *text;
    ReminderState loaded;
    ASSERT_EQ(ReminderState::Load(path.c_str(), &loaded), B_OK);
    ASSERT_EQ(loaded.snoozes.size(), 2u);
    EXPECT_EQ(loaded.snoozes[0].original, 2'147'483'700);
    // An entry that does not repeat has no snooze-occurrence line, and 0 stands for that.
    EXPECT_EQ(loaded.snoozes[1].original, 0);
}
