#include <Box.h>

#include "Display_p.h"
#include "PlainText_p.h"
#include "View_p.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <cmath>

namespace {

// Where a label starts, from the box's left edge.
constexpr int kLabelLeft = 8;
constexpr int kLabelGap = 2;

class BoxWidget : public QWidget {
public:
    border_style fBorder = B_FANCY_BORDER;
    QString fLabel;
    QPointer<QWidget> fLabelView;

    // The height of the label (text or view); the frame's top line runs through its middle.
    int LabelHeight() const
    {
        if (!fLabelView.isNull())
            return fLabelView->height();
        if (!fLabel.isEmpty())
            return static_cast<int>(std::ceil(QFontMetricsF(font()).height()));
        return 0;
    }

    QRect LabelRect() const
    {
        if (!fLabelView.isNull())
            return fLabelView->geometry();
        if (fLabel.isEmpty())
            return QRect();
        const int width = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(fLabel)));
        return QRect(kLabelLeft + kLabelGap, 0, width, LabelHeight());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const int top = LabelHeight() / 2;
        const QRect frame = rect().adjusted(0, top, -1, -1);
        const QRect label = LabelRect();
        if (!label.isEmpty()) {
            // The line stops short of the label on both sides.
            QRegion clip(rect());
            clip -= QRegion(label.adjusted(-kLabelGap, 0, kLabelGap, 0));
            painter.setClipRegion(clip);
        }
        const QColor dark = palette().color(QPalette::Dark);
        const QColor light = palette().color(QPalette::Light);
        switch (fBorder) {
        case B_FANCY_BORDER:
            painter.setPen(dark);
            painter.drawRect(frame.adjusted(0, 0, -1, -1));
            painter.setPen(light);
            painter.drawRect(frame.adjusted(1, 1, 0, 0));
            break;
        case B_PLAIN_BORDER:
            painter.setPen(dark);
            painter.drawRect(frame);
            break;
        case B_NO_BORDER:
            break;
        }
        painter.setClipping(false);
        if (fLabelView.isNull() && !fLabel.isEmpty()) {
            painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
            painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, fLabel);
        }
    }
};

class BoxPrivate : public BViewPrivate {
public:
    BoxWidget* Box() const { return static_cast<BoxWidget*>(Widget()); }

    QWidget* CreateWidget() override { return new BoxWidget; }
    QString ShownText() override { return Box()->fLabel; }

    bool TextFits() override
    {
        const QRect label = Box()->LabelRect();
        return label.isEmpty() || Box()->rect().contains(label);
    }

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
    view->MoveTo(kLabelLeft, 0);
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
