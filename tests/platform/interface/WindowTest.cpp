/*
 * Checks windows from the outside: frames, titles, closing, threads, view lookup, focus, the
 * default button and resizing. The tests build a window, usually show it, and act on it through
 * the tester, while the window handles its messages on a thread of its own. That thread writes to
 * a MessageLog, which the tests wait on before they judge what arrived. The builder's thread holds
 * the window's lock until Show; after that, changes such as a new title or size are made inside
 * RunOnThread with the lock taken. TearDown closes a window left in fWindow.
 */
#include "TestWindows.h"

#include <app/AppDefs.h>
#include <interface/Box.h>
#include <interface/Button.h>
#include <interface/TextControl.h>
#include <interface/View.h>
#include <interface/Window.h>
#include <interface/testing/InterfaceTester.h>
#include <kernel/OS.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {

// The window keeps a pointer to fLog and writes to it even from its destructor, so it must be gone
// before the fixture is. TearDown sees to that only for fWindow; a test that makes a window with a
// log of its own has to close it itself.
class WindowTest : public testing::Test {
protected:
    // fWindow is not cleared when the window deletes itself, so the pointer may be stale. The
    // log's flag is therefore read before anything is called on the window.
    void TearDown() override
    {
        // A window a case left open goes now, on a thread that may wait for it.
        if (fWindow != nullptr && !fLog.windowDeleted.load()) {
            if (!fWindow->IsRunning()) {
                fWindow->Quit(); // never shown: still locked by this thread, its builder
                return;
            }
            tester.RunOnThread([&] {
                // Quit needs the lock and deletes the window, so no Unlock follows. If the lock
                // can't be had, there is no window left to quit.
                if (fWindow->Lock())
                    fWindow->Quit();
            });
        }
    }

    // Leaves the window hidden and locked by the calling thread. Only the last window made is
    // remembered for TearDown, so call it once in a test.
    RecordingWindow* MakeWindow(BRect frame = BRect(200, 100, 500, 350), const char* title = "Recording")
    {
        fWindow = new RecordingWindow(&fLog, frame, title);
        return fWindow;
    }

    // The window is found by its title, so windows that are open together need different ones. A
    // failed ASSERT here leaves only this helper, and the test goes on.
    void ShowAndWait(BWindow* window)
    {
        window->Show();
        ASSERT_NE(tester.WaitForWindow(window->Title()), nullptr) << window->Title();
    }

    BInterfaceTester tester;
    MessageLog fLog;
    RecordingWindow* fWindow = nullptr;
};

// Width and height of a PNG file, from its header.
bool png_size(const std::string& path, uint32* width, uint32* height)
{
    std::ifstream file(path, std::ios::binary);
    unsigned char header[24];
    // The size ends at byte 24, so no more is read. A shorter file gives false and leaves both
    // results untouched.
    if (!file.read(reinterpret_cast<char*>(header), sizeof header))
        return false;
    // Joins four bytes, highest first: 00 00 01 2D gives 256 + 45 = 301. The casts come before the
    // shifts because a byte would otherwise be promoted to a signed int, which a shift by 24 can
    // overflow.
    auto word = [&](int at) {
        return uint32(header[at]) << 24 | uint32(header[at + 1]) << 16 | uint32(header[at + 2]) << 8
            | uint32(header[at + 3]);
    };
    *width = word(16);
    *height = word(20);
    return true;
}

std::string temp_png()
{
    // An array and not a pointer to a literal, because mkstemp writes the chosen name into it. The
    // file exists, empty, from then on; the caller removes it.
    char name[] = "/tmp/wendlow-window-XXXXXX";
    const int fd = mkstemp(name);
    close(fd);
    return std::string(name);
}

} // namespace

// The right and bottom edges belong to the frame: 500 - 200 gives bounds that end at 300, yet
// columns 0 to 300 make 301 pixels. The screenshot confirms the count independently of what the
// window reports.
TEST_F(WindowTest, FrameIsInclusiveAndInScreenCoordinates)
{
    BWindow* window = MakeWindow(BRect(200, 100, 500, 350));
    EXPECT_EQ(window->Frame(), BRect(200, 100, 500, 350));
    EXPECT_EQ(window->Bounds(), BRect(0, 0, 300, 250));
    ShowAndWait(window);
    EXPECT_EQ(tester.WindowFrame(window), BRect(200, 100, 500, 350));

    // What is drawn: 301 by 251 pixels.
    const std::string path = temp_png();
    ASSERT_TRUE(tester.SaveScreenshot(window, path.c_str()));
    uint32 width = 0;
    uint32 height = 0;
    ASSERT_TRUE(png_size(path, &width, &height));
    EXPECT_EQ(width, 301u);
    EXPECT_EQ(height, 251u);
    unlink(path.c_str());
}

TEST_F(WindowTest, ViewFramesAreInclusiveInParentCoordinates)
{
    BWindow* window = MakeWindow();
    auto* background = new BView(window->Bounds(), "background", B_FOLLOW_ALL_SIDES, 0);
    auto* inner = new BView(BRect(10, 20, 110, 40), "inner", B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW);
    background->AddChild(inner);
    auto* box = new BBox(BRect(5, 50, 205, 150), "box");
    auto* deep = new BView(BRect(3, 4, 13, 14), "deep", B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW);
    box->AddChild(deep);
    background->AddChild(box);
    window->AddChild(background);

    EXPECT_EQ(inner->Frame(), BRect(10, 20, 110, 40));
    EXPECT_EQ(inner->Bounds(), BRect(0, 0, 100, 20));
    EXPECT_EQ(deep->Frame(), BRect(3, 4, 13, 14));
    ShowAndWait(window);
    EXPECT_EQ(tester.ShownFrame(inner), BRect(10, 20, 110, 40));
    // ShownFrame counts from the window's corner: the box at (5, 50) plus the view's own (3, 4,
    // 13, 14) gives (8, 54, 18, 64). The background sits at (0, 0) and adds nothing.
    EXPECT_EQ(tester.ShownFrame(deep), BRect(8, 54, 18, 64));

    tester.RunOnThread([&] {
        ASSERT_TRUE(window->Lock());
        inner->MoveTo(30, 40);
        inner->ResizeTo(50, 10);
        window->Unlock();
    });
    // MoveTo sets the left top corner and ResizeTo the distance to the far edges: 30 + 50 = 80 and
    // 40 + 10 = 50. Nothing is waited for, so the change must be on screen once RunOnThread
    // returns.
    EXPECT_EQ(tester.ShownFrame(inner), BRect(30, 40, 80, 50));
}

TEST_F(WindowTest, TitleIsShownAndReturnedAsPlainText)
{
    // Text that a title bar could treat specially: ampersands, tags, a bracketed placeholder, and
    // a two-byte UTF-8 letter at the end. The first title is also the one the window is built
    // with, so the loop starts by setting an unchanged title.
    const char* titles[] = { "Task", "Tom & Jerry", "<b>bold</b>", "50% [*] done", "&&", "caf\xc3\xa9" };
    BWindow* window = MakeWindow(BRect(200, 100, 500, 350), titles[0]);
    ShowAndWait(window);
    for (const char* title : titles) {
        tester.RunOnThread([&] {
            ASSERT_TRUE(window->Lock());
            window->SetTitle(title);
            window->Unlock();
        });
        EXPECT_STREQ(window->Title(), title);
        EXPECT_EQ(tester.WindowTitle(window), BString(title)) << title;
    }
}

// Each way of closing is tried twice on one window, first refused and then allowed. The log must
// hold exactly two requests, both from one thread that is not the test's.
TEST_F(WindowTest, CloseBoxAndCtrlWAskTheWindowOnItsThreadAndKeepItWhenRefused)
{
    struct Way {
        const char* name;
        std::function<bool(BInterfaceTester&, BWindow*)> close;
    };
    const Way ways[] = {
        { "close box", [](BInterfaceTester& t, BWindow* w) { return t.CloseWindow(w); } },
        { "Ctrl+W", [](BInterfaceTester& t, BWindow* w) { return t.PressKey(w, 'w', B_COMMAND_KEY); } },
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // A new log for each round, so counts start at zero and windowDeleted speaks of this
        // window alone. It is declared before the window because the window writes to it until its
        // end.
        MessageLog log;
        auto* window = new RecordingWindow(&log);
        auto* field = new BTextControl(BRect(5, 5, 200, 25), "field", "Name", "", nullptr);
        window->AddChild(field);
        window->allowQuit = false;
        ShowAndWait(window);
        ASSERT_TRUE(tester.Click(field)); // with the focus in a text field, too

        ASSERT_TRUE(way.close(tester, window));
        ASSERT_TRUE(tester.WaitFor([&] { return log.Count(B_QUIT_REQUESTED) == 1; }));
        // The refusal has been logged, but a wrong close might still be on its way to the screen;
        // pumping gives it the chance to show up before the checks.
        tester.Pump();
        EXPECT_TRUE(tester.IsShown(window));
        EXPECT_FALSE(log.windowDeleted.load());

        window->allowQuit = true;
        ASSERT_TRUE(way.close(tester, window));
        EXPECT_TRUE(tester.WaitFor([&] { return log.windowDeleted.load(); }));
        // The window object is already deleted here, so the pointer may be passed on but nothing
        // may be called through it.
        EXPECT_TRUE(tester.WaitForWindowClosed(window));
        EXPECT_TRUE(tester.ShownWindows().empty());

        const auto asked = log.Of(B_QUIT_REQUESTED);
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_NE(asked[0].thread, std::this_thread::get_id());
        EXPECT_EQ(asked[0].thread, asked[1].thread);
    }
}

// Three threads take part: the builder, the test's own, and the window's. The button's message
// must arrive on the third, whichever thread created the button.
TEST_F(WindowTest, WindowBuiltOnAnotherThreadWorks)
{
    BButton* button = nullptr;
    std::thread::id builder;
    tester.RunOnThread([&] {
        builder = std::this_thread::get_id();
        RecordingWindow* window = MakeWindow();
        button = new BButton(BRect(10, 10, 90, 30), "button", "Press", new BMessage('prss'));
        window->AddChild(button);
        // Called here and not through ShowAndWait, because the builder holds the lock and Show has
        // to come from its thread. The test's thread then waits for the default title.
        window->Show();
    });
    ASSERT_NE(tester.WaitForWindow("Recording"), nullptr);
    ASSERT_TRUE(tester.Click(button));
    ASSERT_TRUE(tester.WaitFor([&] { return fLog.Count('prss') == 1; }));
    const auto pressed = fLog.Of('prss');
    EXPECT_NE(pressed[0].thread, builder);
    EXPECT_NE(pressed[0].thread, std::this_thread::get_id());
}

// Build is called on a second thread but runs the function on the display thread, as builtOn
// shows. The lock still ends up with the caller, which can go on adding views until Show gives it
// up.
TEST_F(WindowTest, AWindowBuiltInOneTripComesBackHiddenAndLockedByItsBuilder)
{
    const std::thread::id display = std::this_thread::get_id();
    std::thread::id builtOn;
    BButton* inside = nullptr;
    BButton* after = nullptr;
    tester.RunOnThread([&] {
        BWindow* window = BWindow::Build([&]() -> BWindow* {
            builtOn = std::this_thread::get_id();
            RecordingWindow* made = MakeWindow();
            inside = new BButton(BRect(10, 10, 90, 30), "inside", "Inside", new BMessage('insd'));
            made->AddChild(inside);
            return made;
        });
        // On failure this leaves only the lambda, and the checks after RunOnThread still run.
        ASSERT_EQ(window, fWindow);
        EXPECT_TRUE(window->IsLocked());
        EXPECT_FALSE(window->IsRunning());
        EXPECT_TRUE(window->IsHidden());
        // Still the builder's to change before it shows, from its own thread.
        after = new BButton(BRect(100, 10, 180, 30), "after", "After", new BMessage('aftr'));
        window->AddChild(after);
        window->Show();
        EXPECT_FALSE(window->IsLocked());
    });
    EXPECT_EQ(builtOn, display);
    ASSERT_NE(tester.WaitForWindow("Recording"), nullptr);
    // One button was added on the display thread and one by the caller after Build returned; both
    // must work alike.
    ASSERT_TRUE(tester.Click(inside));
    ASSERT_TRUE(tester.Click(after));
    ASSERT_TRUE(tester.WaitFor([&] { return fLog.Count('insd') == 1 && fLog.Count('aftr') == 1; }));
    EXPECT_NE(fLog.Of('insd')[0].thread, display);
    // Another thread may take the lock once the window runs.
    tester.RunOnThread([&] {
        // Would not succeed if Build or Show had left the lock with the builder or the display
        // thread.
        ASSERT_TRUE(fWindow->Lock());
        fWindow->Unlock();
    });
}

TEST_F(WindowTest, AWindowBuiltInOneTripOnTheDisplayThreadIsBuiltThere)
{
    // The caller is already the display thread, so Build has to run the function directly; handing
    // it over and waiting would mean waiting for itself.
    BWindow* window = BWindow::Build([&]() -> BWindow* { return MakeWindow(); });
    ASSERT_EQ(window, fWindow);
    EXPECT_TRUE(window->IsLocked());
    ShowAndWait(window);
}

TEST_F(WindowTest, QuitFromAnotherThreadClosesAndDeletes)
{
    BWindow* window = MakeWindow();
    ShowAndWait(window);
    tester.RunOnThread([&] {
        ASSERT_TRUE(window->Lock());
        // Takes the place of Unlock, since the lock goes away with the window.
        window->Quit();
    });
    // Checked without waiting: by the time Quit has returned, the window must be deleted. The
    // timeout of 0 below asks the same of the screen.
    EXPECT_TRUE(fLog.windowDeleted.load());
    EXPECT_TRUE(tester.WaitForWindowClosed(window, 0));
}

TEST_F(WindowTest, WindowNeverShownIsDeletedByQuit)
{
    BWindow* window = MakeWindow();
    window->AddChild(new BButton(BRect(10, 10, 90, 30), "button", "Press", nullptr));
    // No window thread was ever started, so Quit has to delete the window and its button right
    // here, on the builder's thread, which still holds the lock.
    window->Quit();
    EXPECT_TRUE(fLog.windowDeleted.load());
}

// Two views share the name "target". The search goes through background, box and deep before it
// reaches late, so the deeper view wins because its branch was attached first.
TEST_F(WindowTest, FindViewSearchesDepthFirstInAttachmentOrder)
{
    BWindow* window = MakeWindow();
    auto* background = new BView(window->Bounds(), "background", B_FOLLOW_ALL_SIDES, 0);
    auto* box = new BBox(BRect(5, 5, 200, 100), "box");
    auto* deep = new BView(BRect(5, 20, 50, 40), "target", B_FOLLOW_LEFT | B_FOLLOW_TOP, 0);
    auto* late = new BView(BRect(5, 150, 50, 170), "target", B_FOLLOW_LEFT | B_FOLLOW_TOP, 0);
    box->AddChild(deep);
    background->AddChild(box);
    window->AddChild(background);
    window->AddChild(late);

    EXPECT_EQ(window->FindView("target"), deep);
    EXPECT_EQ(window->FindView("box"), box);
    EXPECT_EQ(window->FindView("background"), background);
    EXPECT_EQ(window->FindView("missing"), nullptr);
    EXPECT_EQ(background->FindView("target"), deep);

    // Removing a view hands it back to the caller, which is why it is deleted below. With it gone,
    // the same search reaches late.
    box->RemoveChild(deep);
    EXPECT_EQ(window->FindView("target"), late);
    EXPECT_EQ(deep->Window(), nullptr);
    EXPECT_EQ(deep->Parent(), nullptr);
    delete deep;

    ShowAndWait(window);
    EXPECT_EQ(tester.FindView(window, "target"), late);
    EXPECT_EQ(tester.FindView(window, "box"), box);
}

// The views are made as first, second, third but attached as third, plain, first, box with second
// inside. From third, Tab must therefore skip the plain view, which is not navigable, go to first,
// and then enter the box to reach second.
TEST_F(WindowTest, TabFollowsAttachmentOrderNotConstruction)
{
    BWindow* window = MakeWindow();
    auto* first = new BTextControl(BRect(5, 5, 200, 25), "first", nullptr, "", nullptr);
    auto* second = new BTextControl(BRect(5, 30, 200, 50), "second", nullptr, "", nullptr);
    auto* third = new BTextControl(BRect(5, 55, 200, 75), "third", nullptr, "", nullptr);
    auto* box = new BBox(BRect(5, 100, 250, 200), "box");
    auto* unfocusable = new BView(BRect(210, 5, 250, 25), "plain", B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW);
    box->AddChild(second);
    window->AddChild(third);
    window->AddChild(unfocusable);
    window->AddChild(first);
    window->AddChild(box);
    ShowAndWait(window);

    ASSERT_TRUE(tester.Click(third));
    EXPECT_TRUE(tester.HasFocus(third));
    ASSERT_TRUE(tester.PressKey(window, B_TAB));
    EXPECT_TRUE(tester.HasFocus(first));
    ASSERT_TRUE(tester.PressKey(window, B_TAB));
    EXPECT_TRUE(tester.HasFocus(second));
    // Shift+Tab goes the same way back, out of the box.
    ASSERT_TRUE(tester.PressKey(window, B_TAB, B_SHIFT_KEY));
    EXPECT_TRUE(tester.HasFocus(first));
    EXPECT_EQ(window->CurrentFocus(), first);
}

TEST_F(WindowTest, AShownWindowFocusesNoViewUntilTheUserOrMakeFocusDoes)
{
    BWindow* window = MakeWindow();
    auto* first = new BTextControl(BRect(5, 5, 200, 25), "first", nullptr, "", nullptr);
    auto* second = new BTextControl(BRect(5, 30, 200, 50), "second", nullptr, "", nullptr);
    auto* ok = new BButton(BRect(100, 60, 180, 80), "ok", "OK", new BMessage('okay'));
    window->AddChild(first);
    window->AddChild(second);
    window->AddChild(ok);
    ok->MakeDefault(true);
    ShowAndWait(window);

    EXPECT_EQ(window->CurrentFocus(), nullptr);
    // With no focus view the keys have nowhere to go, so both fields must stay empty.
    ASSERT_TRUE(tester.TypeText(window, "lost"));
    EXPECT_STREQ(first->Text(), "");
    EXPECT_STREQ(second->Text(), "");
    ASSERT_TRUE(tester.PressKey(window, B_ENTER)); // no focus view: the default button
    ASSERT_TRUE(tester.WaitFor([&] { return fLog.Count('okay') == 1; }));

    // From no focus at all, Tab starts at the view attached first.
    ASSERT_TRUE(tester.PressKey(window, B_TAB));
    EXPECT_TRUE(tester.HasFocus(first));
    tester.RunOnThread([&] {
        ASSERT_TRUE(window->Lock());
        // Taking the focus away must not pass it on to the next field; the window goes back to
        // having none, and typing is lost again.
        first->MakeFocus(false);
        window->Unlock();
    });
    EXPECT_EQ(window->CurrentFocus(), nullptr);
    ASSERT_TRUE(tester.TypeText(window, "lost"));
    EXPECT_STREQ(first->Text(), "");
}

TEST_F(WindowTest, MakeFocusBeforeShowGivesTheViewTheKeys)
{
    BWindow* window = MakeWindow();
    auto* other = new BTextControl(BRect(5, 5, 200, 25), "other", nullptr, "", nullptr);
    auto* field = new BTextControl(BRect(5, 30, 200, 50), "field", nullptr, "", nullptr);
    window->AddChild(other);
    window->AddChild(field);
    // The second field is chosen so that a focus given merely to the first view in order would
    // fail the test.
    field->MakeFocus(true);
    EXPECT_TRUE(field->IsFocus());
    ShowAndWait(window);
    ASSERT_TRUE(tester.TypeText(window, "typed"));
    EXPECT_EQ(tester.ShownText(field), BString("typed"));
    EXPECT_EQ(tester.ShownText(other), BString(""));
}

// What decides is the field's message: plain has none, so Enter goes on to the default button,
// while sending has one and keeps Enter for itself.
TEST_F(WindowTest, EnterPressesTheDefaultButtonUnlessTheFieldTakesIt)
{
    BWindow* window = MakeWindow();
    auto* plain = new BTextControl(BRect(5, 5, 200, 25), "plain", nullptr, "", nullptr);
    auto* sending = new BTextControl(BRect(5, 30, 200, 50), "sending", nullptr, "", new BMessage('fild'));
    auto* other = new BButton(BRect(5, 60, 80, 80), "other", "Other", new BMessage('othr'));
    auto* ok = new BButton(BRect(100, 60, 180, 80), "ok", "OK", new BMessage('okay'));
    // The window can't know of this yet, so it has to learn its default button when the button is
    // attached.
    ok->MakeDefault(true); // before it is in a window
    window->AddChild(plain);
    window->AddChild(sending);
    window->AddChild(other);
    window->AddChild(ok);
    EXPECT_EQ(window->DefaultButton(), ok);
    ShowAndWait(window);

    ASSERT_TRUE(tester.Click(plain));
    ASSERT_TRUE(tester.PressKey(window, B_ENTER));
    ASSERT_TRUE(tester.WaitFor([&] { return fLog.Count('okay') == 1; }));

    ASSERT_TRUE(tester.Click(sending));
    ASSERT_TRUE(tester.PressKey(window, B_ENTER));
    // Nothing was typed into the field, so Enter must send the message even for unchanged text.
    ASSERT_TRUE(tester.WaitFor([&] { return fLog.Count('fild') == 1; }));
    // Both messages come in order, so a second 'okay' would be there by now.
    tester.RunOnThread([&] {
        ASSERT_TRUE(window->Lock());
        window->PostMessage('mark');
        window->Unlock();
    });
    ASSERT_TRUE(tester.WaitFor([&] { return fLog.Count('mark') == 1; }));
    EXPECT_EQ(fLog.Count('okay'), 1u);
    EXPECT_EQ(fLog.Count('othr'), 0u);

    tester.RunOnThread([&] {
        ASSERT_TRUE(window->Lock());
        ok->MakeDefault(false);
        window->Unlock();
    });
    EXPECT_EQ(window->DefaultButton(), nullptr);
    ASSERT_TRUE(tester.Click(plain));
    ASSERT_TRUE(tester.PressKey(window, B_ENTER));
    // That nothing happened can't be waited for. A marker posted after the key press can: once it
    // is in the log, an 'okay' from that press would be there too, so the count must still be 1.
    tester.RunOnThread([&] { window->PostMessage('mrk2'); });
    ASSERT_TRUE(tester.WaitFor([&] { return fLog.Count('mrk2') == 1; }));
    EXPECT_EQ(fLog.Count('okay'), 1u);
}

// Each view starts at (10, 10, 30, 20), and the window grows by 100 and 50. Following the right
// and bottom moves the view by all of that, to (110, 60); following both sides moves only the far
// edges, to 130 and 70; centring moves it by half, 50 and 25, to (60, 35).
TEST_F(WindowTest, ViewsFollowTheirParentsByResizingMode)
{
    fWindow = new RecordingWindow(&fLog, BRect(100, 100, 299, 199), "Resizable");
    struct Case {
        const char* name;
        uint32 mode;
        BRect after; // once the window is 100 wider and 50 higher
    };
    const Case cases[] = {
        { "left_top", B_FOLLOW_LEFT | B_FOLLOW_TOP, BRect(10, 10, 30, 20) },
        { "right_bottom", B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM, BRect(110, 60, 130, 70) },
        { "left_right", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP, BRect(10, 10, 130, 20) },
        { "all_sides", B_FOLLOW_ALL_SIDES, BRect(10, 10, 130, 70) },
        { "centre", B_FOLLOW_H_CENTER | B_FOLLOW_V_CENTER, BRect(60, 35, 80, 45) },
    };
    std::vector<BView*> views;
    for (const Case& c : cases) {
        views.push_back(new BView(BRect(10, 10, 30, 20), c.name, c.mode, B_WILL_DRAW));
        fWindow->AddChild(views.back());
    }
    // A child of a growing view follows that view.
    auto* inner = new BView(BRect(15, 5, 20, 10), "inner", B_FOLLOW_RIGHT | B_FOLLOW_TOP, B_WILL_DRAW);
    // Index 3 is the all_sides view, which becomes 100 wider. The child keeps its distance from
    // the right edge, so its left goes from 15 to 115 and its top stays at 5.
    views[3]->AddChild(inner);

    // Done before the window is shown, by the builder that holds the lock, so the layout must work
    // without a window on screen.
    fWindow->ResizeTo(299, 149);
    EXPECT_EQ(fWindow->Bounds(), BRect(0, 0, 299, 149));
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(views[i]->Frame(), cases[i].after) << cases[i].name;
    EXPECT_EQ(inner->Frame(), BRect(115, 5, 120, 10));

    // Shown, back to the first size: every view is where it started.
    ShowAndWait(fWindow);
    tester.RunOnThread([&] {
        ASSERT_TRUE(fWindow->Lock());
        fWindow->ResizeTo(199, 99);
        fWindow->Unlock();
    });
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(tester.ShownFrame(views[i]), BRect(10, 10, 30, 20)) << cases[i].name;
    // In window coordinates the parent's (10, 10) is added to the child's first frame (15, 5, 20,
    // 10).
    EXPECT_EQ(tester.ShownFrame(inner), BRect(25, 15, 30, 20));
}

TEST_F(WindowTest, ABusyWindowHoldsUpNoOtherWindow)
{
    // A window whose thread waits (as in an alert's Go) while the user works another window.
    class BusyWindow : public RecordingWindow {
    public:
        using RecordingWindow::RecordingWindow;
        // Holds up the window's thread until the test releases the semaphore. The flag goes up
        // before the wait, so the test knows the thread is in here and not just about to be.
        // Afterwards the message is logged like others.
        void MessageReceived(BMessage* message) override
        {
            if (message->what == 'busy') {
                busy.store(true);
                acquire_sem(release);
                busy.store(false);
            }
            RecordingWindow::MessageReceived(message);
        }
        // Starts at 0, so the first acquire waits. The window's destructor does not delete it; the
        // test does that at its end.
        sem_id release = create_sem(0, "release");
        std::atomic<bool> busy { false };
    };
    // The second window uses fLog, so this one needs its own for separate counts. It isn't in
    // fWindow either, so the test itself must bring it to a close.
    MessageLog busyLog;
    auto* busy = new BusyWindow(&busyLog, BRect(50, 50, 250, 150), "Busy");
    auto* field = new BTextControl(BRect(5, 5, 150, 25), "field", nullptr, "", nullptr);
    busy->AddChild(field);
    ShowAndWait(busy);
    BWindow* other = MakeWindow(BRect(300, 50, 500, 150), "Other");
    auto* button = new BButton(BRect(10, 10, 90, 30), "button", "Press", new BMessage('prss'));
    other->AddChild(button);
    ShowAndWait(other);

    busy->PostMessage('busy');
    // Without this wait the clicks below might come before the thread is held up, and the test
    // would prove nothing.
    ASSERT_TRUE(tester.WaitFor([&] { return busy->busy.load(); }));
    // The busy window's own widgets still take input; what the user does waits in its queue.
    ASSERT_TRUE(tester.TypeText(field, "typed"));
    EXPECT_EQ(tester.ShownText(field), BString("typed"));
    ASSERT_TRUE(tester.CloseWindow(busy));
    ASSERT_TRUE(tester.Click(button));
    ASSERT_TRUE(tester.WaitFor([&] { return fLog.Count('prss') == 1; }));
    // The close was accepted but its request is still queued behind the blocked message. The other
    // window's button, clicked later, has already been answered.
    EXPECT_EQ(busyLog.Count(B_QUIT_REQUESTED), 0u);

    // Copied first, because once released the window handles the queued close and may delete
    // itself at any moment, taking the member with it.
    const sem_id release = busy->release;
    release_sem(release);
    EXPECT_TRUE(tester.WaitFor([&] { return busyLog.windowDeleted.load(); }));
    EXPECT_EQ(busyLog.Count(B_QUIT_REQUESTED), 1u);
    // Only after the window is gone, when its thread can no longer be waiting on the semaphore.
    delete_sem(release);
}
