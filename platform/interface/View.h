#pragma once

#include <app/Handler.h>
#include <interface/InterfaceDefs.h>
#include <support/Rect.h>
#include <support/SupportDefs.h>

#include <vector>

class BFont;
class BMessage;
class BViewPrivate;
class BWindow;

// A rectangle of a window: the node of a window's view tree. Its frame is in its parent's coordinates
// (inclusive: (0, 0, 100, 20) is 101 by 21 pixels), its bounds in its own, with (0, 0) at its top left.
// Each view stands on one Qt widget, made and changed on the display thread only; the BView is a handle
// to it, and what the user can change (text, value, focus, geometry) is read back from the widget.
// A view is used by one thread at a time: the thread that built it until it joins a window, then whoever
// holds the window's lock. Adding a view to a window makes it a handler of the window's looper, and the
// window deletes its views when it is deleted.
class BView : public BHandler {
public:
    BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
    ~BView() override;
    BView(const BView&) = delete;
    BView& operator=(const BView&) = delete;

    // Hooks, called on the thread that adds or removes the view (with the window locked).
    virtual void AttachedToWindow();
    virtual void DetachedFromWindow();
    void MessageReceived(BMessage* message) override;

    // Adds a view as the last child, or before the child `before`. The child must have no parent.
    void AddChild(BView* child, BView* before = nullptr);
    bool RemoveChild(BView* child);
    bool RemoveSelf();
    int32 CountChildren() const;
    BView* ChildAt(int32 index) const;
    BView* Parent() const { return fParent; }
    BWindow* Window() const { return fWindow; }
    // This view or the first of its descendants, depth first in attachment order, with that name.
    BView* FindView(const char* name) const;

    BRect Frame() const;
    BRect Bounds() const;
    void MoveTo(BPoint where);
    void MoveTo(float x, float y);
    void MoveBy(float dx, float dy);
    void ResizeTo(float width, float height);
    void ResizeBy(float dx, float dy);
    // The size the view needs to show its content whole (width and height as in BRect, one less than
    // the pixels); ResizeToPreferred resizes to it, keeping the left top.
    virtual void GetPreferredSize(float* width, float* height);
    virtual void ResizeToPreferred();

    uint32 ResizingMode() const { return fResizingMode; }
    virtual void SetResizingMode(uint32 mode);
    uint32 Flags() const { return fFlags; }
    virtual void SetFlags(uint32 flags);

    void SetViewColor(rgb_color color);
    void SetViewColor(uint8 red, uint8 green, uint8 blue, uint8 alpha = 255);
    rgb_color ViewColor() const;

    virtual void Show();
    virtual void Hide();
    // Hidden by Hide, or inside a hidden parent or a hidden window.
    bool IsHidden() const;

    virtual void MakeFocus(bool focus = true);
    bool IsFocus() const;

    // What a screen reader calls the view. A control is called by its label unless given a name here;
    // a view without a label needs one. The text is plain.
    void SetAccessibleName(const char* name);
    // The tool tip shown when the pointer rests on the view; plain text, empty for none.
    void SetToolTip(const char* text);

    // The font the view draws its text in; be_plain_font unless set.
    void SetFont(const BFont* font);
    void GetFont(BFont* font) const;
    float StringWidth(const char* text) const;

    // The kit's own side of the view (View_p.h); null for nothing outside platform/interface.
    BViewPrivate* Private() const { return fPrivate; }

protected:
    // For the kit's widgets: the view stands on the widget that `view` makes (see View_p.h).
    BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags, BViewPrivate* view);

private:
    friend class BWindow;
    void AttachTo(BWindow* window);
    void DetachFrom(BWindow* window);

    BViewPrivate* fPrivate;
    BView* fParent = nullptr;
    BWindow* fWindow = nullptr;
    std::vector<BView*> fChildren;
    uint32 fResizingMode;
    uint32 fFlags;
};
