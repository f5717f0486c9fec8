#pragma once

#include <interface/Control.h>

// A push button; clicking it (or Space while it has the focus, or Enter when it is its window's
// default button) sends its message.
class BButton : public BControl {
public:
    BButton(BRect frame, const char* name, const char* label, BMessage* message,
        uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
    ~BButton() override;

    // Makes the button its window's default button (or stops it being that). The window need not be
    // set yet: a default button added to a window becomes the window's default.
    virtual void MakeDefault(bool isDefault);
    bool IsDefault() const;

    void SetLabel(const char* label) override;
    void GetPreferredSize(float* width, float* height) override;

private:
    friend class BWindow;
    bool fDefault = false;
};
