#pragma once

#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <vector>

class BViewPrivate;
class BWindow;

// The top-level Qt widget of a window; display thread only. It turns what the user does to the window
// into messages for the window's looper, and decides nothing itself: the close box and Ctrl+W post
// B_QUIT_REQUESTED, Enter that no focus view took presses the default button, files dropped on a view
// post B_SIMPLE_DATA to that view.
class WindowWidget : public QWidget {
public:
    // What screen readers are told the window is: a document's or a tool's frame, a dialog (a prompt
    // that waits for an answer), or an alert; they announce the latter two when they show.
    enum class Kind { Frame, Dialog, Alert };

    explicit WindowWidget(BWindow* window);
    ~WindowWidget() override;

    BWindow* Window() const { return fWindow; }
    // The window a widget is in, or null (a widget outside windows, or one being torn down).
    static BWindow* WindowOf(const QWidget* widget);
    // The live window widgets, in the order they were made.
    static const std::vector<WindowWidget*>& All();

    void SetKind(Kind kind) { fKind = kind; }
    Kind GetKind() const { return fKind; }

    void SetDefaultButton(QPushButton* button);
    QPushButton* DefaultButton() const { return fDefaultButton; }
    // Tab and Shift+Tab go round the views in this order (attachment order, depth first), skipping
    // those that take no focus from the keyboard or are hidden or disabled now.
    void SetNavigationOrder(const std::vector<BViewPrivate*>& views);
    // Posts B_QUIT_REQUESTED to the window's looper; the window counts as closing until its looper
    // refuses (QuitRequested false, ClearQuitRequest).
    void RequestQuit();
    void ClearQuitRequest() { fQuitRequested = false; }
    bool IsQuitRequested() const { return fQuitRequested; }
    // Makes the views follow the window's size since they were last laid out (by their resizing modes).
    void FollowSize();
    // Cuts the link to the window, which is going: nothing is posted from now on.
    void Orphan() { fWindow = nullptr; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    BWindow* fWindow;
    QPointer<QPushButton> fDefaultButton;
    std::vector<QPointer<QWidget>> fNavigation; // the views' focus widgets, in navigation order
    QSize fLaidOut; // the size the views were laid out for
    bool fQuitRequested = false;
    Kind fKind = Kind::Frame;
};

// The interface screen readers see of a window widget, or null for any other object.
class QAccessibleInterface;
QAccessibleInterface* window_accessible(QObject* object);

// Kit-wide handling of input on the display thread, installed on the application once: Ctrl+W in any
// window, and drags of files from outside onto any view.
void install_window_input_filter();
