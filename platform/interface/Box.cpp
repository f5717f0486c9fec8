/*
 * Gives a framed box its border and its label, which is either a text or a child view. The box
 * keeps the label's text and view pointer itself and hands copies to its BoxWidget through
 * display_run, followed by a repaint. The two SetLabel overloads share one cleanup path: the view
 * version first calls the text version with null.
 */
#include <interface/Box.h>

#include "BoxWidget_p.h"
#include "Display_p.h"
#include "PlainText_p.h"
#include "View_p.h"

#include <QWidget>

namespace {

class BoxPrivate : public BViewPrivate {
public:
    BoxWidget* Box() const { return static_cast<BoxWidget*>(Widget()); }

    QWidget* CreateWidget() override { return new BoxWidget; }

    void Update() { Box()->update(); }
};

BoxPrivate* impl(const BBox* box)
{
    return static_cast<BoxPrivate*>(box->Private());
}

} // namespace

BBox::BBox(BRect frame, const char* name, uint32 resizingMode, uint32 flags, border_style border)
    : BView(frame, name, resizingMode, flags, new BoxPrivate)
{
    display_run([&] { impl(this)->Box()->fBorder = border; });
}

BBox::~BBox() = default;

void BBox::SetBorder(border_style border)
{
    display_run([&] {
        impl(this)->Box()->fBorder = border;
        impl(this)->Update();
    });
}

border_style BBox::Border() const
{
    return display_call([&] { return impl(this)->Box()->fBorder; });
}

void BBox::SetLabel(const char* label)
{
    if (fLabelView != nullptr) {
        BView* old = fLabelView;
        fLabelView = nullptr;
        RemoveChild(old);
        delete old;
    }
    // Tells an empty label from none: after SetLabel("") Label returns "", after a null text it
    // returns null, though neither draws any text.
    fHasLabel = label != nullptr;
    fLabel = label != nullptr ? label : "";
    const QString text = label != nullptr ? to_qstring(fLabel) : QString();
    display_run([&] {
        impl(this)->Box()->fLabel = text;
        impl(this)->Box()->fLabelView = nullptr;
        impl(this)->Update();
    });
}

status_t BBox::SetLabel(BView* view)
{
    // Must come before the cleanup below, which would delete the very view being set.
    if (view == fLabelView)
        return B_OK;
    SetLabel(static_cast<const char*>(nullptr));
    if (view == nullptr)
        return B_OK;
    view->RemoveSelf();
    // The label is the first child; it shows whole in the top edge.
    AddChild(view, ChildAt(0));
    fLabelView = view;
    view->ResizeToPreferred();
    view->MoveTo(kBoxLabelLeft, 0);
    // The frame follows the view's height: a label view 20 high puts the top line at 10.
    display_run([&] {
        impl(this)->Box()->fLabelView = view->Private()->Widget();
        impl(this)->Update();
    });
    return B_OK;
}

const char* BBox::Label() const
{
    return fHasLabel ? fLabel.String() : nullptr;
}
