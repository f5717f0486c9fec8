#include "DesktopTest.h"
#include "tests/support/Xattr.h"

#include <launch/InstanceMark.h>
#include <launch/LaunchNames.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The groceries task, by another name.
TaskFields Groceries(const std::string& summary)
{
    return { .summary = summary, .description = "two litres", .category = "Home", .priority = 2, .status = 40 };
}

} // namespace

class EndToEndLaunchTest : public DesktopTest { };

struct LonelyLaunch {
    const char* name;
    std::vector<std::string> arguments;
    // A file notes.txt is made when this is set: its MIME type, "" for none.
    const char* notesType;
    bool clickDoh;
};

void PrintTo(const LonelyLaunch& launch, std::ostream* out)
{
    *out << launch.name;
}

class LonelyLaunchTest : public DesktopTest, public ::testing::WithParamInterface<LonelyLaunch> { };

TEST_P(LonelyLaunchTest, WarnsThenRunsOnUntilALaterLaunchOpensAndClosesAWindow)
{
    const LonelyLaunch& launch = GetParam();
    std::map<std::string, std::string> notesBefore;
    const std::string notes = Entries() + "/notes.txt";
    if (launch.notesType != nullptr) {
        std::ofstream(notes) << "Buy milk\n";
        if (launch.notesType[0] != '\0') {
            ASSERT_TRUE(SetXattr(notes, "user.mime_type", launch.notesType));
        }
        notesBefore = Attributes(notes);
    }

    TestProcess& instance = Launch(launch.arguments);
    std::string alert;
    ASSERT_TRUE(WaitForWindow("Info", &alert));
    EXPECT_TRUE(Windows("Task").empty());
    EXPECT_TRUE(Windows("Appointment").empty());
    if (launch.clickDoh)
        ASSERT_TRUE(ClickDefaultButton(alert));
    else
        ASSERT_TRUE(Press(alert, { "Return" }));
    ASSERT_TRUE(WaitForWindows("Info", 0));

    // Still there with no window: a later launch, from another folder, is the instance's to open, and
    // its entry lands under that launch's folder, whose Tasks/ the save makes.
    const std::string elsewhere = Scratch() + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    TestProcess& later = Launch({ "task" }, elsewhere);
    ASSERT_TRUE(ExitsWith(later, 0));
    std::string window;
    ASSERT_TRUE(WaitForWindow("Task", &window));
    EXPECT_EQ(WindowPid(window), instance.Pid());
    EXPECT_TRUE(Windows("Info").empty()) << "the alert is for the first launch only";

    ASSERT_TRUE(Click(window, kTaskSummary));
    ASSERT_TRUE(Type(window, "Call Bob"));
    ASSERT_TRUE(CloseAndAnswer(window, "Return"));
    ASSERT_TRUE(ExitsWith(instance, 0));
    const std::vector<std::string> saved = FilesIn(elsewhere + "/Tasks");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(Attributes(elsewhere + "/Tasks/" + saved[0])["user.TASK:summary"], TypedText("Call Bob"));
    EXPECT_TRUE(FilesIn(Tasks()).empty());
    if (launch.notesType != nullptr) {
        EXPECT_EQ(Attributes(notes), notesBefore) << "a file that is no entry is left alone";
    }
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, LonelyLaunchTest,
    ::testing::Values(LonelyLaunch { "NoArgument", {}, nullptr, false },
        LonelyLaunch { "NoArgumentDohClicked", {}, nullptr, true },
        LonelyLaunch { "KindInCapitals", { "TASK" }, nullptr, false },
        LonelyLaunch { "TwoKinds", { "task", "appointment" }, nullptr, true },
        LonelyLaunch { "PlainTextFile", { "--open", "notes.txt" }, "", false },
        LonelyLaunch { "TextPlainTypedFile", { "--open", "notes.txt" }, "text/plain", true },
        LonelyLaunch { "MissingFile", { "--open", "Tasks/none" }, nullptr, false }),
    [](const ::testing::TestParamInfo<LonelyLaunch>& info) { return std::string(info.param.name); });

// The menu's "New Task" while the instance was started from a terminal in a folder without Tasks/: the
// task lands in the entries folder, where wendlow-cli finds it.
TEST_F(EndToEndLaunchTest, NewTaskFromTheMenuLandsInTheEntriesFolderWhereverTheInstanceWasStarted)
{
    const std::string existing = Tasks() + "/1766361600";
    MakeTask(existing, Groceries("Buy milk"));
    const std::string elsewhere = Scratch() + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    TestProcess& instance = Launch({ "--open", existing }, elsewhere);
    std::string opened;
    ASSERT_TRUE(WaitForWindow("Task", &opened));

    // The menu entry's program as installed: the script beside the program it starts.
    const std::string bin = Scratch() + "/bin";
    ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
    ASSERT_TRUE(Run("cp", { NEW_TASK_SCRIPT, bin + "/wendlow-new-task" }));
    ASSERT_EQ(symlink(WENDLOW_PROGRAM, (bin + "/wendlow").c_str()), 0);
    SetEnvironment("WENDLOW_HOME", Entries());
    std::unique_ptr<TestProcess> menu = Start(bin + "/wendlow-new-task", {}, Scratch());
    ASSERT_TRUE(ExitsWith(*menu, 0));
    std::vector<std::string> ids;
    ASSERT_TRUE(WaitForWindows("Task", 2, &ids));
    const std::string created = ids[0] == opened ? ids[1] : ids[0];
    EXPECT_EQ(WindowPid(created), instance.Pid());

    ASSERT_TRUE(Click(created, kTaskSummary));
    ASSERT_TRUE(Type(created, "Call Bob"));
    ASSERT_TRUE(CloseAndAnswer(created, "Return"));
    ASSERT_TRUE(WaitForWindowGone("Task", created));
    ASSERT_TRUE(ClickCloseBox(opened));
    ASSERT_TRUE(ExitsWith(instance, 0));

    std::vector<std::string> saved = FilesIn(Tasks());
    ASSERT_EQ(saved.size(), 2u);
    saved.erase(std::remove(saved.begin(), saved.end(), "1766361600"), saved.end());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(Attributes(Tasks() + "/" + saved[0])["user.TASK:summary"], TypedText("Call Bob"));
    EXPECT_EQ(FilesIn(elsewhere), std::vector<std::string> {}) << "nothing under the instance's own folder";
}

TEST_F(EndToEndLaunchTest, SecondLaunchHandsItsTaskToTheInstanceAndExits)
{
    TestProcess& instance = Launch({ "task" });
    std::string first;
    ASSERT_TRUE(WaitForWindow("Task", &first));
    TestProcess& second = Launch({ "task" });
    ASSERT_TRUE(ExitsWith(second, 0));
    std::vector<std::string> windows;
    ASSERT_TRUE(WaitForWindows("Task", 2, &windows));
    for (const std::string& window : windows)
        EXPECT_EQ(WindowPid(window), instance.Pid()) << "window " << window;
    EXPECT_TRUE(instance.Running());

    // Both are saved, whether or not they were made within the same second, and closing the first
    // leaves the instance running for the second.
    const std::vector<std::string> summaries = { "first", "second" };
    for (size_t i = 0; i < windows.size(); i++) {
        ASSERT_TRUE(Click(windows[i], kTaskSummary));
        ASSERT_TRUE(Type(windows[i], summaries[i]));
    }
    ASSERT_TRUE(CloseAndAnswer(windows[0], "Return"));
    ASSERT_TRUE(WaitForWindowGone("Task", windows[0]));
    ASSERT_TRUE(CloseAndAnswer(windows[1], "Return"));
    ASSERT_TRUE(ExitsWith(instance, 0));
    std::vector<std::string> saved;
    for (const std::string& name : FilesIn(Tasks()))
        saved.push_back(Attributes(Tasks() + "/" + name)["user.TASK:summary"]);
    std::sort(saved.begin(), saved.end());
    EXPECT_EQ(saved, (std::vector<std::string> { TypedText("first"), TypedText("second") }));
}

// The mark a first launch looks at instead of the bus only saves time: whatever it says, the bus
// decides, and no launch is lost or run twice.
class InstanceMarkLaunchTest : public DesktopTest {
protected:
    // The mark of the case's instance, as its programs name it.
    std::unique_ptr<InstanceMark> Mark() { return std::make_unique<InstanceMark>(BusNameAsTheProgramsSeeIt()); }

    bool MarkFree() { return InstanceMark::Free(BusNameAsTheProgramsSeeIt()); }

    // A later launch exits, its window shown by the instance beside the one already there.
    void ExpectALaterLaunchHandedTo(TestProcess& instance)
    {
        TestProcess& later = Launch({ "task" });
        ASSERT_TRUE(ExitsWith(later, 0));
        std::vector<std::string> windows;
        ASSERT_TRUE(WaitForWindows("Task", 2, &windows));
        for (const std::string& window : windows)
            EXPECT_EQ(WindowPid(window), instance.Pid()) << "window " << window;
    }

private:
    // The bus name, with this process's environment made the case's own, which names the mark.
    std::string BusNameAsTheProgramsSeeIt()
    {
        setenv("XDG_RUNTIME_DIR", EnvironmentOf("XDG_RUNTIME_DIR").c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", EnvironmentOf("DBUS_SESSION_BUS_ADDRESS").c_str(), 1);
        return LaunchNames::BusNameFor("application/x-vnd.wendlow");
    }
};

TEST_F(InstanceMarkLaunchTest, HeldByTheInstanceWhileItRuns)
{
    EXPECT_TRUE(MarkFree());
    TestProcess& instance = Launch({ "task" });
    std::string window;
    ASSERT_TRUE(WaitForWindow("Task", &window));
    EXPECT_FALSE(MarkFree());
    // Untouched, it closes without a prompt.
    ASSERT_TRUE(ClickCloseBox(window));
    ASSERT_TRUE(ExitsWith(instance, 0));
    EXPECT_TRUE(MarkFree());
}

TEST_F(InstanceMarkLaunchTest, ALaunchThatFindsTheMarkFreeStillReachesTheInstance)
{
    TestProcess& instance = Launch({ "task" });
    std::string first;
    ASSERT_TRUE(WaitForWindow("Task", &first));
    // Another runtime folder: the mark there is free, though the instance runs on the same bus.
    const std::string elsewhere = Scratch() + "/runtime-elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    SetEnvironment("XDG_RUNTIME_DIR", elsewhere);
    ASSERT_TRUE(MarkFree());
    ExpectALaterLaunchHandedTo(instance);
}

TEST_F(InstanceMarkLaunchTest, AMarkHeldByAnotherProgramDoesNotStopTheFirstLaunch)
{
    std::unique_ptr<InstanceMark> stranger = Mark();
    ASSERT_TRUE(stranger->Hold());
    TestProcess& instance = Launch({ "task" });
    std::string first;
    ASSERT_TRUE(WaitForWindow("Task", &first));
    EXPECT_EQ(WindowPid(first), instance.Pid());
    ExpectALaterLaunchHandedTo(instance);
}

TEST_F(EndToEndLaunchTest, TwentyLaunchesAtOnceOpenTwentyWindowsInOneInstance)
{
    constexpr size_t kLaunches = 20;
    std::vector<TestProcess*> launches;
    for (size_t i = 0; i < kLaunches; i++)
        launches.push_back(&Launch({ "task" }));
    std::vector<std::string> windows;
    ASSERT_TRUE(WaitForWindows("Task", kLaunches, &windows));

    // All but one hand over and exit; the one left owns every window.
    const auto deadline = Clock::now() + kDeadline;
    std::vector<TestProcess*> running;
    for (;;) {
        running.clear();
        for (TestProcess* launch : launches) {
            if (launch->Running())
                running.push_back(launch);
        }
        if (running.size() <= 1 || Clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(running.size(), 1u);
    for (TestProcess* launch : launches) {
        if (launch != running[0]) {
            EXPECT_TRUE(ExitsWith(*launch, 0));
        }
    }
    for (const std::string& window : windows)
        EXPECT_EQ(WindowPid(window), running[0]->Pid()) << "window " << window;
    EXPECT_TRUE(Windows("Info").empty());
}

// A window that closes without asking (an untouched entry), closed while another launch starts: the
// launch reaches the instance before it quits, or it becomes the next instance; either way its window
// shows. The close is sent ever later into the launch's start-up, so that rounds meet the instance
// in different states of its quit; the pauses only spread the rounds out, nothing waits on them.
TEST_F(EndToEndLaunchTest, LaunchDuringTheInstanceQuitIsNotLost)
{
    const std::string entry = Tasks() + "/groceries";
    MakeTask(entry, Groceries("Buy milk"));
    const auto changed = ChangeTime(entry);

    std::vector<TestProcess*> launches = { &Launch({ "--open", entry }) };
    std::string window;
    ASSERT_TRUE(WaitForWindow("Task", &window));
    // Milliseconds from the launch to the close, growing by half each round so that some rounds meet
    // the crossing whatever the build's speed; -1 closes first.
    const std::vector<int> closeAfter = { -1, 0, 1, 2, 4, 6, 9, 13, 19, 28, 42, 63, 95, 142, 213, 320 };
    for (size_t round = 0; round < closeAfter.size(); round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A process that takes over may be given the window id its predecessor had.
        const std::string closed = window;
        const pid_t closedOwner = WindowPid(window);
        ASSERT_GT(closedOwner, 0);
        if (closeAfter[round] < 0) {
            ASSERT_TRUE(ClickCloseBox(window));
            launches.push_back(&Launch({ "--open", entry }));
        } else {
            launches.push_back(&Launch({ "--open", entry }));
            std::this_thread::sleep_for(std::chrono::milliseconds(closeAfter[round]));
            ASSERT_TRUE(ClickCloseBox(window));
        }
        const auto deadline = Clock::now() + kDeadline;
        std::vector<std::string> shown;
        for (;;) {
            shown = Windows("Task");
            if (shown.size() == 1) {
                const pid_t owner = WindowPid(shown[0]);
                if (owner > 0 && (shown[0] != closed || owner != closedOwner))
                    break;
            }
            ASSERT_LT(Clock::now(), deadline)
                << shown.size() << " task windows, the closed one "
                << (std::count(shown.begin(), shown.end(), closed) ? "among them" : "gone");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        window = shown[0];
        const pid_t owner = WindowPid(window);
        EXPECT_TRUE(std::any_of(launches.begin(), launches.end(),
            [owner](TestProcess* launch) { return launch->Pid() == owner && launch->Running(); }))
            << "the window's process " << owner << " is none of the launches still running";
        EXPECT_TRUE(Windows("Info").empty());
    }
    ASSERT_TRUE(Press(window, { "ctrl+w" }));
    for (TestProcess* launch : launches)
        EXPECT_TRUE(ExitsWith(*launch, 0));
    EXPECT_EQ(Attributes(entry), StoredAs("text/task", TaskAttributes(Groceries("Buy milk"))));
    EXPECT_EQ(ChangeTime(entry), changed) << "the untouched entry was written";
}

// Three entries handed over at once: the first opens, alone (the instance ends when its one window
// closes), and only the first takes the edit.
class OpenThreeTest : public DesktopTest, public ::testing::WithParamInterface<bool> { };

TEST_P(OpenThreeTest, OpensTheFirstOnly)
{
    const bool handedOver = GetParam();
    const std::vector<std::string> names = { "one", "two", "three" };
    for (const std::string& name : names)
        MakeTask(Tasks() + "/" + name, Groceries(name));

    TestProcess* instance = nullptr;
    if (handedOver) {
        // Relative paths, from a folder that is not the instance's.
        instance = &Launch({});
        std::string alert;
        ASSERT_TRUE(WaitForWindow("Info", &alert));
        ASSERT_TRUE(Press(alert, { "Return" }));
        ASSERT_TRUE(WaitForWindows("Info", 0));
        ASSERT_TRUE(ExitsWith(Launch({ "--open", "one", "two", "three" }, Tasks()), 0));
    } else {
        instance = &Launch({ "--open", "Tasks/one", "Tasks/two", "Tasks/three" });
    }
    std::string window;
    ASSERT_TRUE(WaitForWindow("Task", &window));
    EXPECT_EQ(WindowPid(window), instance->Pid());
    ASSERT_TRUE(Click(window, kTaskSummary));
    ASSERT_TRUE(Press(window, { "ctrl+a" }));
    ASSERT_TRUE(Type(window, "first"));
    ASSERT_TRUE(CloseAndAnswer(window, "Return"));
    ASSERT_TRUE(ExitsWith(*instance, 0));

    std::map<std::string, std::string> edited = StoredAs("text/task", TaskAttributes(Groceries("first")));
    EXPECT_EQ(Attributes(Tasks() + "/one"), edited);
    EXPECT_EQ(Attributes(Tasks() + "/two"), StoredAs("text/task", TaskAttributes(Groceries("two"))));
    EXPECT_EQ(Attributes(Tasks() + "/three"), StoredAs("text/task", TaskAttributes(Groceries("three"))));
    EXPECT_EQ(FilesIn(Tasks()), (std::vector<std::string> { "one", "three", "two" }));
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, OpenThreeTest, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "HandedOver" : "AtStart"; });

// Three entries selected in a file manager and opened: the installed menu entry, started as a desktop
// starts it (GLib's launcher), gives each a launch of its own, and all three open in one instance.
TEST_F(EndToEndLaunchTest, FileManagerOpensEverySelectedEntry)
{
    if (TestProcess::FindProgram("gio").empty())
        GTEST_SKIP() << "gio is missing (libglib2.0-bin; scripts/install-deps installs it)";
    const std::string prefix = Scratch() + "/prefix";
    ASSERT_TRUE(Run("cmake", { "--install", WENDLOW_BUILD_DIR, "--prefix", prefix }));
    std::vector<std::string> files;
    for (const char* name : { "one", "two", "three" }) {
        files.push_back(Tasks() + "/" + name);
        MakeTask(files.back(), Groceries(name));
    }
    std::vector<std::string> launch = { "-w", "gio", "launch", prefix + "/share/applications/wendlow.desktop" };
    launch.insert(launch.end(), files.begin(), files.end());
    // In a session of its own, so that the launches outlive the tool's process group.
    ASSERT_TRUE(Run("setsid", launch));

    std::vector<std::string> windows;
    ASSERT_TRUE(WaitForWindows("Task", 3, &windows));
    const pid_t instance = WindowPid(windows[0]);
    ASSERT_GT(instance, 0);
    for (const std::string& window : windows)
        EXPECT_EQ(WindowPid(window), instance) << "window " << window;
    for (const std::string& window : windows)
        ASSERT_TRUE(ClickCloseBox(window));
    ASSERT_TRUE(WaitForWindows("Task", 0));
    // Not a child of the case: it is gone once its pid takes no signal.
    const auto deadline = Clock::now() + kDeadline;
    while (kill(instance, 0) == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const bool ended = kill(instance, 0) != 0;
    if (!ended)
        kill(instance, SIGKILL);
    EXPECT_TRUE(ended) << "the instance ends with its last window";
    for (const std::string& file : files)
        EXPECT_EQ(Attributes(file), StoredAs("text/task", TaskAttributes(Groceries(file.substr(file.rfind('/') + 1)))));
}
