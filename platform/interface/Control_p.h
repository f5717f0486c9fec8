#pragma once

#include "View_p.h"

#include <support/SupportDefs.h>

#include <QString>

class BControl;

// The kit's side of a control (see BViewPrivate for how widgets join the kit); display thread only.
// A control's widget shows the label, value and enabled state; the private object turns the user's
// action into the control's message.
class BControlPrivate : public BViewPrivate {
public:
    BControl* Control() const;

    // Posts the control's message, as the user's action, with "source", "when" and "be:value" (the
    // value the widget shows now), to the control's target or else its window. Nothing without a
    // message, a window or an owner.
    void Invoke();
    // Whether the control has a message to send.
    bool HasMessage() const;

    virtual int32 Value();
    virtual void SetValue(int32 value);
    // Shows the label; plain text, shown as it stands.
    virtual void SetLabel(const QString& label);

    // The label as set, plain.
    const QString& Label() const { return fLabel; }

protected:
    QString fLabel;

private:
    int32 fValue = 0; // for controls whose widget holds no value
};
