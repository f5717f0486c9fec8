#pragma once

#include <support/Rect.h>
#include <support/String.h>
#include <support/SupportDefs.h>

#include <functional>
#include <vector>

class BView;
class BWindow;

// Acts on this process's windows as a user would, through real input events (mouse clicks, key
// presses, drops) delivered by the display thread, for window tests.
//
// Threads: on the main thread before any display exists (a test without BApplication::Run), the
// tester creates the display and its thread is the display thread; every wait then keeps the display
// running. While the main thread runs BApplication::Run, use the tester from any other thread; it hands
// each action to the display thread and waits for it.
// Waits are bounded by a timeout (microseconds) and report false when it runs out; nothing sleeps for
// a fixed time. Actions report false when their window or view is not shown.
class BInterfaceTester {
public:
    static constexpr bigtime_t kDefaultTimeout = 10000000;

    BInterfaceTester();
    // Waits (keeping the display running) for windows that are still closing to be gone.
    ~BInterfaceTester();
    BInterfaceTester(const BInterfaceTester&) = delete;
    BInterfaceTester& operator=(const BInterfaceTester&) = delete;

    // Lets the display handle everything queued so far.
    void Pump();
    // Keeps the display running until condition() (called on this thread) holds, or the time is up.
    bool WaitFor(const std::function<bool()>& condition, bigtime_t timeout = kDefaultTimeout);
    // Runs the function on a thread of its own and waits for it to end, keeping the display running;
    // for code that must not run on the display thread (a window's Lock, say).
    void RunOnThread(const std::function<void()>& function);

    // The first shown window with that title, once there is one; null after the timeout.
    BWindow* WaitForWindow(const char* title, bigtime_t timeout = kDefaultTimeout);
    // True once the window has closed (its Qt window is gone); it may be deleted any time after.
    bool WaitForWindowClosed(BWindow* window, bigtime_t timeout = kDefaultTimeout);
    bool WaitForWindowClosed(const char* title, bigtime_t timeout = kDefaultTimeout);
    // The windows shown now, in the order they were built.
    std::vector<BWindow*> ShownWindows();
    bool IsShown(BWindow* window);
    BString WindowTitle(BWindow* window);
    // The window's frame on the screen, as BWindow::Frame reports it.
    BRect WindowFrame(BWindow* window);

    // A view of the window by name, found in what the window shows; null when there is none.
    BView* FindView(BWindow* window, const char* name);

    // A left click in the middle of the view's active part (a check box's box, a text control's field,
    // a menu field's button), or at a point in the view's own coordinates.
    bool Click(BView* view);
    bool Click(BView* view, BPoint where);
    // A left click at a point in the window's coordinates, on whatever is there.
    bool Click(BWindow* window, BPoint where);
    bool DoubleClick(BView* view);
    // A left click at a point of the view with modifier keys held (B_SHIFT_KEY, B_COMMAND_KEY).
    bool Click(BView* view, BPoint where, uint32 modifiers);
    // Presses the left button at `from`, moves to `to` with it held and lets go there (view coordinates).
    bool Drag(BView* view, BPoint from, BPoint to);

    // Types the text (UTF-8) as key presses into the window's focus view; into a view: clicks it first.
    bool TypeText(BWindow* window, const char* text);
    bool TypeText(BView* view, const char* text);
    // Presses a key (B_ENTER, B_ESCAPE, B_TAB, the arrows, B_BACKSPACE or a character) with modifier keys
    // (B_SHIFT_KEY, B_COMMAND_KEY for Ctrl) to the window's focus view, or the window itself.
    bool PressKey(BWindow* window, uint32 key, uint32 modifiers = 0);

    // The window manager's close button.
    bool CloseWindow(BWindow* window);

    // Opens a menu field's pop-up with a click and clicks the item with that label.
    bool ChooseMenuItem(BView* menuField, const char* label);
    // Opens a menu field's pop-up with a click, reads the labels of its items as they show (separators
    // left out) and closes it again; false when no pop-up opened within the timeout (0: at once, as a click opens it).
    bool OpenMenu(BView* menuField, std::vector<BString>* labels, bigtime_t timeout = kDefaultTimeout);
    // Opens a menu field's pop-up with a click, types the text into it as keys, then presses `key`
    // (B_ENTER to choose, B_ESCAPE to close, 0 for none); false when no pop-up opened.
    bool TypeInMenu(BView* menuField, const char* text, uint32 key);
    // Waits for a shown alert with a button of that label and clicks it.
    bool PressAlertButton(const char* label, bigtime_t timeout = kDefaultTimeout);

    // Drags files from outside the application (as the file manager does: text/uri-list with file://
    // URLs) and drops them on the middle of the view, or at a point in the view's coordinates.
    bool DropFiles(BView* view, const std::vector<BString>& paths);
    bool DropFiles(BView* view, BPoint where, const std::vector<BString>& paths);

    // What the view shows: a button's or check box's label, a text control's or text view's text, a
    // menu field's button text, a box's label, a selected tab's label, a list's first selected row (the
    // line of text an empty list shows in its middle).
    BString ShownText(BView* view);
    // The tool tip the view shows when the pointer rests on it; empty for none.
    BString ToolTip(BView* view);
    // The tool tip shown when the pointer comes to rest at that point of the view (its own coordinates):
    // the pointer moves there and the toolkit is asked for its tip as after the pause; empty for none.
    BString ToolTipAt(BView* view, BPoint where);
    bool IsShown(BView* view);
    bool IsShownEnabled(BView* view);
    bool HasFocus(BView* view);
    // The view's frame in its window's coordinates, as drawn.
    BRect ShownFrame(BView* view);
    // True when the text the view shows fits whole in the part of the view that shows it, and the view
    // lies whole inside its parent and its window: nothing of it is clipped.
    bool ShowsTextWhole(BView* view);
    // True when a text control's field shows every row of its text's ink, as drawn: accents stacked
    // above a capital ("Ǻ", "Ấ") are not cut at the top.
    bool ShowsTextInkWhole(BView* view);

    // Sets the desktop's font as a platform theme does while the application runs (qt6ct when the user
    // picks another): the family at a size in points.
    void SetDesktopFont(const char* family, float points);

    // Saves a PNG of the window's content; of every shown window into a folder (named after their
    // titles, numbered), returning how many were saved.
    bool SaveScreenshot(BWindow* window, const char* path);
    int32 SaveScreenshots(const char* directory);
};
