/*
 * Connects the public slider calls, made from the caller's thread, to a SliderWidget that holds
 * the state on the display thread. Most calls run a small function there through display_run or
 * display_call; value, label and enabling go by way of BControl. In the other direction, the
 * widget's listener reports the user's changes to UserChanged, which posts the modification
 * message during a drag and invokes the control at the end.
 */
#include <interface/Slider.h>

#include "Control_p.h"
#include "Display_p.h"
#include "Invoker_p.h"
#include "SliderWidget_p.h"

#include <app/Looper.h>
#include <app/Message.h>
#include <interface/Window.h>
#include <kernel/OS.h>

#include <algorithm>
#include <memory>

namespace {

class SliderPrivate : public BControlPrivate {
public:
    SliderPrivate(int32 minimum, int32 maximum, thumb_style style)
        : fMinimum(minimum)
        , fMaximum(maximum)
        , fStyle(style)
    {
    }

    SliderWidget* Slider() const { return static_cast<SliderWidget*>(Widget()); }

    QWidget* CreateWidget() override
    {
        auto* slider = new SliderWidget(fMinimum, fMaximum, fStyle);
        // The listener keeps a bare pointer to this object, so the widget must not report after
        // the object is gone.
        slider->SetListener([this](bool dragging) { UserChanged(dragging); });
        return slider;
    }

    int32 Value() override { return Slider()->Value(); }
    void SetValue(int32 value) override { Slider()->SetValue(value); }

    void SetLabel(const QString& label) override
    {
        BControlPrivate::SetLabel(label);
        Slider()->SetLabel(label);
    }

    // Lower than its parts need, the slider grows down; its width is the caller's.
    QRect GeometryFor(const QRect& frame) override
    {
        // The top edge stays: a frame 10 high whose parts need 40 becomes 40 high, and one 60 high
        // stays as it is.
        QRect geometry = frame;
        geometry.setHeight(std::max(frame.height(), Slider()->minimumSizeHint().height()));
        return geometry;
    }

    QSize PreferredSize() override { return Slider()->sizeHint(); }

    // Takes ownership and deletes the message held before, so a pointer got earlier from
    // ModificationMessage ends with the next change.
    void SetModificationMessage(BMessage* message) { fModification.reset(message); }
    BMessage* ModificationMessage() const { return fModification.get(); }

private:
    void UserChanged(bool dragging)
    {
        // The end of a change goes out as the control's ordinary message. Steps of a drag need a
        // modification message, a control and a window; if one is missing, they are dropped.
        if (!dragging) {
            Invoke();
            return;
        }
        BControl* control = Control();
        BWindow* window = Window();
        if (fModification == nullptr || control == nullptr || window == nullptr)
            return;
        // Each step fills a fresh copy, so the fields added below do not pile up in the stored
        // message.
        BMessage message(*fModification);
        // The control's own target; Target locks only the invoker, so the display thread may ask.
        BLooper* looper = nullptr;
        BHandler* handler = control->Target(&looper);
        // When the target is the looper itself, the looper alone names the destination and the
        // handler is passed as null.
        if (handler == looper)
            handler = nullptr;
        message.AddInt64("when", system_time());
        message.AddPointer("source", control);
        message.AddInt32("be:value", Slider()->Value());
        post_invocation(&message, handler, looper, window);
    }

    int32 fMinimum;
    int32 fMaximum;
    thumb_style fStyle;
    std::unique_ptr<BMessage> fModification;
};

SliderPrivate* impl(const BSlider* slider)
{
    // The cast holds because the only constructor hands BControl a SliderPrivate.
    return static_cast<SliderPrivate*>(slider->Private());
}

} // namespace

BSlider::BSlider(BRect frame, const char* name, const char* label, BMessage* message, int32 minValue, int32 maxValue,
    thumb_style thumbType, uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags, new SliderPrivate(minValue, maxValue, thumbType))
{
}

BSlider::~BSlider() = default;

void BSlider::SetValue(int32 value)
{
    BControl::SetValue(value);
}

void BSlider::SetLabel(const char* label)
{
    BControl::SetLabel(label);
}

void BSlider::SetEnabled(bool enabled)
{
    BControl::SetEnabled(enabled);
}

void BSlider::GetLimits(int32* minimum, int32* maximum) const
{
    // Both limits are read in one call, so they belong together; either pointer may be null. The
    // function refers to the caller's variables, so display_run must not return before it has run.
    display_run([&] {
        if (minimum != nullptr)
            *minimum = impl(this)->Slider()->Minimum();
        if (maximum != nullptr)
            *maximum = impl(this)->Slider()->Maximum();
    });
}

void BSlider::SetLimits(int32 minimum, int32 maximum)
{
    display_run([&] { impl(this)->Slider()->SetLimits(minimum, maximum); });
}

void BSlider::SetHashMarks(hash_mark_location where)
{
    display_run([&] {
        // The marks change before the present geometry is set again, because GeometryFor measures
        // the minimum height the widget has at that moment. SetLimitLabels and SetStyle keep the
        // same order.
        impl(this)->Slider()->SetHashMarks(where);
        impl(this)->SetFrame(impl(this)->Slider()->geometry());
    });
}

hash_mark_location BSlider::HashMarks() const
{
    return display_call([&] { return impl(this)->Slider()->HashMarks(); });
}

void BSlider::SetHashMarkCount(int32 count)
{
    display_run([&] { impl(this)->Slider()->SetHashMarkCount(count); });
}

int32 BSlider::HashMarkCount() const
{
    return display_call([&] { return impl(this)->Slider()->HashMarkCount(); });
}

void BSlider::SetKeyIncrementValue(int32 increment)
{
    display_run([&] { impl(this)->Slider()->SetKeyIncrement(increment); });
}

int32 BSlider::KeyIncrementValue() const
{
    return display_call([&] { return impl(this)->Slider()->KeyIncrement(); });
}

void BSlider::SetLimitLabels(const char* minLabel, const char* maxLabel)
{
    display_run([&] {
        impl(this)->Slider()->SetLimitLabels(minLabel, maxLabel);
        impl(this)->SetFrame(impl(this)->Slider()->geometry());
    });
}

const char* BSlider::MinLimitLabel() const
{
    // The pointer leads into the widget's own string, or is null without a label. It must not be
    // used after the labels are set again or the slider is deleted.
    return display_call([&] { return impl(this)->Slider()->MinLimitLabel(); });
}

const char* BSlider::MaxLimitLabel() const
{
    return display_call([&] { return impl(this)->Slider()->MaxLimitLabel(); });
}

void BSlider::SetBarColor(rgb_color color)
{
    display_run([&] { impl(this)->Slider()->SetBarColor(color); });
}

rgb_color BSlider::BarColor() const
{
    return display_call([&] { return impl(this)->Slider()->BarColor(); });
}

void BSlider::UseFillColor(bool useFill, const rgb_color* color)
{
    display_run([&] { impl(this)->Slider()->SetFillColor(useFill, color); });
}

bool BSlider::FillColor(rgb_color* color) const
{
    return display_call([&] {
        // The colour is handed out even while filling is off; the result tells whether it is in
        // use.
        if (color != nullptr)
            *color = impl(this)->Slider()->FillColor();
        return impl(this)->Slider()->UsesFillColor();
    });
}

BRect BSlider::BarFrame() const
{
    return to_brect(display_call([&] { return impl(this)->Slider()->BarRect(); }));
}

thumb_style BSlider::Style() const
{
    return display_call([&] { return impl(this)->Slider()->Style(); });
}

void BSlider::SetStyle(thumb_style style)
{
    display_run([&] {
        impl(this)->Slider()->SetStyle(style);
        impl(this)->SetFrame(impl(this)->Slider()->geometry());
    });
}

void BSlider::SetModificationMessage(BMessage* message)
{
    display_run([&] { impl(this)->SetModificationMessage(message); });
}

BMessage* BSlider::ModificationMessage() const
{
    return display_call([&] { return impl(this)->ModificationMessage(); });
}
