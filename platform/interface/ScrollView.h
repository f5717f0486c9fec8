#pragma once

#include <interface/View.h>

// A border and scroll bars around a target view. The scroll view takes the target's place: its frame
// is the target's frame enlarged by the border on every side and by the bars (B_V_SCROLL_BAR_WIDTH on
// the right, B_H_SCROLL_BAR_HEIGHT below), and the target becomes its child inside the border. The
// bars scroll targets that scroll (text views, lists).
class BScrollView : public BView {
public:
    BScrollView(const char* name, BView* target, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = 0,
        bool horizontal = false, bool vertical = false, border_style border = B_FANCY_BORDER);
    ~BScrollView() override;

    BView* Target() const { return fTarget; }
    border_style Border() const { return fBorder; }
    bool HasVerticalScrollBar() const { return fVertical; }
    bool HasHorizontalScrollBar() const { return fHorizontal; }

    // Border widths: B_FANCY_BORDER 2, B_PLAIN_BORDER 1, B_NO_BORDER 0.
    static float BorderSize(border_style border);

private:
    BView* fTarget;
    border_style fBorder;
    bool fHorizontal;
    bool fVertical;
};
