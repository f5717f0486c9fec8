#include "EntryWindowFixture.h"

#include "editors/AppointmentWindow.h"
#include "editors/TaskWindow.h"
#include "entries/Appointment.h"
#include "entries/Task.h"

#include <app/AppDefs.h>
#include <interface/InterfaceDefs.h>
#include <interface/View.h>
#include <interface/Window.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// Tab and Shift+Tab, pressed as keys, go round every control of an entry window in the order the
// screen reads them (top to bottom, left to right), and come back to where they started.
class KeyboardNavigationTest : public EntryWindowFixture {
protected:
    // The name of the focus view after each press of the key, starting from a click on the view.
    Names FocusWalk(BWindow* window, const char* start, uint32 modifiers, size_t presses)
    {
        Names walk;
        EXPECT_TRUE(fTester.Click(View(window, start)));
        EXPECT_TRUE(fTester.WaitFor([&] { return fTester.HasFocus(View(window, start)); }));
        for (size_t i = 0; i < presses; i++) {
            const std::string before = FocusName(window);
            EXPECT_TRUE(fTester.PressKey(window, B_TAB, modifiers));
            // The key reaches the display before this returns; the focus moves there at once.
            fTester.Pump();
            walk.push_back(FocusName(window));
            if (walk.back() == before)
                break; // stuck
        }
        return walk;
    }

    std::string FocusName(BWindow* window)
    {
        BView* focus = window->CurrentFocus();
        return focus != nullptr && focus->Name() != nullptr ? focus->Name() : "(none)";
    }

    // The cycle from `start`, then the same forwards and backwards.
    void ExpectCycle(BWindow* window, const Names& cycle)
    {
        Names forwards(cycle.begin() + 1, cycle.end());
        forwards.push_back(cycle.front());
        EXPECT_EQ(FocusWalk(window, cycle.front().c_str(), 0, forwards.size()), forwards) << "Tab";

        Names backwards(cycle.rbegin(), cycle.rend());
        EXPECT_EQ(FocusWalk(window, cycle.front().c_str(), B_SHIFT_KEY, backwards.size()), backwards) << "Shift+Tab";
    }
};

TEST_F(KeyboardNavigationTest, TaskWindowWithoutDeadlineGoesRoundItsControls)
{
    TaskWindow* window = Open(new TaskWindow(new Task()));
    ExpectCycle(window,
        { "summary", "deadline", "alarm", "status_slider", "description", "category", "category_field", "priority" });
}

TEST_F(KeyboardNavigationTest, TaskWindowWithDeadlineTakesInTheDateChooser)
{
    Task* task = new Task();
    task->SetDeadline(LocalTime(CurrentYear() + 1, 3, 4, 10, 15));
    TaskWindow* window = Open(new TaskWindow(task));
    ExpectCycle(window,
        { "summary", "deadline", "alarm", "year", "month", "day", "hour", "minute", "status_slider", "description",
            "category", "category_field", "priority" });
}

TEST_F(KeyboardNavigationTest, AppointmentGeneralTabGoesRoundItsControlsAndTheTabs)
{
    AppointmentWindow* window = Open(new AppointmentWindow(new Appointment()));
    ExpectCycle(window,
        { "summary", "start_duration", "year", "month", "day", "hour", "minute", "hour_duration", "minutes_duration",
            "description", "category", "category_field", "alarm", "tab_view" });
}

TEST_F(KeyboardNavigationTest, AppointmentPeopleTabGoesBetweenTheTabsAndTheList)
{
    AppointmentWindow* window = Open(new AppointmentWindow(new Appointment()));
    ASSERT_NE(ShowPeopleTab(window), nullptr);
    ExpectCycle(window, { "people_list", "tab_view" });
}

} // namespace
