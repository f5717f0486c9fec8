/*
 * Plays the user for a test: it finds windows and views, sends them clicks, keys, drops and close
 * requests through their Qt windows, and reads back what they show. A test may run on the display
 * thread or on another one; work on widgets is carried to the display thread with display_call,
 * and the helpers in the unnamed namespace expect to be there already. An input method's result
 * tells whether the input could be delivered, not what came of it. Windows answer on their own
 * looper threads, so a test follows input with WaitFor or one of the waits built on it.
 */
#include <interface/testing/InterfaceTester.h>

#include "ShownParts_p.h"
#include "interface/Display_p.h"
#include "interface/MenuItem_p.h"
#include "interface/MenuListPopup_p.h"
#include "interface/Menu_p.h"
#include "interface/PlainText_p.h"
#include "interface/View_p.h"
#include "interface/Window_p.h"

#include <app/AppDefs.h>
#include <interface/InterfaceDefs.h>
#include <interface/View.h>
#include <interface/Window.h>
#include <kernel/OS.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFont>
#include <QHelpEvent>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// How often a thread other than the display thread looks again while it waits.
constexpr auto kPollInterval = std::chrono::milliseconds(2);
// How long the tester waits at its end for windows that are closing, in milliseconds.
constexpr int kClosingWait = 10000;

// Searches the live widgets for the pointer and never follows it, so a window that has since been
// deleted gives null. A widget whose link was cut by Orphan has a null Window() and no longer
// matches either.
WindowWidget* widget_of(BWindow* window)
{
    if (window == nullptr)
        return nullptr;
    for (WindowWidget* widget : WindowWidget::All()) {
        if (widget->Window() == window)
            return widget;
    }
    return nullptr;
}

// Unlike a window above, the view is dereferenced here, so it must still exist when this runs.
QWidget* widget_of(BView* view)
{
    if (view == nullptr || view->Private() == nullptr)
        return nullptr;
    return view->Private()->Widget();
}

// The shown top-level widget a view's widget is in, with its Qt window.
QWidget* shown_window_of(QWidget* widget)
{
    if (widget == nullptr)
        return nullptr;
    QWidget* window = widget->window();
    // A widget counts as visible only when its parents are shown too. The window handle is needed
    // besides, because QTest delivers input to a QWindow, and Qt makes that only with the native
    // window.
    if (!window->isVisible() || window->windowHandle() == nullptr || !widget->isVisible())
        return nullptr;
    return window;
}

// Command and Control both become Qt's Control, the key that B_COMMAND_KEY stands for in
// shortcuts. B_COMMAND_KEY with B_SHIFT_KEY gives Control and Shift; Command and Control together
// give Control alone.
Qt::KeyboardModifiers qt_modifiers(uint32 modifiers)
{
    Qt::KeyboardModifiers result;
    if ((modifiers & B_SHIFT_KEY) != 0)
        result |= Qt::ShiftModifier;
    if ((modifiers & (B_COMMAND_KEY | B_CONTROL_KEY)) != 0)
        result |= Qt::ControlModifier;
    if ((modifiers & B_OPTION_KEY) != 0)
        result |= Qt::AltModifier;
    return result;
}

// The Qt key and the text a key press carries.
void qt_key(uint32 key, Qt::KeyboardModifiers modifiers, Qt::Key* code, QString* text)
{
    *text = QString();
    // Enter, Escape and Tab carry the control character a keyboard sends with them. The other keys
    // named here leave the text empty, so that a text field does not take them for typing.
    switch (key) {
    case B_ENTER:
        *code = Qt::Key_Return;
        *text = QStringLiteral("\r");
        return;
    case B_ESCAPE:
        *code = Qt::Key_Escape;
        *text = QString(QChar(0x1b));
        return;
    // Qt knows Shift+Tab as a key of its own, Backtab.
    case B_TAB:
        *code = (modifiers & Qt::ShiftModifier) != 0 ? Qt::Key_Backtab : Qt::Key_Tab;
        *text = QStringLiteral("\t");
        return;
    case B_BACKSPACE:
        *code = Qt::Key_Backspace;
        return;
    case B_DELETE:
        *code = Qt::Key_Delete;
        return;
    case B_HOME:
        *code = Qt::Key_Home;
        return;
    case B_END:
        *code = Qt::Key_End;
        return;
    case B_PAGE_UP:
        *code = Qt::Key_PageUp;
        return;
    case B_PAGE_DOWN:
        *code = Qt::Key_PageDown;
        return;
    case B_LEFT_ARROW:
        *code = Qt::Key_Left;
        return;
    case B_RIGHT_ARROW:
        *code = Qt::Key_Right;
        return;
    case B_UP_ARROW:
        *code = Qt::Key_Up;
        return;
    case B_DOWN_ARROW:
        *code = Qt::Key_Down;
        return;
    default:
        break;
    }
    // The key is taken as one Unicode code point. One above 0xffff becomes two UTF-16 units:
    // 0x1f600 gives 0xd83d 0xde00.
    const QString character = QString::fromUcs4(reinterpret_cast<const char32_t*>(&key), 1);
    // Qt has one code for both cases of a letter: 'c' and 'C' both give Qt::Key_A + 2, which is
    // Qt::Key_C, and only the text keeps the case. A character outside ASCII has Key_unknown and
    // is told by its text alone.
    if (key < 0x80 && QChar(key).isLetter()) {
        *code = static_cast<Qt::Key>(Qt::Key_A + (QChar(key).toLower().unicode() - 'a'));
    } else if (key >= 0x20 && key < 0x7f) {
        *code = static_cast<Qt::Key>(key); // Qt's keys for printable ASCII are the characters
    } else {
        *code = Qt::Key_unknown;
    }
    // With Ctrl held the key carries no text, so it works as a shortcut and types nothing. Shift
    // does not change the text: a capital letter must be passed as one.
    if ((modifiers & Qt::ControlModifier) == 0)
        *text = character;
}

// Sends a press and a release to the Qt window, which passes them to its focus widget by Qt's
// usual route, the application's event filters included. True means sent, even if no widget used
// the key.
bool press(QWidget* window, Qt::Key code, const QString& text, Qt::KeyboardModifiers modifiers)
{
    if (window == nullptr || window->windowHandle() == nullptr || !window->isVisible())
        return false;
    QTest::sendKeyEvent(QTest::Click, window->windowHandle(), code, text, modifiers);
    return true;
}

// A left click at a point of a widget, delivered to its window as the pointer would deliver it.
bool click_at(QWidget* widget, QPoint where, bool twice = false)
{
    QWidget* window = shown_window_of(widget);
    if (window == nullptr)
        return false;
    // The point comes in the widget's own coordinates and QTest wants the window's: (5, 5) in a
    // button at (20, 30) of the window is clicked at (25, 35).
    const QPoint point = widget->mapTo(window, where);
    if (twice)
        QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, point);
    else
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, point);
    return true;
}

// Key presses for each character of the text, into the window's focus widget.
bool type_into(QWidget* window, const QString& typed)
{
    if (window == nullptr || !window->isVisible())
        return false;
    // Going by code points rather than UTF-16 units makes a character beyond 0xffff one key press
    // instead of two halves.
    for (char32_t character : typed.toUcs4()) {
        Qt::Key code = Qt::Key_unknown;
        QString keyText;
        // A line break is typed as Enter and a tab as the Tab key, so either may do more than
        // insert text: Enter can press the default button and Tab can move the focus, with the
        // rest of the text going to the next view.
        if (character == '\n')
            qt_key(B_ENTER, Qt::NoModifier, &code, &keyText);
        else if (character == '\t')
            qt_key(B_TAB, Qt::NoModifier, &code, &keyText);
        else
            qt_key(static_cast<uint32>(character), Qt::NoModifier, &code, &keyText);
        // The window is checked again for each key, since an earlier one may have hidden it. What
        // was typed before that stays typed.
        if (!press(window, code, keyText, Qt::NoModifier))
            return false;
    }
    return true;
}

// The row of a long menu's list that shows `label` (an item's label as given), or -1.
int row_of(MenuListPopup* list, const QString& label)
{
    BMenuPrivate* menu = list->Menu();
    for (int row = 0; row < menu->Count(); row++) {
        BMenuItemPrivate* item = menu->ItemAt(row);
        // Separators never match but still take up an index, because the caller uses the result as
        // a row of the list's model. Of two items with the same label the first is found.
        if (!item->IsSeparator() && item->ShownLabel() == label)
            return row;
    }
    return -1;
}

// In the coordinates of the view's widget, as click_at expects them.
QPoint middle(BViewPrivate* view)
{
    return active_rect(view).center();
}

QByteArray uri_list(const std::vector<BString>& paths)
{
    QByteArray list;
    for (const BString& path : paths) {
        const QByteArray bytes(path.String(), path.Length());
        list += "file://" + bytes.toPercentEncoding("/") + "\r\n";
    }
    return list;
}

} // namespace

BInterfaceTester::BInterfaceTester()
{
    if (!on_display_thread())
        display_start();
}

BInterfaceTester::~BInterfaceTester()
{
    // Windows still closing finish before the test goes on (or the process ends under them).
    display_wait_released(kClosingWait);
    Pump();
}

// While a test runs on the display thread nothing else turns the event loop, so it is pumped here.
// From another thread, the display thread is made to deliver the events Qt has queued.
void BInterfaceTester::Pump()
{
    if (on_display_thread())
        display_pump();
    else
        display_run([] { QCoreApplication::sendPostedEvents(); });
}

// The condition runs on the calling thread, at least once even with a timeout of 0, and before the
// deadline is looked at, so one that comes true during the last pause still counts. The timeout is
// in microseconds: 1000000 is one second.
bool BInterfaceTester::WaitFor(const std::function<bool()>& condition, bigtime_t timeout)
{
    const bigtime_t deadline = system_time() + timeout;
    for (;;) {
        if (condition())
            return true;
        if (system_time() >= deadline)
            return false;
        // On the display thread a plain sleep would hold up the very work the condition is waiting
        // for.
        if (on_display_thread())
            display_pump(5);
        else
            std::this_thread::sleep_for(kPollInterval);
    }
}

// Runs the function on a new thread and returns when it has finished. Called on the display
// thread, it keeps the events going meanwhile, so the function can use the tester's other methods;
// joining at once would leave both threads waiting for each other. An exception leaving the
// function ends the process, as in any std::thread.
void BInterfaceTester::RunOnThread(const std::function<void()>& function)
{
    std::atomic<bool> done { false };
    std::thread thread([&] {
        function();
        done.store(true);
    });
    // Practically without end. INT64_MAX itself would overflow when WaitFor adds the current time
    // to it.
    WaitFor([&] { return done.load(); }, INT64_MAX / 2);
    thread.join();
}

// Compares the whole title with the widget's object name. Of several matches the one made first is
// returned, and null when the time runs out. The window comes back unlocked, so the caller locks
// it before touching its views.
BWindow* BInterfaceTester::WaitForWindow(const char* title, bigtime_t timeout)
{
    const QString wanted = to_qstring(title);
    BWindow* found = nullptr;
    WaitFor(
        [&] {
            found = display_call([&]() -> BWindow* {
                for (WindowWidget* widget : WindowWidget::All()) {
                    // Shown and drawn on the screen, so that input reaches it.
                    if (widget->Window() != nullptr && widget->isVisible() && widget->objectName() == wanted
                        && widget->windowHandle() != nullptr && widget->windowHandle()->isExposed())
                        return widget->Window();
                }
                return nullptr;
            });
            return found != nullptr;
        },
        timeout);
    return found;
}

// The pointer is only compared, so it may belong to a window already deleted. A window that is
// merely hidden is not closed.
bool BInterfaceTester::WaitForWindowClosed(BWindow* window, bigtime_t timeout)
{
    return WaitFor([&] { return display_call([&] { return widget_of(window) == nullptr; }); }, timeout);
}

// Hidden windows with this title count as open. With no such window the answer is true at once, so
// a test that expects one to come and go waits for it to appear first.
bool BInterfaceTester::WaitForWindowClosed(const char* title, bigtime_t timeout)
{
    const QString wanted = to_qstring(title);
    return WaitFor(
        [&] {
            return display_call([&] {
                for (WindowWidget* widget : WindowWidget::All()) {
                    if (widget->Window() != nullptr && widget->objectName() == wanted)
                        return false;
                }
                return true;
            });
        },
        timeout);
}

// A copy taken at one moment, in the order the windows were made; a window in it may close as soon
// as this returns.
std::vector<BWindow*> BInterfaceTester::ShownWindows()
{
    return display_call([] {
        std::vector<BWindow*> windows;
        for (WindowWidget* widget : WindowWidget::All()) {
            if (widget->Window() != nullptr && widget->isVisible())
                windows.push_back(widget->Window());
        }
        return windows;
    });
}

bool BInterfaceTester::IsShown(BWindow* window)
{
    return display_call([&] {
        WindowWidget* widget = widget_of(window);
        return widget != nullptr && widget->isVisible();
    });
}

BString BInterfaceTester::WindowTitle(BWindow* window)
{
    return display_call([&] {
        WindowWidget* widget = widget_of(window);
        if (widget == nullptr)
            return BString();
        // What the window system shows, once Qt has taken its markers out.
        if (widget->windowHandle() != nullptr)
            return to_bstring(widget->windowHandle()->title());
        // Without a native window there is only the title as it was set, Qt's markers included.
        return to_bstring(widget->windowTitle());
    });
}

BRect BInterfaceTester::WindowFrame(BWindow* window)
{
    return to_brect(display_call([&] {
        WindowWidget* widget = widget_of(window);
        // geometry() leaves out the border and title bar of the window manager, in keeping with
        // BWindow's frame, which is that of the content.
        return widget != nullptr ? widget->geometry() : QRect();
    }));
}

BView* BInterfaceTester::FindView(BWindow* window, const char* name)
{
    const QString wanted = to_qstring(name);
    return display_call([&]() -> BView* {
        WindowWidget* widget = widget_of(window);
        if (widget == nullptr)
            return nullptr;
        for (QWidget* child : widget->findChildren<QWidget*>(wanted)) {
            BViewPrivate* view = BViewPrivate::FromWidget(child);
            // A widget inside a view may carry the name too, so only the view's main widget
            // counts. A view without an owner is being destroyed and is passed over.
            if (view != nullptr && view->Widget() == child && view->Owner() != nullptr)
                return view->Owner();
        }
        return nullptr;
    });
}

bool BInterfaceTester::Click(BView* view)
{
    return display_call([&] {
        QWidget* widget = widget_of(view);
        // The test for null comes first: it also assures that the view has the private part which
        // middle needs.
        return widget != nullptr && click_at(widget, middle(view->Private()));
    });
}

bool BInterfaceTester::Click(BView* view, BPoint where)
{
    return display_call([&] {
        QWidget* widget = widget_of(view);
        // Fractions are cut off, not rounded: (10.9, 4.2) clicks at (10, 4).
        return widget != nullptr && click_at(widget, QPoint(static_cast<int>(where.x), static_cast<int>(where.y)));
    });
}

// The point is in the window's content, and the click goes to whatever view lies there.
bool BInterfaceTester::Click(BWindow* window, BPoint where)
{
    return display_call([&] {
        WindowWidget* widget = widget_of(window);
        return widget != nullptr && click_at(widget, QPoint(static_cast<int>(where.x), static_cast<int>(where.y)));
    });
}

bool BInterfaceTester::DoubleClick(BView* view)
{
    return display_call([&] {
        QWidget* widget = widget_of(view);
        return widget != nullptr && click_at(widget, middle(view->Private()), true);
    });
}

bool BInterfaceTester::Click(BView* view, BPoint where, uint32 modifiers)
{
    return display_call([&] {
        QWidget* widget = widget_of(view);
        QWidget* window = shown_window_of(widget);
        // This covers a missing widget as well, since shown_window_of gives null for null.
        if (window == nullptr)
            return false;
        const QPoint point = widget->mapTo(window, QPoint(static_cast<int>(where.x), static_cast<int>(where.y)));
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, qt_modifiers(modifiers), point);
        return true;
    });
}

bool BInterfaceTester::Drag(BView* view, BPoint from, BPoint to)
{
    return display_call([&] {
        QWidget* widget = widget_of(view);
        QWidget* window = shown_window_of(widget);
        if (window == nullptr)
            return false;
        const auto at = [&](BPoint point) {
            return widget->mapTo(window, QPoint(static_cast<int>(point.x), static_cast<int>(point.y)));
        };
        QWindow* handle = window->windowHandle();
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, at(from));
        // Two moves with the button down, so that a view which tells a drag from a click by the
        // distance covered sees movement before the release. From (10, 10) to (50, 30) the pointer
        // passes (30, 20).
        QTest::mouseMove(handle, (at(from) + at(to)) / 2);
        QTest::mouseMove(handle, at(to));
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, at(to));
        return true;
    });
}

// The text goes to whatever has the focus in the window; no view is clicked first.
bool BInterfaceTester::TypeText(BWindow* window, const char* text)
{
    const QString typed = to_qstring(text);
    return display_call([&] { return type_into(widget_of(window), typed); });
}

// The click is there to give the view the focus. The keys then go to the window, so if the view
// does not take the focus they reach the one that has it.
bool BInterfaceTester::TypeText(BView* view, const char* text)
{
    if (!Click(view))
        return false;
    const QString typed = to_qstring(text);
    return display_call([&] {
        QWidget* widget = widget_of(view);
        return widget != nullptr && type_into(widget->window(), typed);
    });
}

bool BInterfaceTester::PressKey(BWindow* window, uint32 key, uint32 modifiers)
{
    return display_call([&] {
        // The modifiers are converted first because qt_key depends on them: Shift turns Tab into
        // Backtab, and Ctrl takes the text away.
        const Qt::KeyboardModifiers qtModifiers = qt_modifiers(modifiers);
        Qt::Key code;
        QString text;
        qt_key(key, qtModifiers, &code, &text);
        return press(widget_of(window), code, text, qtModifiers);
    });
}

// True means the window was asked to close. WindowWidget ignores the close event and posts
// B_QUIT_REQUESTED, so QuitRequested can still refuse; WaitForWindowClosed tells when the window
// has gone.
bool BInterfaceTester::CloseWindow(BWindow* window)
{
    return display_call([&] {
        WindowWidget* widget = widget_of(window);
        if (widget == nullptr || !widget->isVisible() || widget->windowHandle() == nullptr)
            return false;
        // What the window manager does: a close request to the window, which Qt hands to the widget.
        widget->windowHandle()->close();
        return true;
    });
}

bool BInterfaceTester::ChooseMenuItem(BView* menuField, const char* label)
{
    if (!Click(menuField))
        return false;
    const QString plain = to_qstring(label);
    // Two forms of the label are needed: a long menu's list is searched for the label as given, a
    // QMenu for the text its actions hold.
    const QString wanted = menu_text(plain);
    QWidget* opened = nullptr;
    if (!WaitFor([&] {
            opened = display_call([] { return QApplication::activePopupWidget(); });
            return opened != nullptr;
        })) {
        return false;
    }
    return display_call([&] {
        QWidget* active = QApplication::activePopupWidget();
        // The popup was found in an earlier trip to the display thread and may have closed or
        // given way to another since. The old pointer is only compared, not followed.
        if (active == nullptr || active != opened || active->windowHandle() == nullptr)
            return false;
        // A long menu opens as a list: the row is brought into view and clicked.
        if (auto* list = dynamic_cast<MenuListPopup*>(active)) {
            const int row = row_of(list, plain);
            if (row < 0) {
                // An open popup would catch the input that follows, so it is closed when the label
                // is not found.
                list->close();
                return false;
            }
            QListView* view = list->View();
            const QModelIndex index = view->model()->index(row, 0);
            // Scrolling comes first, because visualRect gives a place that can be clicked only for
            // a row within the viewport.
            view->scrollTo(index);
            const QRect shown = view->visualRect(index);
            if (shown.isEmpty())
                return false;
            const QPoint at = view->viewport()->mapTo(list, shown.center());
            QTest::mouseMove(list->windowHandle(), at);
            QTest::mouseClick(list->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
            return true;
        }
        auto* popup = qobject_cast<QMenu*>(active);
        if (popup == nullptr)
            return false;
        for (QAction* action : popup->actions()) {
            // The first action with the text is clicked, disabled or not, so true does not promise
            // that the item was chosen.
            if (action->text() == wanted && !action->isSeparator()) {
                const QRect geometry = popup->actionGeometry(action);
                if (geometry.isEmpty())
                    return false;
                QTest::mouseClick(popup->windowHandle(), Qt::LeftButton, Qt::NoModifier, geometry.center());
                return true;
            }
        }
        popup->close();
        return false;
    });
}

// Opens the menu, reads its labels and closes it again without choosing an item.
bool BInterfaceTester::OpenMenu(BView* menuField, std::vector<BString>* labels, bigtime_t timeout)
{
    if (!Click(menuField))
        return false;
    if (!WaitFor([&] { return display_call([&] { return QApplication::activePopupWidget() != nullptr; }); }, timeout))
        return false;
    return display_call([&] {
        QWidget* active = QApplication::activePopupWidget();
        if (active == nullptr)
            return false;
        // The labels as the menu shows them.
        std::vector<BString> shown;
        if (auto* list = dynamic_cast<MenuListPopup*>(active)) {
            const QAbstractItemModel* model = list->View()->model();
            for (int row = 0; row < model->rowCount(); row++) {
                const QVariant text = model->index(row, 0).data(Qt::DisplayRole);
                // A row without display text is left out, as separators are in the other branch.
                if (text.isValid())
                    shown.push_back(to_bstring(text.toString()));
            }
        } else if (auto* popup = qobject_cast<QMenu*>(active)) {
            for (QAction* action : popup->actions()) {
                if (action->isSeparator())
                    continue;
                // The kit doubles each '&' of a label (escape_mnemonic); undone here.
                QString label = action->text();
                label.replace(QLatin1String("&&"), QLatin1String("&"));
                shown.push_back(to_bstring(label));
            }
        } else {
            return false;
        }
        // The labels replace what the vector held. It is left alone on failure, and null is
        // allowed for a caller who only wants to know that the menu opens.
        if (labels != nullptr)
            labels->swap(shown);
        active->close();
        return true;
    });
}

bool BInterfaceTester::TypeInMenu(BView* menuField, const char* text, uint32 key)
{
    if (!Click(menuField))
        return false;
    if (!WaitFor([&] { return display_call([&] { return QApplication::activePopupWidget() != nullptr; }); }))
        return false;
    return display_call([&] {
        QWidget* popup = QApplication::activePopupWidget();
        if (popup == nullptr || !type_into(popup, to_qstring(text)))
            return false;
        // With key 0 the menu is left as the typing left it, so the test can look at it or send
        // more keys.
        if (key == 0)
            return true;
        Qt::Key code;
        QString keyText;
        qt_key(key, Qt::NoModifier, &code, &keyText);
        return press(popup, code, keyText, Qt::NoModifier);
    });
}

// Looks through the shown windows of every kind, not just alerts, so a button with the same label
// in a newer window would be pressed instead.
bool BInterfaceTester::PressAlertButton(const char* label, bigtime_t timeout)
{
    const QString wanted = to_qstring(label);
    BView* button = nullptr;
    WaitFor(
        [&] {
            button = display_call([&]() -> BView* {
                const std::vector<WindowWidget*>& windows = WindowWidget::All();
                // The newest window first: an alert stands in front of the window that opened it.
                for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
                    if ((*it)->Window() == nullptr || !(*it)->isVisible())
                        continue;
                    for (QPushButton* candidate : (*it)->findChildren<QPushButton*>()) {
                        BViewPrivate* view = BViewPrivate::FromWidget(candidate);
                        if (view != nullptr && view->Widget() == candidate && view->Owner() != nullptr
                            && candidate->isVisible() && shown_text(view) == wanted)
                            return view->Owner();
                    }
                }
                return nullptr;
            });
            return button != nullptr;
        },
        timeout);
    return button != nullptr && Click(button);
}

bool BInterfaceTester::DropFiles(BView* view, const std::vector<BString>& paths)
{
    // A null view gives the point (0, 0) here and is then refused by the overload below.
    const QPoint where = display_call(
        [&] { return view != nullptr && view->Private() != nullptr ? middle(view->Private()) : QPoint(); });
    return DropFiles(view, BPoint(where.x(), where.y()), paths);
}

bool BInterfaceTester::DropFiles(BView* view, BPoint where, const std::vector<BString>& paths)
{
    const QByteArray list = uri_list(paths);
    return display_call([&] {
        QWidget* widget = widget_of(view);
        QWidget* window = shown_window_of(widget);
        if (window == nullptr)
            return false;
        QWindow* handle = window->windowHandle();
        const QPointF point = widget->mapTo(window, QPoint(static_cast<int>(where.x), static_cast<int>(where.y)));
        // The events only point to this data. It can live on the stack because sendEvent returns
        // after the event has been handled.
        QMimeData data;
        data.setData(QStringLiteral("text/uri-list"), list);
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        // The events the window system sends while files are dragged in and let go over the point.
        QDragEnterEvent enter(point.toPoint(), actions, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &enter);
        QDragMoveEvent move(point.toPoint(), actions, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &move);
        // As in a real drag, nothing is dropped where the move was refused, for instance when the
        // list holds no local file.
        if (!move.isAccepted())
            return false;
        QDropEvent drop(point, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &drop);
        // Says that the drop was taken. InputFilter accepts it before it looks the files up, so
        // paths that give no ref are accepted too, though no message is posted for them.
        return drop.isAccepted();
    });
}

BString BInterfaceTester::ShownText(BView* view)
{
    return display_call([&] {
        return view != nullptr && view->Private() != nullptr ? to_bstring(shown_text(view->Private())) : BString();
    });
}

// The tip as it is set on the view's widget, whether or not it would appear; ToolTipAt tells what
// the pointer really brings up.
BString BInterfaceTester::ToolTip(BView* view)
{
    return display_call([&] {
        QWidget* widget = widget_of(view);
        return widget != nullptr ? to_bstring(tool_tip_text(widget->toolTip())) : BString();
    });
}

BString BInterfaceTester::ToolTipAt(BView* view, BPoint where)
{
    return display_call([&] {
        QWidget* widget = widget_of(view);
        QWidget* window = shown_window_of(widget);
        if (window == nullptr)
            return BString();
        const QPoint point = widget->mapTo(window, QPoint(static_cast<int>(where.x), static_cast<int>(where.y)));
        QTest::mouseMove(window->windowHandle(), point);
        // The innermost widget at the point gets the event, which may be a part of the view or
        // something lying over it. On bare window content childAt finds nothing and the window
        // itself is asked.
        QWidget* under = window->childAt(point);
        if (under == nullptr)
            under = window;
        const QPoint local = under->mapFrom(window, point);
        QHelpEvent rest(QEvent::ToolTip, local, under->mapToGlobal(local));
        // A tip still shown from before would fade out only later: gone at once, so what shows is new.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->inherits("QTipLabel"))
                top->hide();
        }
        // Sent directly, the event needs no wait for the pointer to rest, and the tip is up or not
        // when this returns.
        QApplication::sendEvent(under, &rest);
        return QToolTip::isVisible() ? to_bstring(tool_tip_text(QToolTip::text())) : BString();
    });
}

bool BInterfaceTester::IsShown(BView* view)
{
    return display_call([&] { return shown_window_of(widget_of(view)) != nullptr; });
}

bool BInterfaceTester::IsShownEnabled(BView* view)
{
    return display_call([&] { return view != nullptr && view->Private() != nullptr && view->Private()->IsEnabled(); });
}

bool BInterfaceTester::HasFocus(BView* view)
{
    return display_call([&] {
        if (view == nullptr || view->Private() == nullptr)
            return false;
        QWidget* focus = view->Private()->FocusWidget();
        // Asks for the focus within the view's own window, so the answer does not depend on
        // whether that window is the active one.
        return focus != nullptr && focus->window()->focusWidget() == focus;
    });
}

BRect BInterfaceTester::ShownFrame(BView* view)
{
    return to_brect(display_call([&] {
        QWidget* widget = widget_of(view);
        if (widget == nullptr)
            return QRect();
        // Relative to the window's content, however deeply the view is nested, and given for a
        // hidden view too.
        return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
    }));
}

bool BInterfaceTester::ShowsTextWhole(BView* view)
{
    return display_call([&] {
        QWidget* widget = widget_of(view);
        if (widget == nullptr || !text_fits(view->Private()))
            return false;
        // Text that fits its own widget can still be cut off by a parent, so each level up to the
        // window must hold the one inside it. A label 120 wide at x = 100 in a box 200 wide
        // reaches 219, past the box's last column 199, and fails.
        for (QWidget* inner = widget; !inner->isWindow(); inner = inner->parentWidget()) {
            QWidget* parent = inner->parentWidget();
            if (parent == nullptr || !parent->rect().contains(inner->geometry()))
                return false;
        }
        return true;
    });
}

void BInterfaceTester::SetDesktopFont(const char* family, float points)
{
    display_call([&] {
        QFont font(QString::fromUtf8(family));
        font.setPointSizeF(points);
        QApplication::setFont(font);
        return true;
    });
    // Lets the views take in the new font before the test measures them. The font belongs to the
    // application and stays set for later windows.
    Pump();
}

bool BInterfaceTester::ShowsTextInkWhole(BView* view)
{
    return display_call([&] { return widget_of(view) != nullptr && field_ink_whole(view->Private()); });
}

bool BInterfaceTester::SaveScreenshot(BWindow* window, const char* path)
{
    const QString file = to_qstring(path);
    return display_call([&] {
        WindowWidget* widget = widget_of(window);
        // grab() has the widget paint itself into an image, so windows lying over it do not show,
        // nor does the window manager's border. The format is PNG whatever the file name ends in.
        return widget != nullptr && widget->grab().save(file, "PNG");
    });
}

int32 BInterfaceTester::SaveScreenshots(const char* directory)
{
    const QString folder = to_qstring(directory);
    return display_call([&] {
        QDir().mkpath(folder);
        int32 saved = 0;
        for (WindowWidget* widget : WindowWidget::All()) {
            if (widget->Window() == nullptr || !widget->isVisible())
                continue;
            QString name = widget->objectName();
            for (QChar& c : name) {
                // Leaves a name that works as a file name: "Find: a/b" becomes "Find__a_b". Since
                // '%' is replaced too, a title cannot disturb the numbered places filled in below.
                if (!c.isLetterOrNumber())
                    c = QLatin1Char('_');
            }
            // The number keeps windows with the same title apart. It moves on only after a
            // successful save, so the files are numbered from 1 without gaps.
            const QString file = QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(name).arg(saved + 1));
            if (widget->grab().save(file, "PNG"))
                saved++;
        }
        return saved;
    });
}
