/*
 * Clicks, types and presses keys on controls in a real window, then checks what they post, show
 * and hand back. A test adds its views while the window is still unshown, calls Show, and acts
 * through the tester. Since the window handles messages on its own thread, results are awaited in
 * the log and not read straight after the click. Once the window runs, changes go through Locked.
 * Settle flushes what is queued, so that a count that stayed the same means something.
 */
#include "TestWindows.h"

#include <app/AppDefs.h>
#include <app/Looper.h>
#include <interface/Box.h>
#include <interface/Button.h>
#include <interface/CheckBox.h>
#include <interface/ScrollView.h>
#include <interface/TextControl.h>
#include <interface/TextView.h>
#include <interface/Window.h>
#include <interface/testing/InterfaceTester.h>
#include <kernel/OS.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

class ControlTest : public testing::Test {
protected:
    // Built but not shown, so a test can add views without locking.
    void SetUp() override { fWindow = new RecordingWindow(&fLog); }

    void TearDown() override
    {
        // A window that has quit is deleted, so fWindow can't be asked whether it still exists.
        // The log outlives it and can tell.
        if (!fLog.windowDeleted.load()) {
            if (!fWindow->IsRunning()) {
                fWindow->Quit(); // never shown: still locked by this thread, its builder
                return;
            }
            tester.RunOnThread([&] {
                // The lock fails if the window went away in the meantime, and then nothing is left
                // to quit.
                if (fWindow->Lock())
                    fWindow->Quit();
            });
        }
    }

    void Show()
    {
        fWindow->Show();
        ASSERT_NE(tester.WaitForWindow(fWindow->Title()), nullptr);
    }

    // Runs the function with the window locked, on a thread that may wait for the window.
    void Locked(const std::function<void()>& function)
    {
        tester.RunOnThread([&] {
            // A failed assertion leaves only this inner function: the change is skipped, and the
            // window isn't unlocked without having been locked.
            ASSERT_TRUE(fWindow->Lock());
            function();
            fWindow->Unlock();
        });
    }

    // Waits until the window has handled everything posted before now.
    void Settle()
    {
        // Static, so the numbers go on from call to call and from test to test and no mark
        // repeats. The first one is 'mk01'.
        static uint32 marks = 0;
        const uint32 mark = 'mk00' + ++marks;
        fWindow->PostMessage(mark);
        // Messages are handled in order, so once the mark is in the log, whatever was posted
        // before it has been handled too.
        ASSERT_TRUE(tester.WaitFor([&] { return fLog.Count(mark) == 1; }));
    }

    BInterfaceTester tester;
    // The window writes here, so it has to quit in TearDown, before the fixture and its log are
    // destroyed.
    MessageLog fLog;
    RecordingWindow* fWindow = nullptr;
};

} // namespace

TEST_F(ControlTest, ButtonClickPostsItsMessageWithSourceWhenAndValue)
{
    auto* button = new BButton(BRect(10, 10, 90, 30), "button", "Press", new BMessage('prss'));
    fWindow->AddChild(button);
    Show();

    // The two clock readings enclose the click and its handling, so "when" has to lie between
    // them.
    const bigtime_t before = system_time();
    ASSERT_TRUE(tester.Click(button));
    ASSERT_TRUE(tester.WaitFor([&] { return fLog.Count('prss') == 1; }));
    const bigtime_t after = system_time();

    const MessageLog::Entry pressed = fLog.Of('prss')[0];
    void* source = nullptr;
    EXPECT_EQ(pressed.message.FindPointer("source", &source), B_OK);
    EXPECT_EQ(source, button);
    int64 when = 0;
    EXPECT_EQ(pressed.message.FindInt64("when", &when), B_OK);
    EXPECT_GE(when, before);
    EXPECT_LE(when, after);
    // Starts at -1, so the 0 expected below must really have come from the message.
    int32 value = -1;
    EXPECT_EQ(pressed.message.FindInt32("be:value", &value), B_OK);
    EXPECT_EQ(value, 0);
    // Without a target of its own the button reports to its window, and that happens on the
    // window's thread, not the test's.
    EXPECT_EQ(pressed.handler, fWindow);
    EXPECT_NE(pressed.thread, std::this_thread::get_id());
}

TEST_F(ControlTest, ButtonWithATargetSendsToIt)
{
    auto* view = new RecordingView(&fLog, BRect(100, 100, 150, 150), "target");
    auto* button = new BButton(BRect(10, 10, 90, 30), "button", "Press", new BMessage('prss'));
    fWindow->AddChild(view);
    fWindow->AddChild(button);
    EXPECT_EQ(button->SetTarget(view), B_OK);
    Show();

    ASSERT_TRUE(tester.Click(button));
    ASSERT_TRUE(tester.WaitFor([&] { return fLog.Count('prss') == 1; }));
    // Window and view share one log, so the count alone wouldn't show who got the message; the
    // recorded handler does.
    EXPECT_EQ(fLog.Of('prss')[0].handler, view);
}

TEST_F(ControlTest, ButtonWithATargetInAnotherLooperSendsThere)
{
    // A looper without a window, to show that a control's message can leave its window altogether.
    // It records itself as the handler.
    class Target : public BLooper {
    public:
        explicit Target(MessageLog* log)
            : BLooper("target")
            , fLog(log)
        {
        }
        void MessageReceived(BMessage* message) override { fLog->Add(message, this); }

    private:
        MessageLog* fLog;
    };
    MessageLog targetLog;
    auto* target = new Target(&targetLog);
    // Starts the looper's thread; without it the posted message would not be handled.
    target->Run();
    auto* button = new BButton(BRect(10, 10, 90, 30), "button", "Press", new BMessage('prss'));
    EXPECT_EQ(button->SetTarget(target), B_OK);
    fWindow->AddChild(button);
    Show();

    ASSERT_TRUE(tester.Click(button));
    ASSERT_TRUE(tester.WaitFor([&] { return targetLog.Count('prss') == 1; }));
    // The message goes to the target instead of the window, not to both.
    EXPECT_EQ(fLog.Count('prss'), 0u);
    void* source = nullptr;
    targetLog.Of('prss')[0].message.FindPointer("source", &source);
    EXPECT_EQ(source, button);
    tester.RunOnThread([&] {
        // A looper must be locked to quit, and Quit deletes it, so target isn't used after this.
        // It happens before targetLog goes out of scope.
        ASSERT_TRUE(target->Lock());
        target->Quit();
    });
}

TEST_F(ControlTest, CheckBoxSendsEachToggleButSetValueSendsNothing)
{
    auto* box = new BCheckBox(BRect(10, 10, 150, 30), "check", "Deadline", new BMessage('tggl'));
    fWindow->AddChild(box);
    Show();
    EXPECT_EQ(box->Value(), B_CONTROL_OFF);

    ASSERT_TRUE(tester.Click(box));
    ASSERT_TRUE(tester.WaitFor([&] { return fLog.Count('tggl') == 1; }));
    EXPECT_EQ(box->Value(), B_CONTROL_ON);
    ASSERT_TRUE(tester.Click(box));
    ASSERT_TRUE(tester.WaitFor([&] { return fLog.Count('tggl') == 2; }));
    EXPECT_EQ(box->Value(), B_CONTROL_OFF);

    const auto toggles = fLog.Of('tggl');
    int32 first = -1;
    int32 second = -1;
    // The message carries the value after the toggle: the first click reports on, the second off.
    toggles[0].message.FindInt32("be:value", &first);
    toggles[1].message.FindInt32("be:value", &second);
    EXPECT_EQ(first, B_CONTROL_ON);
    EXPECT_EQ(second, B_CONTROL_OFF);

    Locked([&] { box->SetValue(B_CONTROL_ON); });
    // Without this, a message that SetValue had wrongly sent might still be under way when the
    // count is read.
    Settle();
    EXPECT_EQ(fLog.Count('tggl'), 2u);
    EXPECT_EQ(box->Value(), B_CONTROL_ON);

    // Space on the focused box toggles it, as a click does.
    ASSERT_TRUE(tester.PressKey(fWindow, B_SPACE));
    ASSERT_TRUE(tester.WaitFor([&] { return fLog.Count('tggl') == 3; }));
    EXPECT_EQ(box->Value(), B_CONTROL_OFF);
}

TEST_F(ControlTest, DisabledControlsSendNothing)
{
    auto* button = new BButton(BRect(10, 10, 90, 30), "button", "Press", new BMessage('prss'));
    auto* box = new BCheckBox(BRect(10, 40, 150, 60), "check", "Check", new BMessage('tggl'));
    auto* field = new BTextControl(BRect(10, 70, 200, 90), "field", nullptr, "", new BMessage('fild'));
    fWindow->AddChild(button);
    fWindow->AddChild(box);
    fWindow->AddChild(field);
    // Before Show the builder holds the window's lock.
    button->SetEnabled(false);
    box->SetEnabled(false);
    field->SetEnabled(false);
    Show();
    EXPECT_FALSE(button->IsEnabled());
    EXPECT_FALSE(tester.IsShownEnabled(box));

    // The results are not checked: what matters is that nothing arrives, whether or not the
    // control took the input.
    tester.Click(button);
    tester.Click(box);
    // The line break stands for Enter, which makes an enabled field send its message.
    tester.TypeText(field, "x\n");
    Settle();
    EXPECT_EQ(fLog.Count('prss'), 0u);
    EXPECT_EQ(fLog.Count('tggl'), 0u);
    EXPECT_EQ(fLog.Count('fild'), 0u);
    EXPECT_EQ(box->Value(), B_CONTROL_OFF);
    EXPECT_STREQ(field->Text(), "");

    // The same click works once the button is enabled, so the silence before was due to its being
    // disabled and not to a click that missed.
    Locked([&] { button->SetEnabled(true); });
    ASSERT_TRUE(tester.Click(button));
    EXPECT_TRUE(tester.WaitFor([&] { return fLog.Count('prss') == 1; }));
}

TEST_F(ControlTest, TextControlTakesTypedTextAndSendsOnEnter)
{
    auto* field = new BTextControl(BRect(10, 10, 250, 30), "summary", "Summary", "", new BMessage('fild'));
    fWindow->AddChild(field);
    Show();

    ASSERT_TRUE(tester.TypeText(field, "Buy milk"));
    EXPECT_STREQ(field->Text(), "Buy milk");
    EXPECT_EQ(fLog.Count('fild'), 0u); // typing alone sends nothing
    // Sent to the window and not to the field: the field still has the focus from the typing.
    ASSERT_TRUE(tester.PressKey(fWindow, B_ENTER));
    ASSERT_TRUE(tester.WaitFor([&] { return fLog.Count('fild') == 1; }));
    void* source = nullptr;
    fLog.Of('fild')[0].message.FindPointer("source", &source);
    EXPECT_EQ(source, field);

    // Only the last of the eight characters goes, so Enter has left the text unselected and the
    // caret at its end.
    ASSERT_TRUE(tester.PressKey(fWindow, B_BACKSPACE));
    EXPECT_STREQ(field->Text(), "Buy mil");
    EXPECT_EQ(field->TextLength(), 7);
}

TEST_F(ControlTest, GettersWorkOnTheWindowThreadWhileItHandlesAMessage)
{
    // The window reads its controls while handling the check box's message, as entry windows do.
    class ReadingWindow : public RecordingWindow {
    public:
        using RecordingWindow::RecordingWindow;
        // Runs on the window's thread in the middle of handling a message. A getter that waited
        // for this same window to become free would hang here.
        void MessageReceived(BMessage* message) override
        {
            if (message->what == 'tggl') {
                // The box already has its new value when its message arrives.
                value = box->Value();
                text = field->Text();
                enabled = field->IsEnabled();
                field->SetEnabled(!enabled);
            }
            // Comes last on purpose: this logs the message the test waits for, so the values above
            // are stored by then. text and enabled are not atomic and depend on that order.
            RecordingWindow::MessageReceived(message);
        }
        // The test sets both pointers before Show, so they are valid before a message can arrive.
        BCheckBox* box = nullptr;
        BTextControl* field = nullptr;
        std::atomic<int32> value { -1 };
        BString text;
        bool enabled = false;
    };
    MessageLog log;
    // A window and log of the test's own. TearDown only looks after fWindow, so this one is quit
    // at the end of the test, while its log still exists.
    auto* window = new ReadingWindow(&log, BRect(100, 100, 400, 300), "Reading");
    window->box = new BCheckBox(BRect(10, 10, 150, 30), "check", "Check", new BMessage('tggl'));
    window->field = new BTextControl(BRect(10, 40, 250, 60), "field", nullptr, "preset", nullptr);
    window->AddChild(window->box);
    window->AddChild(window->field);
    window->Show();
    ASSERT_NE(tester.WaitForWindow("Reading"), nullptr);

    ASSERT_TRUE(tester.Click(window->box));
    ASSERT_TRUE(tester.WaitFor([&] { return log.Count('tggl') == 1; }));
    EXPECT_EQ(window->value.load(), B_CONTROL_ON);
    EXPECT_EQ(window->text, BString("preset"));
    EXPECT_TRUE(window->enabled);
    EXPECT_FALSE(tester.IsShownEnabled(window->field));

    tester.RunOnThread([&] {
        ASSERT_TRUE(window->Lock());
        window->Quit();
    });
}

// Texts that markup or mnemonics would change: each is shown and handed back exactly.
const char* const kPlainTexts[] = { "&", "Tom & Jerry", "<b>x</b>", "&&", "a&amp;b", "50%", "caf\xc3\xa9" };

TEST_F(ControlTest, LabelsAndTextsArePlain)
{
    // The controls start without messages, since this part only compares texts.
    auto* button = new BButton(BRect(10, 10, 200, 30), "button", "", nullptr);
    auto* box = new BCheckBox(BRect(10, 40, 200, 60), "check", "", nullptr);
    auto* field = new BTextControl(BRect(10, 70, 290, 90), "field", "label", "", nullptr);
    auto* text = new BTextView(
        BRect(10, 100, 290, 150), "text", BRect(0, 0, 280, 50), B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW);
    auto* group = new BBox(BRect(10, 160, 290, 240), "group");
    fWindow->AddChild(button);
    fWindow->AddChild(box);
    fWindow->AddChild(field);
    fWindow->AddChild(text);
    fWindow->AddChild(group);
    Show();

    for (const char* plain : kPlainTexts) {
        SCOPED_TRACE(plain);
        Locked([&] {
            button->SetLabel(plain);
            box->SetLabel(plain);
            field->SetLabel(plain);
            field->SetText(plain);
            text->SetText(plain);
            group->SetLabel(plain);
        });
        // Every text is checked twice, as the control returns it and as the screen shows it. Read
        // as a mnemonic, "&&" would show a single "&"; read as markup, "a&amp;b" would show "a&b".
        EXPECT_STREQ(button->Label(), plain);
        EXPECT_EQ(tester.ShownText(button), BString(plain));
        EXPECT_STREQ(box->Label(), plain);
        EXPECT_EQ(tester.ShownText(box), BString(plain));
        EXPECT_STREQ(field->Label(), plain);
        EXPECT_STREQ(field->Text(), plain);
        EXPECT_EQ(tester.ShownText(field), BString(plain));
        EXPECT_STREQ(text->Text(), plain);
        EXPECT_EQ(tester.ShownText(text), BString(plain));
        EXPECT_STREQ(group->Label(), plain);
        EXPECT_EQ(tester.ShownText(group), BString(plain));
    }

    // An '&' in a label binds no key: Alt with the letter after it does nothing.
    Locked([&] {
        button->SetLabel("&Press");
        // The button had no message until now, and without one its silence would prove nothing.
        button->SetMessage(new BMessage('prss'));
    });
    ASSERT_TRUE(tester.PressKey(fWindow, 'p', B_OPTION_KEY));
    Settle();
    EXPECT_EQ(fLog.Count('prss'), 0u);
}

TEST_F(ControlTest, TextsComeBackByteForByteUntilTheUserEdits)
{
    // None of the bytes e9, ff and fe forms a valid UTF-8 character here, so converting the text
    // and back would change it.
    const std::string bytes = "caf\xe9 \xff\xfe end"; // not UTF-8
    auto* field = new BTextControl(BRect(10, 10, 290, 30), "field", nullptr, bytes.c_str(), nullptr);
    auto* text = new BTextView(BRect(10, 40, 290, 150), "text", BRect(0, 0, 280, 110));
    // Mixes both kinds of line end, an empty line and a stray byte. TextLength counts bytes, so it
    // must be 21, with the "\r" still in place.
    const std::string multi = "line one\nline two\r\n\n\xe9";
    text->SetText(multi.c_str());
    fWindow->AddChild(field);
    fWindow->AddChild(text);
    Show();

    EXPECT_EQ(std::string(field->Text()), bytes);
    EXPECT_EQ(std::string(text->Text()), multi);
    EXPECT_EQ(text->TextLength(), static_cast<int32>(multi.size()));

    ASSERT_TRUE(tester.Click(field));
    // The click may have put the caret anywhere in the text; End makes sure that the "!" goes
    // last.
    ASSERT_TRUE(tester.PressKey(fWindow, B_END));
    ASSERT_TRUE(tester.TypeText(fWindow, "!"));
    // Edited: what the field shows, as UTF-8.
    EXPECT_EQ(std::string(field->Text()), "caf\xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd end!");
}

TEST_F(ControlTest, TextViewTakesSeveralLinesAndTabMovesOn)
{
    auto* text = new BTextView(BRect(10, 10, 280, 150), "description", BRect(0, 0, 270, 140), B_FOLLOW_ALL_SIDES,
        B_WILL_DRAW | B_PULSE_NEEDED);
    // The scroll view takes the text view in, so only the scroll view is added to the window.
    auto* scroll = new BScrollView("scroll", text, B_FOLLOW_ALL_SIDES, 0, false, true, B_FANCY_BORDER);
    auto* after = new BTextControl(BRect(10, 180, 280, 200), "after", nullptr, "", nullptr);
    fWindow->AddChild(scroll);
    fWindow->AddChild(after);
    Show();

    // A line break becomes part of the text here, where in a BTextControl it would send the
    // message.
    ASSERT_TRUE(tester.TypeText(text, "first\nsecond"));
    EXPECT_STREQ(text->Text(), "first\nsecond");
    ASSERT_TRUE(tester.PressKey(fWindow, B_TAB));
    EXPECT_TRUE(tester.HasFocus(after));
    // Tab moved the focus and left no tab character behind.
    EXPECT_STREQ(text->Text(), "first\nsecond");

    Locked([&] {
        text->SetText("replaced");
        text->MakeEditable(false);
    });
    EXPECT_FALSE(text->IsEditable());
    // The typing itself is reported as done, but a text view that isn't editable keeps its text.
    ASSERT_TRUE(tester.TypeText(text, "x"));
    EXPECT_STREQ(text->Text(), "replaced");
}

TEST_F(ControlTest, DeletingAControlTakesItOutOfItsWindow)
{
    auto* button = new BButton(BRect(10, 10, 90, 30), "button", "Press", new BMessage('prss'));
    auto* other = new BButton(BRect(10, 40, 90, 60), "other", "Other", new BMessage('othr'));
    fWindow->AddChild(button);
    fWindow->AddChild(other);
    Show();
    // Deleting a view changes the window's list of children, so it needs the lock like any other
    // change.
    Locked([&] { delete button; });
    EXPECT_EQ(fWindow->FindView("button"), nullptr);
    // Gone on both sides: from the window's own views above, and from what the tester finds here.
    EXPECT_EQ(tester.FindView(fWindow, "button"), nullptr);
    EXPECT_EQ(fWindow->CountChildren(), 1);
    ASSERT_TRUE(tester.Click(other));
    EXPECT_TRUE(tester.WaitFor([&] { return fLog.Count('othr') == 1; }));
}
