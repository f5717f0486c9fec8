/*
 * Checks which button index an alert answers with, by pressing its buttons, keys and close box
 * through the tester. Go blocks its caller until there is an answer, so Start builds the alert on
 * a second thread, which publishes the pointer and later the index through atomics. The test's
 * thread presses something in between, then Answer waits for the index, joins the thread and waits
 * for the alert to be gone. Other tests call Go on a window's thread, on the test's own thread and
 * with an invoker. The last one compares the accessibility roles of windows and alerts.
 */
#include "WidgetTest.h"

#include <app/AppDefs.h>
#include <app/Message.h>
#include <interface/Alert.h>
#include <interface/Button.h>
#include <interface/Invoker.h>
#include <interface/TextControl.h>
#include <interface/TextView.h>

#include <QAccessible>
#include <QApplication>
#include <QWidget>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// kAsk makes PromptingWindow open its prompt. kAnswer is the message that must wait behind that
// prompt in one test, and the one an invoker posts in another.
constexpr uint32 kAsk = 'ask ';
constexpr uint32 kAnswer = 'answ';

// An alert that says when it is gone.
class TrackedAlert : public BAlert {
public:
    // The flag is written when the alert dies, on whatever thread deletes it, so it has to outlive
    // the alert. Leaving out the last labels makes an alert of one or two buttons.
    TrackedAlert(std::atomic<bool>* deleted, const char* title, const char* text, const char* button0,
        const char* button1 = nullptr, const char* button2 = nullptr)
        : BAlert(title, text, button0, button1, button2, B_WIDTH_AS_USUAL, B_INFO_ALERT)
        , fDeleted(deleted)
    {
    }
    // Runs before BAlert's own destructor, so true means that deletion has begun, not that the
    // window is gone. Answer waits for that separately.
    ~TrackedAlert() override { fDeleted->store(true); }

private:
    // Not owned: the tests pass the address of the fixture's fDeleted.
    std::atomic<bool>* fDeleted;
};

// A window that, asked to, opens the save prompt on its own thread and waits in Go for the answer, as an
// entry window does when it closes.
class PromptingWindow : public RecordingWindow {
public:
    PromptingWindow(MessageLog* log)
        : RecordingWindow(log, BRect(100, 100, 400, 300), "Entry")
    {
    }

    void MessageReceived(BMessage* message) override
    {
        // Other messages reach the base class, whose log the test counts. kAsk returns without
        // going there.
        if (message->what != kAsk) {
            RecordingWindow::MessageReceived(message);
            return;
        }
        auto* alert = new BAlert(
            "Save", "Do you wish to save this entry?", "Cancel", "Don't Save", "Save", B_WIDTH_AS_USUAL, B_INFO_ALERT);
        // Escape then answers with index 0, Cancel.
        alert->SetShortcut(0, B_ESCAPE);
        // While Go waits, this thread handles no further message. The index is stored before the
        // flag, so a reader that sees answered as true also sees the final answer.
        answer.store(alert->Go());
        answered.store(true);
    }

    // -2 is no button's index, so it can't be taken for an answer. Both fields are atomic because
    // the window's thread writes them and the test's thread reads them.
    std::atomic<int32> answer { -2 };
    std::atomic<bool> answered { false };
};

// Holds one alert at a time, together with the thread that waits in its Go. A test that runs
// several alerts resets the atomics between them.
class AlertTest : public WidgetTest {
protected:
    void TearDown() override
    {
        // A test that stops at a failed assertion can leave the thread unjoined, and destroying a
        // joinable std::thread ends the whole program. The join comes first because the thread
        // still writes to this fixture.
        if (fThread.joinable())
            fThread.join();
        WidgetTest::TearDown();
    }

    // Builds the alert on a thread of its own, which then waits in Go, as a window's thread does.
    void Start(const std::function<TrackedAlert*()>& make)
    {
        // make is captured by copy: the thread may still be using it after Start has returned and
        // the caller's temporary function is gone.
        fThread = std::thread([this, make] {
            TrackedAlert* alert = make();
            // Published before Go, since the test needs the pointer while this thread is blocked.
            fAlert.store(alert);
            fAnswer.store(alert->Go());
        });
        // A pointer here means only that the alert is built. It may not be on screen yet, so
        // callers also wait for its window.
        ASSERT_TRUE(tester.WaitFor([&] { return fAlert.load() != nullptr; }));
    }

    // The save prompt.
    void Prompt(bool escapeCancels = true)
    {
        // The shortcut is set inside the function, so it is in place before Start's thread calls
        // Go.
        Start([this, escapeCancels] {
            auto* alert = new TrackedAlert(
                &fDeleted, "Save", "Do you wish to save this entry?", "Cancel", "Don't Save", "Save");
            if (escapeCancels)
                alert->SetShortcut(0, B_ESCAPE);
            return alert;
        });
        ASSERT_NE(tester.WaitForWindow("Save"), nullptr);
    }

    int32 Answer()
    {
        // Waiting for the index first means that the join follows a Go that has returned. The join
        // also frees fThread for the next Start, because assigning over a joinable thread would
        // end the program.
        EXPECT_TRUE(tester.WaitFor([&] { return fAnswer.load() != -2; }));
        fThread.join();
        EXPECT_TRUE(tester.WaitFor([&] { return fDeleted.load(); })) << "the alert deletes itself";
        EXPECT_TRUE(tester.WaitForWindowClosed(fAlert.load()));
        return fAnswer.load();
    }

    // Null until the thread has built the alert. Start waits for the change, so a leftover pointer
    // would let it return too early.
    std::atomic<TrackedAlert*> fAlert { nullptr };
    std::thread fThread;
    std::atomic<int32> fAnswer { -2 };
    std::atomic<bool> fDeleted { false };
};

TEST_F(AlertTest, EachButtonAnswersWithItsIndex)
{
    const char* labels[] = { "Cancel", "Don't Save", "Save" };
    for (int32 index = 0; index < 3; index++) {
        // Left over from the round before, these would satisfy the waits at once: Start would take
        // the old alert for the new one, and the deletion check would pass before anything was
        // deleted.
        fAnswer.store(-2);
        fDeleted.store(false);
        fAlert.store(nullptr);
        Prompt();
        ASSERT_TRUE(tester.PressAlertButton(labels[index]));
        EXPECT_EQ(Answer(), index) << labels[index];
    }
}

TEST_F(AlertTest, ButtonsStandInIndexOrderAndShowWhole)
{
    Prompt();
    TrackedAlert* alert = fAlert.load();
    EXPECT_EQ(tester.WaitForWindow("Save"), alert);
    EXPECT_EQ(alert->Shortcut(0), B_ESCAPE);
    // The last button is the default without having a shortcut of its own, so 0 stands for no key.
    EXPECT_EQ(alert->Shortcut(2), 0);
    EXPECT_EQ(alert->Type(), B_INFO_ALERT);
    BButton* buttons[] = { alert->ButtonAt(0), alert->ButtonAt(1), alert->ButtonAt(2) };
    // Three buttons have the indexes 0 to 2; one past the end gives null.
    EXPECT_EQ(alert->ButtonAt(3), nullptr);
    EXPECT_STREQ(alert->TextView()->Text(), "Do you wish to save this entry?");
    EXPECT_EQ(alert->DefaultButton(), buttons[2]) << "the last button is the default";

    const char* labels[] = { "Cancel", "Don't Save", "Save" };
    for (int32 i = 0; i < 3; i++) {
        EXPECT_EQ(tester.ShownText(buttons[i]), BString(labels[i]));
        EXPECT_TRUE(tester.ShowsTextWhole(buttons[i])) << labels[i];
        if (i > 0) {
            // Strictly greater: neighbours may neither overlap nor share an edge.
            EXPECT_GT(tester.ShownFrame(buttons[i]).left, tester.ShownFrame(buttons[i - 1]).right);
        }
    }
    EXPECT_TRUE(tester.ShowsTextWhole(alert->TextView()));
    EXPECT_EQ(tester.ShownText(alert->TextView()), BString("Do you wish to save this entry?"));
    const std::string directory = WENDLOW_SCREENSHOT_DIR;
    // The result is ignored, because mkdir also fails when the directory is already there, as
    // after another test's screenshot.
    mkdir(directory.c_str(), 0755);
    EXPECT_TRUE(tester.SaveScreenshot(alert, (directory + "/alert.png").c_str()));

    // Without an answer the thread would stay in Go and TearDown's join would not return.
    ASSERT_TRUE(tester.PressAlertButton("Save"));
    EXPECT_EQ(Answer(), 2);
}

TEST_F(AlertTest, KeysAndTheCloseBoxAnswer)
{
    // The last two rows both expect 0 by different rules: with the shortcut set, closing counts as
    // Escape's button, and without it as the first button.
    const struct {
        const char* what;
        bool escapeCancels;
        uint32 key; // 0: the close box
        int32 expected;
    } cases[] = {
        { "Enter presses the last button", true, B_ENTER, 2 },
        { "Escape presses its button", true, B_ESCAPE, 0 },
        { "the close box is Escape's button", true, 0, 0 },
        { "without Escape, the close box is the first button", false, 0, 0 },
    };
    for (const auto& each : cases) {
        fAnswer.store(-2);
        fDeleted.store(false);
        fAlert.store(nullptr);
        Prompt(each.escapeCancels);
        BWindow* alert = tester.WaitForWindow("Save");
        if (each.key != 0) {
            ASSERT_TRUE(tester.PressKey(alert, each.key)) << each.what;
        } else {
            ASSERT_TRUE(tester.CloseWindow(alert)) << each.what;
        }
        EXPECT_EQ(Answer(), each.expected) << each.what;
    }
}

TEST_F(AlertTest, EscapeWithoutAShortcutDoesNothing)
{
    Prompt(false);
    BWindow* alert = tester.WaitForWindow("Save");
    // The key must be delivered and yet answer nothing. The 1 expected below could come neither
    // from Cancel (0) nor from the default button (2).
    ASSERT_TRUE(tester.PressKey(alert, B_ESCAPE));
    // The alert is still there to be answered.
    ASSERT_TRUE(tester.PressAlertButton("Don't Save"));
    EXPECT_EQ(Answer(), 1);
}

TEST_F(AlertTest, AShortcutOfAnyButton)
{
    Start([this] {
        auto* alert = new TrackedAlert(&fDeleted, "Save", "Pick", "One", "Two", "Three");
        // The middle button is neither the default nor the close box's choice, so an answer of 1
        // can only be the shortcut's doing.
        alert->SetShortcut(1, 't');
        return alert;
    });
    BWindow* alert = tester.WaitForWindow("Save");
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(tester.PressKey(alert, 't'));
    EXPECT_EQ(Answer(), 1);
}

TEST_F(AlertTest, GoOnAWindowThreadBlocksOnlyThatWindow)
{
    auto* prompting = new PromptingWindow(&fLog);
    fWindow = prompting;
    prompting->Show();
    fShown = true;
    ASSERT_NE(tester.WaitForWindow("Entry"), nullptr);

    // Another window, whose thread and views go on working meanwhile.
    MessageLog otherLog;
    // Writes to otherLog, a local of this test, so this window has to quit before the test
    // returns.
    auto* other = new RecordingWindow(&otherLog, BRect(450, 100, 650, 200), "Other");
    auto* field = new BTextControl(BRect(5, 5, 190, 25), "field", nullptr, "", nullptr);
    other->AddChild(field);
    other->Show();
    ASSERT_NE(tester.WaitForWindow("Other"), nullptr);

    prompting->PostMessage(kAsk);
    // Once the prompt is up, the window is inside its handling of kAsk, so what is posted next can
    // only queue behind it.
    ASSERT_NE(tester.WaitForWindow("Save"), nullptr);
    // The entry window's thread waits in Go: a message to it stays queued.
    prompting->PostMessage(kAnswer);
    // The test's thread runs the display, so taking a window's lock, which may mean waiting, is
    // left to another thread.
    tester.RunOnThread([&] {
        ASSERT_TRUE(other->Lock());
        field->SetText("still going");
        other->Unlock();
    });
    EXPECT_EQ(tester.ShownText(field), BString("still going"));
    other->PostMessage('ping');
    ASSERT_TRUE(tester.WaitFor([&] { return otherLog.Count('ping') == 1; }));
    // Checked after the other window has handled a message posted later than kAnswer, so the entry
    // window had its chance to answer and didn't take it.
    EXPECT_EQ(fLog.Count(kAnswer), 0u);
    EXPECT_FALSE(prompting->answered.load());

    ASSERT_TRUE(tester.PressAlertButton("Don't Save"));
    ASSERT_TRUE(tester.WaitFor([&] { return prompting->answered.load(); }));
    EXPECT_EQ(prompting->answer.load(), 1);
    // With Go returned, MessageReceived ends and the queued message is handled at last.
    ASSERT_TRUE(tester.WaitFor([&] { return fLog.Count(kAnswer) == 1; }));

    tester.RunOnThread([&] {
        if (other->Lock())
            other->Quit();
    });
}

TEST_F(AlertTest, GoOnTheDisplayThreadKeepsTheDisplayRunning)
{
    auto* alert = new TrackedAlert(&fDeleted, "Launch", "Nothing was opened.", "OK");
    std::atomic<bool> pressed { false };
    // The test's thread is the display thread; another thread answers.
    std::thread presser([&] { pressed.store(tester.PressAlertButton("OK")); });
    const int32 answer = alert->Go();
    presser.join();
    EXPECT_TRUE(pressed.load());
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(tester.WaitFor([&] { return fDeleted.load(); }));
}

TEST_F(AlertTest, GoWithAnInvokerReturnsAtOnceAndPostsTheIndex)
{
    MakeWindow();
    ShowAndWait();
    auto* alert = new TrackedAlert(&fDeleted, "Ask", "Which one?", "First", "Second");
    auto* invoker = new BInvoker(new BMessage(kAnswer), fWindow);
    // With an invoker the result is a status, not an index; the index comes later in the message's
    // "which" field.
    EXPECT_EQ(alert->Go(invoker), B_OK);
    ASSERT_TRUE(tester.PressAlertButton("Second"));
    ASSERT_TRUE(tester.WaitFor([&] { return fLog.Count(kAnswer) == 1; }));
    // Starts at -1, so a missing field can't pass for a button.
    int32 which = -1;
    EXPECT_EQ(fLog.Of(kAnswer)[0].message.FindInt32("which", &which), B_OK);
    EXPECT_EQ(which, 1);
    EXPECT_TRUE(tester.WaitFor([&] { return fDeleted.load(); }));
}

TEST_F(AlertTest, TextAndLabelsArePlain)
{
    const char* text = "Tom & Jerry <b>won't</b> wait.\nA second line, and a long one that the alert has to wrap "
                       "onto further lines to show it whole.";
    // The text holds an ampersand, tags and a line break, and one label has a leading ampersand.
    // All of them must come back unchanged, and the button is later pressed by its full label,
    // "&Later".
    Start([this, text] { return new TrackedAlert(&fDeleted, "Plain & Simple", text, "&Later", "<i>Now</i>"); });
    EXPECT_STREQ(fAlert.load()->TextView()->Text(), text);
    EXPECT_STREQ(fAlert.load()->ButtonAt(0)->Label(), "&Later");
    BWindow* alert = tester.WaitForWindow("Plain & Simple");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(tester.WindowTitle(alert), BString("Plain & Simple"));
    EXPECT_EQ(tester.ShownText(fAlert.load()->TextView()), BString(text));
    EXPECT_TRUE(tester.ShowsTextWhole(fAlert.load()->TextView()));
    const std::string directory = WENDLOW_SCREENSHOT_DIR;
    mkdir(directory.c_str(), 0755);
    EXPECT_TRUE(tester.SaveScreenshot(alert, (directory + "/alert_plain.png").c_str()));
    ASSERT_TRUE(tester.PressAlertButton("&Later"));
    EXPECT_EQ(Answer(), 0);
}

} // namespace

// What a screen reader is told a window is (Qt's accessibility tree, which AT-SPI hands on): a frame for
// a window, a dialog for a modal one or one shown as a prompt, an alert for an alert.
TEST_F(AlertTest, ScreenReadersAreToldWhatEachWindowIs)
{
    // Looks through Qt's own windows for a visible one with this title. NoRole means either that
    // no such window was found or that it has no accessible interface, and both fail the
    // comparisons below.
    const auto roleOf = [](const char* title) {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && widget->windowTitle() == QString::fromUtf8(title)) {
                QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
                return accessible != nullptr ? accessible->role() : QAccessible::NoRole;
            }
        }
        return QAccessible::NoRole;
    };
    // "Plain" and "Prompt" are of the same window type, so only SetShownAsDialog can account for
    // their different roles.
    const struct {
        const char* title;
        window_type type;
        bool prompt;
        QAccessible::Role role;
    } windows[] = {
        { "Plain", B_TITLED_WINDOW, false, QAccessible::Window },
        { "Modal", B_MODAL_WINDOW, false, QAccessible::Dialog },
        { "Prompt", B_TITLED_WINDOW, true, QAccessible::Dialog },
    };
    for (const auto& each : windows) {
        BWindow* window = new BWindow(BRect(100, 100, 300, 200), each.title, each.type, 0);
        if (each.prompt)
            window->SetShownAsDialog();
        window->Show();
        ASSERT_EQ(tester.WaitForWindow(each.title), window);
        EXPECT_EQ(roleOf(each.title), each.role) << each.title;
        tester.RunOnThread([&] {
            if (window->Lock())
                window->Quit();
        });
        ASSERT_TRUE(tester.WaitForWindowClosed(each.title));
    }
    Prompt();
    EXPECT_EQ(roleOf("Save"), QAccessible::AlertMessage);
    ASSERT_TRUE(tester.PressAlertButton("Cancel"));
    EXPECT_EQ(Answer(), 0);
}
