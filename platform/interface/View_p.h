#pragma once

#include <interface/InterfaceDefs.h>
#include <support/Rect.h>

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

class BLooper;
class BHandler;
class BMessage;
class BView;
class BWindow;
class QAbstractScrollArea;
class QWidget;

// Inclusive float rectangles to Qt's pixel rectangles and back: (0, 0, 100, 20) is 101 by 21 pixels.
QRect to_qrect(const BRect& rect);
BRect to_brect(const QRect& rect);

// The kit's side of a view: the Qt widget it stands on, made, changed and read on the display thread
// only. How a widget class joins the kit:
//  1. Derive a private class from BViewPrivate (BControlPrivate for controls) and override CreateWidget
//     to make the Qt widget and connect its signals to the private object's own functions. Override the
//     other virtuals below where the widget needs it (its focus widget, its size, its layout).
//  2. The public class passes `new ThatPrivate(...)` to the protected BView (or BControl) constructor,
//     which calls CreateWidget on the display thread; the public object is Owner().
//  3. The public class's operations reach the widget through display_run / display_call (Display_p.h):
//     `return display_call([&] { return Impl()->Widget()->isChecked(); });`. The widget is the only
//     place the state the user can change lives in.
//  4. A user action is posted from the display thread: BControlPrivate::Invoke for a control's message,
//     PostToWindow for anything else. Nothing on the display thread calls a hook or locks a window;
//     only what never changes after construction (or is guarded, as the invoker's message is) is read
//     from the public object there.
// Everything below runs on the display thread unless it says otherwise.
class BViewPrivate {
public:
    BViewPrivate();
    virtual ~BViewPrivate(); // deletes the widget and its children's widgets that are still in it

    // Makes the widget; the default is a plain widget filled with the view colour.
    virtual QWidget* CreateWidget();
    // The widget that child views' widgets go into; the view's widget by default.
    virtual QWidget* ChildArea();
    // The widget that takes the keyboard focus when the view has it; null when the view takes none.
    virtual QWidget* FocusWidget();
    // What a scroll view around the view scrolls, if the view scrolls.
    virtual QAbstractScrollArea* ScrollArea();
    // The geometry the widget takes for a frame (in the parent's pixels); the frame itself by default.
    // Controls one text line high grow to that height here, keeping their top.
    virtual QRect GeometryFor(const QRect& frame);
    // The size the view needs to show its content whole.
    virtual QSize PreferredSize();
    // Places the widget's own parts after its geometry changed.
    virtual void Layout();
    virtual void SetEnabled(bool enabled);
    virtual bool IsEnabled();

    BView* Owner() const { return fOwner; }
    QWidget* Widget() const { return fWidget; }
    // The window the widget is in now (read from the widget tree), or null.
    BWindow* Window() const;
    // Posts a copy of the message to the view's window, with the target as the handler. False outside
    // a window.
    bool PostToWindow(BMessage* message, BHandler* target);

    // The view a widget belongs to: the widget's own, or the nearest ancestor's; null for none.
    static BViewPrivate* FromWidget(const QWidget* widget);

    // Sets the geometry for a frame and lays the parts out; the children follow as their resizing
    // modes say.
    void SetFrame(const QRect& frame);
    uint32 ResizingMode() const { return fResizingMode; }
    void SetResizingMode(uint32 mode) { fResizingMode = mode; }
    // The desktop's panel colour changed: views whose view colour was the old one take the new one.
    static void PanelColorChanged(rgb_color from, rgb_color to);
    // Moves and resizes the views in a widget that has grown by (dx, dy), each by its resizing mode.
    static void FollowResize(QWidget* area, int dx, int dy);
    // What a screen reader calls the view (on its focus widget, else its widget): the name given, else
    // the text of its label without a closing colon.
    void SetAccessibleName(const QString& name);
    void SetLabelForAccessibility(const QString& label);
    bool IsHiddenByView() const { return fHidden; }
    void SetHiddenByView(bool hidden);
    // Cuts the link to the public object, which is being destroyed: no action is posted from now on.
    void Orphan() { fOwner = nullptr; }

private:
    friend class BView;
    friend class BWindow;
    void Create(BView* owner, const char* name, const BRect& frame, uint32 resizingMode, uint32 flags);
    // Moves the widget into another parent widget (null: out of every window), before a sibling.
    void Reparent(QWidget* parent, QWidget* before);

    BView* fOwner = nullptr;
    QPointer<QWidget> fWidget;
    void ApplyAccessibleName();

    bool fHidden = false;
    bool fNamed = false; // the accessible name was given, not taken from a label
    QString fAccessibleName;
    uint32 fResizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP;
};
