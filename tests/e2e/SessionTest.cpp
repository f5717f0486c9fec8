#include "DesktopTest.h"
#include "tests/support/Xattr.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <memory>

// The desktop session ends (the user logs out) through a session manager of the case's own, which
// says on its standard output what the program answers (tests/e2e/SessionManagerHelper.cpp).
class EndToEndSessionTest : public DesktopTest {
protected:
    // Has to finish before a test calls Launch: the program learns of the manager from the
    // environment set at the end here.
    void SetUp() override
    {
        DesktopTest::SetUp();
        // A skip or a fatal failure in the base set-up only returns from it, so it is looked for
        // here before a helper is started.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Both processes are pointed at this file in the scratch folder, so libICE leaves the
        // user's own authority file alone.
        const std::string authority = Scratch() + "/iceauthority";
        TestProcess::Options options;
        options.program = SESSION_MANAGER_HELPER;
        options.directory = Scratch();
        options.environment["ICEAUTHORITY"] = authority;
        fManager = std::make_unique<TestProcess>(options);
        // The manager prints this line once it listens, so waiting for it keeps the program from
        // connecting too early.
        std::optional<std::string> line = fManager->ReadLine(kDeadline);
        ASSERT_TRUE(line && line->rfind("address ", 0) == 0) << fManager->Describe();
        SetEnvironment("SESSION_MANAGER", line->substr(8));
        SetEnvironment("ICEAUTHORITY", authority);
    }

    // Reads what the manager says until `expected`; fails with what it heard instead.
    ::testing::AssertionResult Hears(const std::string& expected)
    {
        std::string heard;
        for (;;) {
            // The deadline applies to each line, so a manager that keeps talking can stretch the
            // whole wait.
            std::optional<std::string> line = fManager->ReadLine(kDeadline);
            if (!line)
                return ::testing::AssertionFailure()
                    << "no \"" << expected << "\", after \"" << heard << "\": " << fManager->Describe();
            // Lines passed over are kept too: a later Hears cannot read them again, and Heard
            // looks only here.
            fHeard.push_back(*line);
            if (*line == expected)
                return ::testing::AssertionSuccess();
            heard += *line + "; ";
        }
    }
    bool Heard(const std::string& line) const { return std::find(fHeard.begin(), fHeard.end(), line) != fHeard.end(); }

    // What a logout does: every client is asked to save, ending the session, and may ask its user.
    void LogOut() { ASSERT_EQ(kill(fManager->Pid(), SIGUSR1), 0); }

    std::unique_ptr<TestProcess> fManager;
    std::vector<std::string> fHeard;
};

TEST_F(EndToEndSessionTest, LogoutAsksForTheUnsavedEntryAndSavesIt)
{
    TestProcess& instance = Launch({ "task" });
    std::string window;
    ASSERT_TRUE(WaitForWindow("Task", &window));
    // Registering comes first, as a logout reaches only the clients the manager knows by then.
    ASSERT_TRUE(Hears("registered"));
    ASSERT_TRUE(Click(window, kTaskSummary));
    ASSERT_TRUE(Type(window, "Call Bob"));

    LogOut();
    ASSERT_TRUE(Hears("interact-request"));
    std::string prompt;
    ASSERT_TRUE(WaitForWindow("Save", &prompt));
    ASSERT_TRUE(Press(prompt, { "Return" }));
    ASSERT_TRUE(Hears("interact-done cancel=0"));
    ASSERT_TRUE(Hears("save-done success=1"));
    // Heard, not Hears: the line came before save-done, so it has been read already.
    EXPECT_TRUE(Heard("restart-style 3")) << "a new session does not start it again (RestartNever)";
    ASSERT_TRUE(ExitsWith(instance, 0));
    const std::vector<std::string> saved = FilesIn(Tasks());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(Attributes(Tasks() + "/" + saved[0])["user.TASK:summary"], TypedText("Call Bob"));
}

// Cancel at the prompt cancels the logout and keeps the window; the next logout asks again.
TEST_F(EndToEndSessionTest, CancelAtThePromptCancelsTheLogout)
{
    TestProcess& instance = Launch({ "task" });
    std::string window;
    ASSERT_TRUE(WaitForWindow("Task", &window));
    ASSERT_TRUE(Hears("registered"));
    ASSERT_TRUE(Click(window, kTaskSummary));
    ASSERT_TRUE(Type(window, "Call Bob"));

    LogOut();
    std::string prompt;
    ASSERT_TRUE(WaitForWindow("Save", &prompt));
    ASSERT_TRUE(Press(prompt, { "Escape" }));
    ASSERT_TRUE(Hears("interact-done cancel=1"));
    // The client's save-done line comes between these two; Hears passes over it.
    ASSERT_TRUE(Hears("shutdown-cancelled"));
    ASSERT_TRUE(WaitForWindows("Save", 0));
    EXPECT_EQ(Windows("Task"), std::vector<std::string> { window });
    EXPECT_TRUE(instance.Running());
    EXPECT_TRUE(FilesIn(Tasks()).empty());

    LogOut();
    ASSERT_TRUE(WaitForWindow("Save", &prompt));
    ASSERT_TRUE(Press(prompt, { "shift+Tab", "space" }));
    ASSERT_TRUE(Hears("interact-done cancel=0"));
    ASSERT_TRUE(ExitsWith(instance, 0));
    EXPECT_TRUE(FilesIn(Tasks()).empty()) << "\"Don't Save\" saves nothing";
}

// Nothing unsaved: the program ends with the session without a word.
TEST_F(EndToEndSessionTest, LogoutWithNothingUnsavedEndsTheProgram)
{
    const std::string stored = Tasks() + "/groceries";
    MakeTask(stored, { .summary = "Buy milk", .description = "", .category = "", .priority = 2, .status = 40 });
    TestProcess& instance = Launch({ "--open", stored });
    std::string window;
    ASSERT_TRUE(WaitForWindow("Task", &window));
    ASSERT_TRUE(Hears("registered"));
    LogOut();
    ASSERT_TRUE(Hears("save-done success=1"));
    ASSERT_TRUE(ExitsWith(instance, 0));
    EXPECT_TRUE(Windows("Save").empty());
}
