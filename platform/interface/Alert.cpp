#include <interface/Alert.h>

#include "Display_p.h"
#include "PlainText_p.h"
#include "View_p.h"
#include "Window_p.h"

#include <app/AppDefs.h>
#include <app/Message.h>
#include <interface/Button.h>
#include <interface/Invoker.h>
#include <interface/TextView.h>
#include <interface/View.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr uint32 kButtonPressed = '_ABP';
constexpr int kMargin = 10;
constexpr int kIconSize = 32;
constexpr int kButtonSpacing = 8;
constexpr int kUsualButtonWidth = 60;
constexpr int kFixedButtonWidth = 75;
constexpr int kMinTextWidth = 180;
constexpr int kMaxTextWidth = 300;
// What QPlainTextEdit keeps around its text: the document margin on each side, and a little more.
constexpr int kTextSlack = 6;

// The answer Go waits for. Shared by Go's caller and the alert, which deletes itself once it has
// answered, while the caller may still be waking up.
struct AnswerState {
    std::mutex lock;
    std::condition_variable answered;
    bool done = false; // guarded by lock
    int32 index = -1; // guarded by lock

    bool Done()
    {
        std::lock_guard guard(lock);
        return done;
    }
};

QStyle::StandardPixmap icon_for(alert_type type)
{
    switch (type) {
    case B_WARNING_ALERT:
        return QStyle::SP_MessageBoxWarning;
    case B_STOP_ALERT:
        return QStyle::SP_MessageBoxCritical;
    case B_IDEA_ALERT:
        return QStyle::SP_MessageBoxQuestion;
    default:
        return QStyle::SP_MessageBoxInformation;
    }
}

class IconPrivate : public BViewPrivate {
public:
    explicit IconPrivate(alert_type type)
        : fType(type)
    {
    }

    QWidget* CreateWidget() override
    {
        auto* label = new QLabel;
        label->setPixmap(QApplication::style()->standardIcon(icon_for(fType)).pixmap(kIconSize, kIconSize));
        return label;
    }

private:
    alert_type fType;
};

// The picture of the alert's kind, at its top left.
class AlertIcon : public BView {
public:
    AlertIcon(BRect frame, alert_type type)
        : BView(frame, "alert_icon", B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW, new IconPrivate(type))
    {
    }
};

Qt::Key qt_key(char key)
{
    switch (static_cast<unsigned char>(key)) {
    case B_ESCAPE:
        return Qt::Key_Escape;
    case B_ENTER:
        return Qt::Key_Return;
    case B_TAB:
        return Qt::Key_Tab;
    case B_SPACE:
        return Qt::Key_Space;
    case B_BACKSPACE:
        return Qt::Key_Backspace;
    case B_DELETE:
        return Qt::Key_Delete;
    default:
        return static_cast<Qt::Key>(QChar::fromLatin1(key).toUpper().unicode());
    }
}

struct Geometry {
    QRect window;
    QRect icon;
    QRect text;
    std::vector<QRect> buttons;
};

// Display thread: where everything goes, for the text and the buttons' own sizes.
Geometry lay_out(const QString& text, const std::vector<QSize>& buttonSizes, button_width width, bool icon)
{
    Geometry geometry;
    const QFontMetrics metrics(QApplication::font());
    const int textLeft = icon ? kMargin + kIconSize + kMargin : kMargin;
    const int natural = metrics.boundingRect(QRect(0, 0, 100000, 100000), Qt::TextExpandTabs, text).width();
    const int textWidth = std::clamp(natural + kTextSlack, kMinTextWidth, kMaxTextWidth);
    const int textHeight
        = metrics.boundingRect(QRect(0, 0, textWidth - kTextSlack, 100000), Qt::TextWordWrap | Qt::TextExpandTabs, text)
              .height()
        + kTextSlack;

    int widest = 0;
    int buttonHeight = 0;
    for (const QSize& size : buttonSizes) {
        widest = std::max(widest, size.width());
        buttonHeight = std::max(buttonHeight, size.height());
    }
    std::vector<int> widths;
    for (const QSize& size : buttonSizes) {
        switch (width) {
        case B_WIDTH_FROM_WIDEST:
            widths.push_back(std::max(widest, kUsualButtonWidth));
            break;
        case B_WIDTH_FROM_LABEL:
            widths.push_back(size.width());
            break;
        case B_WIDTH_FIXED:
            widths.push_back(std::max(size.width(), kFixedButtonWidth));
            break;
        case B_WIDTH_AS_USUAL:
            widths.push_back(std::max(size.width(), kUsualButtonWidth));
            break;
        }
    }
    int buttonsWidth = 0;
    for (int buttonWidth : widths)
        buttonsWidth += buttonWidth;
    buttonsWidth += kButtonSpacing * static_cast<int>(widths.size() > 0 ? widths.size() - 1 : 0);

    const int windowWidth = std::max(textLeft + textWidth + kMargin, buttonsWidth + 2 * kMargin);
    const int topHeight = std::max(textHeight, icon ? kIconSize : 0);
    const int buttonTop = kMargin + topHeight + kMargin;
    const int windowHeight = buttonTop + buttonHeight + kMargin;

    if (icon)
        geometry.icon = QRect(kMargin, kMargin, kIconSize, kIconSize);
    geometry.text = QRect(textLeft, kMargin, windowWidth - textLeft - kMargin, textHeight);
    // Right-aligned, in index order from left to right.
    int x = windowWidth - kMargin - buttonsWidth;
    for (int buttonWidth : widths) {
        geometry.buttons.push_back(QRect(x, buttonTop, buttonWidth, buttonHeight));
        x += buttonWidth + kButtonSpacing;
    }

    QRect screen(0, 0, 800, 600);
    if (QScreen* primary = QGuiApplication::primaryScreen())
        screen = primary->availableGeometry();
    const QPoint where(screen.left() + (screen.width() - windowWidth) / 2,
        screen.top() + std::max((screen.height() - windowHeight) / 3, 0));
    geometry.window = QRect(where, QSize(windowWidth, windowHeight));
    return geometry;
}

} // namespace

// The alert's own state. The buttons, text view and type are set while the alert is built; the
// shortcuts' keys are guarded by a lock (set on one thread, read on the alert's); the shortcut objects
// are the display thread's; the rest is the alert thread's once it runs.
class BAlertPrivate {
public:
    std::vector<BButton*> buttons;
    BTextView* text = nullptr;
    alert_type type = B_INFO_ALERT;
    std::shared_ptr<AnswerState> answer = std::make_shared<AnswerState>();
    BInvoker* invoker = nullptr;
    bool answered = false;

    std::mutex keyLock;
    char keys[3] = { 0, 0, 0 }; // guarded by keyLock

    QPointer<QShortcut> shortcuts[3]; // display thread

    // The button that closing the alert stands for: Escape's, else the first.
    int32 CloseIndex()
    {
        std::lock_guard guard(keyLock);
        for (int32 index = 0; index < 3; index++) {
            if (keys[index] == B_ESCAPE && static_cast<size_t>(index) < buttons.size())
                return index;
        }
        return 0;
    }
};

BAlert::BAlert(const char* title, const char* text, const char* button0, const char* button1, const char* button2,
    button_width width, alert_type type)
    : BWindow(BRect(0, 0, 99, 99), title, B_MODAL_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_NOT_MINIMIZABLE)
    , fAlert(new BAlertPrivate)
{
    fAlert->type = type;
    display_run([&] {
        if (WindowWidget* widget = Private()->widget)
            widget->SetKind(WindowWidget::Kind::Alert);
    });
    std::vector<const char*> labels;
    for (const char* label : { button0, button1, button2 }) {
        if (label == nullptr)
            break;
        labels.push_back(label);
    }

    // The buttons first, to learn their sizes; placed once everything is measured.
    for (size_t index = 0; index < labels.size(); index++) {
        auto* message = new BMessage(kButtonPressed);
        message->AddInt32("which", static_cast<int32>(index));
        const BString name = BString("button") += static_cast<char>('0' + index);
        fAlert->buttons.push_back(new BButton(BRect(0, 0, 10, 10), name.String(), labels[index], message));
    }
    const QString shownText = to_qstring(text);
    const Geometry geometry = display_call([&] {
        std::vector<QSize> sizes;
        for (BButton* button : fAlert->buttons)
            sizes.push_back(button->Private()->PreferredSize());
        return lay_out(shownText, sizes, width, type != B_EMPTY_ALERT);
    });

    MoveTo(geometry.window.x(), geometry.window.y());
    ResizeTo(geometry.window.width() - 1, geometry.window.height() - 1);
    auto* background = new BView(Bounds(), "background", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
    background->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
    if (type != B_EMPTY_ALERT)
        background->AddChild(new AlertIcon(to_brect(geometry.icon), type));

    const BRect textFrame = to_brect(geometry.text);
    fAlert->text = new BTextView(textFrame, "alert_text", BRect(0, 0, textFrame.Width(), textFrame.Height()),
        B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW);
    fAlert->text->SetText(text != nullptr ? text : "");
    fAlert->text->MakeEditable(false);
    fAlert->text->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
    display_run([&] {
        // The text sits on the panel, not in a field: the text widget's own base takes the panel colour.
        if (QWidget* widget = fAlert->text->Private()->Widget()) {
            QPalette palette = widget->palette();
            palette.setColor(QPalette::Base, palette.color(QPalette::Window));
            widget->setPalette(palette);
        }
    });
    background->AddChild(fAlert->text);

    for (size_t index = 0; index < fAlert->buttons.size(); index++) {
        BButton* button = fAlert->buttons[index];
        const QRect frame = geometry.buttons[index];
        button->MoveTo(frame.x(), frame.y());
        button->ResizeTo(frame.width() - 1, frame.height() - 1);
        background->AddChild(button);
    }
    AddChild(background);
    if (!fAlert->buttons.empty()) {
        fAlert->buttons.back()->MakeDefault(true);
        fAlert->buttons.back()->MakeFocus(true);
    }
}

BAlert::~BAlert()
{
    // Deleted without an answer (its window closed some other way): the waiting caller is released.
    Answer(fAlert->CloseIndex());
    display_run([&] {
        for (QPointer<QShortcut>& shortcut : fAlert->shortcuts)
            delete shortcut.data();
    });
    delete fAlert->invoker;
    delete fAlert;
}

void BAlert::SetShortcut(int32 index, char key)
{
    if (index < 0 || static_cast<size_t>(index) >= fAlert->buttons.size())
        return;
    {
        std::lock_guard guard(fAlert->keyLock);
        fAlert->keys[index] = key;
    }
    BButton* button = fAlert->buttons[static_cast<size_t>(index)];
    display_run([&] {
        delete fAlert->shortcuts[index].data();
        QWidget* window = Private()->widget;
        auto* target = qobject_cast<QPushButton*>(button->Private()->Widget());
        if (key == 0 || window == nullptr || target == nullptr)
            return;
        auto* shortcut = new QShortcut(QKeySequence(qt_key(key)), window);
        // As if the user pressed the button: it sends its message, which answers.
        QObject::connect(shortcut, &QShortcut::activated, target, [target] {
            if (target->isEnabled())
                target->click();
        });
        fAlert->shortcuts[index] = shortcut;
    });
}

char BAlert::Shortcut(int32 index) const
{
    if (index < 0 || index >= 3)
        return 0;
    std::lock_guard guard(fAlert->keyLock);
    return fAlert->keys[index];
}

int32 BAlert::Go()
{
    // The alert may be gone the moment it has answered; only the shared answer is touched after Show.
    std::shared_ptr<AnswerState> answer = fAlert->answer;
    if (!display_running()) {
        Quit();
        return -1;
    }
    Show();
    if (on_display_thread()) {
        // The display thread never waits for a looper: it keeps the display going until the answer.
        while (!answer->Done())
            display_pump(100);
    } else {
        std::unique_lock lock(answer->lock);
        answer->answered.wait(lock, [&] { return answer->done; });
    }
    std::lock_guard guard(answer->lock);
    return answer->index;
}

status_t BAlert::Go(BInvoker* invoker)
{
    fAlert->invoker = invoker;
    Show();
    return B_OK;
}

BButton* BAlert::ButtonAt(int32 index) const
{
    if (index < 0 || static_cast<size_t>(index) >= fAlert->buttons.size())
        return nullptr;
    return fAlert->buttons[static_cast<size_t>(index)];
}

BTextView* BAlert::TextView() const
{
    return fAlert->text;
}

alert_type BAlert::Type() const
{
    return fAlert->type;
}

void BAlert::MessageReceived(BMessage* message)
{
    if (message->what != kButtonPressed) {
        BWindow::MessageReceived(message);
        return;
    }
    int32 index = 0;
    if (message->FindInt32("which", &index) != B_OK)
        return;
    Answer(index);
    Quit();
}

bool BAlert::QuitRequested()
{
    Answer(fAlert->CloseIndex());
    return true;
}

void BAlert::Answer(int32 index)
{
    if (fAlert->answered)
        return;
    fAlert->answered = true;
    if (fAlert->invoker != nullptr) {
        BMessage message;
        if (BMessage* model = fAlert->invoker->Message())
            message = *model;
        else
            return;
        message.AddInt32("which", index);
        fAlert->invoker->Invoke(&message);
        return;
    }
    {
        std::lock_guard guard(fAlert->answer->lock);
        fAlert->answer->index = index;
        fAlert->answer->done = true;
    }
    fAlert->answer->answered.notify_all();
    // A Go on the display thread waits in its own loop there; wake it.
    display_post([] {});
}
