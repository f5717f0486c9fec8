/*
 * A prompt asked on a worker thread is driven from the test thread through the tester. The worker
 * blocks in Go until the window ends, then stores the answer and a done flag under a mutex. The
 * tests find the window by its title, type, click or close it, wait for the flag and compare the
 * answer. Answers are read after the flag, since until then the stored answer is still an empty
 * string.
 */
#include "editors/InputWindow.h"

#include <app/AppDefs.h>
#include <interface/InterfaceDefs.h>
#include <interface/Window.h>
#include <interface/testing/InterfaceTester.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Keeps one folder for each Qt platform, so a run on one does not overwrite another's pictures:
// "offscreen" gives .../offscreen/input_window.png, and an unset variable gives
// .../default/input_window.png.
std::string ScreenshotPath(const char* name)
{
    const char* platform = getenv("QT_QPA_PLATFORM");
    std::filesystem::path folder = std::filesystem::path(WENDLOW_SCREENSHOT_DIR) / (platform ? platform : "default");
    std::filesystem::create_directories(folder);
    return (folder / name).string();
}

// One prompt asked on a thread of its own, as a categories window asks it.
class Prompt {
public:
    Prompt()
        : fThread([this] {
            // Go is waited for without the lock held, so Done can be polled while the prompt is
            // still open.
            BString answer = (new InputWindow())->Go();
            std::lock_guard<std::mutex> guard(fLock);
            // Answer and flag change under one lock: whoever sees Done return true then reads the
            // finished answer.
            fAnswer = answer;
            fDone = true;
        })
    {
    }
    // The join waits for Go to return, so the prompt has to be ended before a Prompt goes out of
    // scope.
    ~Prompt() { fThread.join(); }

    bool Done() const
    {
        std::lock_guard<std::mutex> guard(fLock);
        return fDone;
    }
    BString Answer() const
    {
        std::lock_guard<std::mutex> guard(fLock);
        return fAnswer;
    }

private:
    // Members are built in the order they are declared. The thread comes last because it starts
    // running at once and uses the three above it.
    mutable std::mutex fLock;
    bool fDone = false;
    BString fAnswer;
    std::thread fThread;
};

class InputWindowTest : public testing::Test {
protected:
    // Waits for the shown prompt; null when none came.
    BWindow* WaitForPrompt() { return fTester.WaitForWindow("Name"); }

    BInterfaceTester fTester;
};

TEST_F(InputWindowTest, EndsWithTheTextConfirmedOrEmptyWhenClosed)
{
    enum Ending { kEnter, kCreateButton, kCloseBox };
    struct Row {
        const char* what;
        const char* typed;
        Ending ending;
        const char* answer;
    };
    const Row rows[] = {
        { "Enter", "Home", kEnter, "Home" },
        { "Create", "Work", kCreateButton, "Work" },
        { "Create on an empty field", "", kCreateButton, "" },
        { "Enter on an empty field", "", kEnter, "" },
        { "close box with text", "Work", kCloseBox, "" },
        { "close box on an empty field", "", kCloseBox, "" },
        { "markup and mnemonics stay text", "Tom & <b>Jerry</b> &&", kEnter, "Tom & <b>Jerry</b> &&" },
        { "spaces and UTF-8", " Büro  ", kEnter, " Büro  " },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Prompt prompt;
        BWindow* window = WaitForPrompt();
        ASSERT_NE(window, nullptr);
        BView* field = fTester.FindView(window, "input_field");
        ASSERT_NE(field, nullptr);
        // Go puts the focus in the field: typing into the window reaches it.
        EXPECT_TRUE(fTester.HasFocus(field));
        if (row.typed[0] != '\0') {
            ASSERT_TRUE(fTester.TypeText(window, row.typed));
        }
        // In the rows that type nothing, this checks that the field opens empty.
        EXPECT_EQ(fTester.ShownText(field), row.typed);
        switch (row.ending) {
        case kEnter:
            ASSERT_TRUE(fTester.PressKey(window, B_ENTER));
            break;
        case kCreateButton:
            ASSERT_TRUE(fTester.Click(fTester.FindView(window, "create_button")));
            break;
        case kCloseBox:
            ASSERT_TRUE(fTester.CloseWindow(window));
            break;
        }
        // The wait matters most in the rows that expect "": an answer read too early would be
        // empty as well and pass.
        ASSERT_TRUE(fTester.WaitFor([&] { return prompt.Done(); }));
        EXPECT_EQ(prompt.Answer(), row.answer);
        // The next row looks for a window with the same title, so this one has to be gone by then.
        EXPECT_TRUE(fTester.WaitForWindowClosed(window));
    }
}

TEST_F(InputWindowTest, EnterPressedTwiceEndsThePromptOnce)
{
    Prompt prompt;
    BWindow* window = WaitForPrompt();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(fTester.TypeText(window, "Home"));
    // The second Enter may reach the window while it closes; it must not hand over anything again.
    ASSERT_TRUE(fTester.PressKey(window, B_ENTER));
    // The result is not checked, because the window may already be gone when this key is sent.
    fTester.PressKey(window, B_ENTER);
    ASSERT_TRUE(fTester.WaitFor([&] { return prompt.Done(); }));
    EXPECT_EQ(prompt.Answer(), "Home");
    EXPECT_TRUE(fTester.WaitForWindowClosed(window));
}

TEST_F(InputWindowTest, ButtonInsideTheFieldsFrameShowsAndTakesClicks)
{
    Prompt prompt;
    BWindow* window = WaitForPrompt();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(fTester.WindowFrame(window), BRect(150, 150, 300, 200));
    BView* field = fTester.FindView(window, "input_field");
    BView* button = fTester.FindView(window, "create_button");
    ASSERT_NE(field, nullptr);
    ASSERT_NE(button, nullptr);
    // The field leaves 2 on each side of a window 150 wide and 50 high: 150 - 2 = 148 and 50 - 2 =
    // 48. The button lies inside that frame, with its middle at ((105 + 145) / 2, (24 + 48) / 2) =
    // (125, 36), the point clicked below.
    EXPECT_EQ(fTester.ShownFrame(field), BRect(2, 2, 148, 48));
    EXPECT_EQ(fTester.ShownFrame(button), BRect(105, 24, 145, 48));
    EXPECT_EQ(fTester.ShownText(button), "Create");
    EXPECT_TRUE(fTester.ShowsTextWhole(button));

    ASSERT_TRUE(fTester.TypeText(window, "Errands & more"));
    EXPECT_TRUE(fTester.ShowsTextWhole(field));
    EXPECT_TRUE(fTester.SaveScreenshot(window, ScreenshotPath("input_window.png").c_str()));

    // A click on the middle of the button, wherever the pointer finds it.
    ASSERT_TRUE(fTester.Click(window, BPoint(125, 36)));
    ASSERT_TRUE(fTester.WaitFor([&] { return prompt.Done(); }));
    EXPECT_EQ(prompt.Answer(), "Errands & more");
    EXPECT_TRUE(fTester.WaitForWindowClosed(window));
}

} // namespace
