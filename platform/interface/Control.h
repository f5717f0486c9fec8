#pragma once

#include <interface/Invoker.h>
#include <interface/View.h>
#include <support/String.h>

class BMessage;

// A view the user acts on that sends its message when acted on. The message, posted to the target
// (the window when none is set), carries "source" (a pointer to the control), "when" (int64,
// microseconds) and "be:value" (int32, the value after the action). The label is plain text shown as
// it stands ('&' included) and handed back unchanged.
class BControl : public BView, public BInvoker {
public:
    BControl(BRect frame, const char* name, const char* label, BMessage* message, uint32 resizingMode, uint32 flags);
    ~BControl() override;

    virtual void SetLabel(const char* label);
    const char* Label() const;

    virtual void SetValue(int32 value);
    int32 Value() const;

    virtual void SetEnabled(bool enabled);
    bool IsEnabled() const;

    // Posts the message with "source", "when" and "be:value"; to the window without a target.
    status_t Invoke(BMessage* message = nullptr) override;

protected:
    BControl(BRect frame, const char* name, const char* label, BMessage* message, uint32 resizingMode, uint32 flags,
        BViewPrivate* view);

private:
    friend class BControlPrivate;
    BString fLabel;
};
