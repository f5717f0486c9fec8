#include "DesktopTest.h"
#include "tests/support/Xattr.h"

#include <csignal>
#include <cstdint>
#include <cstring>

namespace {

struct OutsideQuit {
    const char* name;
    int signal;
    // Keys that answer the save prompt: Return saves (the default button), Shift+Tab then Space
    // presses "Don't Save".
    std::vector<std::string> answer;
    bool saved;
};

void PrintTo(const OutsideQuit& quit, std::ostream* out)
{
    *out << quit.name;
}

} // namespace

class OutsideQuitTest : public DesktopTest, public ::testing::WithParamInterface<OutsideQuit> { };

// A request from outside to end the program asks as the close box does: the unsaved entry's prompt
// shows, and its answer is done before the program ends, cleanly.
TEST_P(OutsideQuitTest, UnsavedEntryAsksBeforeTheProgramEnds)
{
    const OutsideQuit& quit = GetParam();
    TestProcess& instance = Launch({ "task" });
    std::string window;
    ASSERT_TRUE(WaitForWindow("Task", &window));
    ASSERT_TRUE(Click(window, kTaskSummary));
    ASSERT_TRUE(Type(window, "Call Bob"));

    ASSERT_EQ(kill(instance.Pid(), quit.signal), 0) << strerror(errno);
    std::string prompt;
    ASSERT_TRUE(WaitForWindow("Save", &prompt));
    EXPECT_TRUE(instance.Running());
    ASSERT_TRUE(Press(prompt, quit.answer));
    ASSERT_TRUE(ExitsWith(instance, 0));
    const std::vector<std::string> saved = FilesIn(Tasks());
    if (!quit.saved) {
        EXPECT_TRUE(saved.empty());
        return;
    }
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(Attributes(Tasks() + "/" + saved[0])["user.TASK:summary"], TypedText("Call Bob"));
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, OutsideQuitTest,
    ::testing::Values(OutsideQuit { "TermSaved", SIGTERM, { "Return" }, true },
        OutsideQuit { "TermNotSaved", SIGTERM, { "shift+Tab", "space" }, false },
        OutsideQuit { "InterruptSaved", SIGINT, { "Return" }, true },
        OutsideQuit { "HangUpSaved", SIGHUP, { "Return" }, true }),
    [](const ::testing::TestParamInfo<OutsideQuit>& info) { return std::string(info.param.name); });

class EndToEndQuitTest : public DesktopTest { };

// Cancel keeps the window and the program, as at the close box; the next request asks again.
TEST_F(EndToEndQuitTest, CancelledPromptKeepsTheProgramRunning)
{
    TestProcess& instance = Launch({ "task" });
    std::string window;
    ASSERT_TRUE(WaitForWindow("Task", &window));
    ASSERT_TRUE(Click(window, kTaskSummary));
    ASSERT_TRUE(Type(window, "Call Bob"));
    ASSERT_EQ(kill(instance.Pid(), SIGTERM), 0);
    std::string prompt;
    ASSERT_TRUE(WaitForWindow("Save", &prompt));
    ASSERT_TRUE(Press(prompt, { "Escape" }));
    ASSERT_TRUE(WaitForWindows("Save", 0));
    EXPECT_TRUE(instance.Running());
    EXPECT_EQ(Windows("Task"), std::vector<std::string> { window });
    EXPECT_TRUE(FilesIn(Tasks()).empty());

    // The edits are still there to be saved.
    ASSERT_EQ(kill(instance.Pid(), SIGTERM), 0);
    ASSERT_TRUE(WaitForWindow("Save", &prompt));
    ASSERT_TRUE(Press(prompt, { "Return" }));
    ASSERT_TRUE(ExitsWith(instance, 0));
    const std::vector<std::string> saved = FilesIn(Tasks());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(Attributes(Tasks() + "/" + saved[0])["user.TASK:summary"], TypedText("Call Bob"));
}

// A category registered by a save is in the settings file the program leaves when it is told to end
// with another window still open, which goes without asking as nothing in it changed.
TEST_F(EndToEndQuitTest, CategoryAddedBeforeTheEndIsInTheSettings)
{
    const std::string stored = Tasks() + "/groceries";
    MakeTask(stored, { .summary = "Buy milk", .description = "", .category = "", .priority = 2, .status = 40 });
    const auto changed = ChangeTime(stored);
    TestProcess& instance = Launch({ "--open", stored });
    std::string untouched;
    ASSERT_TRUE(WaitForWindow("Task", &untouched));
    ASSERT_TRUE(ExitsWith(Launch({ "task" }), 0));
    std::vector<std::string> windows;
    ASSERT_TRUE(WaitForWindows("Task", 2, &windows));
    const std::string added = windows[0] == untouched ? windows[1] : windows[0];
    ASSERT_TRUE(Click(added, kTaskSummary));
    ASSERT_TRUE(Type(added, "Dig"));
    ASSERT_TRUE(Click(added, kTaskCategory));
    ASSERT_TRUE(Type(added, "Garden"));
    ASSERT_TRUE(CloseAndAnswer(added, "Return"));
    ASSERT_TRUE(WaitForWindowGone("Task", added));
    EXPECT_TRUE(instance.Running()) << "the other window keeps it";

    ASSERT_EQ(kill(instance.Pid(), SIGTERM), 0);
    ASSERT_TRUE(ExitsWith(instance, 0));
    std::vector<std::string> categories;
    ASSERT_TRUE(SettingsCategories(&categories));
    EXPECT_EQ(categories, std::vector<std::string> { "Garden" });
    EXPECT_EQ(ChangeTime(stored), changed) << "the untouched entry was written";
}

// Each change of the registry is in the file once it is made: a kill that gives the program no time to
// end loses none.
TEST_F(EndToEndQuitTest, CategoryAddedIsInTheSettingsAfterAKill)
{
    TestProcess& instance = Launch({ "task" });
    std::string kept;
    ASSERT_TRUE(WaitForWindow("Task", &kept));
    ASSERT_TRUE(ExitsWith(Launch({ "task" }), 0));
    std::vector<std::string> windows;
    ASSERT_TRUE(WaitForWindows("Task", 2, &windows));
    const std::string saved = windows[0] == kept ? windows[1] : windows[0];
    ASSERT_TRUE(Click(saved, kTaskSummary));
    ASSERT_TRUE(Type(saved, "Dig"));
    ASSERT_TRUE(Click(saved, kTaskCategory));
    ASSERT_TRUE(Type(saved, "Garden"));
    ASSERT_TRUE(CloseAndAnswer(saved, "Return"));
    ASSERT_TRUE(WaitForWindowGone("Task", saved));
    ASSERT_EQ(FilesIn(Tasks()).size(), 1u);

    ASSERT_EQ(kill(instance.Pid(), SIGKILL), 0) << strerror(errno);
    EXPECT_EQ(instance.Wait(kDeadline), 128 + SIGKILL);
    std::vector<std::string> categories;
    ASSERT_TRUE(SettingsCategories(&categories));
    EXPECT_EQ(categories, std::vector<std::string> { "Garden" });
}
