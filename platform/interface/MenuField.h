#pragma once

#include <interface/View.h>

class BMenu;
class BMenuItem;

// A label left of a divider and, right of it, a pop-up button that opens the menu and shows the marked
// item's label (or the menu's title when nothing is marked or the menu does not take its label from
// the marked item). The field owns its menu. Unless built with a fixed size, the button takes the width
// its label needs, even beyond the frame's right edge. A frame lower than the font needs (or with its
// bottom above its top) is made one text line high, keeping its top. A disabled field is drawn greyed
// and cannot be opened.
class BMenuField : public BView {
public:
    BMenuField(BRect frame, const char* name, const char* label, BMenu* menu,
        uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
    BMenuField(BRect frame, const char* name, const char* label, BMenu* menu, bool fixedSize,
        uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
    ~BMenuField() override;

    BMenu* Menu() const;
    // The item that stands for the menu in the field: its label is what the button shows.
    BMenuItem* MenuItem() const;

    void SetLabel(const char* label);
    const char* Label() const;
    // x from the field's left: the label lies left of it, the button right of it.
    void SetDivider(float x);
    float Divider() const;

    virtual void SetEnabled(bool enabled);
    bool IsEnabled() const;

    void GetPreferredSize(float* width, float* height) override;
};
