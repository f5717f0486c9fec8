/*
 * Runs a window as two halves: a BWindow, which is a looper with a list of top-level views, and a
 * WindowWidget, which is reached on the display thread through display_run and display_call. Those
 * calls capture locals by reference and hand results back, so the code relies on them finishing
 * before they return. The first Show enters the window in a process-wide list and starts its
 * looper. Closing goes through Quit, and the destructor takes the window off the list. The two
 * functions at the end use that list, under its own mutex, to close every window.
 */
#include <interface/Window.h>

#include "Display_p.h"
#include "PlainText_p.h"
#include "View_p.h"
#include "Window_p.h"

#include <app/AppDefs.h>
#include <app/Message.h>
#include <interface/Button.h>
#include <interface/View.h>
#include <kernel/OS.h>

#include <QGuiApplication>
#include <QKeySequence>
#include <QPalette>
#include <QPushButton>
#include <QShortcut>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Asks a window to quit without asking QuitRequested; posted when the display thread calls Quit.
constexpr uint32 kQuitNow = '_WQN';

// Qt takes "[*]" in a title as the place of the modified mark; doubled it is shown as it stands.
QString window_title(const BString& title)
{
    QString text = to_qstring(title);
    text.replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
    return text;
}

Qt::WindowFlags window_flags(window_type type, uint32 flags)
{
    // CustomizeWindowHint turns off Qt's default decorations, so a title bar button appears only
    // if its hint is added below. A window with B_NOT_CLOSABLE alone still gets minimize and
    // maximize.
    Qt::WindowFlags result = type == B_MODAL_WINDOW ? Qt::Dialog : Qt::Window;
    result |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
    if ((flags & B_NOT_CLOSABLE) == 0)
        result |= Qt::WindowCloseButtonHint;
    if ((flags & B_NOT_MINIMIZABLE) == 0)
        result |= Qt::WindowMinimizeButtonHint;
    // Either flag is enough to drop the maximize button, since maximizing is also a resize.
    if ((flags & (B_NOT_ZOOMABLE | B_NOT_RESIZABLE)) == 0)
        result |= Qt::WindowMaximizeButtonHint;
    // This assigns rather than adds: a bordered window loses the title and button hints gathered
    // above, whatever its flags.
    if (type == B_BORDERED_WINDOW)
        result = Qt::Window | Qt::FramelessWindowHint;
    if (type == B_FLOATING_WINDOW)
        result |= Qt::Tool;
    return result;
}

void bring_to_front(QWidget* widget)
{
    // The offscreen platform keeps no stacking order and says so on every raise.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        widget->raise();
    widget->activateWindow();
}

// The open windows in the order they were first shown. A window leaves the list at the end of its
// destructor, before its looper goes: while listed, posting to it is safe.
struct OpenWindow {
    BWindow* window;
    bool told; // posted the quit that does not ask
};

struct OpenWindows {
    std::mutex lock;
    std::vector<OpenWindow> windows; // guarded by lock
};

OpenWindows& open_windows()
{
    // Allocated once and never deleted, so window threads still running while the process exits
    // and destroys its statics can go on using the list and its mutex.
    static OpenWindows* windows = new OpenWindows;
    return *windows;
}

// Compares addresses only and never follows the pointer, so it can be asked about a window that
// has already been deleted. The answer may be out of date as soon as the lock is released.
bool is_open(BWindow* window)
{
    OpenWindows& open = open_windows();
    std::lock_guard guard(open.lock);
    return std::any_of(
        open.windows.begin(), open.windows.end(), [&](const OpenWindow& each) { return each.window == window; });
}

// Appends the view before its children, depth first: a view A with children B and C, where B holds
// D, gives A, B, D, C.
void collect_views(BView* view, std::vector<BViewPrivate*>* views)
{
    views->push_back(view->Private());
    for (int32 i = 0; i < view->CountChildren(); i++)
        collect_views(view->ChildAt(i), views);
}

} // namespace

// Leaves the looper stopped and the widget not shown; the first Show starts both. A null title
// becomes an empty one. The frame is the content area without the title bar, and is inclusive: (0,
// 0, 100, 20) makes a widget of 101 by 21 pixels.
BWindow::BWindow(BRect frame, const char* title, window_type type, uint32 flags, uint32 workspace)
    : BLooper(title)
    , fPrivate(new BWindowPrivate)
    , fTitle(title != nullptr ? title : "")
    , fType(type)
    , fFlags(flags)
{
    (void)workspace; // one workspace
    display_run([&] {
        install_window_input_filter();
        auto* widget = new WindowWidget(this);
        fPrivate->widget = widget;
        widget->setObjectName(to_qstring(fTitle));
        widget->setWindowTitle(window_title(fTitle));
        widget->setWindowFlags(window_flags(type, flags));
        if (type == B_MODAL_WINDOW) {
            widget->setWindowModality(Qt::ApplicationModal);
            widget->SetKind(WindowWidget::Kind::Dialog);
        }
        const QRect geometry = to_qrect(frame);
        widget->setGeometry(geometry);
        if ((flags & B_NOT_RESIZABLE) != 0)
            widget->setFixedSize(geometry.size());
        widget->setAutoFillBackground(true);
        widget->FollowSize();
    });
}

// Runs the whole of `make` on the display thread in one go, then hands the new window's lock to
// the calling thread, which can go on as if it had built the window itself. `make` may return
// null, and that null is returned without a second try.
BWindow* BWindow::Build(const std::function<BWindow*()>& make)
{
    if (on_display_thread())
        return make();
    // Taken before the switch of threads; inside the lambda it would name the display thread.
    const std::thread::id builder = std::this_thread::get_id();
    BWindow* window = nullptr;
    const bool built = display_run([&] {
        window = make();
        if (window != nullptr)
            window->PassLockTo(builder);
    });
    // A false result means the lambda did not run, so `make` is still called only once, this time
    // on the caller's thread.
    return built ? window : make();
}

BWindow::~BWindow()
{
    // Quit does the same under the same flag, so display_hold is called once whether or not Quit
    // came first, and matches the one display_release at the end.
    if (!fClosing) {
        fClosing = true;
        display_hold();
    }
    display_run([&] {
        if (!fPrivate->widget.isNull())
            fPrivate->widget->Orphan();
    });
    // Counts on each view taking itself out of fChildren as it is deleted; otherwise back() would
    // give the same pointer again.
    while (!fChildren.empty())
        delete fChildren.back();
    // The private side is the display thread's, its QPointer included.
    if (!display_run([&] {
            delete fPrivate->widget.data();
            delete fPrivate;
        })) {
        // No display any more: what Qt holds goes with the process.
    }
    {
        OpenWindows& open = open_windows();
        std::lock_guard guard(open.lock);
        std::erase_if(open.windows, [&](const OpenWindow& each) { return each.window == this; });
    }
    display_release();
}

// Shows and hides are counted, and the widget changes only when the level crosses between 1 and 0.
// From level 1, two calls of Show give 0 and then -1; one Hide brings it back to 0 with the window
// still visible, and a second Hide reaches 1 and hides it.
void BWindow::Show()
{
    fShowLevel--;
    if (fShowLevel == 0) {
        display_run([&] {
            if (WindowWidget* widget = fPrivate->widget) {
                widget->show();
                bring_to_front(widget);
            }
        });
    }
    // Depends on the looper, not on the level: a window hidden once more before its first Show
    // goes from 2 to 1, so it stays invisible but is listed and running.
    if (!IsRunning()) {
        {
            // Listed before its thread starts, which may quit it at once.
            OpenWindows& open = open_windows();
            std::lock_guard guard(open.lock);
            open.windows.push_back(OpenWindow { this, false });
        }
        Run();
    }
}

void BWindow::Hide()
{
    fShowLevel++;
    if (fShowLevel == 1) {
        display_run([&] {
            if (WindowWidget* widget = fPrivate->widget)
                widget->hide();
        });
    }
}

bool BWindow::IsHidden() const
{
    return fShowLevel > 0;
}

// Call with the window locked. From the display thread a running window is only sent kQuitNow; its
// own thread then gets here again through DispatchMessage and takes the path below. A window that
// never ran has no thread to do this, so it quits directly on the caller's.
void BWindow::Quit()
{
    if (IsRunning() && on_display_thread() && !OnLooperThread()) {
        // The display thread never waits for a looper: the window quits on its own thread.
        PostMessage(kQuitNow);
        // Gives up the caller's lock, as quitting would; the window's thread needs it to handle
        // the message just posted.
        Unlock();
        return;
    }
    if (!fClosing) {
        fClosing = true;
        display_hold();
    }
    // The user sees the window go at once; the widget itself goes with the window.
    display_run([&] {
        if (WindowWidget* widget = fPrivate->widget)
            widget->hide();
    });
    BLooper::Quit();
}

bool BWindow::QuitRequested()
{
    return BLooper::QuitRequested();
}

// Handles the two quit messages before the base class sees them. A B_QUIT_REQUESTED aimed at some
// other handler is passed on like any message. After Quit the function returns without touching a
// member, as the window may be gone.
void BWindow::DispatchMessage(BMessage* message, BHandler* target)
{
    switch (message->what) {
    case B_QUIT_REQUESTED:
        if (target == nullptr || target == this) {
            if (QuitRequested()) {
                Quit();
            } else {
                // After a refusal the window stays, so the mark is cleared: ActivateWindowFor
                // passes over windows with a quit request.
                display_run([&] {
                    if (WindowWidget* widget = fPrivate->widget)
                        widget->ClearQuitRequest();
                });
            }
            return;
        }
        break;
    case kQuitNow:
        Quit();
        return;
    default:
        break;
    }
    BLooper::DispatchMessage(message, target);
}

void BWindow::MessageReceived(BMessage* message)
{
    BLooper::MessageReceived(message);
}

// Does nothing for a null child or one that already has a parent or a window. The widget is put in
// place before AttachTo, so the view is attached with its widget already inside the window.
void BWindow::AddChild(BView* child, BView* before)
{
    if (child == nullptr || child->fParent != nullptr || child->fWindow != nullptr)
        return;
    // With a null `before`, find returns end() and the child is added last.
    fChildren.insert(std::find(fChildren.begin(), fChildren.end(), before), child);
    display_run(
        [&] { child->fPrivate->Reparent(fPrivate->widget, before != nullptr ? before->fPrivate->Widget() : nullptr); });
    child->AttachTo(this);
    ViewTreeChanged();
}

// Undoes AddChild in reverse, detaching the view while its widget is still in the window. The view
// is not deleted; the caller has it back. A view deeper in the tree is in its parent's list, not
// this one, so it removes itself.
bool BWindow::RemoveChild(BView* child)
{
    if (child == nullptr || child->fWindow != this)
        return false;
    if (child->fParent != nullptr)
        return child->RemoveSelf();
    child->DetachFrom(this);
    fChildren.erase(std::find(fChildren.begin(), fChildren.end(), child));
    display_run([&] { child->fPrivate->Reparent(nullptr, nullptr); });
    ViewTreeChanged();
    return true;
}

int32 BWindow::CountChildren() const
{
    return static_cast<int32>(fChildren.size());
}

BView* BWindow::ChildAt(int32 index) const
{
    if (index < 0 || index >= CountChildren())
        return nullptr;
    return fChildren[static_cast<size_t>(index)];
}

BView* BWindow::FindView(const char* name) const
{
    for (BView* child : fChildren) {
        if (BView* found = child->FindView(name))
            return found;
    }
    return nullptr;
}

// Qt remembers a window's focus widget even while the window is inactive. That widget may be an
// inner part of a control, so FromWidget climbs to the nearest view.
BView* BWindow::CurrentFocus() const
{
    return display_call([&]() -> BView* {
        if (fPrivate->widget.isNull())
            return nullptr;
        QWidget* focus = fPrivate->widget->focusWidget();
        BViewPrivate* view = focus != nullptr ? BViewPrivate::FromWidget(focus) : nullptr;
        return view != nullptr ? view->Owner() : nullptr;
    });
}

BRect BWindow::Frame() const
{
    return to_brect(display_call([&] { return fPrivate->widget ? fPrivate->widget->geometry() : QRect(); }));
}

BRect BWindow::Bounds() const
{
    return to_brect(display_call([&] { return fPrivate->widget ? fPrivate->widget->rect() : QRect(); }));
}

void BWindow::MoveTo(BPoint where)
{
    MoveTo(where.x, where.y);
}

void BWindow::MoveTo(float x, float y)
{
    display_run([&] {
        if (WindowWidget* widget = fPrivate->widget) {
            // setGeometry places the content area, which is what Frame reads back; QWidget::move
            // would place the outer frame, title bar included, and shift the window by its
            // decorations.
            widget->setGeometry(
                QRect(QPoint(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))), widget->size()));
        }
    });
}

void BWindow::ResizeTo(float width, float height)
{
    display_run([&] {
        WindowWidget* widget = fPrivate->widget;
        if (widget == nullptr)
            return;
        // Sizes are one less than the pixels: a width of 100 gives 101, and 99.6 rounds to 100 and
        // gives 101 too.
        const QSize size(static_cast<int>(std::lround(width)) + 1, static_cast<int>(std::lround(height)) + 1);
        // A fixed size sets the widget's minimum and maximum, so a plain resize would be held to
        // the old size.
        if ((fFlags & B_NOT_RESIZABLE) != 0)
            widget->setFixedSize(size);
        else
            widget->resize(size);
        widget->FollowSize();
    });
}

void BWindow::SetTitle(const char* title)
{
    fTitle = title != nullptr ? title : "";
    SetName(fTitle.String());
    display_run([&] {
        if (WindowWidget* widget = fPrivate->widget) {
            widget->setObjectName(to_qstring(fTitle));
            widget->setWindowTitle(window_title(fTitle));
        }
    });
}

const char* BWindow::Title() const
{
    return fTitle.String();
}

// Keeps three things in step: the window's pointer, the fDefault flag of the old and the new
// button, and the widget's default button. Null clears the default, since the cast of a null
// widget is null.
void BWindow::SetDefaultButton(BButton* button)
{
    if (fDefaultButton == button)
        return;
    BButton* old = fDefaultButton;
    fDefaultButton = button;
    if (old != nullptr)
        old->fDefault = false;
    if (button != nullptr)
        button->fDefault = true;
    display_run([&] {
        if (WindowWidget* widget = fPrivate->widget) {
            QWidget* buttonWidget = button != nullptr ? button->Private()->Widget() : nullptr;
            widget->SetDefaultButton(qobject_cast<QPushButton*>(buttonWidget));
        }
    });
}

BButton* BWindow::DefaultButton() const
{
    return fDefaultButton;
}

namespace {

// Translates a key and its modifiers for Qt. Command and Control both become Qt's ControlModifier,
// so shortcuts that differ only in these two are the same; Option becomes Alt.
QKeyCombination shortcut_keys(uint32 key, uint32 modifiers)
{
    Qt::Key code;
    switch (key) {
    case B_ESCAPE:
        code = Qt::Key_Escape;
        break;
    case B_ENTER:
        code = Qt::Key_Return;
        break;
    case B_TAB:
        // Qt names Shift+Tab as a key of its own.
        code = (modifiers & B_SHIFT_KEY) != 0 ? Qt::Key_Backtab : Qt::Key_Tab;
        break;
    case B_PAGE_UP:
        code = Qt::Key_PageUp;
        break;
    case B_PAGE_DOWN:
        code = Qt::Key_PageDown;
        break;
    case B_UP_ARROW:
        code = Qt::Key_Up;
        break;
    case B_DOWN_ARROW:
        code = Qt::Key_Down;
        break;
    case B_BACKSPACE:
        code = Qt::Key_Backspace;
        break;
    case B_DELETE:
        code = Qt::Key_Delete;
        break;
    case B_SPACE:
        code = Qt::Key_Space;
        break;
    default:
        // Qt's codes for letters are those of the capitals: 's' (0x73) becomes 'S' (0x53), which
        // is Qt::Key_S. Shift therefore has to be given as a modifier, not by a capital letter.
        code = static_cast<Qt::Key>(QChar(static_cast<char16_t>(key)).toUpper().unicode());
        break;
    }
    Qt::KeyboardModifiers held;
    if ((modifiers & (B_COMMAND_KEY | B_CONTROL_KEY)) != 0)
        held |= Qt::ControlModifier;
    if ((modifiers & B_SHIFT_KEY) != 0)
        held |= Qt::ShiftModifier;
    if ((modifiers & B_OPTION_KEY) != 0)
        held |= Qt::AltModifier;
    return QKeyCombination(held, code);
}

} // namespace

// Takes ownership of the message, which must come from new and not be used by the caller
// afterwards. The shared pointer lives in the connection, so the message is deleted with the
// shortcut, or on return if none was made. A null message adds nothing.
void BWindow::AddShortcut(uint32 key, uint32 modifiers, BMessage* message, BHandler* target)
{
    std::shared_ptr<BMessage> posted(message);
    if (posted == nullptr)
        return;
    const QKeySequence sequence(shortcut_keys(key, modifiers));
    display_run([&] {
        WindowWidget* widget = fPrivate->widget;
        if (widget == nullptr)
            return;
        // The widget is the parent and deletes the shortcut with itself.
        auto* shortcut = new QShortcut(sequence, widget);
        shortcut->setContext(Qt::WindowShortcut);
        // Only the widget's window is followed, never the target: the window outlives its shortcuts.
        QObject::connect(shortcut, &QShortcut::activated, widget, [widget, posted, target] {
            BWindow* window = widget->Window();
            if (window == nullptr)
                return;
            // Each press posts a fresh copy; adding "when" to the kept message would pile up one
            // more time at every press.
            BMessage copy(*posted);
            copy.AddInt64("when", system_time());
            window->PostMessage(&copy, target);
        });
    });
}

// An alert keeps its kind whatever is asked, and a modal window stays a dialog even when `dialog`
// is false.
void BWindow::SetShownAsDialog(bool dialog)
{
    display_run([&] {
        if (WindowWidget* widget = fPrivate->widget;
            widget != nullptr && widget->GetKind() != WindowWidget::Kind::Alert)
            widget->SetKind(dialog || fType == B_MODAL_WINDOW ? WindowWidget::Kind::Dialog : WindowWidget::Kind::Frame);
    });
}

// The path is kept on the widget, not in the window, so ActivateWindowFor can compare it on the
// display thread without locking any window.
void BWindow::SetDocumentPath(const char* path)
{
    const QString document = to_qstring(path);
    display_run([&] {
        if (WindowWidget* widget = fPrivate->widget)
            widget->setProperty("wendlow_document", document);
    });
}

// Brings the first visible window with this document to the front and tells whether there was one.
// Paths are compared as plain text, so two spellings of one file do not match. An empty path
// matches nothing, or it would find windows that have no document.
bool BWindow::ActivateWindowFor(const char* path)
{
    const QString document = to_qstring(path);
    if (document.isEmpty())
        return false;
    // On the display thread the widgets are the truth: a window that is going is no longer listed.
    return display_call([&] {
        for (WindowWidget* widget : WindowWidget::All()) {
            // A window asked to close may be going: the entry then gets a window of its own again.
            if (widget->Window() != nullptr && widget->isVisible() && !widget->IsQuitRequested()
                && widget->property("wendlow_document").toString() == document) {
                bring_to_front(widget);
                return true;
            }
        }
        return false;
    });
}

// Only activation has an effect; Activate(false) leaves the window as it is.
void BWindow::Activate(bool active)
{
    display_run([&] {
        WindowWidget* widget = fPrivate->widget;
        if (widget != nullptr && active)
            bring_to_front(widget);
    });
}

bool BWindow::IsActive() const
{
    return display_call([&] { return fPrivate->widget && fPrivate->widget->isActiveWindow(); });
}

// The order is gathered here, on the thread that may use the views, and only the finished list
// goes to the display thread. It is rebuilt whole, so it must be called after fChildren has
// changed.
void BWindow::ViewTreeChanged()
{
    std::vector<BViewPrivate*> views;
    for (BView* child : fChildren)
        collect_views(child, &views);
    display_run([&] {
        if (WindowWidget* widget = fPrivate->widget)
            widget->SetNavigationOrder(views);
    });
}

// Posts without asking QuitRequested and does not wait. It can be called repeatedly: `told` keeps
// a window from getting a second message, while one opened since the last call gets its first. The
// result counts the windows still listed, so 0 means all are gone. Holding the list's lock while
// posting keeps windows from leaving the list meanwhile.
int32 quit_open_windows()
{
    OpenWindows& open = open_windows();
    std::lock_guard guard(open.lock);
    for (OpenWindow& each : open.windows) {
        if (!each.told) {
            each.told = true;
            // Refused only when it is quitting already.
            each.window->PostMessage(kQuitNow);
        }
    }
    return static_cast<int32>(open.windows.size());
}

// Asks each window in turn and closes those that agree. It works on a copy of the list because a
// quitting window's destructor takes the same mutex, which would deadlock if it were held here.
bool ask_open_windows_to_quit()
{
    std::vector<BWindow*> windows;
    {
        OpenWindows& open = open_windows();
        std::lock_guard guard(open.lock);
        for (const OpenWindow& each : open.windows)
            windows.push_back(each.window);
    }
    // The display thread must not wait for a window's lock, so there nothing is asked and the
    // answer is true only when no window is open.
    if (on_display_thread())
        return windows.empty();
    bool agreed = true;
    // The window shown last is asked first. A refusal does not stop the round: with A, B and C
    // open and B refusing, C and A still quit and the result is false.
    for (auto each = windows.rbegin(); each != windows.rend(); ++each) {
        BWindow* window = *each;
        // Lock finds the looper by its address and fails once it is gone; once locked it stays.
        if (!is_open(window) || !window->Lock())
            continue;
        // Looks again under the window's lock, as the window may have left the list between the
        // first look and Lock.
        if (!is_open(window)) {
            window->Unlock();
            continue;
        }
        if (window->QuitRequested()) {
            // No Unlock follows, because Quit uses up the lock.
            window->Quit();
        } else {
            window->Unlock();
            agreed = false;
        }
    }
    return agreed;
}
