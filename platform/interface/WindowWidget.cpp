#include "WindowWidget_p.h"

#include "PlainText_p.h"
#include "View_p.h"

#include <app/AppDefs.h>
#include <app/Message.h>
#include <interface/View.h>
#include <interface/Window.h>
#include <storage/Entry.h>

#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPushButton>
#include <QResizeEvent>

#include <algorithm>

namespace {

std::vector<WindowWidget*> sWindows; // display thread only

// The local files of a text/uri-list (RFC 2483): one URI a line, '#' lines are comments. Only file://
// URLs on this host count; their paths are percent-decoded as bytes, so any file name comes through.
std::vector<QByteArray> local_paths(const QMimeData* data)
{
    std::vector<QByteArray> paths;
    if (data == nullptr || !data->hasFormat(QStringLiteral("text/uri-list")))
        return paths;
    const QList<QByteArray> lines = data->data(QStringLiteral("text/uri-list")).split('\n');
    for (QByteArray line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (!line.toLower().startsWith("file:"))
            continue;
        QByteArray rest = line.mid(5);
        if (rest.startsWith("//")) {
            rest = rest.mid(2);
            const qsizetype slash = rest.indexOf('/');
            if (slash < 0)
                continue;
            const QByteArray host = rest.left(slash);
            if (!host.isEmpty() && host.toLower() != "localhost")
                continue;
            rest = rest.mid(slash);
        }
        if (!rest.startsWith('/'))
            continue;
        const qsizetype end = rest.indexOf('?') >= 0 ? rest.indexOf('?') : rest.indexOf('#');
        if (end >= 0)
            rest.truncate(end);
        const QByteArray path = QByteArray::fromPercentEncoding(rest);
        if (path.contains('\0'))
            continue;
        paths.push_back(path);
    }
    return paths;
}

// Application-wide: sees input before the widget it is meant for.
class InputFilter : public QObject {
public:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            return KeyPressed(object, static_cast<QKeyEvent*>(event));
        case QEvent::DragEnter:
        case QEvent::DragMove:
            return DragMoved(object, static_cast<QDragMoveEvent*>(event));
        case QEvent::Drop:
            return Dropped(object, static_cast<QDropEvent*>(event));
        default:
            return false;
        }
    }

private:
    static WindowWidget* WindowWidgetOf(QObject* object)
    {
        auto* widget = qobject_cast<QWidget*>(object);
        if (widget == nullptr)
            return nullptr;
        return dynamic_cast<WindowWidget*>(widget->window());
    }

    bool KeyPressed(QObject* object, QKeyEvent* event)
    {
        if (event->key() != Qt::Key_W || (event->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier)
            return false;
        WindowWidget* window = WindowWidgetOf(object);
        if (window == nullptr)
            return false;
        window->RequestQuit();
        return true;
    }

    bool DragMoved(QObject* object, QDragMoveEvent* event)
    {
        if (WindowWidgetOf(object) == nullptr || local_paths(event->mimeData()).empty())
            return false;
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return true;
    }

    bool Dropped(QObject* object, QDropEvent* event)
    {
        WindowWidget* window = WindowWidgetOf(object);
        if (window == nullptr || window->Window() == nullptr)
            return false;
        const std::vector<QByteArray> paths = local_paths(event->mimeData());
        if (paths.empty())
            return false;
        event->setDropAction(Qt::CopyAction);
        event->accept();

        BMessage message(B_SIMPLE_DATA);
        for (const QByteArray& path : paths) {
            entry_ref ref;
            if (get_ref_for_path(path.constData(), &ref) == B_OK)
                message.AddRef("refs", &ref);
        }
        if (!message.HasName("refs"))
            return true;

        // The view under the pointer, not the widget Qt chose to take the drop.
        auto* receiver = static_cast<QWidget*>(object);
        const QPoint where = receiver->mapTo(window, event->position().toPoint());
        QWidget* under = window->childAt(where);
        BViewPrivate* view = BViewPrivate::FromWidget(under);
        BHandler* target = view != nullptr ? static_cast<BHandler*>(view->Owner()) : nullptr;
        if (view != nullptr && target == nullptr)
            return true; // the view is being destroyed
        window->Window()->PostMessage(&message, target);
        return true;
    }
};

// A window as screen readers see it: named by its title, with the role of its kind. Without it Qt
// gives a plain widget's role (a filler), which no reader announces.
class AccessibleWindow : public QAccessibleWidget {
public:
    explicit AccessibleWindow(WindowWidget* window)
        : QAccessibleWidget(window, RoleOf(window->GetKind()))
    {
    }

    QAccessible::Role role() const override { return RoleOf(static_cast<WindowWidget*>(widget())->GetKind()); }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (widget()->isModal())
            state.modal = true;
        return state;
    }

private:
    static QAccessible::Role RoleOf(WindowWidget::Kind kind)
    {
        switch (kind) {
        case WindowWidget::Kind::Dialog:
            return QAccessible::Dialog;
        case WindowWidget::Kind::Alert:
            return QAccessible::AlertMessage;
        case WindowWidget::Kind::Frame:
        default:
            return QAccessible::Window;
        }
    }
};

} // namespace

QAccessibleInterface* window_accessible(QObject* object)
{
    auto* window = dynamic_cast<WindowWidget*>(object);
    return window != nullptr ? new AccessibleWindow(window) : nullptr;
}

WindowWidget::WindowWidget(BWindow* window)
    : fWindow(window)
{
    setAcceptDrops(true);
    // The window holds the keyboard focus itself until a view is made the focus (by MakeFocus, a click
    // or Tab), so that showing it focuses no view: Qt would otherwise focus the first one.
    setFocusPolicy(Qt::ClickFocus);
    setFocus(Qt::OtherFocusReason);
    sWindows.push_back(this);
}

WindowWidget::~WindowWidget()
{
    sWindows.erase(std::remove(sWindows.begin(), sWindows.end(), this), sWindows.end());
}

BWindow* WindowWidget::WindowOf(const QWidget* widget)
{
    if (widget == nullptr)
        return nullptr;
    auto* window = dynamic_cast<const WindowWidget*>(widget->window());
    return window != nullptr ? window->fWindow : nullptr;
}

const std::vector<WindowWidget*>& WindowWidget::All()
{
    return sWindows;
}

void WindowWidget::SetDefaultButton(QPushButton* button)
{
    if (!fDefaultButton.isNull())
        fDefaultButton->setDefault(false);
    fDefaultButton = button;
    if (button != nullptr)
        button->setDefault(true);
}

void WindowWidget::SetNavigationOrder(const std::vector<BViewPrivate*>& views)
{
    // Qt's own focus chain is not used for this: setTabOrder on widgets that hold widgets of their own
    // (a box, a menu field) leaves loops that never come back to the first view.
    fNavigation.clear();
    for (BViewPrivate* view : views) {
        if (QWidget* focus = view->FocusWidget())
            fNavigation.emplace_back(focus);
    }
}

bool WindowWidget::focusNextPrevChild(bool next)
{
    std::vector<QWidget*> chain;
    for (const QPointer<QWidget>& each : fNavigation) {
        if (!each.isNull() && (each->focusPolicy() & Qt::TabFocus) != 0 && each->isEnabled() && each->isVisibleTo(this))
            chain.push_back(each);
    }
    if (chain.empty())
        return false;
    // The focus may be inside a view's focus widget (a part of it); that view is where the walk starts.
    QWidget* current = focusWidget();
    auto position = chain.end();
    for (QWidget* widget = current; widget != nullptr && widget != this && position == chain.end();
         widget = widget->parentWidget())
        position = std::find(chain.begin(), chain.end(), widget);
    QWidget* target;
    if (position == chain.end())
        target = next ? chain.front() : chain.back();
    else if (next)
        target = position + 1 == chain.end() ? chain.front() : *(position + 1);
    else
        target = position == chain.begin() ? chain.back() : *(position - 1);
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void WindowWidget::RequestQuit()
{
    if (fWindow == nullptr)
        return;
    fQuitRequested = true;
    fWindow->PostMessage(B_QUIT_REQUESTED);
}

void WindowWidget::closeEvent(QCloseEvent* event)
{
    // The window's looper decides, in QuitRequested.
    event->ignore();
    RequestQuit();
}

void WindowWidget::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && !fDefaultButton.isNull()
        && fDefaultButton->isEnabled() && fDefaultButton->isVisible()) {
        event->accept();
        fDefaultButton->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void WindowWidget::FollowSize()
{
    // Qt holds resize events back while a window is hidden, so resizing calls this too.
    if (fLaidOut.isValid() && size() != fLaidOut)
        BViewPrivate::FollowResize(this, width() - fLaidOut.width(), height() - fLaidOut.height());
    fLaidOut = size();
}

void WindowWidget::resizeEvent(QResizeEvent* event)
{
    FollowSize();
    QWidget::resizeEvent(event);
}

void install_window_input_filter()
{
    static InputFilter* filter = nullptr;
    if (filter != nullptr)
        return;
    filter = new InputFilter;
    qApp->installEventFilter(filter);
}
