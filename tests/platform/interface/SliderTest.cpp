/*
 * Works a BSlider in a window with clicks, drags and key presses, and checks its value and the
 * messages it sends. A test makes the window, adds and sets up the slider and, where it needs user
 * input, calls ShowAndWait before using the tester. PointFor turns a value into the point to
 * click, and SentValues reads the sent values back from the window's log. The messages arrive on
 * another thread, so tests call Settle before they read or count them.
 */
#include "WidgetTest.h"

#include <app/AppDefs.h>
#include <app/Message.h>
#include <interface/Slider.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr uint32 kSlid = 'sldr';
constexpr uint32 kSliding = 'sldg';

class SliderTest : public WidgetTest {
protected:
    // The status slider of a task: 0 to 100 in a frame two text lines and 20 pixels high.
    BSlider* MakeStatusSlider(BMessage* message)
    {
        MakeWindow();
        const float h = FontHeight();
        auto* slider = new BSlider(BRect(5, 2 * h + 59, 295, 4 * h + 79), "status_slider", "Status", message, 0, 100,
            B_TRIANGLE_THUMB, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE);
        slider->SetHashMarks(B_HASH_MARKS_BOTTOM);
        slider->SetHashMarkCount(10);
        slider->SetKeyIncrementValue(10);
        slider->SetLimitLabels("0%", "100%");
        slider->SetBarColor(make_color(200, 0, 0, 0));
        const rgb_color green = make_color(0, 200, 0, 0);
        slider->UseFillColor(true, &green);
        return Add(slider);
    }

    // The point of the bar that stands for a value, in the slider's coordinates.
    static BPoint PointFor(BSlider* slider, int32 value)
    {
        const BRect bar = slider->BarFrame();
        int32 minimum = 0;
        int32 maximum = 0;
        slider->GetLimits(&minimum, &maximum);
        // Dividing as floats matters: as integers, 30 / 100 would give 0. With limits 0 and 100
        // and a bar from 10 to 280, the value 30 lands at 10 + 0.3 * 270 = 91. The limits must
        // differ, and a value outside them gives a point off the bar.
        const float fraction = static_cast<float>(value - minimum) / static_cast<float>(maximum - minimum);
        return BPoint(std::round(bar.left + fraction * bar.Width()), (bar.top + bar.bottom) / 2);
    }

    std::vector<int32> SentValues(uint32 what, BSlider* slider)
    {
        std::vector<int32> values;
        for (const MessageLog::Entry& entry : fLog.Of(what)) {
            void* source = nullptr;
            int32 value = -1;
            // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and
            // cannot be used in a function that returns a vector. A message without be:value fails
            // the check and is listed as -1.
            EXPECT_EQ(entry.message.FindPointer("source", &source), B_OK);
            EXPECT_EQ(source, slider);
            EXPECT_EQ(entry.message.FindInt32("be:value", &value), B_OK);
            EXPECT_NE(entry.thread, std::this_thread::get_id()) << "delivered on the window's thread";
            values.push_back(value);
        }
        return values;
    }
};

TEST_F(SliderTest, TaskSettingsShowWholeInTheirFrame)
{
    BSlider* slider = MakeStatusSlider(nullptr);
    slider->SetValue(40);
    ShowAndWait();

    // With a font height of 14.3, the top of 87.6 becomes 88 and the bottom of 136.2 becomes 136.
    const float h = FontHeight();
    // Frames land on whole pixels.
    EXPECT_EQ(slider->Frame(), BRect(5, std::round(2 * h + 59), 295, std::round(4 * h + 79)))
        << "the frame is enough; nothing grew";
    EXPECT_TRUE(tester.ShowsTextWhole(slider));
    EXPECT_STREQ(slider->MinLimitLabel(), "0%");
    EXPECT_STREQ(slider->MaxLimitLabel(), "100%");
    EXPECT_EQ(slider->HashMarks(), B_HASH_MARKS_BOTTOM);
    EXPECT_EQ(slider->HashMarkCount(), 10);
    EXPECT_EQ(slider->KeyIncrementValue(), 10);
    EXPECT_EQ(slider->Style(), B_TRIANGLE_THUMB);
    EXPECT_EQ(slider->BarColor(), make_color(200, 0, 0, 0));
    rgb_color fill {};
    EXPECT_TRUE(slider->FillColor(&fill));
    EXPECT_EQ(fill, make_color(0, 200, 0, 0));
    EXPECT_STREQ(slider->Label(), "Status");
    SaveScreenshot("slider");
}

TEST_F(SliderTest, ArrowKeysMoveByTheIncrementAndStopAtTheEnds)
{
    BSlider* slider = MakeStatusSlider(new BMessage(kSlid));
    ShowAndWait();
    // A click on the bar's left end takes the focus and the minimum.
    ASSERT_TRUE(tester.Click(slider, PointFor(slider, 0)));
    EXPECT_EQ(slider->Value(), 0);
    // PressKey names the window and not the slider, so the presses below rely on this focus.
    EXPECT_TRUE(tester.HasFocus(slider));

    const struct {
        uint32 key;
        int32 expected;
    } presses[] = {
        { B_LEFT_ARROW, 0 }, // already at the minimum
        { B_RIGHT_ARROW, 10 },
        { B_UP_ARROW, 20 },
        { B_DOWN_ARROW, 10 },
        { B_LEFT_ARROW, 0 },
    };
    for (const auto& press : presses) {
        ASSERT_TRUE(tester.PressKey(fWindow, press.key));
        EXPECT_EQ(slider->Value(), press.expected) << "key " << press.key;
    }
    for (int i = 0; i < 12; i++)
        ASSERT_TRUE(tester.PressKey(fWindow, B_RIGHT_ARROW));
    EXPECT_EQ(slider->Value(), 100);

    // One message for each change, none for a press that changed nothing.
    Settle();
    // The opening click and the first left arrow leave the value at 0 and send nothing. The next
    // four presses give 10, 20, 10 and 0. Of the twelve that follow, ten change the value and two
    // find it at 100 already, which makes 14 messages in all.
    const std::vector<int32> expected = { 10, 20, 10, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100 };
    EXPECT_EQ(SentValues(kSlid, slider), expected);
}

TEST_F(SliderTest, AnIncrementThatOvershootsStopsAtTheEnd)
{
    MakeWindow();
    auto* slider = Add(new BSlider(BRect(5, 5, 200, 60), "odd", "Odd", nullptr, -5, 17));
    slider->SetKeyIncrementValue(10);
    slider->SetValue(12);
    ShowAndWait();
    // Clicks where the value already is, to take the focus without moving it: 12 lies 17 of 22
    // steps along the bar.
    ASSERT_TRUE(tester.Click(slider, PointFor(slider, 12)));
    ASSERT_EQ(slider->Value(), 12);
    ASSERT_TRUE(tester.PressKey(fWindow, B_RIGHT_ARROW));
    // 12 + 10 = 22 is cut to 17. The next step counts from 17, not from 22, and gives 7. The two
    // after it lead to -3 and then, as -13 is too low, to -5.
    EXPECT_EQ(slider->Value(), 17);
    ASSERT_TRUE(tester.PressKey(fWindow, B_LEFT_ARROW));
    EXPECT_EQ(slider->Value(), 7);
    ASSERT_TRUE(tester.PressKey(fWindow, B_LEFT_ARROW));
    ASSERT_TRUE(tester.PressKey(fWindow, B_LEFT_ARROW));
    EXPECT_EQ(slider->Value(), -5);
}

TEST_F(SliderTest, ClickingAndDraggingSetTheValueUnderThePointer)
{
    BSlider* slider = MakeStatusSlider(new BMessage(kSlid));
    slider->SetModificationMessage(new BMessage(kSliding));
    ShowAndWait();

    ASSERT_TRUE(tester.Click(slider, PointFor(slider, 100)));
    EXPECT_EQ(slider->Value(), 100);
    // Beyond the bar's ends the value stays at the limit.
    const BRect bounds = slider->Bounds();
    ASSERT_TRUE(tester.Drag(slider, PointFor(slider, 100), BPoint(bounds.left, PointFor(slider, 0).y)));
    EXPECT_EQ(slider->Value(), 0);
    // Each drag starts at the value the last gesture left, so pressing the button does not itself
    // move the slider.
    ASSERT_TRUE(tester.Drag(slider, PointFor(slider, 0), PointFor(slider, 30)));
    EXPECT_EQ(slider->Value(), 30);

    Settle();
    // One message per gesture, at its end; the modification message while the button is down.
    const std::vector<int32> expected = { 100, 0, 30 };
    EXPECT_EQ(SentValues(kSlid, slider), expected);
    const std::vector<int32> sliding = SentValues(kSliding, slider);
    // The number of moves in a drag is not fixed here, so only the last value is checked. ASSERT
    // stops the test before back(), which is undefined on an empty vector.
    ASSERT_FALSE(sliding.empty());
    EXPECT_EQ(sliding.back(), 30);
}

TEST_F(SliderTest, WithoutAMessageTheUserChangesTheValueAndNothingIsSent)
{
    BSlider* slider = MakeStatusSlider(nullptr);
    ShowAndWait();
    ASSERT_TRUE(tester.Click(slider, PointFor(slider, 50)));
    ASSERT_TRUE(tester.PressKey(fWindow, B_RIGHT_ARROW));
    // 50 from the click and one increment of 10 from the key, so both kinds of input took effect.
    EXPECT_EQ(slider->Value(), 60);
    Settle();
    // The window got the marker and nothing else: no message, not even an empty one.
    EXPECT_EQ(fLog.Count(0) + fLog.Count(B_CONTROL_INVOKED), 0u);
}

TEST_F(SliderTest, DisabledSliderIgnoresTheUser)
{
    BSlider* slider = MakeStatusSlider(new BMessage(kSlid));
    slider->SetValue(40);
    slider->SetEnabled(false);
    ShowAndWait();
    EXPECT_FALSE(tester.IsShownEnabled(slider));
    // The tester's results are left unchecked, as only the value counts. From 40, the click would
    // lead to 90 and the key alone to 50, so a final 40 means neither got through.
    tester.Click(slider, PointFor(slider, 90));
    tester.PressKey(fWindow, B_RIGHT_ARROW);
    EXPECT_EQ(slider->Value(), 40);
    Settle();
    EXPECT_EQ(fLog.Count(kSlid), 0u);
}

TEST_F(SliderTest, ValuesAndLimitsClamp)
{
    MakeWindow();
    auto* slider = Add(new BSlider(BRect(5, 5, 200, 60), "clamp", nullptr, nullptr, 0, 100));
    const struct {
        int32 set;
        int32 expected;
    } cases[] = { { 55, 55 }, { -1, 0 }, { 101, 100 }, { INT32_MIN, 0 }, { INT32_MAX, 100 } };
    // The window is not shown, so this covers values set from code. The int32 extremes would
    // expose arithmetic that overflows before the value is clamped.
    for (const auto& each : cases) {
        slider->SetValue(each.set);
        EXPECT_EQ(slider->Value(), each.expected) << each.set;
    }
    slider->SetValue(80);
    // 80 fits 0 to 100 but not 10 to 50, so the new limits pull the value down to the nearer end,
    // 50.
    slider->SetLimits(10, 50);
    EXPECT_EQ(slider->Value(), 50);
    int32 minimum = 0;
    int32 maximum = 0;
    slider->GetLimits(&minimum, &maximum);
    EXPECT_EQ(minimum, 10);
    EXPECT_EQ(maximum, 50);
}

TEST_F(SliderTest, LabelsArePlainTextHandedBackUnchanged)
{
    MakeWindow();
    // Some toolkits read an ampersand as a shortcut mark and tags as rich text, so these strings
    // would show any escaping or stripping on the way.
    auto* slider = Add(new BSlider(BRect(5, 5, 295, 60), "plain", "Tom & <b>Jerry</b>", nullptr, 0, 10));
    slider->SetLimitLabels("&0", "<i>10</i>");
    EXPECT_STREQ(slider->Label(), "Tom & <b>Jerry</b>");
    EXPECT_STREQ(slider->MinLimitLabel(), "&0");
    EXPECT_STREQ(slider->MaxLimitLabel(), "<i>10</i>");
    // Null takes a limit label away, and the getters then return null rather than an empty string.
    slider->SetLimitLabels(nullptr, nullptr);
    EXPECT_EQ(slider->MinLimitLabel(), nullptr);
    EXPECT_EQ(slider->MaxLimitLabel(), nullptr);
}

} // namespace
