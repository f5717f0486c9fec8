#pragma once

#include <interface/Control.h>
#include <support/String.h>

// A label left of a dividing line and a one-line text field right of it. Enter in the field sends the
// control's message (and is then not passed on to the window's default button); without a message
// Enter goes to the default button. Text is plain and handed back as set while the user leaves it
// alone. A frame lower than the font needs (or with its bottom above its top) is made one text line
// high, keeping its top.
class BTextControl : public BControl {
public:
    BTextControl(BRect frame, const char* name, const char* label, const char* text, BMessage* message,
        uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
    ~BTextControl() override;

    virtual void SetText(const char* text);
    // Sent to the window, with "source" and "when", after each change the user makes to the text (a key
    // typed, a cut, a paste), never after SetText; null for none. Takes ownership.
    void SetModificationMessage(BMessage* message);
    // Sent to the window, with "source" and "when", when the user presses Down in the field (which has no
    // line below to go to): for a field above a list, to go into the list; null for none (Down then does
    // what the field does). Takes ownership.
    void SetDownMessage(BMessage* message);

    // The field's current text; the pointer stays valid until the next call of Text on this control.
    const char* Text() const;
    int32 TextLength() const;
    // Shows each typed character as a dot (a password); Text still gives what was typed.
    void HideTyping(bool hide);

    // x from the control's left: the label lies left of it, the field right of it. Without a label
    // the divider is 0 and the field is the whole control.
    virtual void SetDivider(float x);
    float Divider() const;

    void SetLabel(const char* label) override;
    void SetEnabled(bool enabled) override;
    void MakeFocus(bool focus = true) override;
    void GetPreferredSize(float* width, float* height) override;

private:
    mutable BString fTextBuffer;
};
