#pragma once

#include <app/Looper.h>
#include <interface/InterfaceDefs.h>
#include <support/Rect.h>
#include <support/String.h>
#include <support/SupportDefs.h>

#include <functional>
#include <vector>

class BButton;
class BMessage;
class BView;
class BWindowPrivate;

// A window on the screen: a looper whose thread starts at the first Show, standing on one top-level
// Qt widget. It may be built on any thread and is built hidden and locked by its builder (as a looper
// is), so its builder can add views before showing it. Afterwards whoever touches its views holds its
// lock. The frame is in screen coordinates and inclusive: (200, 100, 500, 350) is 301 by 251 pixels
// of content at (200, 100).
// What the user does arrives as messages on the window's thread: a control's message, B_QUIT_REQUESTED
// from the close box and from Ctrl+W, B_SIMPLE_DATA with "refs" for files dropped on a view. On
// B_QUIT_REQUESTED the window asks QuitRequested and quits when it returns true.
class BWindow : public BLooper {
public:
    BWindow(BRect frame, const char* title, window_type type, uint32 flags, uint32 workspace = B_CURRENT_WORKSPACE);
    ~BWindow() override;

    // Builds a window in one trip to the display thread instead of one for each of its views: make runs
    // there, and the window it returns comes back hidden and locked by the calling thread, as if built
    // on it. make must not wait for a looper or the display (no Go, no other window's lock) and must not
    // show the window. Without a display, make runs on the calling thread.
    static BWindow* Build(const std::function<BWindow*()>& make);

    // Shows the window, starting its thread the first time; Hide hides it. Calls nest: a window hidden
    // twice is shown by the second Show.
    virtual void Show();
    virtual void Hide();
    bool IsHidden() const;

    // Closes the window, ends its thread and deletes it. Called with the window locked, on its own
    // thread or another one (which then waits for the thread to end); a window that was never shown
    // is simply deleted. On the display thread, a running window is only told to quit (the display
    // thread never waits for a looper).
    void Quit() override;
    bool QuitRequested() override;
    void DispatchMessage(BMessage* message, BHandler* target) override;
    void MessageReceived(BMessage* message) override;

    void AddChild(BView* child, BView* before = nullptr);
    bool RemoveChild(BView* child);
    int32 CountChildren() const;
    BView* ChildAt(int32 index) const;
    // The first view with that name, depth first over the whole tree in attachment order.
    BView* FindView(const char* name) const;
    // The view that has the keyboard focus, or null.
    BView* CurrentFocus() const;

    BRect Frame() const;
    // (0, 0, width, height) of the content.
    BRect Bounds() const;
    void MoveTo(BPoint where);
    void MoveTo(float x, float y);
    void ResizeTo(float width, float height);

    void SetTitle(const char* title);
    const char* Title() const;
    window_type Type() const { return fType; }
    uint32 Flags() const { return fFlags; }
    uint32 Workspaces() const { return B_CURRENT_WORKSPACE; }

    // Screen readers hear the window as a dialog, a prompt waiting for an answer, which they announce
    // when it shows, rather than as a frame; a modal window is one already.
    void SetShownAsDialog(bool dialog = true);

    // The button that Enter presses when the focus view does not take Enter itself.
    void SetDefaultButton(BButton* button);
    BButton* DefaultButton() const;

    // Posts a copy of the message (with "when") to the target, or to the window, when the key is pressed
    // with exactly these modifiers (B_COMMAND_KEY stands for Ctrl) while the window is active. A text
    // field with the focus keeps the keys it edits with (Delete, say). Takes ownership of the message.
    void AddShortcut(uint32 key, uint32 modifiers, BMessage* message, BHandler* target = nullptr);

    // The file or folder the window shows, so that a second request to show it can bring this window to
    // the front instead of opening another (ActivateWindowFor).
    void SetDocumentPath(const char* path);
    // Brings the shown window whose document path is exactly this one to the front; false when there is
    // none, or when it has been asked to close and has not refused. Any thread.
    static bool ActivateWindowFor(const char* path);

    void Activate(bool active = true);
    bool IsActive() const;

    // The kit's own side of the window (Window_p.h).
    BWindowPrivate* Private() const { return fPrivate; }

private:
    friend class BView;
    void ViewTreeChanged();

    BWindowPrivate* fPrivate;
    std::vector<BView*> fChildren;
    BString fTitle;
    window_type fType;
    uint32 fFlags;
    BButton* fDefaultButton = nullptr;
    int32 fShowLevel = 1; // hidden while above 0
    bool fClosing = false; // holds the display from Quit to the end of the destructor
};
