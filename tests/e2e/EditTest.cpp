#include "DesktopTest.h"
#include "entries/EntryStore.h"
#include "tests/support/Xattr.h"

#include <cstdint>
#include <ctime>
#include <fstream>
#include <kernel/OS.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// What the cases need to know of one kind of entry. The title finds the window and also names the
// parameterized case, so it must hold only characters gtest accepts in a test name.
struct EntryKind {
    const char* argument;
    const char* title;
    const char* folder;
    // Goes between "user." and the attribute's own name, as in user.TASK:summary; the MIME type is
    // stored without it.
    const char* prefix;
    const char* mimeType;
    WindowPoint summary;
    WindowPoint category;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of EntryKind.
// Without it a failing case would print its parameter as raw bytes.
void PrintTo(const EntryKind& kind, std::ostream* out)
{
    *out << kind.title;
}

const EntryKind kTask = { "task", "Task", "Tasks", "TASK:", "text/task", kTaskSummary, kTaskCategory };
const EntryKind kAppointment = { "appointment", "Appointment", "Appointments", "APPOINTMENT:", "text/appointment",
    kAppointmentSummary, kAppointmentCategory };

// A moment the date chooser shows exactly: tomorrow, on a quarter hour, at second 0.
int32_t QuarterHourTomorrow()
{
    return static_cast<int32_t>((real_time_clock() / 900 + 96) * 900);
}

// A TIME attribute as entries store it: 4 bytes while the moment fits 32 bits, 8 beyond.
std::string StoredTime(int64_t when)
{
    if (when >= INT32_MIN && when <= INT32_MAX)
        return TypedNumber<int32_t>("TIME", static_cast<int32_t>(when));
    return TypedNumber<int64_t>("TIME", when);
}

} // namespace

class EndToEndEditTest : public DesktopTest { };

class NewEntryTest : public DesktopTest, public ::testing::WithParamInterface<EntryKind> { };

// Typed as a user would, saved at the close with Enter, the default answer; the instance ends with
// its one window, and the typed category is in the settings it leaves. The texts hold what markup
// and mnemonics would eat.
TEST_P(NewEntryTest, TypedEntryIsSavedAtCloseAndItsCategoryKept)
{
    const EntryKind& kind = GetParam();
    const std::string summary = "Milk & <b>eggs</b>";
    TestProcess& instance = Launch({ kind.argument });
    std::string window;
    ASSERT_TRUE(WaitForWindow(kind.title, &window));
    ASSERT_TRUE(Click(window, kind.summary));
    ASSERT_TRUE(Type(window, summary));
    ASSERT_TRUE(Click(window, kind.category));
    ASSERT_TRUE(Type(window, "Home & Garden"));
    ASSERT_TRUE(CloseAndAnswer(window, "Return"));
    // The exit comes before any look at the disk, so the entry and the settings are no longer
    // being written when they are read.
    ASSERT_TRUE(ExitsWith(instance, 0));

    const std::string folder = Entries() + "/" + kind.folder;
    const std::vector<std::string> saved = FilesIn(folder);
    // The program picks the file name, so the entry is found by listing the folder. This has to be
    // an ASSERT, because saved[0] is read next.
    ASSERT_EQ(saved.size(), 1u);
    std::map<std::string, std::string> attributes = Attributes(folder + "/" + saved[0]);
    const std::string prefix = std::string("user.") + kind.prefix;
    // operator[] yields an empty string for an attribute that is missing, so a lost one shows up
    // as a failed comparison and not as a crash.
    EXPECT_EQ(attributes[prefix + "summary"], TypedText(summary));
    EXPECT_EQ(attributes[prefix + "category"], TypedText("Home & Garden"));
    EXPECT_EQ(attributes[prefix + "description"], TypedText(""));
    EXPECT_EQ(attributes["user.mime_type"], kind.mimeType);
    struct stat info = {};
    ASSERT_EQ(stat((folder + "/" + saved[0]).c_str(), &info), 0);
    // An entry lives wholly in its attributes; the file itself stays empty.
    EXPECT_EQ(info.st_size, 0);

    std::vector<std::string> categories;
    ASSERT_TRUE(SettingsCategories(&categories));
    // The settings folder starts fresh, so the typed category must be the only one in the list,
    // and in it once.
    EXPECT_EQ(categories, std::vector<std::string> { "Home & Garden" });
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, NewEntryTest, ::testing::Values(kTask, kAppointment),
    [](const ::testing::TestParamInfo<EntryKind>& info) { return std::string(info.param.title); });

// A new window closed as it opened asks nothing and leaves no blank entry behind.
TEST_P(NewEntryTest, UntouchedClosesWithoutAskingAndStoresNothing)
{
    const EntryKind& kind = GetParam();
    TestProcess& instance = Launch({ kind.argument });
    std::string window;
    ASSERT_TRUE(WaitForWindow(kind.title, &window));
    ASSERT_TRUE(ClickCloseBox(window));
    ASSERT_TRUE(ExitsWith(instance, 0)) << "a save prompt would have held it";
    EXPECT_TRUE(FilesIn(Entries() + "/" + kind.folder).empty());
}

// The summary has the focus when the window opens: what is typed at once, without a click, lands there.
TEST_P(NewEntryTest, TypingAtOnceGoesIntoTheSummary)
{
    const EntryKind& kind = GetParam();
    TestProcess& instance = Launch({ kind.argument });
    std::string window;
    ASSERT_TRUE(WaitForWindow(kind.title, &window));
    ASSERT_TRUE(Type(window, "Call Bob"));
    ASSERT_TRUE(CloseAndAnswer(window, "Return"));
    ASSERT_TRUE(ExitsWith(instance, 0));
    const std::string folder = Entries() + "/" + kind.folder;
    const std::vector<std::string> saved = FilesIn(folder);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(
        Attributes(folder + "/" + saved[0])[std::string("user.") + kind.prefix + "summary"], TypedText("Call Bob"));
}

TEST_F(EndToEndEditTest, CancelKeepsTheWindowWithItsEditsAndTheNextCloseAsksAgain)
{
    TestProcess& instance = Launch({ "task" });
    std::string window;
    ASSERT_TRUE(WaitForWindow("Task", &window));
    ASSERT_TRUE(Click(window, kTaskSummary));
    ASSERT_TRUE(Type(window, "Call Bob"));
    ASSERT_TRUE(CloseAndAnswer(window, "Escape"));

    // Comparing the id, not just the count, shows that this is the same window and not a new one
    // in its place.
    EXPECT_EQ(Windows("Task"), std::vector<std::string> { window });
    EXPECT_TRUE(FilesIn(Tasks()).empty());
    // Nothing is typed again after the cancel, so the summary found at the end proves that the
    // edits survived it. The call succeeding shows that the prompt came a second time.
    ASSERT_TRUE(CloseAndAnswer(window, "Return"));
    ASSERT_TRUE(ExitsWith(instance, 0));
    const std::vector<std::string> saved = FilesIn(Tasks());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(Attributes(Tasks() + "/" + saved[0])["user.TASK:summary"], TypedText("Call Bob"));
}

// With a file in its folder's place the save fails: the user is told, and the window stays with the
// edits until a later close, once the place is free, makes the folder and saves them.
TEST_F(EndToEndEditTest, FailedSaveKeepsTheWindowAndItsEdits)
{
    ASSERT_EQ(rmdir(Tasks().c_str()), 0);
    {
        std::ofstream blocker(Tasks());
    }
    TestProcess& instance = Launch({ "task" });
    std::string window;
    ASSERT_TRUE(WaitForWindow("Task", &window));
    ASSERT_TRUE(Click(window, kTaskSummary));
    ASSERT_TRUE(Type(window, "Call Bob"));
    ASSERT_TRUE(CloseAndAnswer(window, "Return"));
    std::string alert;
    ASSERT_TRUE(WaitForWindow("Not saved", &alert));
    ASSERT_TRUE(Press(alert, { "Return" }));
    ASSERT_TRUE(WaitForWindows("Not saved", 0));
    EXPECT_EQ(Windows("Task"), std::vector<std::string> { window });
    EXPECT_TRUE(instance.Running());

    ASSERT_EQ(unlink(Tasks().c_str()), 0);
    ASSERT_TRUE(CloseAndAnswer(window, "Return"));
    ASSERT_TRUE(ExitsWith(instance, 0));
    const std::vector<std::string> saved = FilesIn(Tasks());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(Attributes(Tasks() + "/" + saved[0])["user.TASK:summary"], TypedText("Call Bob"));
}

struct StoredEntry {
    const char* name;
    // Points at kTask or kAppointment, which live as long as the program, so copies of the
    // parameter stay valid.
    const EntryKind* kind;
    // Closed through the close box rather than with Ctrl+W.
    bool closeBox;
    // Named as MakeEntry takes them, without "user."; Attributes returns them with it, so the two
    // maps can't be compared directly.
    std::map<std::string, std::string> attributes;
};

void PrintTo(const StoredEntry& stored, std::ostream* out)
{
    *out << stored.name;
}

class UntouchedEntryTest : public DesktopTest, public ::testing::WithParamInterface<StoredEntry> { };

// Opened and closed without a change: no prompt (the instance ends with the window) and not a byte
// written, also where the window cannot show a stored value as it is.
TEST_P(UntouchedEntryTest, ClosesWithoutAskingAndWritesNothing)
{
    const StoredEntry& stored = GetParam();
    const std::string path = Entries() + "/" + stored.kind->folder + "/entry";
    MakeEntry(path, stored.attributes);
    const std::map<std::string, std::string> before = Attributes(path);
    // Catches an attribute lost while setting up, which would be missing before and after alike
    // and so go unnoticed below.
    ASSERT_EQ(before.size(), stored.attributes.size());
    // Rewriting an attribute with the same value leaves the maps equal but moves the change time.
    // It is taken after MakeEntry, whose own writes move it too.
    const auto changed = ChangeTime(path);

    TestProcess& instance = Launch({ "--open", path });
    std::string window;
    ASSERT_TRUE(WaitForWindow(stored.kind->title, &window));
    // CloseAndAnswer has no place here: it deals with a save prompt, and none may appear.
    if (stored.closeBox) {
        ASSERT_TRUE(ClickCloseBox(window));
    } else {
        ASSERT_TRUE(Press(window, { "ctrl+w" }));
    }
    ASSERT_TRUE(ExitsWith(instance, 0)) << "a save prompt would have held it";

    EXPECT_EQ(Attributes(path), before);
    EXPECT_EQ(ChangeTime(path), changed) << "the entry was written";
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, UntouchedEntryTest,
    ::testing::Values(StoredEntry { "TaskWithDeadline", &kTask, false,
                          {
                              { "TASK:deadline", TypedNumber<int32_t>("TIME", QuarterHourTomorrow()) },
                              { "TASK:priority", TypedNumber<uint32_t>("LONG", 3) },
                              { "TASK:status", TypedNumber<uint16_t>("SHRT", 40) },
                              { "TASK:summary", TypedText("Buy milk") },
                              { "TASK:description", TypedText("two litres\nskimmed") },
                              { "TASK:category", TypedText("Home") },
                              { "mime_type", "text/task" },
                          } },
        // A deadline off the quarter hour and a status above the slider's 100.
        StoredEntry { "TaskTheWindowCannotShow", &kTask, true,
            {
                { "TASK:deadline", TypedNumber<int32_t>("TIME", QuarterHourTomorrow() + 437) },
                { "TASK:priority", TypedNumber<uint32_t>("LONG", 1) },
                { "TASK:status", TypedNumber<uint16_t>("SHRT", 150) },
                { "TASK:summary", TypedText("") },
                { "TASK:description", TypedText("") },
                { "TASK:category", TypedText("") },
                { "mime_type", "text/task" },
            } },
        StoredEntry { "AppointmentOfAnHour", &kAppointment, true,
            {
                { "APPOINTMENT:start", TypedNumber<int32_t>("TIME", QuarterHourTomorrow()) },
                { "APPOINTMENT:end", TypedNumber<int32_t>("TIME", QuarterHourTomorrow() + 3600) },
                { "APPOINTMENT:summary", TypedText("Dentist") },
                { "APPOINTMENT:description", TypedText("bring the card") },
                { "APPOINTMENT:category", TypedText("Health") },
                { "mime_type", "text/appointment" },
            } },
        // Priority 0, as wendlow-cli and an import store it, and a deadline at 11:23:10.
        StoredEntry { "TaskOfPriorityZero", &kTask, true,
            {
                { "TASK:deadline", TypedNumber<int32_t>("TIME", 1835432590) },
                { "TASK:priority", TypedNumber<uint32_t>("LONG", 0) },
                { "TASK:status", TypedNumber<uint16_t>("SHRT", 0) },
                { "TASK:summary", TypedText("Renew passport") },
                { "TASK:description", TypedText("") },
                { "TASK:category", TypedText("") },
                { "mime_type", "text/task" },
            } },
        StoredEntry { "TaskWithoutPriority", &kTask, false,
            {
                { "TASK:summary", TypedText("From a script") },
                { "mime_type", "text/task" },
            } },
        StoredEntry { "AppointmentOfThreeDays", &kAppointment, true,
            {
                { "APPOINTMENT:start", TypedNumber<int32_t>("TIME", 1835432590) },
                { "APPOINTMENT:end", TypedNumber<int32_t>("TIME", 1835432590 + 72 * 3600) },
                { "APPOINTMENT:summary", TypedText("Conference") },
                { "APPOINTMENT:description", TypedText("") },
                { "APPOINTMENT:category", TypedText("") },
                { "mime_type", "text/appointment" },
            } },
        // Twelve hours, longer than the duration fields offer, from a start with seconds.
        StoredEntry { "AppointmentTheWindowCannotShow", &kAppointment, false,
            {
                { "APPOINTMENT:start", TypedNumber<int32_t>("TIME", QuarterHourTomorrow() + 61) },
                { "APPOINTMENT:end", TypedNumber<int32_t>("TIME", QuarterHourTomorrow() + 61 + 12 * 3600) },
                { "APPOINTMENT:summary", TypedText("Night shift") },
                { "APPOINTMENT:description", TypedText("") },
                { "APPOINTMENT:category", TypedText("Work") },
                { "mime_type", "text/appointment" },
            } },
        // What an import kept beside it: a location and attendees, one a line that is no attendee.
        StoredEntry { "AppointmentWithLocationAndAttendees", &kAppointment, true,
            {
                { "APPOINTMENT:summary", TypedText("Review") },
                { EntryStore::kLocation, TypedText("Room <b>4</b>") },
                { EntryStore::kAttendees,
                    TypedText(
                        ";CN=Ana Lima;PARTSTAT=ACCEPTED:mailto:ana@example.com\n;CN=Bo\n:mailto:cy@example.com") },
                { "mime_type", "text/appointment" },
            } }),
    [](const ::testing::TestParamInfo<StoredEntry>& info) { return std::string(info.param.name); });

// A moment the date chooser cannot show as it is (seconds, minutes off the quarter hour), where the
// calendar is at its edges, in Europe/Berlin.
struct Moment {
    const char* name;
    int64_t when;
};

void PrintTo(const Moment& moment, std::ostream* out)
{
    *out << moment.name;
}

class ChangedSummaryTest : public DesktopTest, public ::testing::WithParamInterface<Moment> { };

// Only the summary is typed: every other value keeps its bytes, the deadline or start the chooser
// shows rounded, the priority 0 it shows as 1, the status above the slider and the appointment's
// three days beyond the duration fields included.
TEST_P(ChangedSummaryTest, LeavesEveryOtherValueAsStored)
{
    const int64_t when = GetParam().when;
    SetEnvironment("TZ", "Europe/Berlin");
    const struct {
        const EntryKind* kind;
        std::map<std::string, std::string> attributes;
    } entries[] = {
        { &kTask,
            {
                { "TASK:deadline", StoredTime(when) },
                { "TASK:priority", TypedNumber<uint32_t>("LONG", 0) },
                { "TASK:status", TypedNumber<uint16_t>("SHRT", 150) },
                { "TASK:summary", TypedText("") },
                { "TASK:description", TypedText("notes") },
                { "TASK:category", TypedText("Home") },
                { "mime_type", "text/task" },
            } },
        { &kAppointment,
            {
                { "APPOINTMENT:start", StoredTime(when) },
                { "APPOINTMENT:end", StoredTime(when + 72 * 3600 + 7) },
                { "APPOINTMENT:summary", TypedText("") },
                { "APPOINTMENT:description", TypedText("notes") },
                { "APPOINTMENT:category", TypedText("Home") },
                { EntryStore::kLocation, TypedText("Room 4") },
                { EntryStore::kAttendees, TypedText(";CN=Ana Lima:mailto:ana@example.com\n:mailto:bob@example.com") },
                { "mime_type", "text/appointment" },
            } },
    };
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.kind->title);
        const std::string path = Entries() + "/" + entry.kind->folder + "/entry";
        MakeEntry(path, entry.attributes);
        std::map<std::string, std::string> expected = Attributes(path);
        const std::string summary = std::string("user.") + entry.kind->prefix + "summary";
        expected[summary] = TypedText("Renew passport");

        TestProcess& instance = Launch({ "--open", path });
        std::string window;
        ASSERT_TRUE(WaitForWindow(entry.kind->title, &window));
        ASSERT_TRUE(Click(window, entry.kind->summary));
        ASSERT_TRUE(Type(window, "Renew passport"));
        ASSERT_TRUE(CloseAndAnswer(window, "Return"));
        ASSERT_TRUE(ExitsWith(instance, 0));
        EXPECT_EQ(Attributes(path), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, ChangedSummaryTest,
    ::testing::Values(Moment { "YearEnd", 1830293999 }, // 2027-12-31 23:59:59
        Moment { "LeapDay", 1835432590 }, // 2028-02-29 11:23:10
        Moment { "DaylightSavingStarts", 1806196990 }, // 2027-03-28 03:23:10, the first hour of summer time
        Moment { "SecondHalfPastTwo", 1824946210 }, // 2027-10-31 02:30:10 again, after the clocks go back
        Moment { "Year2037", 2127460990 }, // 2037-06-01 11:23:10
        // Past and before 32 bits, stored in 8 bytes; the end of the first is past them too.
        Moment { "LastSecondOf32Bits", 2147483647 }, // 2038-01-19 04:14:07
        Moment { "LeapDay2040", 2214123790 }, // 2040-02-29 11:23:10
        Moment { "Year1900", -2195908610 }), // 1900-06-01 10:23:10
    [](const ::testing::TestParamInfo<Moment>& info) { return std::string(info.param.name); });

// Another program takes the type away (setfattr -x, or -v text/plain) while a window edits the
// entry: the save types it again, so that the entry still opens as one.
TEST_F(EndToEndEditTest, SaveTypesAnEntryAnotherProgramUntypedMeanwhile)
{
    for (const bool removed : { true, false }) {
        SCOPED_TRACE(removed ? "type removed" : "type changed");
        const std::string path = Tasks() + "/entry";
        MakeEntry(path,
            { { "TASK:priority", TypedNumber<uint32_t>("LONG", 2) }, { "TASK:summary", TypedText("") },
                { "mime_type", "text/task" } });
        TestProcess& instance = Launch({ "--open", path });
        std::string window;
        ASSERT_TRUE(WaitForWindow("Task", &window));
        ASSERT_TRUE(Click(window, kTaskSummary));
        ASSERT_TRUE(Type(window, "Call Bob"));
        if (removed) {
            ASSERT_EQ(lremovexattr(path.c_str(), "user.mime_type"), 0);
        } else {
            ASSERT_EQ(lsetxattr(path.c_str(), "user.mime_type", "text/plain", 10, 0), 0);
        }
        ASSERT_TRUE(CloseAndAnswer(window, "Return"));
        ASSERT_TRUE(ExitsWith(instance, 0));
        std::map<std::string, std::string> attributes = Attributes(path);
        EXPECT_EQ(attributes["user.mime_type"], "text/task");
        EXPECT_EQ(attributes["user.TASK:summary"], TypedText("Call Bob"));

        TestProcess& again = Launch({ "--open", path });
        ASSERT_TRUE(WaitForWindow("Task", &window)) << "the saved entry no longer opens";
        ASSERT_TRUE(ClickCloseBox(window));
        ASSERT_TRUE(ExitsWith(again, 0));
        ASSERT_EQ(unlink(path.c_str()), 0);
    }
}
