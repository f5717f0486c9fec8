/*
 * Checks that controls given small frames computed from the plain font still show their text
 * whole, stay where they were put and react to clicks and typing. Each layout case builds its
 * views on the fixture's window, calls Show(), and then works through the tester, which types,
 * clicks and reports the frames and texts as shown. Messages sent by the controls end up in the
 * shared log, where the cases count them and look up their source. Changes to the view tree of a
 * shown window are made under its lock.
 */
#include "TestWindows.h"

#include <interface/Box.h>
#include <interface/Button.h>
#include <interface/CheckBox.h>
#include <interface/Font.h>
#include <interface/ScrollView.h>
#include <interface/StringView.h>
#include <interface/TextControl.h>
#include <interface/TextView.h>
#include <interface/Window.h>
#include <interface/testing/InterfaceTester.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>

namespace {

// The height of one text line, without the font's leading. It need not be a whole number, so
// frames computed from it can have fractional edges.
float H()
{
    font_height height;
    be_plain_font->GetHeight(&height);
    return height.ascent + height.descent;
}

float w(const char* text)
{
    return be_plain_font->StringWidth(text);
}

// Windows laid out as the editor windows lay out theirs: small frames computed from the plain font.
class LayoutTest : public testing::Test {
protected:
    void TearDown() override
    {
        // Quit() needs the lock only once the window runs; a case that ends before Show() leaves a
        // window that can quit at once.
        if (!fWindow->IsRunning()) {
            fWindow->Quit();
            return;
        }
        tester.RunOnThread([&] {
            if (fWindow->Lock())
                fWindow->Quit();
        });
    }

    void Show()
    {
        fWindow->Show();
        ASSERT_NE(tester.WaitForWindow(fWindow->Title()), nullptr);
    }

    BInterfaceTester tester;
    MessageLog fLog;
    // Declared after the tester and the log because members are initialised in this order: the
    // window takes the log's address, and the tester is set up before any window is made.
    RecordingWindow* fWindow = new RecordingWindow(&fLog);
};

} // namespace

TEST(FontTest, PlainFontIsTheToolkitsFixedFontOnEveryThread)
{
    BInterfaceTester tester;
    EXPECT_EQ(be_plain_font->Family(), BString("DejaVu Sans")); // installed, not a fallback
    font_height height;
    be_plain_font->GetHeight(&height);
    EXPECT_GT(height.ascent, 0);
    EXPECT_GT(height.descent, 0);
    EXPECT_EQ(be_plain_font->StringWidth(""), 0);
    const float width = be_plain_font->StringWidth("Category");
    EXPECT_GT(width, be_plain_font->StringWidth("Cat"));

    // Measured again on a second thread, where the same font must give the same numbers. The
    // results are written through references and read after RunOnThread() returns.
    float otherWidth = 0;
    font_height otherHeight {};
    tester.RunOnThread([&] {
        otherWidth = be_plain_font->StringWidth("Category");
        be_plain_font->GetHeight(&otherHeight);
    });
    EXPECT_EQ(otherWidth, width);
    EXPECT_EQ(otherHeight.ascent, height.ascent);

    BFont bold(be_bold_font);
    EXPECT_GT(bold.StringWidth("Category"), width);
}

TEST_F(LayoutTest, EditorFramesShowTheirControlsWhole)
{
    const float h = H();
    auto* background = new BView(fWindow->Bounds(), "background", B_FOLLOW_ALL_SIDES, 0);
    background->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
    auto* summary = new BTextControl(BRect(5, 5, 295, h + 9), "summary", "Summary", "", nullptr);
    // The divider is where the label's part ends: the label's width and a gap of 5.
    summary->SetDivider(w("Summary") + 5);
    auto* box = new BBox(BRect(5, h + 14, 295, 2 * h + 54), nullptr, B_FOLLOW_LEFT | B_FOLLOW_TOP,
        B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP, B_FANCY_BORDER);
    // Only 10 high, less than a text line, and placed in window coordinates. As the box's label it
    // is moved to the box's top edge and grown, so this position does not last.
    auto* deadline = new BCheckBox(
        BRect(257 - w("Priority"), 237 - h, 295, 247 - h), "deadline", "Deadline", new BMessage('tggl'));
    // A bottom-row control: its frame's bottom lies above its top.
    auto* category = new BTextControl(
        BRect(25 + w("Category"), 242 - h, 95 + w("Category"), 237 - h), "category_field", nullptr, "", nullptr);
    background->AddChild(summary);
    background->AddChild(category);
    // Makes the check box a child of the box, so it is not added to the background itself.
    box->SetLabel(deadline);
    background->AddChild(box);
    fWindow->AddChild(background);
    Show();

    ASSERT_TRUE(tester.TypeText(summary, "A summary as long as the field shows"));
    ASSERT_TRUE(tester.TypeText(category, "Home"));
    for (BView* view : std::initializer_list<BView*> { summary, category, deadline }) {
        SCOPED_TRACE(view->Name());
        EXPECT_TRUE(tester.ShowsTextWhole(view));
    }

    // The bottom-row control keeps its top and is one text line high, with room above it for
    // stacked accents.
    const BRect frame = tester.ShownFrame(category);
    // The shown frame has whole coordinates while h may be fractional: with h = 12.8 the top 229.2
    // becomes 229. The bottom was given as 237 - h, 5 above the top, so the height must come from
    // the control.
    EXPECT_EQ(frame.top, std::lround(242 - h));
    // A BRect includes both its edges, so a height of 9 covers 10 rows; hence the + 1.
    EXPECT_GE(frame.Height() + 1, h + be_plain_font->AccentRoom());
    EXPECT_LE(frame.Height() + 1, h + 8 + be_plain_font->AccentRoom());
    EXPECT_STREQ(category->Text(), "Home");

    // The box's label: its first child, in its top edge, grown from 10 high to show its text.
    EXPECT_EQ(box->LabelView(), deadline);
    EXPECT_EQ(box->ChildAt(0), deadline);
    const BRect label = deadline->Frame();
    EXPECT_EQ(label.top, 0);
    EXPECT_GE(label.Height() + 1, h);
    // The label is still a working control inside the box: one click sends its message and turns
    // it on.
    ASSERT_TRUE(tester.Click(deadline));
    ASSERT_TRUE(tester.WaitFor([&] { return fLog.Count('tggl') == 1; }));
    EXPECT_EQ(deadline->Value(), B_CONTROL_ON);
}

TEST_F(LayoutTest, SmallButtonsShowTheirLabels)
{
    auto* create = new BButton(BRect(105, 24, 145, 48), "create_button", "Create", new BMessage('crea'));
    auto* remove = new BButton(BRect(184, 7, 245, 27), "delete_button", "Delete", new BMessage('dele'));
    auto* check = new BCheckBox(BRect(10, 60, 200, 69), "check", "Start & Duration", nullptr);
    fWindow->AddChild(create);
    fWindow->AddChild(remove);
    fWindow->AddChild(check);
    Show();
    EXPECT_TRUE(tester.ShowsTextWhole(create));
    EXPECT_TRUE(tester.ShowsTextWhole(remove));
    EXPECT_TRUE(tester.ShowsTextWhole(check));
    // The button keeps the exact frame it was given, while for the check box, 9 high, only the top
    // is fixed: it may grow downwards.
    EXPECT_EQ(create->Frame(), BRect(105, 24, 145, 48));
    EXPECT_EQ(check->Frame().top, 60);
}

TEST_F(LayoutTest, AnElidingLineTooLongEndsInAnEllipsisAndShowsWholeInItsToolTip)
{
    // The markup and the entity are there to show that the tool tip gives them back letter by
    // letter.
    const std::string whole = "Sync could not start: the server answered 503 Service Unavailable for "
                              "https://dav.example.com/alice/calendars/tasks/ <b>twice</b> &amp; gave up.";
    auto* line = new BStringView(BRect(10, 10, 210, 10 + H()), "line", whole.c_str(), B_FOLLOW_LEFT_RIGHT);
    line->SetEliding(true);
    fWindow->AddChild(line);
    Show();

    const std::string shown = tester.ShownText(line).Std();
    // The ellipsis takes three bytes in UTF-8. With fewer than three, size() - 3 would wrap around
    // and substr() would throw.
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown.substr(shown.size() - 3), "\xE2\x80\xA6");
    // What stands before the ellipsis must be an unchanged beginning of the whole text.
    EXPECT_EQ(whole.compare(0, shown.size() - 3, shown, 0, shown.size() - 3), 0) << shown;
    EXPECT_TRUE(tester.ShowsTextWhole(line));
    EXPECT_EQ(tester.ToolTip(line).Std(), whole); // as text: no markup taken
    EXPECT_EQ(std::string(line->Text()), whole);

    // Made wide enough, it shows whole and needs no tool tip.
    const char* medium = "12 tasks and 3 appointments shown; 1 overdue.";
    // The text must be too long for the line at first, or the widening below would prove nothing.
    ASSERT_GT(w(medium), line->Bounds().Width() + 10);
    line->SetText(medium);
    EXPECT_NE(tester.ShownText(line).Std(), medium);
    tester.RunOnThread([&] {
        if (fWindow->Lock()) {
            line->ResizeTo(w(medium) + 8, line->Bounds().Height());
            fWindow->Unlock();
        }
    });
    // Polled, because the new width may take effect only after the resize call has returned.
    EXPECT_TRUE(tester.WaitFor([&] { return tester.ShownText(line).Std() == medium; }, 5'000'000))
        << tester.ShownText(line).Std();
    EXPECT_TRUE(tester.ToolTip(line).IsEmpty());

    // A shorter text is not cut at all.
    line->SetText("Short.");
    EXPECT_EQ(tester.ShownText(line).Std(), "Short.");

    // Wrapping, it fills its lines first and ends in "…" only after the last.
    auto* lines = new BStringView(BRect(10, 40, 210, 40 + 2 * H() + 6), "lines", whole.c_str());
    lines->SetWrapping(true);
    lines->SetEliding(true);
    tester.RunOnThread([&] {
        if (fWindow->Lock()) {
            fWindow->AddChild(lines);
            fWindow->Unlock();
        }
    });
    const std::string wrapped = tester.ShownText(lines).Std();
    // More text than the single line showed means that the second line was used. It also keeps
    // size() - 3 below in range.
    ASSERT_GT(wrapped.size(), shown.size()) << wrapped;
    EXPECT_EQ(wrapped.substr(wrapped.size() - 3), "\xE2\x80\xA6");
    EXPECT_TRUE(tester.ShowsTextWhole(lines));
    EXPECT_EQ(tester.ToolTip(lines).Std(), whole);
}

TEST_F(LayoutTest, ButtonUnderATallTextFieldStaysVisibleAndClickable)
{
    // A one-line prompt: the field's frame covers the button, which lies 22 below the field's top.
    auto* background = new BView(BRect(0, 0, 150, 50), "background", B_FOLLOW_ALL_SIDES, 0);
    auto* field = new BTextControl(BRect(2, 2, 148, 48), "input_field", nullptr, nullptr, new BMessage('inpt'));
    auto* create = new BButton(BRect(105, 24, 145, 48), "create_button", "Create", new BMessage('inpt'));
    create->MakeDefault(true);
    background->AddChild(create);
    // Added after the button, so it lies above it where they overlap. Its frame, 2 to 48 in both
    // the vertical and most of the horizontal, would hide the button at 24 to 48 if the field
    // filled it.
    background->AddChild(field);
    fWindow->AddChild(background);
    Show();

    EXPECT_TRUE(tester.ShowsTextWhole(create));
    ASSERT_TRUE(tester.Click(create));
    ASSERT_TRUE(tester.WaitFor([&] { return fLog.Count('inpt') == 1; }));
    // Both controls send 'inpt', so only the source pointer tells which one did.
    void* source = nullptr;
    fLog.Of('inpt')[0].message.FindPointer("source", &source);
    EXPECT_EQ(source, create);

    // The field is the line at its top, and takes typing and Enter there.
    ASSERT_TRUE(tester.TypeText(field, "Garden\n"));
    // One more message, from the field: Enter there invokes the field, not the default button, and
    // adds no line break to the text.
    ASSERT_TRUE(tester.WaitFor([&] { return fLog.Count('inpt') == 2; }));
    fLog.Of('inpt')[1].message.FindPointer("source", &source);
    EXPECT_EQ(source, field);
    EXPECT_STREQ(field->Text(), "Garden");
    EXPECT_TRUE(tester.ShowsTextWhole(field));
}

TEST_F(LayoutTest, ScrollViewWrapsItsTargetWithBorderAndBar)
{
    // A border style and the width it adds on each side of the target.
    struct Case {
        border_style border;
        float size;
    };
    const Case cases[] = { { B_FANCY_BORDER, 2 }, { B_PLAIN_BORDER, 1 }, { B_NO_BORDER, 0 } };
    float top = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const BRect frame(5, top, 281, top + 60);
        auto* text = new BTextView(
            frame, "description", BRect(0, 0, 276, 60), B_FOLLOW_ALL_SIDES, B_WILL_DRAW | B_PULSE_NEEDED);
        auto* scroll = new BScrollView("description_scroll", text, B_FOLLOW_ALL_SIDES, 0, false, true, c.border);
        fWindow->AddChild(scroll);
        // The scroll view grows around the target, which stays in place on the window. With the
        // fancy border the text at (5, 5) gives a scroll view at (3, 3) and moves to (2, 2) inside
        // it.
        EXPECT_EQ(
            scroll->Frame(), BRect(5 - c.size, top - c.size, 281 + c.size + B_V_SCROLL_BAR_WIDTH, top + 60 + c.size));
        EXPECT_EQ(text->Frame(), BRect(c.size, c.size, c.size + 276, c.size + 60));
        EXPECT_EQ(text->Parent(), scroll);
        EXPECT_EQ(scroll->Target(), text);
        // A step of 75 clears the tallest scroll view, 60 and two borders of 2, so the three do
        // not overlap.
        top += 75;
    }
    Show();
    // All three text views have this name; the one found is enough for typing.
    BView* text = fWindow->FindView("description");
    ASSERT_TRUE(tester.TypeText(text, "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight"));
    EXPECT_STREQ(static_cast<BTextView*>(text)->Text(), "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight");
}

TEST_F(LayoutTest, BoxTextLabelReplacesTheViewLabel)
{
    auto* box = new BBox(BRect(5, 5, 200, 100), "box");
    auto* check = new BCheckBox(BRect(0, 0, 50, 9), "check", "Start & Duration", nullptr);
    box->SetLabel(check);
    fWindow->AddChild(box);
    Show();
    EXPECT_TRUE(tester.ShowsTextWhole(check));
    EXPECT_EQ(box->Label(), nullptr);

    tester.RunOnThread([&] {
        // A failed ASSERT leaves only this lambda, before the Unlock() that would have no lock to
        // release.
        ASSERT_TRUE(fWindow->Lock());
        box->SetLabel("Tom & Jerry");
        fWindow->Unlock();
    });
    EXPECT_EQ(box->LabelView(), nullptr);
    // The text label takes the check box out of the box, not just out of sight.
    EXPECT_EQ(box->CountChildren(), 0);
    EXPECT_STREQ(box->Label(), "Tom & Jerry");
    // The ampersand is shown as itself, not taken as the mark of a shortcut key.
    EXPECT_EQ(tester.ShownText(box), BString("Tom & Jerry"));
    EXPECT_TRUE(tester.ShowsTextWhole(box));
}
