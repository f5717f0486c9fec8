#pragma once

#include <interface/Control.h>
#include <support/String.h>

// A horizontal slider from a minimum to a maximum value, with a label above the bar, limit labels
// below its ends and optional hash marks. Dragging the thumb or pressing an arrow key changes the
// value (arrows by the key increment); the message is sent when the user has changed the value.
class BSlider : public BControl {
public:
    BSlider(BRect frame, const char* name, const char* label, BMessage* message, int32 minValue, int32 maxValue,
        thumb_style thumbType = B_BLOCK_THUMB, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
        uint32 flags = B_FRAME_EVENTS | B_WILL_DRAW | B_NAVIGABLE);
    ~BSlider() override;

    void SetValue(int32 value) override;
    void SetLabel(const char* label) override;
    void SetEnabled(bool enabled) override;

    void GetLimits(int32* minimum, int32* maximum) const;
    void SetLimits(int32 minimum, int32 maximum);

    void SetHashMarks(hash_mark_location where);
    hash_mark_location HashMarks() const;
    void SetHashMarkCount(int32 count);
    int32 HashMarkCount() const;
    void SetKeyIncrementValue(int32 increment);
    int32 KeyIncrementValue() const;

    // Texts under the ends of the bar; null for none. Plain text.
    void SetLimitLabels(const char* minLabel, const char* maxLabel);
    const char* MinLimitLabel() const;
    const char* MaxLimitLabel() const;

    void SetBarColor(rgb_color color);
    rgb_color BarColor() const;
    // With a fill colour, the bar is drawn in it from its start to the thumb.
    void UseFillColor(bool useFill, const rgb_color* color = nullptr);
    bool FillColor(rgb_color* color) const;

    // Where the bar lies, in the slider's coordinates: the minimum at its left edge, the maximum at its
    // right edge, the values in between in proportion.
    BRect BarFrame() const;

    thumb_style Style() const;
    void SetStyle(thumb_style style);
    // Value changes while dragging are sent with this message too (null for none).
    void SetModificationMessage(BMessage* message);
    BMessage* ModificationMessage() const;
};
