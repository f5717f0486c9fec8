#include "DesktopTest.h"
#include "browser/BrowserSettings.h"
#include "tests/support/AccessibleScreen.h"
#include "tests/support/Xattr.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <kernel/OS.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <app/Message.h>
#include <support/String.h>

namespace {

constexpr time_t kDay = 86400;
// What an overdue task's deadline starts with, besides its colour.
const std::string kOverdueMarker = "\xE2\x9A\xA0 ";

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex = "0x";
    for (unsigned char byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

std::string Join(const std::vector<std::string>& texts)
{
    std::string joined;
    for (const std::string& text : texts)
        joined += "[" + text + "]";
    return joined;
}

} // namespace

// The browser as a user meets it: the real program on a virtual display, driven through xdotool, its
// list read through AT-SPI as a screen reader reads it, the files read back through getfattr.
class EndToEndBrowseTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (access(AccessibleScreen::Program().c_str(), X_OK) != 0 || access("/usr/bin/python3", X_OK) != 0)
            GTEST_SKIP() << "no python3 for the screen reader's view (scripts/install-deps installs it)";
        StartAccessibilityBus();
    }

    static TaskFields Task(const std::string& summary, int32_t priority, time_t deadline, const std::string& category)
    {
        return { .summary = summary,
            .description = "",
            .category = category,
            .priority = priority,
            .status = 0,
            .deadline = deadline != 0 ? std::optional<int64_t>(deadline) : std::nullopt };
    }

    void MakeUsualTasks()
    {
        const time_t now = real_time_clock();
        MakeTask(Tasks() + "/1", Task("Pay the rent", 1, now - kDay, "Home"));
        MakeTask(Tasks() + "/2", Task("Write the report", 3, now + 2 * kDay, "Work"));
        MakeTask(Tasks() + "/3", Task("Fix the bike", 2, now + 5 * kDay, "Home"));
        MakeTask(Tasks() + "/4", Task("Plan the offsite", 2, now + 9 * kDay, "Work"));
    }

    void OpenBrowser()
    {
        fInstance = &Launch({ "--browse", Entries() });
        ASSERT_TRUE(WaitForWindow("Wendlow \xE2\x80\x93 " + Entries(), &fBrowser));
    }

    ::testing::AssertionResult ReadScreen(AccessibleScreen* screen)
    {
        return DesktopTest::ReadScreen(*fInstance, screen);
    }

    // The summaries of the task list, top to bottom, as a screen reader reads them.
    std::vector<std::string> TaskSummaries(const AccessibleScreen& screen)
    {
        const AccessibleTable* tasks = screen.TableStartingWith("Priority");
        return tasks != nullptr ? tasks->Column("Summary") : std::vector<std::string>();
    }

    // Waits until the task list reads `expected` (whole, in order; or as a set when unordered).
    ::testing::AssertionResult WaitForTasks(const std::vector<std::string>& expected, bool unordered = false)
    {
        const auto deadline = Clock::now() + kDeadline;
        std::vector<std::string> shown;
        for (;;) {
            AccessibleScreen screen;
            // A reader that meets the accessibility bus while it starts fails; the next one reads.
            ::testing::AssertionResult read = ReadScreen(&screen);
            if (!read && Clock::now() >= deadline)
                return read;
            shown = TaskSummaries(screen);
            std::vector<std::string> wanted = expected;
            if (unordered) {
                std::sort(shown.begin(), shown.end());
                std::sort(wanted.begin(), wanted.end());
            }
            if (shown == wanted)
                return ::testing::AssertionSuccess();
            if (Clock::now() >= deadline)
                return ::testing::AssertionFailure() << "the list reads " << Join(shown) << ", not " << Join(expected);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    // A click in the middle of what the screen reader names, once it shows.
    ::testing::AssertionResult ClickNamed(const std::string& role, const std::string& name)
    {
        const auto deadline = Clock::now() + kDeadline;
        for (;;) {
            AccessibleScreen screen;
            ::testing::AssertionResult read = ReadScreen(&screen);
            if (!read && Clock::now() >= deadline)
                return read;
            if (const AccessibleControl* control = screen.Find(role, name)) {
                int x = control->x + control->width / 2;
                const int y = control->y + control->height / 2;
                // A second click where the last one fell, soon after it, is a double click to Qt, and a
                // header takes that for no click at all: the same control is clicked a little aside.
                if (std::abs(x - fLastClickX) <= kDoubleClickDistance
                    && std::abs(y - fLastClickY) <= kDoubleClickDistance)
                    x += (x + control->width / 4 < control->x + control->width) ? control->width / 4
                                                                                : -control->width / 4;
                fLastClickX = x;
                fLastClickY = y;
                return Run("xdotool", { "mousemove", std::to_string(x), std::to_string(y), "click", "1" });
            }
            if (Clock::now() >= deadline)
                return ::testing::AssertionFailure() << "no " << role << " \"" << name << "\" shows";
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    // Qt's default distance within which two clicks make a double click, with a pixel to spare.
    static constexpr int kDoubleClickDistance = 6;
    int fLastClickX = -100;
    int fLastClickY = -100;

    // Opens a pop-up (a combo box to screen readers, named by its label) and chooses an item from the keyboard, `downs`
    // items down from its top (separators are passed over): pop-up menus are no part of the application's tree that
    // screen readers walk, they hear of them as they open.
    ::testing::AssertionResult Choose(const std::string& field, int downs)
    {
        ::testing::AssertionResult opened = ClickNamed("combo box", field);
        if (!opened)
            return opened;
        // The pop-up takes the keyboard once it shows; xdotool finds it by its class, it has no name.
        const auto deadline = Clock::now() + kDeadline;
        std::string popups;
        while (!Run("xdotool", { "search", "--onlyvisible", "--classname", "wendlow" }, &popups)
            || std::count(popups.begin(), popups.end(), '\n') < 2) {
            if (Clock::now() >= deadline)
                return ::testing::AssertionFailure() << "the pop-up of \"" << field << "\" did not open";
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::vector<std::string> keys = { "key" };
        for (int i = 0; i < downs; i++)
            keys.push_back("Down");
        keys.push_back("Return");
        return Run("xdotool", keys);
    }

    ::testing::AssertionResult WaitForAttribute(
        const std::string& path, const std::string& name, const std::string& value)
    {
        const auto deadline = Clock::now() + kDeadline;
        for (;;) {
            std::map<std::string, std::string> attributes = Attributes(path);
            if (attributes[name] == value)
                return ::testing::AssertionSuccess();
            if (Clock::now() >= deadline)
                return ::testing::AssertionFailure() << name << " of " << path << " is " << Hex(attributes[name]);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    TestProcess* fInstance = nullptr;
    std::string fBrowser;
};

TEST_F(EndToEndBrowseTest, EntriesMadeByWendlowTaskAndBySetfattrAppear)
{
    MakeUsualTasks();
    OpenBrowser();
    ASSERT_TRUE(WaitForTasks({ "Pay the rent", "Write the report", "Fix the bike", "Plan the offsite" }));

    // Another program writes an entry with setfattr, attribute by attribute.
    const std::string made = Tasks() + "/5";
    std::ofstream(made) << "";
    ASSERT_TRUE(Run("setfattr", { "-n", "user.TASK:summary", "-v", Hex(TypedText("Water the plants")), made }));
    ASSERT_TRUE(Run("setfattr", { "-n", "user.mime_type", "-v", "text/task", made }));
    ASSERT_TRUE(Run("setfattr",
        { "-n", "user.TASK:deadline", "-v",
            Hex(TypedNumber<int32_t>("TIME", static_cast<int32_t>(real_time_clock() + 3 * kDay))), made }));
    EXPECT_TRUE(
        WaitForTasks({ "Pay the rent", "Write the report", "Water the plants", "Fix the bike", "Plan the offsite" }));

    // A task written in Wendlow's own window, saved as it closes.
    Launch({ "task" });
    std::string editor;
    ASSERT_TRUE(WaitForWindow("Task", &editor));
    ASSERT_TRUE(Click(editor, kTaskSummary));
    ASSERT_TRUE(Type(editor, "Buy stamps & <envelopes>"));
    ASSERT_TRUE(CloseAndAnswer(editor, "Return"));
    EXPECT_TRUE(WaitForTasks({ "Pay the rent", "Write the report", "Water the plants", "Fix the bike",
                                 "Plan the offsite", "Buy stamps & <envelopes>" },
        true));
}

TEST_F(EndToEndBrowseTest, SearchCategorySortAndOverdueShowTheRightRows)
{
    MakeUsualTasks();
    OpenBrowser();
    ASSERT_TRUE(WaitForTasks({ "Pay the rent", "Write the report", "Fix the bike", "Plan the offsite" }));

    // Ctrl+F and typing: what matches, case aside, as each key comes.
    ASSERT_TRUE(Press(fBrowser, { "ctrl+f" }));
    ASSERT_TRUE(Type(fBrowser, "THE"));
    EXPECT_TRUE(WaitForTasks({ "Pay the rent", "Write the report", "Fix the bike", "Plan the offsite" }));
    ASSERT_TRUE(Type(fBrowser, " b"));
    EXPECT_TRUE(WaitForTasks({ "Fix the bike" }));
    ASSERT_TRUE(Press(fBrowser, { "ctrl+a", "BackSpace" }));
    EXPECT_TRUE(WaitForTasks({ "Pay the rent", "Write the report", "Fix the bike", "Plan the offsite" }));

    // "All Categories", then the categories there are: Home, Work.
    ASSERT_TRUE(Choose("Category", 3));
    EXPECT_TRUE(WaitForTasks({ "Write the report", "Plan the offsite" }));
    ASSERT_TRUE(Choose("Category", 1));
    EXPECT_TRUE(WaitForTasks({ "Pay the rent", "Write the report", "Fix the bike", "Plan the offsite" }));

    // By priority, and again the other way; the two of priority 2 keep their deadline order both ways.
    ASSERT_TRUE(ClickNamed("table column header", "Priority"));
    EXPECT_TRUE(WaitForTasks({ "Pay the rent", "Fix the bike", "Plan the offsite", "Write the report" }));
    ASSERT_TRUE(ClickNamed("table column header", "Priority"));
    EXPECT_TRUE(WaitForTasks({ "Write the report", "Fix the bike", "Plan the offsite", "Pay the rent" }));

    // "All", "Open", "Overdue" ...
    ASSERT_TRUE(Choose("Show", 3));
    EXPECT_TRUE(WaitForTasks({ "Pay the rent" }));
    AccessibleScreen screen;
    ASSERT_TRUE(ReadScreen(&screen));
    const AccessibleTable* tasks = screen.TableStartingWith("Priority");
    ASSERT_NE(tasks, nullptr);
    ASSERT_EQ(tasks->Column("Deadline").size(), 1u);
    EXPECT_EQ(tasks->Column("Deadline")[0].rfind(kOverdueMarker, 0), 0u) << "not by colour alone";
}

TEST_F(EndToEndBrowseTest, EnterOpensTheEditorAndMarkDoneAndTrashChangeTheFiles)
{
    MakeUsualTasks();
    const std::string rent = Tasks() + "/1";
    const std::map<std::string, std::string> before = Attributes(rent);
    // A settings file with a category and a field of another program's, which the browser's layout
    // joins without touching them.
    {
        BMessage settings(static_cast<uint32>(0));
        settings.AddString("categories", "Garden");
        settings.AddInt32("another program's field", 7);
        std::string flat(static_cast<size_t>(settings.FlattenedSize()), '\0');
        ASSERT_EQ(settings.Flatten(flat.data(), static_cast<ssize_t>(flat.size())), B_OK);
        std::ofstream(SettingsFile(), std::ios::binary) << flat;
    }
    OpenBrowser();
    ASSERT_TRUE(WaitForTasks({ "Pay the rent", "Write the report", "Fix the bike", "Plan the offsite" }));

    // Enter opens the entry's editor; Enter again brings that one back rather than another.
    ASSERT_TRUE(ClickNamed("table cell", "Pay the rent"));
    ASSERT_TRUE(Press(fBrowser, { "Return" }));
    std::string editor;
    ASSERT_TRUE(WaitForWindow("Task", &editor));
    ASSERT_TRUE(Press(fBrowser, { "Return" }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(WaitForWindows("Task", 1));
    ASSERT_TRUE(ClickCloseBox(editor));
    ASSERT_TRUE(WaitForWindowGone("Task", editor));
    EXPECT_EQ(Attributes(rent), before) << "an editor closed unchanged writes nothing";

    ASSERT_TRUE(ClickNamed("push button", "Mark Done"));
    EXPECT_TRUE(WaitForAttribute(rent, "user.TASK:status", TypedNumber<uint16_t>("SHRT", 100)));
    ASSERT_TRUE(ClickNamed("push button", "Mark Not Done"));
    EXPECT_TRUE(WaitForAttribute(rent, "user.TASK:status", TypedNumber<uint16_t>("SHRT", 0)));
    std::map<std::string, std::string> after = Attributes(rent);
    EXPECT_EQ(after, before) << "only the status changed, and it is back";

    // Delete asks first; the default button moves the entry into the home trash with its attributes.
    ASSERT_TRUE(Press(fBrowser, { "Delete" }));
    std::string alert;
    ASSERT_TRUE(WaitForWindow("Move to Trash", &alert));
    ASSERT_TRUE(ClickDefaultButton(alert));
    EXPECT_TRUE(WaitForTasks({ "Write the report", "Fix the bike", "Plan the offsite" }));
    EXPECT_NE(access(rent.c_str(), F_OK), 0);
    const std::string trash = Scratch() + "/data/Trash";
    EXPECT_EQ(Attributes(trash + "/files/1"), before);
    std::ifstream info(trash + "/info/1.trashinfo");
    std::stringstream text;
    text << info.rdbuf();
    EXPECT_EQ(text.str().rfind("[Trash Info]\nPath=" + rent + "\nDeletionDate=", 0), 0u) << text.str();

    // A second --browse of the folder is handed to the instance, which brings its window back.
    TestProcess& again = Launch({ "--browse", Entries() });
    EXPECT_TRUE(ExitsWith(again, 0));
    EXPECT_TRUE(WaitForWindows("Wendlow \xE2\x80\x93 " + Entries(), 1));

    ASSERT_TRUE(Press(fBrowser, { "ctrl+w" }));
    EXPECT_TRUE(ExitsWith(*fInstance, 0));
    std::ifstream file(SettingsFile(), std::ios::binary);
    const std::string flat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    BMessage settings;
    ASSERT_EQ(settings.Unflatten(flat.data(), static_cast<ssize_t>(flat.size())), B_OK);
    BString category;
    EXPECT_EQ(settings.FindString("categories", &category), B_OK);
    EXPECT_EQ(category, BString("Garden"));
    int32 other = 0;
    EXPECT_EQ(settings.FindInt32("another program's field", &other), B_OK);
    EXPECT_EQ(other, 7);
    BrowserSettings layout;
    layout.Read(settings);
    EXPECT_TRUE(layout.frame.IsValid()) << "the window's frame is kept";
    EXPECT_EQ(layout.tasks.widths.size(), 5u) << "and the task columns' widths";
    EXPECT_EQ(layout.tasks.sortColumn, 3) << "and the sort, by deadline";
}

// "New Task" in a browser of another folder than the one Wendlow started in: the entry goes into that
// folder's Tasks/, made when missing, and shows in the list once saved.
TEST_F(EndToEndBrowseTest, NewTaskGoesIntoTheBrowsedFolder)
{
    const std::string other = Scratch() + "/elsewhere";
    ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
    fInstance = &Launch({ "--browse", other });
    ASSERT_TRUE(WaitForWindow("Wendlow \xE2\x80\x93 " + other, &fBrowser));
    ASSERT_TRUE(WaitForTasks({}));
    ASSERT_TRUE(ClickNamed("push button", "New Task"));
    std::string editor;
    ASSERT_TRUE(WaitForWindow("Task", &editor));
    ASSERT_TRUE(Click(editor, kTaskSummary));
    ASSERT_TRUE(Type(editor, "Sort the photos"));
    ASSERT_TRUE(CloseAndAnswer(editor, "Return"));
    EXPECT_TRUE(WaitForTasks({ "Sort the photos" }));
    const std::vector<std::string> made = FilesIn(other + "/Tasks");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(Attributes(other + "/Tasks/" + made[0])["user.TASK:summary"], TypedText("Sort the photos"));
    EXPECT_TRUE(FilesIn(Tasks()).empty()) << "nothing in the folder Wendlow started in";
    ASSERT_TRUE(Press(fBrowser, { "ctrl+w" }));
    EXPECT_TRUE(ExitsWith(*fInstance, 0));
}

// What a screen reader announces: the browser as a frame, its list by name, "Overdue" once for an
// overdue row (not with every cell), the trash prompt as an alert; nothing takes the focus unnamed.
TEST_F(EndToEndBrowseTest, ScreenReadersHearTheWindowsForWhatTheyAreAndOverdueOnceARow)
{
    MakeUsualTasks();
    OpenBrowser();
    ASSERT_TRUE(WaitForTasks({ "Pay the rent", "Write the report", "Fix the bike", "Plan the offsite" }));
    AccessibleScreen screen;
    ASSERT_TRUE(ReadScreen(&screen));
    const std::string title = "Wendlow \xE2\x80\x93 " + Entries();
    const AccessibleWindow* browser = screen.FindWindow(title);
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->role, "frame");
    const AccessibleTable* tasks = screen.TableStartingWith("Priority");
    ASSERT_NE(tasks, nullptr);
    EXPECT_EQ(tasks->name, "Tasks");
    ASSERT_EQ(tasks->descriptions.size(), 4u);
    const std::vector<std::pair<int, std::string>> once = { { 0, "Overdue" } };
    EXPECT_EQ(tasks->descriptions[0], once) << "the overdue row";
    for (size_t row = 1; row < tasks->descriptions.size(); row++)
        EXPECT_TRUE(tasks->descriptions[row].empty()) << tasks->rows[row][1];
    std::string unnamed;
    for (const std::string& role : screen.unnamedFocusable)
        unnamed += "[" + role + "]";
    EXPECT_EQ(unnamed, "") << "focusable without a name";

    ASSERT_TRUE(ClickNamed("table cell", "Pay the rent"));
    ASSERT_TRUE(Press(fBrowser, { "Delete" }));
    std::string alert;
    ASSERT_TRUE(WaitForWindow("Move to Trash", &alert));
    ASSERT_TRUE(ReadScreen(&screen));
    const AccessibleWindow* prompt = screen.FindWindow("Move to Trash");
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->role, "alert");
    EXPECT_TRUE(("," + prompt->states + ",").find(",modal,") != std::string::npos) << prompt->states;
    ASSERT_TRUE(Press(alert, { "Escape" }));
}
