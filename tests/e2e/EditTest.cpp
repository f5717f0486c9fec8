#include "DesktopTest.h"
#include "tests/support/Xattr.h"

#include <OS.h>
#include <cstdint>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct EntryKind {
    const char* argument;
    const char* title;
    const char* folder;
    const char* prefix;
    const char* mimeType;
    WindowPoint summary;
    WindowPoint category;
};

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
    ASSERT_TRUE(ExitsWith(instance, 0));

    const std::string folder = Entries() + "/" + kind.folder;
    const std::vector<std::string> saved = FilesIn(folder);
    ASSERT_EQ(saved.size(), 1u);
    std::map<std::string, std::string> attributes = Attributes(folder + "/" + saved[0]);
    const std::string prefix = std::string("user.") + kind.prefix;
    EXPECT_EQ(attributes[prefix + "summary"], TypedText(summary));
    EXPECT_EQ(attributes[prefix + "category"], TypedText("Home & Garden"));
    EXPECT_EQ(attributes[prefix + "description"], TypedText(""));
    EXPECT_EQ(attributes["user.mime_type"], kind.mimeType);
    struct stat info = {};
    ASSERT_EQ(stat((folder + "/" + saved[0]).c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 0);

    std::vector<std::string> categories;
    ASSERT_TRUE(SettingsCategories(&categories));
    EXPECT_EQ(categories, std::vector<std::string> { "Home & Garden" });
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, NewEntryTest, ::testing::Values(kTask, kAppointment),
    [](const ::testing::TestParamInfo<EntryKind>& info) { return std::string(info.param.title); });

TEST_F(EndToEndEditTest, CancelKeepsTheWindowWithItsEditsAndTheNextCloseAsksAgain)
{
    TestProcess& instance = Launch({ "task" });
    std::string window;
    ASSERT_TRUE(WaitForWindow("Task", &window));
    ASSERT_TRUE(Click(window, kTaskSummary));
    ASSERT_TRUE(Type(window, "Call Bob"));
    ASSERT_TRUE(CloseAndAnswer(window, "Escape"));

    EXPECT_EQ(Windows("Task"), std::vector<std::string> { window });
    EXPECT_TRUE(FilesIn(Tasks()).empty());
    ASSERT_TRUE(CloseAndAnswer(window, "Return"));
    ASSERT_TRUE(ExitsWith(instance, 0));
    const std::vector<std::string> saved = FilesIn(Tasks());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(Attributes(Tasks() + "/" + saved[0])["user.TASK:summary"], TypedText("Call Bob"));
}

// With its folder gone the save fails: the user is told, and the window stays with the edits until a
// later close, once the folder is back, saves them.
TEST_F(EndToEndEditTest, FailedSaveKeepsTheWindowAndItsEdits)
{
    ASSERT_EQ(rmdir(Tasks().c_str()), 0);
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

    ASSERT_EQ(mkdir(Tasks().c_str(), 0700), 0);
    ASSERT_TRUE(CloseAndAnswer(window, "Return"));
    ASSERT_TRUE(ExitsWith(instance, 0));
    const std::vector<std::string> saved = FilesIn(Tasks());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(Attributes(Tasks() + "/" + saved[0])["user.TASK:summary"], TypedText("Call Bob"));
}

struct StoredEntry {
    const char* name;
    const EntryKind* kind;
    // Closed through the close box rather than with Ctrl+W.
    bool closeBox;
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
    ASSERT_EQ(before.size(), stored.attributes.size());
    const auto changed = ChangeTime(path);

    TestProcess& instance = Launch({ "--open", path });
    std::string window;
    ASSERT_TRUE(WaitForWindow(stored.kind->title, &window));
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
        // Twelve hours, longer than the duration fields offer, from a start with seconds.
        StoredEntry { "AppointmentTheWindowCannotShow", &kAppointment, false,
            {
                { "APPOINTMENT:start", TypedNumber<int32_t>("TIME", QuarterHourTomorrow() + 61) },
                { "APPOINTMENT:end", TypedNumber<int32_t>("TIME", QuarterHourTomorrow() + 61 + 12 * 3600) },
                { "APPOINTMENT:summary", TypedText("Night shift") },
                { "APPOINTMENT:description", TypedText("") },
                { "APPOINTMENT:category", TypedText("Work") },
                { "mime_type", "text/appointment" },
            } }),
    [](const ::testing::TestParamInfo<StoredEntry>& info) { return std::string(info.param.name); });
