/*
 * Splits a control in two: BControl is what callers use, while BControlPrivate holds the value and
 * the shown label and is reached through display_run and display_call. Invocations start on either
 * side, and both add the source and the current value to a local message before post_invocation.
 * Only the private side adds the time as well.
 */
#include <interface/Control.h>

#include "Control_p.h"
#include "Display_p.h"
#include "Invoker_p.h"
#include "PlainText_p.h"

#include <app/Message.h>
#include <interface/Window.h>
#include <kernel/OS.h>

#include <QWidget>

// BControlPrivate

BControl* BControlPrivate::Control() const
{
    return static_cast<BControl*>(Owner());
}

void BControlPrivate::Invoke()
{
    // Without an owner or a window nothing is sent.
    BControl* control = Control();
    BWindow* window = Window();
    if (control == nullptr || window == nullptr)
        return;
    BMessage message;
    BHandler* handler = nullptr;
    BLooper* looper = nullptr;
    // The fields below go into this local message, so they don't pile up in the control's own from
    // one invocation to the next.
    if (!control->Snapshot(&message, &handler, &looper))
        return;
    message.AddInt64("when", system_time());
    message.AddPointer("source", control);
    message.AddInt32("be:value", Value());
    post_invocation(&message, handler, looper, window);
}

bool BControlPrivate::HasMessage() const
{
    BControl* control = Control();
    // Three nulls ask only whether there is a message, without taking it.
    return control != nullptr && control->Snapshot(nullptr, nullptr, nullptr);
}

int32 BControlPrivate::Value()
{
    return fValue;
}

void BControlPrivate::SetValue(int32 value)
{
    fValue = value;
}

void BControlPrivate::SetLabel(const QString& label)
{
    fLabel = label;
    SetLabelForAccessibility(label);
}

// BControl

BControl::BControl(
    BRect frame, const char* name, const char* label, BMessage* message, uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags, new BControlPrivate)
{
}

// The view handed in must be a BControlPrivate or derived from it, because the methods below cast
// Private() to that type unchecked.
BControl::BControl(BRect frame, const char* name, const char* label, BMessage* message, uint32 resizingMode,
    uint32 flags, BViewPrivate* view)
    : BView(frame, name, resizingMode, flags, view)
    , BInvoker(message, nullptr, nullptr)
    , fLabel(label != nullptr ? label : "")
{
    const QString shown = to_qstring(fLabel);
    // The lambda captures locals by reference, so it has to finish before display_run returns.
    display_run([&] {
        static_cast<BControlPrivate*>(Private())->SetLabel(shown);
        // The height a control needs may come from its label.
        Private()->SetFrame(to_qrect(frame));
    });
}

BControl::~BControl()
{
    // The invoker goes before the view: cut the widget off first, so no click reads it meanwhile.
    display_run([&] { Private()->Orphan(); });
}

void BControl::SetLabel(const char* label)
{
    // Null is stored as an empty string, so Label() has text to point to; that pointer holds only
    // until the label changes.
    fLabel = label != nullptr ? label : "";
    const QString shown = to_qstring(fLabel);
    display_run([&] {
        static_cast<BControlPrivate*>(Private())->SetLabel(shown);
        // Setting the present geometry again lets the height follow the new label.
        if (QWidget* widget = Private()->Widget())
            Private()->SetFrame(widget->geometry());
    });
}

const char* BControl::Label() const
{
    return fLabel.String();
}

void BControl::SetValue(int32 value)
{
    display_run([&] { static_cast<BControlPrivate*>(Private())->SetValue(value); });
}

int32 BControl::Value() const
{
    // The value is kept only in the private part, so each read goes through the display.
    return display_call([&] { return static_cast<BControlPrivate*>(Private())->Value(); });
}

void BControl::SetEnabled(bool enabled)
{
    display_run([&] { Private()->SetEnabled(enabled); });
}

bool BControl::IsEnabled() const
{
    return display_call([&] { return Private()->IsEnabled(); });
}

status_t BControl::Invoke(BMessage* message)
{
    BMessage copy;
    BHandler* handler = nullptr;
    BLooper* looper = nullptr;
    // On failure the status goes back to the caller and nothing is posted.
    status_t status = PrepareInvocation(message, &copy, &handler, &looper);
    if (status != B_OK)
        return status;
    copy.AddPointer("source", this);
    copy.AddInt32("be:value", Value());
    return post_invocation(&copy, handler, looper, Window());
}
