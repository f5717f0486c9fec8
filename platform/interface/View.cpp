/*
 * Ties each BView to a Qt widget and keeps the tree of views and the tree of widgets alike. BView
 * holds the links to parent, children and window; its BViewPrivate holds the widget and is reached
 * through display_run and display_call, whose lambdas capture by reference and so count on the
 * work being done when the call returns. Create makes the widget under a hidden holder, and
 * Reparent moves it into a parent's child area or back. Moves and resizes go through SetFrame,
 * which arranges the inside and then lets the children follow.
 */
#include <interface/View.h>

#include "Display_p.h"
#include "Font_p.h"
#include "PlainText_p.h"
#include "View_p.h"
#include "WindowWidget_p.h"

#include <app/Message.h>
#include <interface/Button.h>
#include <interface/Font.h>
#include <interface/Window.h>

#include <QHash>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Display thread only: the view of each widget, and the hidden holder of widgets outside windows.
QHash<const QWidget*, BViewPrivate*> sViews;

// A widget without a parent would open as a window of its own when shown; under this holder it
// stays out of sight. The QPointer turns null if the holder is destroyed, and the next call makes
// a new one.
QWidget* orphanage()
{
    static QPointer<QWidget> holder;
    if (holder.isNull()) {
        holder = new QWidget;
        holder->setObjectName(QStringLiteral("wendlow-views-outside-windows"));
    }
    return holder;
}

int pixel(float coordinate)
{
    return static_cast<int>(std::lround(coordinate));
}

} // namespace

// The right and bottom of a BRect name the last pixel inside, so 0 to 99 is 100 wide. The edges
// are rounded, not the size: 10.4 to 20.6 becomes 10 to 21, which is 12 wide.
QRect to_qrect(const BRect& rect)
{
    const int left = pixel(rect.left);
    const int top = pixel(rect.top);
    return QRect(left, top, pixel(rect.right) - left + 1, pixel(rect.bottom) - top + 1);
}

// The reverse of to_qrect: x 0 and width 100 give a right edge of 99. An empty QRect gives a right
// edge of -1, left of its left edge, which marks the result as invalid.
BRect to_brect(const QRect& rect)
{
    return BRect(rect.x(), rect.y(), rect.x() + rect.width() - 1, rect.y() + rect.height() - 1);
}

// BViewPrivate

BViewPrivate::BViewPrivate() = default;

BViewPrivate::~BViewPrivate()
{
    if (!fWidget.isNull()) {
        sViews.remove(fWidget);
        delete fWidget;
    }
}

QWidget* BViewPrivate::CreateWidget()
{
    auto* widget = new QWidget;
    // Without this the parent would show through, as Qt does not fill child widgets by default.
    // White is what ViewColor reports until a colour is set.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::white);
    widget->setPalette(palette);
    return widget;
}

QWidget* BViewPrivate::ChildArea()
{
    return fWidget;
}

// Null means that the view takes no focus: MakeFocus then does nothing, and the accessible name
// goes on the widget itself.
QWidget* BViewPrivate::FocusWidget()
{
    if (fWidget.isNull() || fWidget->focusPolicy() == Qt::NoFocus)
        return nullptr;
    return fWidget;
}

QAbstractScrollArea* BViewPrivate::ScrollArea()
{
    return nullptr;
}

QRect BViewPrivate::GeometryFor(const QRect& frame)
{
    return frame;
}

QSize BViewPrivate::PreferredSize()
{
    return fWidget.isNull() ? QSize() : fWidget->size();
}

void BViewPrivate::Layout() { }

void BViewPrivate::SetEnabled(bool enabled)
{
    if (!fWidget.isNull())
        fWidget->setEnabled(enabled);
}

bool BViewPrivate::IsEnabled()
{
    return !fWidget.isNull() && fWidget->isEnabled();
}

BWindow* BViewPrivate::Window() const
{
    return fWidget.isNull() ? nullptr : WindowWidget::WindowOf(fWidget);
}

// False means either that the view is in no window or that the window did not take the message.
bool BViewPrivate::PostToWindow(BMessage* message, BHandler* target)
{
    BWindow* window = Window();
    if (window == nullptr)
        return false;
    return window->PostMessage(message, target) == B_OK;
}

// Starts at the widget itself and climbs, so an inner widget such as the field of a text control
// leads to the view around it. Null when no widget on the way belongs to a view.
BViewPrivate* BViewPrivate::FromWidget(const QWidget* widget)
{
    for (; widget != nullptr; widget = widget->parentWidget()) {
        if (BViewPrivate* view = sViews.value(widget, nullptr))
            return view;
    }
    return nullptr;
}

// The child area is measured before the change and again after Layout, since a subclass may name
// an inner widget as its area. Children react to a change of size alone: an area that grows from
// 100 to 120 wide passes on 20, a plain move passes on nothing.
void BViewPrivate::SetFrame(const QRect& frame)
{
    if (fWidget.isNull())
        return;
    QWidget* area = ChildArea();
    const QSize before = area != nullptr ? area->size() : QSize();
    fWidget->setGeometry(GeometryFor(frame));
    Layout();
    if (area != nullptr && area->size() != before)
        FollowResize(area, area->width() - before.width(), area->height() - before.height());
}

// Views are found by colour, not by a record of who uses the panel colour, so each view whose own
// background equals the old colour gets the new one.
void BViewPrivate::PanelColorChanged(rgb_color from, rgb_color to)
{
    if (from == to)
        return;
    const QColor old(from.red, from.green, from.blue);
    for (auto each = sViews.cbegin(); each != sViews.cend(); ++each) {
        auto* widget = const_cast<QWidget*>(each.key());
        // A widget without a palette of its own takes its parent's colours and changes along with
        // it.
        if (!widget->testAttribute(Qt::WA_SetPalette) || widget->palette().color(QPalette::Window) != old)
            continue;
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, QColor(to.red, to.green, to.blue));
        widget->setPalette(palette);
    }
}

// From bits 12 to 15 downwards the nibbles stand for the view's top, left, bottom and right edge.
// With dx 20, a child from 10 to 89 whose right nibble is 4 and left nibble is 0 widens to 10 to
// 109; with 4 in both it moves to 30 to 109.
void BViewPrivate::FollowResize(QWidget* area, int dx, int dy)
{
    // Each nibble of the mode names the parent edge one of the view's edges keeps its distance to.
    auto follow = [](uint32 edge, int delta) {
        switch (edge) {
        case 3: // the bottom
        case 4: // the right
            return delta;
        case 5: // the horizontal centre
        case 6: // the vertical centre
            return delta / 2;
        default: // the top, the left, or none
            return 0;
        }
    };
    for (QObject* object : area->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        BViewPrivate* view = child != nullptr ? sViews.value(child, nullptr) : nullptr;
        // Widgets that are not views, such as the tab bar in a tab view, are left to their owner's
        // Layout.
        if (view == nullptr)
            continue;
        const uint32 mode = view->fResizingMode;
        QRect frame = child->geometry();
        // Each of these setters moves one edge and leaves the opposite one in place, so the four
        // edges can be worked out separately.
        frame.setLeft(frame.left() + follow((mode >> 8) & 0xf, dx));
        frame.setRight(frame.right() + follow(mode & 0xf, dx));
        frame.setTop(frame.top() + follow((mode >> 12) & 0xf, dy));
        frame.setBottom(frame.bottom() + follow((mode >> 4) & 0xf, dy));
        // Going through SetFrame carries the change on to the child's own children.
        if (frame != child->geometry())
            view->SetFrame(frame);
    }
}

// The flag is the view's own state, apart from whether its parents are shown, and Reparent reads
// it to restore the visibility. A tab view uses it to hide the views of unselected tabs.
void BViewPrivate::SetHiddenByView(bool hidden)
{
    fHidden = hidden;
    if (fWidget.isNull())
        return;
    // Outside a window the holder is never shown, so the widget may follow its own flag.
    fWidget->setVisible(!hidden);
}

// Called from the body of BView's constructor with a finished BViewPrivate, so overrides of
// CreateWidget, FocusWidget and Layout take effect. SetFrame already calls Layout here, so an
// override must cope with having nothing but what CreateWidget made.
void BViewPrivate::Create(BView* owner, const char* name, const BRect& frame, uint32 resizingMode, uint32 flags)
{
    fOwner = owner;
    fResizingMode = resizingMode;
    fWidget = CreateWidget();
    sViews.insert(fWidget, this);
    if (name != nullptr)
        fWidget->setObjectName(QString::fromUtf8(name));
    fWidget->setParent(orphanage());
    // Without B_NAVIGABLE the Tab key passes the view by, but a click can still focus it. A widget
    // that takes no focus at all stays that way.
    if (QWidget* focus = FocusWidget()) {
        if ((flags & B_NAVIGABLE) == 0 && focus->focusPolicy() != Qt::NoFocus)
            focus->setFocusPolicy(Qt::ClickFocus);
    }
    SetFrame(to_qrect(frame));
    // Nothing appears yet under the hidden holder; the widget is marked as shown and comes into
    // sight once it is in a visible window.
    fWidget->show();
}

// An explicit name wins for good: once fNamed is set, later label changes no longer replace it.
void BViewPrivate::SetAccessibleName(const QString& name)
{
    fNamed = true;
    fAccessibleName = name;
    ApplyAccessibleName();
}

void BViewPrivate::SetLabelForAccessibility(const QString& label)
{
    if (fNamed)
        return;
    // "Priority: " reads as "Priority".
    QString name = label.trimmed();
    // The loop also handles repeated colons and spaces between them: "Size ::" becomes "Size :"
    // and then "Size".
    while (name.endsWith(QLatin1Char(':')))
        name = name.chopped(1).trimmed();
    fAccessibleName = name;
    ApplyAccessibleName();
}

// The name belongs on the widget that takes the focus, which in a text control is the inner field
// and not the widget around it.
void BViewPrivate::ApplyAccessibleName()
{
    QWidget* target = FocusWidget();
    if (target == nullptr)
        target = Widget();
    if (target != nullptr && target->accessibleName() != fAccessibleName)
        target->setAccessibleName(fAccessibleName);
}

// Qt's setParent moves a widget to 0, 0 and hides it, so the position is saved and put back, and
// the visibility is set again from the view's own flag. A null parent sends the widget to the
// holder.
void BViewPrivate::Reparent(QWidget* parent, QWidget* before)
{
    if (fWidget.isNull())
        return;
    const QPoint position = fWidget->pos();
    fWidget->setParent(parent != nullptr ? parent : orphanage());
    fWidget->move(position);
    // stackUnder works among siblings only. Without a sibling to go under, the widget stays in
    // front as the newest child.
    if (before != nullptr && before->parentWidget() == fWidget->parentWidget())
        fWidget->stackUnder(before);
    fWidget->setVisible(!fHidden);
}

// BView

BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags, new BViewPrivate)
{
}

// Takes ownership of the BViewPrivate, which the destructor deletes. Subclasses pass their own
// kind here to get a different widget.
BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags, BViewPrivate* view)
    : BHandler(name)
    , fPrivate(view)
    , fResizingMode(resizingMode)
    , fFlags(flags)
{
    display_run([&] { fPrivate->Create(this, name, frame, resizingMode, flags); });
}

// Each child removes itself from fChildren as it is deleted, which ends the loop, and its widget
// moves to the holder. That has to happen before fPrivate goes, since deleting this view's widget
// would delete the child widgets inside it. By now the subclass part is gone, so the
// DetachedFromWindow called for this view is the empty one of BView, not an override.
BView::~BView()
{
    display_run([&] { fPrivate->Orphan(); });
    if (fParent != nullptr)
        fParent->RemoveChild(this);
    else if (fWindow != nullptr)
        fWindow->RemoveChild(this);
    while (!fChildren.empty())
        delete fChildren.back();
    if (!display_run([&] { delete fPrivate; })) {
        // No display any more: the widget goes with the process.
    }
}

void BView::AttachedToWindow() { }

void BView::DetachedFromWindow() { }

void BView::MessageReceived(BMessage* message)
{
    // What a view leaves alone goes up the tree to its window.
    if (fParent != nullptr)
        fParent->MessageReceived(message);
    else if (fWindow != nullptr)
        fWindow->MessageReceived(message);
    else
        BHandler::MessageReceived(message);
}

void BView::AddChild(BView* child, BView* before)
{
    // A view has one place at a time: it must be removed from its parent or window before it can
    // be added elsewhere.
    if (child == nullptr || child == this || child->fParent != nullptr || child->fWindow != nullptr)
        return;
    // A null before, or one that is not a child here, is not found, and the child goes to the end.
    // Its widget is then in front, so the list runs from the back to the front.
    auto position = std::find(fChildren.begin(), fChildren.end(), before);
    fChildren.insert(position, child);
    child->fParent = this;
    display_run([&] {
        child->fPrivate->Reparent(fPrivate->ChildArea(), before != nullptr ? before->fPrivate->Widget() : nullptr);
    });
    if (fWindow != nullptr) {
        child->AttachTo(fWindow);
        fWindow->ViewTreeChanged();
    }
}

// The child is detached while it still has its parent, so DetachedFromWindow sees the tree as it
// was. Afterwards the child belongs to the caller, with its widget back in the holder.
bool BView::RemoveChild(BView* child)
{
    if (child == nullptr || child->fParent != this)
        return false;
    if (fWindow != nullptr)
        child->DetachFrom(fWindow);
    fChildren.erase(std::find(fChildren.begin(), fChildren.end(), child));
    child->fParent = nullptr;
    display_run([&] { child->fPrivate->Reparent(nullptr, nullptr); });
    if (fWindow != nullptr)
        fWindow->ViewTreeChanged();
    return true;
}

bool BView::RemoveSelf()
{
    if (fParent != nullptr)
        return fParent->RemoveChild(this);
    if (fWindow != nullptr)
        return fWindow->RemoveChild(this);
    return false;
}

int32 BView::CountChildren() const
{
    return static_cast<int32>(fChildren.size());
}

BView* BView::ChildAt(int32 index) const
{
    if (index < 0 || index >= CountChildren())
        return nullptr;
    return fChildren[static_cast<size_t>(index)];
}

// Looks at this view first, then goes through the children in order, each with its whole subtree;
// with duplicate names the first one met is returned.
BView* BView::FindView(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    if (strcmp(Name(), name) == 0)
        return const_cast<BView*>(this);
    for (BView* child : fChildren) {
        if (BView* found = child->FindView(name))
            return found;
    }
    return nullptr;
}

// The window is set and the handler added before AttachedToWindow runs, so the hook can use both.
// A parent's hook runs before those of its children.
void BView::AttachTo(BWindow* window)
{
    fWindow = window;
    window->AddHandler(this);
    if (auto* button = dynamic_cast<BButton*>(this); button != nullptr && button->IsDefault())
        window->SetDefaultButton(button);
    AttachedToWindow();
    for (BView* child : fChildren)
        child->AttachTo(window);
}

// The reverse order of AttachTo: children first, then this view's hook while the window is still
// set, then the handler. The default button is cleared so that the window keeps no pointer to a
// view that has left it.
void BView::DetachFrom(BWindow* window)
{
    for (BView* child : fChildren)
        child->DetachFrom(window);
    DetachedFromWindow();
    if (window->DefaultButton() != nullptr && static_cast<BView*>(window->DefaultButton()) == this)
        window->SetDefaultButton(nullptr);
    window->RemoveHandler(this);
    fWindow = nullptr;
}

BRect BView::Frame() const
{
    return to_brect(display_call([&] { return fPrivate->Widget() ? fPrivate->Widget()->geometry() : QRect(); }));
}

BRect BView::Bounds() const
{
    return to_brect(display_call([&] { return fPrivate->Widget() ? fPrivate->Widget()->rect() : QRect(); }));
}

void BView::MoveTo(BPoint where)
{
    MoveTo(where.x, where.y);
}

// The size is taken from the widget in pixels, so moving does not round it again.
void BView::MoveTo(float x, float y)
{
    display_run([&] {
        if (QWidget* widget = fPrivate->Widget())
            fPrivate->SetFrame(QRect(QPoint(pixel(x), pixel(y)), widget->size()));
    });
}

void BView::MoveBy(float dx, float dy)
{
    const BRect frame = Frame();
    MoveTo(frame.left + dx, frame.top + dy);
}

// Width and height are the distance between the first and the last pixel, so a width of 99 makes
// the widget 100 pixels wide.
void BView::ResizeTo(float width, float height)
{
    display_run([&] {
        if (QWidget* widget = fPrivate->Widget())
            fPrivate->SetFrame(QRect(widget->pos(), QSize(pixel(width) + 1, pixel(height) + 1)));
    });
}

void BView::ResizeBy(float dx, float dy)
{
    const BRect bounds = Bounds();
    ResizeTo(bounds.Width() + dx, bounds.Height() + dy);
}

// One less than the pixel size, to match ResizeTo: 100 pixels are reported as 99, and ResizeTo(99)
// makes 100 again. Either pointer may be null.
void BView::GetPreferredSize(float* width, float* height)
{
    const QSize size = display_call([&] { return fPrivate->PreferredSize(); });
    if (width != nullptr)
        *width = static_cast<float>(size.width() - 1);
    if (height != nullptr)
        *height = static_cast<float>(size.height() - 1);
}

void BView::ResizeToPreferred()
{
    float width;
    float height;
    GetPreferredSize(&width, &height);
    ResizeTo(width, height);
}

// The mode is stored twice because FollowResize reads the copy in BViewPrivate, on the display
// thread.
void BView::SetResizingMode(uint32 mode)
{
    fResizingMode = mode;
    display_run([&] { fPrivate->SetResizingMode(mode); });
}

void BView::SetFlags(uint32 flags)
{
    fFlags = flags;
}

// Setting a palette marks it as the widget's own, which PanelColorChanged looks for. Only red,
// green and blue are used.
void BView::SetViewColor(rgb_color color)
{
    display_run([&] {
        QWidget* widget = fPrivate->Widget();
        if (widget == nullptr)
            return;
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, QColor(color.red, color.green, color.blue));
        widget->setPalette(palette);
        widget->setAutoFillBackground(true);
    });
}

void BView::SetViewColor(uint8 red, uint8 green, uint8 blue, uint8 alpha)
{
    SetViewColor(make_color(red, green, blue, alpha));
}

rgb_color BView::ViewColor() const
{
    return display_call([&] {
        QWidget* widget = fPrivate->Widget();
        if (widget == nullptr)
            return make_color(255, 255, 255);
        const QColor color = widget->palette().color(QPalette::Window);
        return make_color(
            static_cast<uint8>(color.red()), static_cast<uint8>(color.green()), static_cast<uint8>(color.blue()));
    });
}

void BView::Show()
{
    display_run([&] { fPrivate->SetHiddenByView(false); });
}

void BView::Hide()
{
    display_run([&] { fPrivate->SetHiddenByView(true); });
}

// Outside a window only the view's own flag counts, because the holder is never visible. Inside
// one, a hidden parent or a window that is not shown makes the view hidden too.
bool BView::IsHidden() const
{
    return display_call([&] {
        QWidget* widget = fPrivate->Widget();
        if (widget == nullptr || fPrivate->IsHiddenByView())
            return true;
        if (WindowWidget::WindowOf(widget) == nullptr)
            return false;
        return !widget->isVisible();
    });
}

void BView::SetAccessibleName(const char* name)
{
    const QString shown = to_qstring(name);
    display_run([&] { fPrivate->SetAccessibleName(shown); });
}

void BView::SetToolTip(const char* text)
{
    const QString tip = plain_tool_tip(to_qstring(text));
    display_run([&] {
        if (QWidget* widget = fPrivate->Widget())
            widget->setToolTip(tip);
    });
}

// Removing the focus has an effect only if this view holds it, so another view's focus is not
// disturbed.
void BView::MakeFocus(bool focus)
{
    display_run([&] {
        QWidget* target = fPrivate->FocusWidget();
        if (target == nullptr)
            return;
        if (focus) {
            target->setFocus(Qt::OtherFocusReason);
        } else if (target->window()->focusWidget() == target) {
            // Back to the window itself, which holds the focus while no view does.
            if (WindowWidget::WindowOf(target) != nullptr)
                target->window()->setFocus(Qt::OtherFocusReason);
            else
                target->clearFocus();
        }
    });
}

// Asks which widget would get the keys within its window, so the answer can be true while another
// window is active.
bool BView::IsFocus() const
{
    return display_call([&] {
        QWidget* target = fPrivate->FocusWidget();
        return target != nullptr && target->window()->focusWidget() == target;
    });
}

// Layout runs again because parts may be sized by the font, such as the line height of a text
// control.
void BView::SetFont(const BFont* font)
{
    if (font == nullptr)
        return;
    const BFont copy(*font);
    display_run([&] {
        if (QWidget* widget = fPrivate->Widget()) {
            widget->setFont(to_qfont(copy));
            fPrivate->Layout();
        }
    });
}

void BView::GetFont(BFont* font) const
{
    if (font == nullptr)
        return;
    *font = display_call([&] { return fPrivate->Widget() ? from_qfont(fPrivate->Widget()->font()) : BFont(); });
}

// Measures in the view's current font, so the result changes with SetFont.
float BView::StringWidth(const char* text) const
{
    BFont font;
    GetFont(&font);
    return font.StringWidth(text);
}
