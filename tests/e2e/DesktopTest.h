#pragma once

#include "tests/support/AccessibleScreen.h"
#include "tests/support/EntryFiles.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestProcess.h"
#include "tests/support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A point in a window, from its top left corner.
struct WindowPoint {
    int x;
    int y;
};

// Inside the fields of the entry windows, as they lay them out in the plain font.
constexpr WindowPoint kTaskSummary { 150, 14 };
constexpr WindowPoint kTaskCategory { 110, 237 };
constexpr WindowPoint kAppointmentSummary { 200, 43 };
constexpr WindowPoint kAppointmentCategory { 115, 332 };

// A case that runs the real wendlow program as a user would: on a virtual X server (Xvfb) and a
// session bus (dbus-daemon) of its own, in a fresh entries folder holding Tasks/ and Appointments/,
// with its settings in a fresh folder, driven through xdotool's real input events. Every process it
// starts is stopped by its process id when the case ends. Cases skip, with the reason, where Xvfb,
// xdotool, dbus-daemon or getfattr is missing.
class DesktopTest : public ::testing::Test {
protected:
    using Clock = TestProcess::Clock;
    // Long enough for a sanitizer build on a busy machine; a case that works never waits it out.
    static constexpr std::chrono::seconds kDeadline { 30 };

    void SetUp() override;
    void TearDown() override;

    // wendlow with these arguments, started in `directory` (the entries folder when empty).
    TestProcess& Launch(const std::vector<std::string>& arguments, const std::string& directory = {});
    // A variable for every program the case starts from now on.
    void SetEnvironment(const std::string& name, const std::string& value) { fEnvironment[name] = value; }
    // What the case's programs get for a variable, empty when they get none.
    std::string EnvironmentOf(const std::string& name) const
    {
        auto found = fEnvironment.find(name);
        return found != fEnvironment.end() ? found->second : std::string();
    }
    // Waits for it to end; its exit status, or a failure with its output.
    ::testing::AssertionResult ExitsWith(TestProcess& process, int status);

    // The ids of the visible windows titled exactly `title`.
    std::vector<std::string> Windows(const std::string& title);
    // Waits until `count` visible windows are titled `title` (at least that many for a count above
    // 0, none for 0); fails, saying how many there were, when there are more or the wait times out.
    ::testing::AssertionResult WaitForWindows(
        const std::string& title, size_t count, std::vector<std::string>* ids = nullptr);
    // The single window titled `title`, once it shows.
    ::testing::AssertionResult WaitForWindow(const std::string& title, std::string* id);
    // Waits until the window of this id is no longer shown (a window that closes may still show for a
    // moment after its prompt has gone).
    ::testing::AssertionResult WaitForWindowGone(const std::string& title, const std::string& id);
    // The process that owns a window (_NET_WM_PID), or -1.
    pid_t WindowPid(const std::string& id);

    // Input as a user gives it: the window is raised and gets the keyboard focus first, the pointer
    // moves into it.
    ::testing::AssertionResult Press(const std::string& id, const std::vector<std::string>& keys);
    ::testing::AssertionResult Type(const std::string& id, const std::string& text);
    ::testing::AssertionResult Click(const std::string& id, WindowPoint point);
    // What a window manager sends when the user clicks the close box (WM_DELETE_WINDOW). Unlike a
    // key, it reaches this window whatever window takes the focus meanwhile.
    ::testing::AssertionResult ClickCloseBox(const std::string& id);
    // A click on an alert's rightmost button, its default one.
    ::testing::AssertionResult ClickDefaultButton(const std::string& id);
    // Closes the window as its close box does (Ctrl+W), answers the save prompt with `answer` (a key
    // name: Return saves, Escape cancels) and waits for the prompt to go.
    ::testing::AssertionResult CloseAndAnswer(const std::string& id, const std::string& answer);

    // An empty file carrying these user attributes ("TASK:summary" is user.TASK:summary), raw.
    void MakeEntry(const std::string& path, const std::map<std::string, std::string>& attributes);
    // A task file with these fields, as another program would leave it.
    void MakeTask(const std::string& path, const TaskFields& fields);
    // The entry's user attributes as getfattr reads them, name to raw value.
    std::map<std::string, std::string> Attributes(const std::string& path);
    // The last change to a file's inode, which every attribute write moves on.
    static std::pair<time_t, long> ChangeTime(const std::string& path);
    // The names in a folder, sorted.
    std::vector<std::string> FilesIn(const std::string& folder);
    // The "categories" of the settings file; fails when it is missing or not a flattened message.
    ::testing::AssertionResult SettingsCategories(std::vector<std::string>* categories);

    const std::string& Entries() const { return fEntries; }
    std::string Tasks() const { return fEntries + "/Tasks"; }
    std::string Appointments() const { return fEntries + "/Appointments"; }
    std::string Scratch() const { return fRoot.Path(); }
    std::string SettingsFile() const { return fConfig + "/wendlow_settings"; }

    // An accessibility bus for the case's session (at-spi-bus-launcher), up before anyone asks for it,
    // and every program started from now on on it, as a screen reader switches it on. Skips the case
    // where at-spi2-core or pyatspi is missing.
    void StartAccessibilityBus();
    // What a screen reader reads of the program's windows (tests/support/AccessibleScreen.h).
    ::testing::AssertionResult ReadScreen(TestProcess& program, AccessibleScreen* screen);

    // A helper program (xdotool, getfattr) run to its end; its standard output.
    ::testing::AssertionResult Run(
        const std::string& program, const std::vector<std::string>& arguments, std::string* output = nullptr);
    // A program run with the case's environment in `directory` (the entries folder when empty).
    std::unique_ptr<TestProcess> Start(
        const std::string& program, const std::vector<std::string>& arguments, const std::string& directory = {});

private:
    ::testing::AssertionResult Focus(const std::string& id);

    TempFolder fRoot;
    std::string fEntries;
    std::string fConfig;
    std::map<std::string, std::string> fTools;
    std::map<std::string, std::string> fEnvironment;
    VirtualDisplay fDisplay;
    SessionBus fBus;
    std::vector<std::unique_ptr<TestProcess>> fLaunches;
    std::unique_ptr<TestProcess> fAccessibilityBus;
};
