#include "TestWindows.h"

#include <AppDefs.h>
#include <Application.h>
#include <Button.h>
#include <InterfaceTester.h>
#include <TextControl.h>
#include <Window.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// An application that opens a window from its own thread, as the editor windows are opened, while a
// user works it from yet another thread.
class App : public BApplication {
public:
    App()
        : BApplication("application/x-vnd.wendlow-interface-test")
    {
    }

    void ReadyToRun() override
    {
        builder = std::this_thread::get_id();
        OpenWindow("Run");
        user = std::thread([this] { Use(); });
    }

    void MessageReceived(BMessage* message) override
    {
        if (message->what == 'open')
            OpenWindow("Second");
        else
            BApplication::MessageReceived(message);
    }

    void OpenWindow(const char* title)
    {
        window = new RecordingWindow(&log, BRect(100, 100, 400, 300), title);
        field = new BTextControl(BRect(10, 10, 250, 30), "field", "Name", "", nullptr);
        button = new BButton(BRect(10, 40, 90, 60), "button", "Press", new BMessage('prss'));
        window->AddChild(field);
        window->AddChild(button);
        window->Show();
    }

    void Use()
    {
        BInterfaceTester tester;
        found = tester.WaitForWindow("Run") == window;
        typed = tester.TypeText(field, "typed");
        clicked = tester.Click(button) && tester.WaitFor([&] { return log.Count('prss') == 1; });
        closed = tester.CloseWindow(window) && tester.WaitForWindowClosed(window);
        // With no window left the display still runs: the application opens another one.
        be_app->PostMessage('open');
        BWindow* second = tester.WaitForWindow("Second");
        reopened = second != nullptr && tester.Click(button) && tester.WaitFor([&] { return log.Count('prss') == 2; });
        be_app->PostMessage(B_QUIT_REQUESTED);
    }

    MessageLog log;
    RecordingWindow* window = nullptr;
    BTextControl* field = nullptr;
    BButton* button = nullptr;
    std::thread user;
    std::thread::id builder;
    std::atomic<bool> found { false };
    std::atomic<bool> typed { false };
    std::atomic<bool> clicked { false };
    std::atomic<bool> closed { false };
    std::atomic<bool> reopened { false };
};

} // namespace

TEST(RunTest, WindowsWorkWhileTheApplicationRunsTheDisplay)
{
    App app;
    app.Run();
    app.user.join();

    EXPECT_TRUE(app.found.load());
    EXPECT_TRUE(app.typed.load());
    EXPECT_TRUE(app.clicked.load());
    EXPECT_TRUE(app.closed.load());
    EXPECT_TRUE(app.reopened.load());
    const auto pressed = app.log.Of('prss');
    ASSERT_EQ(pressed.size(), 2u);
    EXPECT_NE(pressed[0].thread, app.builder);
    EXPECT_NE(pressed[0].thread, std::this_thread::get_id());
}
