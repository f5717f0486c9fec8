#pragma once

#include <interface/View.h>
#include <support/String.h>

// A framed group of views with an optional label in its top edge: a text, or a view (a check box, say)
// that is then the box's first child, moved into the top edge and sized to show its content whole.
// Children lie in the box's own coordinates, as in any view.
class BBox : public BView {
public:
    BBox(BRect frame, const char* name = nullptr, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
        uint32 flags = B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP, border_style border = B_FANCY_BORDER);
    ~BBox() override;

    void SetBorder(border_style border);
    border_style Border() const;

    // A text label replaces a view label (which is removed and deleted), and the other way round.
    // Null removes the label.
    void SetLabel(const char* label);
    status_t SetLabel(BView* view);
    // The text label, or null when there is none.
    const char* Label() const;
    BView* LabelView() const { return fLabelView; }

private:
    BString fLabel;
    bool fHasLabel = false;
    BView* fLabelView = nullptr;
};
