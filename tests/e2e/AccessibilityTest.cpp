// What a screen reader finds in the real program's windows: the program on a virtual X server with an
// accessibility bus of its own, read through AT-SPI as Orca reads it (tests/support/AccessibleScreen.h).

#include "DesktopTest.h"
#include "tests/support/AccessibleScreen.h"
#include "tests/support/LocalTime.h"
#include "tests/support/Xattr.h"

#include <cstdint>
#include <ctime>
#include <kernel/OS.h>
#include <string>
#include <vector>

namespace {

// The roles of what the user reaches from the keyboard and works with.
bool IsControl(const std::string& role)
{
    for (const char* control : { "text", "slider", "combo box", "push button", "push button menu", "check box",
             "radio button", "list", "page tab", "spin button", "table", "tree table" }) {
        if (role == control)
            return true;
    }
    return false;
}

// A moment the date chooser shows exactly, in a year before the ten it offers.
int32_t LastYearAtTen()
{
    return static_cast<int32_t>(LocalTime(LocalPartsOf(real_time_clock()).year - 1, 6, 7, 10));
}

std::string LastYear()
{
    return std::to_string(LocalPartsOf(real_time_clock()).year - 1);
}

class AccessibilityTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        StartAccessibilityBus();
    }

    // The controls of the program's windows.
    ::testing::AssertionResult Controls(TestProcess& instance, std::vector<AccessibleControl>* controls)
    {
        AccessibleScreen screen;
        ::testing::AssertionResult read = ReadScreen(instance, &screen);
        if (read)
            *controls = screen.controls;
        return read;
    }

    // Every control that takes the focus has a name a reader can say.
    static void ExpectEveryControlNamed(const std::vector<AccessibleControl>& controls, int atLeast = 6)
    {
        int count = 0;
        for (const AccessibleControl& each : controls) {
            if (!IsControl(each.role) || !each.Has("focusable"))
                continue;
            count++;
            EXPECT_FALSE(each.name.empty()) << "a control without a name: " << each;
        }
        EXPECT_GE(count, atLeast);
    }
};

struct Expected {
    const char* name;
    const char* role;
    std::string text; // the Text interface's content, or the slider's value
};

TEST_F(AccessibilityTest, TaskWindowControlsAreCalledByTheirLabelsAndShowTheirValues)
{
    const std::string path = Tasks() + "/milk";
    MakeTask(path,
        { .summary = "Buy milk",
            .description = "two litres",
            .category = "Home",
            .priority = 2,
            .status = 40,
            .deadline = LastYearAtTen() });
    TestProcess& instance = Launch({ "--open", path });
    std::string window;
    ASSERT_TRUE(WaitForWindow("Task", &window));
    std::vector<AccessibleControl> tree;
    ASSERT_TRUE(Controls(instance, &tree));

    const Expected expected[] = {
        { "Summary", "text", "Buy milk" },
        { "Status", "slider", "40" },
        { "Description", "text", "two litres" },
        { "Category", "push button", "Category" },
        { "Category name", "text", "Home" },
        { "Priority", "combo box", "2" },
        { "Deadline", "check box", "" },
        { "Year", "combo box", LastYear() },
        { "Month", "combo box", "06" },
        { "Day", "combo box", "07" },
        { "Hour", "combo box", "10" },
        { "Minute", "combo box", "00" },
    };
    for (const Expected& each : expected) {
        SCOPED_TRACE(each.name);
        AccessibleControl found;
        ASSERT_TRUE(FindOnlyControl(tree, each.role, each.name, &found));
        EXPECT_EQ(found.role, each.role) << found;
        EXPECT_EQ(each.role == std::string("slider") ? found.value : found.text, each.text) << found;
        EXPECT_TRUE(found.Has("focusable")) << found;
    }
    AccessibleControl deadline;
    ASSERT_TRUE(FindOnlyControl(tree, "check box", "Deadline", &deadline));
    EXPECT_TRUE(deadline.Has("checked")) << deadline;
    ExpectEveryControlNamed(tree);
    instance.Kill(); // nothing to save; the window would not ask, but there is no need to wait
}

// The reader follows what the user does: a slider moved from the keyboard and a choice made in a
// menu field are read anew.
TEST_F(AccessibilityTest, ChangedValuesAreReadAnew)
{
    TestProcess& instance = Launch({ "task" });
    std::string window;
    ASSERT_TRUE(WaitForWindow("Task", &window));
    // From the summary, Tab past the deadline and its alarm reaches the status slider; End moves it to its
    // end. Then round to the priority field, whose menu the space bar opens; End and Return take its last item.
    ASSERT_TRUE(Click(window, kTaskSummary));
    ASSERT_TRUE(Press(window, { "Tab", "Tab", "Tab", "End" }));
    // One press of all, as focusing the window again would close the menu.
    ASSERT_TRUE(Press(window, { "Tab", "Tab", "Tab", "Tab", "space", "End", "Return" }));
    std::vector<AccessibleControl> tree;
    ASSERT_TRUE(Controls(instance, &tree));
    AccessibleControl status;
    ASSERT_TRUE(FindOnlyControl(tree, "slider", "Status", &status));
    EXPECT_EQ(status.value, "100") << status;
    AccessibleControl priority;
    ASSERT_TRUE(FindOnlyControl(tree, "combo box", "Priority", &priority));
    EXPECT_EQ(priority.text, "3") << priority;
    instance.Kill(); // a quit would ask to save the changes
}

// Tab and Shift+Tab from the X server's keyboard go round every control of the real program's window,
// as a screen reader follows the focus.
TEST_F(AccessibilityTest, TabAndShiftTabGoRoundTheTaskWindowsControls)
{
    TestProcess& instance = Launch({ "task" });
    std::string window;
    ASSERT_TRUE(WaitForWindow("Task", &window));
    ASSERT_TRUE(Click(window, kTaskSummary));
    const auto focused = [&](std::string* name) -> ::testing::AssertionResult {
        std::vector<AccessibleControl> tree;
        ::testing::AssertionResult read = Controls(instance, &tree);
        if (!read)
            return read;
        for (const AccessibleControl& each : tree) {
            if (IsControl(each.role) && each.Has("focused")) {
                *name = each.name;
                return ::testing::AssertionSuccess();
            }
        }
        return ::testing::AssertionFailure() << "no control has the focus";
    };
    const std::vector<std::string> cycle = { "Summary", "Deadline", "Alarm", "Status", "Description", "Category",
        "Category name", "Priority", "Summary" };
    std::string name;
    ASSERT_TRUE(focused(&name));
    EXPECT_EQ(name, cycle[0]);
    for (size_t i = 1; i < cycle.size(); i++) {
        ASSERT_TRUE(Press(window, { "Tab" }));
        ASSERT_TRUE(focused(&name));
        EXPECT_EQ(name, cycle[i]) << "after " << i << " presses of Tab";
    }
    for (size_t i = cycle.size() - 1; i-- > cycle.size() - 3;) {
        ASSERT_TRUE(Press(window, { "shift+Tab" }));
        ASSERT_TRUE(focused(&name));
        EXPECT_EQ(name, cycle[i]) << "Shift+Tab";
    }
    instance.Kill(); // nothing was changed; no need to wait for a quit
}

// The categories window and the prompt that names a new category, reached from the keyboard.
TEST_F(AccessibilityTest, CategoriesWindowAndItsPromptAreNamed)
{
    TestProcess& instance = Launch({ "task" });
    std::string window;
    ASSERT_TRUE(WaitForWindow("Task", &window));
    ASSERT_TRUE(Click(window, kTaskSummary));
    // Round to the category field; its menu's last item opens the categories window.
    ASSERT_TRUE(Press(window, { "Tab", "Tab", "Tab", "Tab", "Tab", "space", "End", "Return" }));
    std::string categories;
    ASSERT_TRUE(WaitForWindow("Categories", &categories));
    std::vector<AccessibleControl> tree;
    ASSERT_TRUE(Controls(instance, &tree));
    const Expected expected[] = {
        { "Categories", "list", "" },
        { "Delete", "push button", "" },
        { "Add…", "push button", "" },
    };
    for (const Expected& each : expected) {
        SCOPED_TRACE(each.name);
        AccessibleControl found;
        EXPECT_TRUE(FindOnlyControl(tree, each.role, each.name, &found));
    }
    ExpectEveryControlNamed(tree, 3);

    ASSERT_TRUE(Click(categories, { 200, 42 })); // "Add…", below "Delete"
    std::string prompt;
    ASSERT_TRUE(WaitForWindow("Name", &prompt));
    AccessibleScreen screen;
    ASSERT_TRUE(ReadScreen(instance, &screen));
    const AccessibleWindow* shown = screen.FindWindow("Name");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->role, "dialog") << "a prompt is announced as one";
    const AccessibleWindow* list = screen.FindWindow("Categories");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role, "frame");
    ASSERT_TRUE(Controls(instance, &tree));
    AccessibleControl found;
    EXPECT_TRUE(FindOnlyControl(tree, "text", "Name", &found));
    EXPECT_TRUE(FindOnlyControl(tree, "push button", "Create", &found));
    ExpectEveryControlNamed(tree, 2);
    instance.Kill(); // the prompt would hold a quit
}

TEST_F(AccessibilityTest, AppointmentWindowControlsAndTabsAreNamed)
{
    TestProcess& instance = Launch({ "appointment" });
    std::string window;
    ASSERT_TRUE(WaitForWindow("Appointment", &window));
    std::vector<AccessibleControl> tree;
    ASSERT_TRUE(Controls(instance, &tree));

    const Expected expected[] = {
        { "Summary", "text", "" },
        { "Description", "text", "" },
        { "Category", "push button", "Category" },
        { "Category name", "text", "" },
        { "Alarm", "combo box", "Auto" },
        { "Start & Duration", "check box", "" },
        { "Year", "combo box", "" },
        { "Hour", "combo box", "" },
        { "Duration, hours", "combo box", "" },
        { "Duration, minutes", "combo box", "" },
        { "General", "page tab", "" },
        { "People", "page tab", "" },
    };
    for (const Expected& each : expected) {
        SCOPED_TRACE(each.name);
        AccessibleControl found;
        ASSERT_TRUE(FindOnlyControl(tree, each.role, each.name, &found));
        EXPECT_EQ(found.role, each.role) << found;
        if (!each.text.empty()) {
            EXPECT_EQ(found.text, each.text) << found;
        }
    }
    ExpectEveryControlNamed(tree);

    // Shift+Tab from the summary reaches the tabs; Right shows the People tab and its list.
    ASSERT_TRUE(Click(window, kAppointmentSummary));
    ASSERT_TRUE(Press(window, { "shift+Tab", "Right" }));
    ASSERT_TRUE(Controls(instance, &tree));
    AccessibleControl people;
    EXPECT_TRUE(FindOnlyControl(tree, "list", "People", &people));
    instance.Kill(); // a quit would ask to save the new entry
}

} // namespace
