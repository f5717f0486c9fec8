/*
 * Runs whole applications inside a test: Run() holds the test's thread while a second thread plays
 * the user through BInterfaceTester. Each application opens its windows in ReadyToRun and starts
 * the user thread there as the last step, so that thread finds the window pointers already set.
 * The user thread stores what it saw in atomic members and finally brings about the end, by
 * B_QUIT_REQUESTED or by closing the window whose closing quits the application. The tests wait
 * for Run() to return, join the thread and only then read those members and the logs.
 */
#include "TestWindows.h"

#include <app/AppDefs.h>
#include <app/Application.h>
#include <app/DisplayLoop.h>
#include <interface/Alert.h>
#include <interface/Button.h>
#include <interface/InterfaceDefs.h>
#include <interface/TextControl.h>
#include <interface/Window.h>
#include <interface/testing/InterfaceTester.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// An application that opens a window from its own thread, as the editor windows are opened, while a
// user works it from yet another thread.
class App : public BApplication {
public:
    App()
        : BApplication("application/x-vnd.wendlow-interface-test")
    {
        set_display_loop(interface_display_loop());
    }

    void ReadyToRun() override
    {
        // Kept so that the test can show the button's messages are not handled on the thread that
        // built the window.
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
        // Runs twice, and the second call overwrites all three pointers. They are set before
        // Show(), so once the user thread finds the new window by its title, button already
        // belongs to it.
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
        // Both windows write to the same log, so the press in the second one brings the count from
        // 1 to 2. The null check comes first because without a second window button could still
        // point to the closed window's button.
        reopened = second != nullptr && tester.Click(button) && tester.WaitFor([&] { return log.Count('prss') == 2; });
        // Sent whatever the earlier steps gave, so that a failed step still lets Run() end.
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
    // Has to come before app is destroyed: destroying a std::thread that is still joinable
    // terminates the program.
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

namespace {

// Shared by the application and its windows, guarded as the category registry is: any thread may call
// it while it lives, and the application deletes it when it is deleted itself.
class Tally {
public:
    void Add()
    {
        std::lock_guard lock(fLock);
        fCount++;
    }

    int Count() const
    {
        std::lock_guard lock(fLock);
        return fCount;
    }

private:
    mutable std::mutex fLock;
    int fCount = 0;
};

// A window that keeps its thread busy: each 'busy' calls the tally and the display, then asks again.
class BusyWindow : public BWindow {
public:
    // Both pointers are borrowed. The tally and the flag belong to EndingApp and must outlive the
    // window, whose destructor still writes the flag.
    BusyWindow(Tally* tally, std::atomic<bool>* deleted)
        : BWindow(BRect(500, 100, 700, 200), "Busy", B_TITLED_WINDOW, B_NOT_RESIZABLE)
        , fTally(tally)
        , fDeleted(deleted)
    {
    }

    ~BusyWindow() override { fDeleted->store(true); }

    void MessageReceived(BMessage* message) override
    {
        if (message->what != 'busy') {
            BWindow::MessageReceived(message);
            return;
        }
        fTally->Add();
        Frame();
        // Posting instead of looping goes back to the message loop after each round, so a request
        // to quit can be taken in between. The chain has no end of its own and stops only with the
        // window.
        PostMessage('busy');
    }

private:
    Tally* fTally;
    std::atomic<bool>* fDeleted;
};

// A window that asks its user through an alert, waiting in its Go, and then uses the tally.
class AskingWindow : public BWindow {
public:
    AskingWindow(Tally* tally, std::atomic<int32>* answer, std::atomic<bool>* deleted)
        : BWindow(BRect(500, 300, 700, 400), "Asking", B_TITLED_WINDOW, B_NOT_RESIZABLE)
        , fTally(tally)
        , fAnswer(answer)
        , fDeleted(deleted)
    {
    }

    ~AskingWindow() override { fDeleted->store(true); }

    void MessageReceived(BMessage* message) override
    {
        if (message->what != 'ask ') {
            BWindow::MessageReceived(message);
            return;
        }
        // Buttons count from 0 in the order given, so Keep is 0 and Cancel is 1. The shortcut ties
        // Escape to button 1.
        auto* alert = new BAlert("Question", "Keep the changes?", "Keep", "Cancel");
        alert->SetShortcut(1, B_ESCAPE);
        fAnswer->store(alert->Go());
        fTally->Add();
    }

private:
    Tally* fTally;
    std::atomic<int32>* fAnswer;
    std::atomic<bool>* fDeleted;
};

// The window the application counts: the application quits when it closes.
class LastWindow : public BWindow {
public:
    LastWindow()
        : BWindow(BRect(100, 100, 300, 200), "Last", B_TITLED_WINDOW, B_NOT_RESIZABLE)
    {
    }

    bool QuitRequested() override
    {
        be_app->PostMessage('last');
        return true;
    }
};

// Opens the counted window and one more that is still open when the counted one closes.
class EndingApp : public BApplication {
public:
    enum Other { kBusy, kAsking };

    explicit EndingApp(Other other)
        : BApplication("application/x-vnd.wendlow-interface-test")
        , fOther(other)
    {
        set_display_loop(interface_display_loop());
    }

    // The body runs before the members and BApplication are destroyed, so the tally goes first. A
    // window still using it now would reach freed memory, which is why the windows have to be gone
    // when Run() returns.
    ~EndingApp() override { tally.reset(); }

    void ReadyToRun() override
    {
        last = new LastWindow;
        last->Show();
        if (fOther == kBusy) {
            auto* window = new BusyWindow(tally.get(), &otherDeleted);
            window->Show();
            window->PostMessage('busy');
        } else {
            auto* window = new AskingWindow(tally.get(), &answer, &otherDeleted);
            window->Show();
            window->PostMessage('ask ');
        }
        user = std::thread([this] { Use(); });
    }

    void MessageReceived(BMessage* message) override
    {
        if (message->what == 'last')
            Quit();
        else
            BApplication::MessageReceived(message);
    }

    void Use()
    {
        BInterfaceTester tester;
        // Closing the counted window too early would miss the case under test: the busy window
        // must have made a round, or the alert must have appeared, before the end begins. ready
        // records whether that happened.
        if (fOther == kBusy)
            ready = tester.WaitFor([&] { return tally->Count() > 0; });
        else
            ready = tester.WaitForWindow("Question") != nullptr;
        tester.CloseWindow(last);
    }

    std::unique_ptr<Tally> tally = std::make_unique<Tally>();
    LastWindow* last = nullptr;
    std::thread user;
    std::atomic<bool> ready { false };
    std::atomic<bool> otherDeleted { false };
    // -2 is neither button's index, so it stands out as no answer stored.
    std::atomic<int32> answer { -2 };

private:
    Other fOther;
};

} // namespace

TEST(RunTest, WindowsStillOpenEndBeforeRunReturns)
{
    auto app = std::make_unique<EndingApp>(EndingApp::kBusy);
    app->Run();
    app->user.join();

    EXPECT_TRUE(app->ready.load());
    // Its thread called the tally until it was quit; the tally goes with the application, after it.
    EXPECT_TRUE(app->otherDeleted.load());
    app.reset();
}

TEST(RunTest, AWindowWaitingInAnAlertAtTheEndIsReleasedAsByTheCloseBox)
{
    auto app = std::make_unique<EndingApp>(EndingApp::kAsking);
    app->Run();
    app->user.join();

    EXPECT_TRUE(app->ready.load());
    EXPECT_EQ(app->answer.load(), 1); // the Escape button's
    // Add() follows Go() in the handler, so a count of 1 means the handler went on past the alert
    // and used the tally while it still existed.
    EXPECT_EQ(app->tally->Count(), 1);
    EXPECT_TRUE(app->otherDeleted.load());
    app.reset();
}

namespace {

// Receives two quit requests: the first while a window refuses, the second once it agrees.
class AskedApp : public BApplication {
public:
    AskedApp()
        : BApplication("application/x-vnd.wendlow-interface-test")
    {
        set_display_loop(interface_display_loop());
    }

    void ReadyToRun() override
    {
        saved = new RecordingWindow(&savedLog, BRect(100, 100, 300, 200), "Saved");
        edited = new RecordingWindow(&editedLog, BRect(100, 300, 300, 400), "Edited");
        edited->allowQuit.store(false);
        saved->Show();
        edited->Show();
        user = std::thread([this] { Use(); });
    }

    void MessageReceived(BMessage* message) override
    {
        if (message->what == 'ping')
            pinged.store(true);
        else
            BApplication::MessageReceived(message);
    }

    void Use()
    {
        BInterfaceTester tester;
        tester.WaitForWindow("Edited");
        be_app->PostMessage(B_QUIT_REQUESTED);
        // Saved closing shows that the first request reached the windows. Only then is 'ping'
        // posted, so its arrival shows that the application still handles messages afterwards.
        savedClosed = tester.WaitForWindowClosed("Saved");
        be_app->PostMessage('ping');
        stillRunning = tester.WaitFor([&] { return pinged.load(); });
        editedShown = tester.IsShown(edited);
        // Has to come before the second request, or the window could refuse again and Run() would
        // not return.
        edited->allowQuit.store(true);
        be_app->PostMessage(B_QUIT_REQUESTED);
    }

    // One log for each window keeps their counts apart. As members of the application, the logs
    // can be read after the windows are deleted.
    MessageLog savedLog;
    MessageLog editedLog;
    RecordingWindow* saved = nullptr;
    RecordingWindow* edited = nullptr;
    std::thread user;
    std::atomic<bool> pinged { false };
    std::atomic<bool> savedClosed { false };
    std::atomic<bool> stillRunning { false };
    std::atomic<bool> editedShown { false };
};

} // namespace

TEST(RunTest, AQuitRequestAsksEveryWindowAndAWindowThatRefusesKeepsTheApplication)
{
    AskedApp app;
    app.Run();
    app.user.join();

    EXPECT_TRUE(app.savedClosed.load());
    EXPECT_TRUE(app.stillRunning.load());
    EXPECT_TRUE(app.editedShown.load());
    // Saved is gone when the second request comes, so it is asked once. Edited refuses the first
    // request and accepts the second, which makes two.
    EXPECT_EQ(app.savedLog.Count(B_QUIT_REQUESTED), 1u);
    EXPECT_EQ(app.editedLog.Count(B_QUIT_REQUESTED), 2u);
    EXPECT_TRUE(app.savedLog.windowDeleted.load());
    EXPECT_TRUE(app.editedLog.windowDeleted.load());
}
