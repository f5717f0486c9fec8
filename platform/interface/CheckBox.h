#pragma once

#include <interface/Control.h>

// A check box with its label right of the box. Each toggle by the user sends its message; SetValue
// sends nothing. Value() is B_CONTROL_ON when checked.
class BCheckBox : public BControl {
public:
    BCheckBox(BRect frame, const char* name, const char* label, BMessage* message,
        uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
    ~BCheckBox() override;

    void SetLabel(const char* label) override;
    void GetPreferredSize(float* width, float* height) override;
};
