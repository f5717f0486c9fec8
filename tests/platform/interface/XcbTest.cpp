// The same user actions on a real X server (Xvfb) with Qt's xcb platform, as the program runs there.

#include "TestWindows.h"
#include "tests/support/TempFolder.h"
#include "tests/support/VirtualDisplay.h"

#include <app/AppDefs.h>
#include <interface/Button.h>
#include <interface/CheckBox.h>
#include <interface/TextControl.h>
#include <interface/Window.h>
#include <interface/testing/InterfaceTester.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// One private X server for the process, on a display it picks itself.
class XvfbEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        // A server that can't be started is not a failure: the reason is kept, and XcbTest::SetUp
        // skips the cases with it.
        if (!fDisplay.Start("1024x768x24")) {
            sReason = fDisplay.Problem();
            return;
        }
        // Qt reads these when its application starts, so they have to be set before the first
        // tester is created in XcbTest::SetUp.
        setenv("DISPLAY", fDisplay.Display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // No session bus: without one Qt's accessibility bridge would have D-Bus start one per process.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/wendlow-test-bus", 1);
        // Set last, so that it holds only when the server runs and the environment is complete.
        sReady = true;
    }

    void TearDown() override { fDisplay.Stop(); }

    // Static because the fixture has no pointer to the environment object.
    static bool sReady;
    static std::string sReason;

private:
    VirtualDisplay fDisplay;
};

bool XvfbEnvironment::sReady = false;
std::string XvfbEnvironment::sReason;

// The variable exists for its initializer, which registers the environment before main runs the
// tests. GoogleTest takes ownership of the object and deletes it.
const testing::Environment* const sEnvironment = testing::AddGlobalTestEnvironment(new XvfbEnvironment);

class XcbTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!XvfbEnvironment::sReady)
            GTEST_SKIP() << XvfbEnvironment::sReason;
        // Created here and not as a plain member, so that a skipped case never makes a tester
        // without a display.
        fTester = std::make_unique<BInterfaceTester>();
        fWindow = new RecordingWindow(&fLog, BRect(200, 100, 500, 350), "Xcb");
    }

    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp, when there is neither a window nor a tester.
        if (fWindow == nullptr || fLog.windowDeleted.load())
            return;
        if (!fWindow->IsRunning()) {
            fWindow->Quit();
            return;
        }
        fTester->RunOnThread([&] {
            if (fWindow->Lock())
                fWindow->Quit();
        });
    }

    void Show()
    {
        fWindow->Show();
        ASSERT_NE(fTester->WaitForWindow("Xcb"), nullptr);
    }

    std::unique_ptr<BInterfaceTester> fTester;
    MessageLog fLog;
    RecordingWindow* fWindow = nullptr;
};

} // namespace

TEST_F(XcbTest, ClicksAndTypingReachTheWindowThread)
{
    auto* field = new BTextControl(BRect(10, 10, 250, 30), "field", "Name", "", new BMessage('fild'));
    auto* box = new BCheckBox(BRect(10, 40, 150, 60), "check", "Tom & Jerry", new BMessage('tggl'));
    auto* button = new BButton(BRect(10, 70, 90, 90), "button", "Press", new BMessage('prss'));
    fWindow->AddChild(field);
    fWindow->AddChild(box);
    fWindow->AddChild(button);
    Show();
    EXPECT_EQ(fTester->WindowFrame(fWindow), BRect(200, 100, 500, 350));

    // The newline acts as Enter, which makes the field send its message; it does not become part
    // of the text.
    ASSERT_TRUE(fTester->TypeText(field, "typed\n"));
    ASSERT_TRUE(fTester->Click(box));
    ASSERT_TRUE(fTester->Click(button));
    // Only the last message is awaited. The three go to the same window in order, so the earlier
    // two must be in the log by then.
    ASSERT_TRUE(fTester->WaitFor([&] { return fLog.Count('prss') == 1; }));
    EXPECT_EQ(fLog.Count('fild'), 1u);
    EXPECT_EQ(fLog.Count('tggl'), 1u);
    EXPECT_STREQ(field->Text(), "typed");
    EXPECT_EQ(box->Value(), B_CONTROL_ON);
    EXPECT_EQ(fTester->ShownText(box), BString("Tom & Jerry"));
    EXPECT_TRUE(fTester->ShowsTextWhole(box));
    EXPECT_NE(fLog.Of('prss')[0].thread, std::this_thread::get_id());
}

TEST_F(XcbTest, AShownWindowFocusesNoView)
{
    auto* field = new BTextControl(BRect(10, 10, 250, 30), "field", "Name", "", nullptr);
    fWindow->AddChild(field);
    Show();
    // A real X server activates a window some time after it is shown. Checking the focus before
    // that would pass too early.
    ASSERT_TRUE(fTester->WaitFor([&] { return fWindow->IsActive(); }));
    EXPECT_EQ(fWindow->CurrentFocus(), nullptr);
    ASSERT_TRUE(fTester->TypeText(fWindow, "lost"));
    EXPECT_STREQ(field->Text(), "");
}

TEST_F(XcbTest, CloseBoxAndCtrlWAskTheWindow)
{
    fWindow->allowQuit = false;
    Show();
    // The first request is refused and the second accepted, one by each way of closing, so both
    // reach QuitRequested.
    ASSERT_TRUE(fTester->CloseWindow(fWindow));
    ASSERT_TRUE(fTester->WaitFor([&] { return fLog.Count(B_QUIT_REQUESTED) == 1; }));
    EXPECT_TRUE(fTester->IsShown(fWindow));
    fWindow->allowQuit = true;
    ASSERT_TRUE(fTester->PressKey(fWindow, 'w', B_COMMAND_KEY));
    EXPECT_TRUE(fTester->WaitForWindowClosed(fWindow));
    EXPECT_TRUE(fTester->WaitFor([&] { return fLog.windowDeleted.load(); }));
}

TEST_F(XcbTest, ScreenshotsOfAllShownWindows)
{
    Show();
    TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    // The result is the number of windows saved, here the one shown. The file is named after the
    // window's title and a number that starts at 1.
    EXPECT_EQ(fTester->SaveScreenshots(folder.Path().c_str()), 1);
    const std::string file = folder / "Xcb-1.png";
    EXPECT_EQ(access(file.c_str(), R_OK), 0) << file;
}
