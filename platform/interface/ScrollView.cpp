/*
 * Surrounds a target view with a frame and up to two scroll bars. The constructor measures the
 * target, builds itself with the enlarged frame, then adopts the target as its child and links the
 * bars. From then on, these bars and those of a scrolling target, which are hidden, pass values to
 * each other through Qt signals. BorderSize feeds the measuring, the layout and the target's
 * offset, so the three agree.
 */
#include <interface/ScrollView.h>

#include "Display_p.h"
#include "View_p.h"

#include <QAbstractScrollArea>
#include <QFrame>
#include <QScrollBar>

namespace {

// Display thread: the target's frame enlarged by the border and the bars.
QRect around(BView* target, bool horizontal, bool vertical, border_style border)
{
    const int size = static_cast<int>(BScrollView::BorderSize(border));
    QRect frame = target->Private()->Widget() != nullptr ? target->Private()->Widget()->geometry() : QRect();
    // With a border of 2, a target at (10, 10) of 100 by 50 becomes (8, 8) of 104 by 54, before
    // the bars are added.
    frame.adjust(-size, -size, size, size);
    if (vertical)
        frame.setRight(frame.right() + static_cast<int>(B_V_SCROLL_BAR_WIDTH));
    if (horizontal)
        frame.setBottom(frame.bottom() + static_cast<int>(B_H_SCROLL_BAR_HEIGHT));
    return frame;
}

class ScrollViewPrivate : public BViewPrivate {
public:
    ScrollViewPrivate(bool horizontal, bool vertical, border_style border)
        : fHorizontal(horizontal)
        , fVertical(vertical)
        , fBorder(border)
    {
    }

    QWidget* CreateWidget() override
    {
        auto* frame = new QFrame;
        // Each frame must be drawn as wide as BorderSize says, because Layout and the constructor
        // place things by that number.
        switch (fBorder) {
        case B_FANCY_BORDER:
            frame->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
            break;
        case B_PLAIN_BORDER:
            frame->setFrameStyle(QFrame::Box | QFrame::Plain);
            frame->setLineWidth(1);
            break;
        case B_NO_BORDER:
            frame->setFrameStyle(QFrame::NoFrame);
            break;
        }
        if (fVertical) {
            fVerticalBar = new QScrollBar(Qt::Vertical, frame);
            fVerticalBar->setFocusPolicy(Qt::NoFocus);
        }
        if (fHorizontal) {
            fHorizontalBar = new QScrollBar(Qt::Horizontal, frame);
            fHorizontalBar->setFocusPolicy(Qt::NoFocus);
        }
        return frame;
    }

    void Layout() override
    {
        const int border = static_cast<int>(BScrollView::BorderSize(fBorder));
        const QRect inside = Widget()->rect().adjusted(border, border, -border, -border);
        const int barWidth = static_cast<int>(B_V_SCROLL_BAR_WIDTH);
        const int barHeight = static_cast<int>(B_H_SCROLL_BAR_HEIGHT);
        // QRect's right and bottom are the last pixels inside. With a border of 2 and a target 100
        // wide, inside ends at 101 + barWidth, so right is 101 and the vertical bar starts at 102.
        // With both bars, each stops short of the corner between them.
        const int right = fVertical ? inside.right() - barWidth : inside.right();
        const int bottom = fHorizontal ? inside.bottom() - barHeight : inside.bottom();
        if (fVerticalBar != nullptr)
            fVerticalBar->setGeometry(right + 1, inside.top(), barWidth, bottom - inside.top() + 1);
        if (fHorizontalBar != nullptr)
            fHorizontalBar->setGeometry(inside.left(), bottom + 1, right - inside.left() + 1, barHeight);
    }

    // The bars stand for the target's own (hidden) scroll bars, if it scrolls.
    void Link(BViewPrivate* target)
    {
        QAbstractScrollArea* area = target->ScrollArea();
        // Around a target that does not scroll, the bars stay visible but disabled.
        if (area == nullptr) {
            if (fVerticalBar != nullptr)
                fVerticalBar->setEnabled(false);
            if (fHorizontalBar != nullptr)
                fHorizontalBar->setEnabled(false);
            return;
        }
        if (fVerticalBar != nullptr) {
            area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            Follow(area->verticalScrollBar(), fVerticalBar);
        }
        if (fHorizontalBar != nullptr) {
            area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            Follow(area->horizontalScrollBar(), fHorizontalBar);
        }
    }

private:
    static void Follow(QScrollBar* inner, QScrollBar* outer)
    {
        // The range goes first, because setValue clamps to the range of that moment. The steps are
        // copied only at linking and when the range changes.
        auto copy = [inner, outer] {
            outer->setRange(inner->minimum(), inner->maximum());
            outer->setPageStep(inner->pageStep());
            outer->setSingleStep(inner->singleStep());
            outer->setValue(inner->value());
        };
        // Copying before connecting starts the outer bar from the target's state, with nothing
        // sent back to the inner bar meanwhile.
        copy();
        QObject::connect(inner, &QScrollBar::rangeChanged, outer, copy);
        // The two connections do not chase each other, since setValue emits valueChanged only when
        // the value differs.
        QObject::connect(inner, &QScrollBar::valueChanged, outer, &QScrollBar::setValue);
        QObject::connect(outer, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    }

    bool fHorizontal;
    bool fVertical;
    border_style fBorder;
    QScrollBar* fVerticalBar = nullptr;
    QScrollBar* fHorizontalBar = nullptr;
};

BRect frame_around(BView* target, bool horizontal, bool vertical, border_style border)
{
    if (target == nullptr)
        return BRect();
    return to_brect(display_call([&] { return around(target, horizontal, vertical, border); }));
}

} // namespace

BScrollView::BScrollView(const char* name, BView* target, uint32 resizingMode, uint32 flags, bool horizontal,
    bool vertical, border_style border)
    : BView(frame_around(target, horizontal, vertical, border), name, resizingMode, flags,
        new ScrollViewPrivate(horizontal, vertical, border))
    , fTarget(target)
    , fBorder(border)
    , fHorizontal(horizontal)
    , fVertical(vertical)
{
    if (target == nullptr)
        return;
    // The base class has already taken the frame from the target's old position, so the target may
    // move now. The scroll view is not added to the target's former parent here.
    target->RemoveSelf();
    const float size = BorderSize(border);
    target->MoveTo(size, size);
    AddChild(target);
    display_run([&] { static_cast<ScrollViewPrivate*>(Private())->Link(target->Private()); });
}

BScrollView::~BScrollView() = default;

float BScrollView::BorderSize(border_style border)
{
    switch (border) {
    case B_FANCY_BORDER:
        return 2;
    case B_PLAIN_BORDER:
        return 1;
    case B_NO_BORDER:
        return 0;
    }
    return 0;
}
