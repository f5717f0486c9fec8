/*
 * Joins a QLabel and a one-line field in one widget and turns typing, Enter and Down into
 * messages. BTextControl passes its calls through display_run and display_call to
 * TextControlPrivate, which holds the text copy, the divider and the two optional messages. Keys
 * arrive at LineEdit first, which hands a plain Enter or Down to TextControlPrivate and leaves the
 * rest to QLineEdit. The line height, taken from the field's size hint, decides how tall the
 * control is and how much of a taller frame it uses.
 */
#include <interface/TextControl.h>

#include "Control_p.h"
#include "Display_p.h"
#include "Font_p.h"
#include "PlainText_p.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegion>
#include <QWidget>

#include <app/Message.h>
#include <kernel/OS.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

class TextControlPrivate;

// The one-line field; Enter sends the control's message when it has one, and is otherwise left to the
// window (its default button).
class LineEdit : public QLineEdit {
public:
    explicit LineEdit(TextControlPrivate* control)
        : fControl(control)
    {
    }

    // One line with room above it for stacked accents, which reach above the font's ascent: the text
    // sits at the bottom, and the field clips nothing of its ink.
    QSize sizeHint() const override { return QLineEdit::sizeHint() + QSize(0, accent_room(font())); }
    QSize minimumSizeHint() const override { return QLineEdit::minimumSizeHint() + QSize(0, accent_room(font())); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    TextControlPrivate* fControl;
};

class TextControlPrivate : public BControlPrivate {
public:
    QWidget* CreateWidget() override
    {
        auto* widget = new QWidget;
        fLabelWidget = new QLabel(widget);
        // QLabel otherwise guesses whether a text is rich text, and a label with tags in it would
        // be shown as markup.
        fLabelWidget->setTextFormat(Qt::PlainText);
        fLabelWidget->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        fField = new LineEdit(this);
        fField->setParent(widget);
        fField->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        fField->setFocusPolicy(Qt::StrongFocus);
        // Focus given to the outer widget lands in the field, so the control acts as one stop for
        // Tab.
        widget->setFocusProxy(fField);
        widget->setFocusPolicy(Qt::StrongFocus);
        // textEdited comes from the user alone, never from setText.
        QObject::connect(fField, &QLineEdit::textEdited, [this] {
            if (fModificationMessage == nullptr || Control() == nullptr)
                return;
            // The stored message stays as a template; each change sends a copy with its own time
            // and source. Outside a window PostToWindow fails and the copy is dropped.
            BMessage message(*fModificationMessage);
            message.AddInt64("when", system_time());
            message.AddPointer("source", Control());
            PostToWindow(&message, nullptr);
        });
        return widget;
    }

    QWidget* FocusWidget() override { return fField; }

    // One text line: what the field needs to show its text whole.
    int LineHeight() const { return fField->sizeHint().height(); }

    // With a line height of 24, a frame 10 high becomes 24 and one 40 high stays 40, where Layout
    // then masks off the lower 16. A negative height, from a bottom above the top, is raised to 24
    // too.
    QRect GeometryFor(const QRect& frame) override
    {
        QRect geometry = frame;
        geometry.setHeight(std::max(frame.height(), LineHeight()));
        return geometry;
    }

    void Layout() override
    {
        QWidget* widget = Widget();
        // The divider is held within the widget, so the field's width cannot go negative when the
        // control is narrower than the divider. fDivider itself is unchanged and applies again
        // once there is room.
        const int divider = fLabel.isEmpty() ? 0 : std::clamp(fDivider, 0, widget->width());
        const int height = std::min(LineHeight(), widget->height());
        fLabelWidget->setGeometry(0, 0, divider, height);
        fLabelWidget->setVisible(divider > 0);
        fField->setGeometry(divider, 0, widget->width() - divider, height);
        // In a frame higher than needed the control is one line at its top; below it the control is
        // not there, so views under it show and take clicks.
        if (height < widget->height())
            widget->setMask(QRegion(0, 0, widget->width(), height));
        else
            widget->clearMask();
    }

    // The first label of a control whose divider was never set places the divider itself; later
    // labels leave it where it is. Whether there was a label is read before the base class takes
    // the new one.
    void SetLabel(const QString& label) override
    {
        const bool hadLabel = !fLabel.isEmpty();
        BControlPrivate::SetLabel(label);
        fLabelWidget->setText(label);
        // A label 40.2 wide is rounded up to 41, and the gap of 5 puts the divider at 46.
        if (!hadLabel && !label.isEmpty() && !fDividerSet)
            fDivider = static_cast<int>(std::ceil(QFontMetricsF(fLabelWidget->font()).horizontalAdvance(label))) + 5;
        Layout();
    }

    // From here on SetLabel no longer moves the divider. Without a label the value is kept but has
    // no effect, and Divider reports 0 until a label is set.
    void SetDivider(float divider)
    {
        fDividerSet = true;
        fDivider = static_cast<int>(std::lround(divider));
        Layout();
    }

    float Divider() const { return fLabel.isEmpty() ? 0.0f : static_cast<float>(fDivider); }

    QSize PreferredSize() override
    {
        const int label = fLabel.isEmpty() ? 0 : fDivider;
        return QSize(label + fField->sizeHint().width(), LineHeight());
    }

    // The label and the field are switched one by one, not the outer widget, and IsEnabled reads
    // the state back from the field.
    void SetEnabled(bool enabled) override
    {
        fField->setEnabled(enabled);
        fLabelWidget->setEnabled(enabled);
    }

    bool IsEnabled() override { return fField->isEnabled(); }

    void HideTyping(bool hide)
    {
        fField->setEchoMode(hide ? QLineEdit::Password : QLineEdit::Normal);
        // Nothing of a hidden text goes to the clipboard or to an input method's memory.
        fField->setAttribute(Qt::WA_InputMethodEnabled, !hide);
    }

    void SetText(const char* text)
    {
        fText.Set(text);
        fField->setText(fText.Shown());
        // The text is read back from the field because the field may hold something other than
        // what it was given; BytesFor needs the field's own version to tell whether the user has
        // changed it.
        fText.SetHeld(fField->text());
        // A text longer than the field shows its beginning, not its end.
        fField->setCursorPosition(0);
    }

    BString Text() const { return fText.BytesFor(fField->text()); }

    // Accepting the event keeps Enter from the window's default button; ignoring it lets Qt pass
    // the key on to the parent widgets.
    void EnterPressed(QKeyEvent* event)
    {
        if (HasMessage()) {
            event->accept();
            Invoke();
        } else {
            event->ignore();
        }
    }

    // The control owns the message: a new one deletes the old, and null just deletes it.
    void SetModificationMessage(BMessage* message) { fModificationMessage.reset(message); }
    void SetDownMessage(BMessage* message) { fDownMessage.reset(message); }

    void DownPressed(QKeyEvent* event)
    {
        if (fDownMessage == nullptr || Control() == nullptr) {
            event->ignore();
            return;
        }
        event->accept();
        BMessage message(*fDownMessage);
        message.AddInt64("when", system_time());
        message.AddPointer("source", Control());
        PostToWindow(&message, nullptr);
    }

    // LineEdit asks this first, so that Down without a message keeps the field's usual behaviour.
    bool TakesDown() const { return fDownMessage != nullptr; }

private:
    std::unique_ptr<BMessage> fModificationMessage;
    std::unique_ptr<BMessage> fDownMessage;
    QLabel* fLabelWidget = nullptr;
    LineEdit* fField = nullptr;
    int fDivider = 0;
    bool fDividerSet = false;
    PlainTextCopy fText;
};

// The keypad modifier is masked out, so Enter on the keypad counts like Return. With Shift, Ctrl
// or Alt held, the key is not taken here and goes to QLineEdit.
void LineEdit::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        fControl->EnterPressed(event);
        return;
    }
    if (event->key() == Qt::Key_Down && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier
        && fControl->TakesDown()) {
        fControl->DownPressed(event);
        return;
    }
    QLineEdit::keyPressEvent(event);
}

TextControlPrivate* impl(const BTextControl* control)
{
    return static_cast<TextControlPrivate*>(control->Private());
}

} // namespace

BTextControl::BTextControl(BRect frame, const char* name, const char* label, const char* text, BMessage* message,
    uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags, new TextControlPrivate)
{
    // The base constructor knows only the label; the text can be set once it has returned, when
    // the field exists.
    display_run([&] { impl(this)->SetText(text); });
}

BTextControl::~BTextControl() = default;

void BTextControl::SetText(const char* text)
{
    display_run([&] { impl(this)->SetText(text); });
}

// The buffer keeps the bytes alive after the call, since the display side returns a BString by
// value.
const char* BTextControl::Text() const
{
    fTextBuffer = display_call([&] { return impl(this)->Text(); });
    return fTextBuffer.String();
}

// Counts bytes, not characters. It calls Text and so refills the buffer, which means a pointer
// from an earlier Text must not be used after it.
int32 BTextControl::TextLength() const
{
    return static_cast<int32>(strlen(Text()));
}

void BTextControl::HideTyping(bool hide)
{
    display_run([&] { impl(this)->HideTyping(hide); });
}

void BTextControl::SetModificationMessage(BMessage* message)
{
    display_run([&] { impl(this)->SetModificationMessage(message); });
}

void BTextControl::SetDownMessage(BMessage* message)
{
    display_run([&] { impl(this)->SetDownMessage(message); });
}

void BTextControl::SetDivider(float x)
{
    display_run([&] { impl(this)->SetDivider(x); });
}

float BTextControl::Divider() const
{
    return display_call([&] { return impl(this)->Divider(); });
}

void BTextControl::SetLabel(const char* label)
{
    BControl::SetLabel(label);
}

void BTextControl::SetEnabled(bool enabled)
{
    BControl::SetEnabled(enabled);
}

void BTextControl::MakeFocus(bool focus)
{
    BControl::MakeFocus(focus);
}

void BTextControl::GetPreferredSize(float* width, float* height)
{
    BControl::GetPreferredSize(width, height);
}
