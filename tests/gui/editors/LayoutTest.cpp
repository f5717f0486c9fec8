/*
 * Opens the entry windows, the categories window and their prompts, and compares where views are
 * drawn with places computed from the font's measurements. The first tests check exact frames, to
 * within a pixel, and that texts are not clipped. The parameterized test walks the whole view tree
 * at several font sizes and checks containment and overlap instead, which needs no expected
 * numbers. Views are found by name, and frames are compared in window coordinates. Most windows
 * are also saved as screenshots.
 */
#include "EntryWindowFixture.h"

#include "editors/AppointmentWindow.h"
#include "editors/CategoriesWindow.h"
#include "editors/TaskWindow.h"
#include "entries/Appointment.h"
#include "entries/EntryStore.h"
#include "entries/Task.h"

#include <app/AppDefs.h>
#include <interface/Alert.h>
#include <interface/Button.h>
#include <interface/Font.h>
#include <interface/InterfaceDefs.h>
#include <interface/ListView.h>
#include <interface/TabView.h>
#include <interface/TextControl.h>
#include <interface/TextView.h>
#include <interface/View.h>
#include <interface/Window.h>
#include <support/Rect.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Screenshots go where a developer looks at them after a build.
std::string ScreenshotPath(const char* name)
{
    // Creating a folder that is already there is no error, so each test can call this without
    // regard to order.
    std::filesystem::create_directories(WENDLOW_SCREENSHOT_DIR);
    return std::string(WENDLOW_SCREENSHOT_DIR) + "/" + name;
}

// Expected places are computed from measured labels instead of fixed numbers, so they hold for
// whatever plain font is set.
float Width(const char* text)
{
    return be_plain_font->StringWidth(text);
}

// The font's leading is left out: the sum covers one line's ascent and descent without the gap to
// the next line.
float FontHeight()
{
    font_height height;
    be_plain_font->GetHeight(&height);
    return height.ascent + height.descent;
}

// The room a one-line field keeps above its text for stacked accents.
float AccentRoom()
{
    return be_plain_font->AccentRoom();
}

class LayoutTest : public EntryWindowFixture {
protected:
    // A name without a view is passed over here, so the remaining names are still checked.
    void ExpectWhole(BWindow* window, const std::vector<const char*>& names)
    {
        for (const char* name : names) {
            BView* view = View(window, name);
            if (view != nullptr) {
                EXPECT_TRUE(fTester.ShowsTextWhole(view)) << name << " is clipped";
            }
        }
    }
    // Where the view is drawn, in its window's coordinates.
    BRect Frame(BWindow* window, const char* name)
    {
        // A missing view yields a default rectangle, so the callers' comparisons can run without
        // touching a null pointer.
        BView* view = View(window, name);
        return view != nullptr ? fTester.ShownFrame(view) : BRect();
    }
    // Frames are drawn on whole pixels: an edge may lie up to one pixel from its computed place.
    void ExpectLeftTop(BWindow* window, const char* name, BPoint origin, float left, float top)
    {
        // Only the corner is compared, for views whose right and bottom edges a test leaves open.
        // The origin is the container's corner in window coordinates, so the numbers can be given
        // relative to a tab or a box. With origin.x 9 and left 7, a drawn left edge from 15 to 17
        // passes.
        BRect frame = Frame(window, name);
        EXPECT_NEAR(frame.left, origin.x + left, 1) << name;
        EXPECT_NEAR(frame.top, origin.y + top, 1) << name;
    }
    void ExpectFrame(BWindow* window, const char* name, BPoint origin, BRect expected)
    {
        ExpectLeftTop(window, name, origin, expected.left, expected.top);
        BRect frame = Frame(window, name);
        EXPECT_NEAR(frame.right, origin.x + expected.right, 1) << name;
        EXPECT_NEAR(frame.bottom, origin.y + expected.bottom, 1) << name;
    }
};

TEST_F(LayoutTest, TaskWindowShowsEveryControlWholeAtItsFrame)
{
    MakeFolder("Tasks");
    fRegistry.AddCategory("Home");
    Task* task = new Task();
    task->SetSummary("Renew the passport");
    task->SetDescription("Photos, the old passport and the form.");
    task->SetCategory("Errands");
    task->SetStatus(40);
    task->SetPriority(3);
    // With a deadline set the date chooser is shown, so its fields can be checked below.
    task->SetDeadline(LocalTime(CurrentYear(), 11, 28, 16, 45));
    TaskWindow* window = Open(new TaskWindow(task));

    const float H = FontHeight();
    // The summary is taller by the room for stacked accents, which moves the views below it down and
    // the bottom row up.
    const float A = AccentRoom();
    // The frames are given in the window's own coordinates. With H = 14 and A = 3 the summary ends
    // at 14 + 9 + 3 = 26, the slider spans 28 + 59 + 3 = 90 to 56 + 79 + 3 = 138, the description
    // 144 to 239 - 17 = 222, and the bottom row starts at 242 - 17 = 225. The description takes up
    // what a larger font adds above and below it.
    const BPoint origin(0, 0);
    ExpectFrame(window, "summary", origin, BRect(5, 5, 295, H + 9 + A));
    ExpectFrame(window, "status_slider", origin, BRect(5, 2 * H + 59 + A, 295, 4 * H + 79 + A));
    ExpectFrame(window, "description_scroll", origin, BRect(3, 4 * H + 85 + A, 297, 239 - H - A));
    ExpectLeftTop(window, "category", origin, 5, 242 - H - A);
    ExpectLeftTop(window, "category_field", origin, 25 + Width("Category"), 242 - H - A);
    // This field is placed from the right, so a wider label moves its left edge left: a label 40
    // wide puts it at 217. The category field moves right with its label instead.
    ExpectLeftTop(window, "priority", origin, 257 - Width("Priority"), 242 - H - A);
    ExpectLeftTop(window, "Date", origin, 5 + 12, H + 14 + 25 + A);
    ExpectWhole(window,
        { "summary", "deadline", "Date", "year", "month", "day", "hour", "minute", "status_slider",
            "description_scroll", "category", "category_field", "priority" });
    EXPECT_TRUE(fTester.SaveScreenshot(window, ScreenshotPath("task_window.png").c_str()));
}

TEST_F(LayoutTest, AppointmentWindowShowsEveryControlWholeAtItsFrame)
{
    MakeFolder("Appointments");
    Appointment* appointment = new Appointment();
    appointment->SetSummary("Dentist");
    appointment->SetDescription("Bring the card.");
    appointment->SetCategory("Health");
    appointment->SetStart(LocalTime(CurrentYear(), 11, 28, 16, 45));
    appointment->SetEnd(LocalTime(CurrentYear(), 11, 28, 18, 30));
    AppointmentWindow* window = Open(new AppointmentWindow(appointment));

    const float H = FontHeight();
    // The General tab's own origin, found from its summary at (Fl + 5, Ft + 5) with F = (2, 2, 321, Fb).
    BRect summary = Frame(window, "summary");
    // The 7 is the tab's own 2 plus the summary's 5. The places below are measured from this
    // point, so the height of the tab row above it does not enter into them.
    const BPoint origin(summary.left - 7, summary.top - 7);
    float tabHeight = 0;
    // The tab view belongs to the window's thread, so its height is read with the window locked.
    Locked(window, [&] { tabHeight = static_cast<BTabView*>(window->FindView("tab_view"))->TabHeight(); });
    // The bottom edge moves up as the tabs grow. With tabs 24 high, H = 14 and A = 3, Fb is 320,
    // the description ends at 320 - 14 - 14 - 3 = 289 and the bottom row starts at 320 - 14 - 11 -
    // 3 = 292.
    const float Fb = 344 - tabHeight;
    const float A = AccentRoom();
    ExpectFrame(window, "summary", origin, BRect(7, 7, 316, H + 11 + A));
    ExpectFrame(window, "description_scroll", origin, BRect(5, 3 * H + 69 + A, 318, Fb - H - 14 - A));
    ExpectLeftTop(window, "category", origin, 7, Fb - H - 11 - A);
    ExpectLeftTop(window, "category_field", origin, 27 + Width("Category"), Fb - H - 11 - A);
    // The alarm field keeps the row's top and its right edge; it grows left as far as its longest choice needs.
    const BRect alarm = Frame(window, "alarm");
    EXPECT_NEAR(alarm.top, origin.y + Fb - H - 11 - A, 1);
    // The left edge has an upper limit only. With "Alarm" 35 wide the field must start at 321 - 45
    // - 35 = 241 or further left, plus the pixel of tolerance.
    EXPECT_LE(alarm.left, origin.x + 321 - 45 - Width("Alarm") + 1);
    EXPECT_LE(alarm.right, origin.x + 321);
    // Inside the box at (7, H + 16 + A): the chooser lines up with the hour field's pop-up.
    const BPoint box(origin.x + 7, origin.y + H + 16 + A);
    // Both rows in the box are placed by the width of "Duration:". At 55 for that label and 14 for
    // "01", the date starts at 55 + 9 = 64 and the minutes at 55 + 14 + 33 = 102, both from the
    // box's left edge.
    ExpectLeftTop(window, "Date", box, Width("Duration:") + 9, 25);
    ExpectLeftTop(window, "hour_duration", box, 2, H + 38);
    ExpectLeftTop(window, "minutes_duration", box, Width("Duration:") + Width("01") + 33, H + 38);
    ExpectWhole(window,
        { "tab_view", "summary", "start_duration", "Date", "year", "month", "day", "hour", "minute", "hour_duration",
            "minutes_duration", "description_scroll", "category", "category_field", "alarm" });
    EXPECT_TRUE(fTester.SaveScreenshot(window, ScreenshotPath("appointment_window.png").c_str()));
}

TEST_F(LayoutTest, PeopleTabShowsItsListWhole)
{
    MakeFolder("Appointments");
    MakeFolder("People");
    // One person file carries a name attribute and the other does not, so the list is checked with
    // both kinds.
    std::string ann = MakeFile("People/ann", "application/x-person", { { "META:name", TypedText("Ann Archer") } });
    std::string bob = MakeFile("People/Bob Baker", "application/x-person");
    AppointmentWindow* window = Open(new AppointmentWindow(new Appointment()));

    BView* list = ShowPeopleTab(window);
    ASSERT_TRUE(fTester.DropFiles(list, { BString(ann.c_str()), BString(bob.c_str()) }));
    int32 listed = 0;
    // The list may fill after DropFiles has returned, so the count is polled, each time with the
    // window locked. Measuring before both rows are there would check an incomplete list.
    ASSERT_TRUE(fTester.WaitFor([&] {
        Locked(window, [&] { listed = static_cast<BListView*>(window->FindView("people_list"))->CountItems(); });
        return listed == 2;
    }));

    ExpectWhole(window, { "tab_view", "people_scroll", "people_list" });
    EXPECT_TRUE(fTester.SaveScreenshot(window, ScreenshotPath("appointment_people_tab.png").c_str()));
}

TEST_F(LayoutTest, ImportedLocationAndAttendeesShowWhole)
{
    MakeFolder("Appointments");
    // The attendees are one text with a line for each person: the first has a name and a reply
    // status, the second only an address.
    const std::string path = MakeFile("Appointments/Review", "text/appointment",
        { { "APPOINTMENT:summary", TypedText("Review") }, { EntryStore::kLocation, TypedText("Room 4") },
            { EntryStore::kAttendees,
                TypedText(";CN=Ana Lima;PARTSTAT=ACCEPTED:mailto:ana@example.com\n:mailto:bob@example.com") } });
    AppointmentWindow* window = Open(new AppointmentWindow(new Appointment(RefFor(path))));

    // The location has to be on display before it is measured, or the frames below could be those
    // of an earlier layout.
    ASSERT_TRUE(WaitForShown(window, "location", "Room 4"));
    ExpectWhole(window, { "category_field", "location", "alarm" });
    const BRect location = Frame(window, "location");
    // The location has to lie strictly between its neighbours; touching edges fail, because shown
    // frames include their last pixel.
    EXPECT_GT(location.left, Frame(window, "category_field").right);
    EXPECT_LT(location.right, Frame(window, "alarm").left);
    EXPECT_TRUE(fTester.SaveScreenshot(window, ScreenshotPath("appointment_imported_general.png").c_str()));

    ShowPeopleTab(window);
    ExpectWhole(window, { "people_scroll", "people_list" });
    EXPECT_TRUE(fTester.SaveScreenshot(window, ScreenshotPath("appointment_imported_people.png").c_str()));
}

TEST_F(LayoutTest, SavePromptAndFailureReportShowTheirTextsWhole)
{
    // A file where the "Tasks" folder goes: the save fails, and its report names the whole path.
    {
        // Opening the stream creates the empty file, and the inner scope closes it before the
        // window is opened.
        std::ofstream blocker(PathOf("Tasks"));
    }
    TaskWindow* window = Open(new TaskWindow(new Task()));
    ASSERT_TRUE(fTester.TypeText(View(window, "summary"), "Call Bob"));
    BWindow* prompt = CloseAndWaitForPrompt(window);
    ASSERT_NE(prompt, nullptr);
    BAlert* alert = static_cast<BAlert*>(prompt);
    for (BView* view : { static_cast<BView*>(alert->TextView()), static_cast<BView*>(alert->ButtonAt(0)),
             static_cast<BView*>(alert->ButtonAt(1)), static_cast<BView*>(alert->ButtonAt(2)) })
        EXPECT_TRUE(fTester.ShowsTextWhole(view));
    EXPECT_TRUE(fTester.SaveScreenshot(prompt, ScreenshotPath("save_prompt.png").c_str()));

    ASSERT_TRUE(fTester.PressAlertButton("Save"));
    BWindow* failure = fTester.WaitForWindow("Not saved");
    ASSERT_NE(failure, nullptr);
    // The pointer moves on to the second alert, since the save prompt has been answered by now.
    // This one is checked for its text and its first button.
    alert = static_cast<BAlert*>(failure);
    EXPECT_TRUE(fTester.ShowsTextWhole(alert->TextView()));
    EXPECT_TRUE(fTester.ShowsTextWhole(alert->ButtonAt(0)));
    EXPECT_TRUE(fTester.SaveScreenshot(failure, ScreenshotPath("save_failed.png").c_str()));
    ASSERT_TRUE(fTester.PressAlertButton("OK"));
}

// The desktop's font at a size in points, as qt6ct sets it.
struct FontCase {
    // Becomes the last part of the test's name, so it has to be unique among the rows and made of
    // letters, digits or underscores.
    const char* name;
    float points;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in FontCase's namespace. A
// failure then names the size, as "9 pt".
void PrintTo(const FontCase& size, std::ostream* out)
{
    *out << size.points << " pt";
}

// Stacked accents, which reach above the capitals' height.
const char* const kAccents = "\u01FA\u1E4E \u1EA4u";

// Adds checks that hold at any font size: they compare the shown views with each other instead of
// with computed places.
class FontSizeLayoutTest : public LayoutTest, public ::testing::WithParamInterface<FontCase> {
protected:
    // The font is set after the base set-up and before the test body opens a window, so every
    // window in the test is laid out with it.
    void SetUp() override
    {
        LayoutTest::SetUp();
        fTester.SetDesktopFont("DejaVu Sans", GetParam().points);
    }

    // Every shown view of the window, each with the view it lies in (null for the window).
    std::vector<std::pair<BView*, BView*>> ShownViews(BWindow* window)
    {
        // Walks the tree with a stack of its own while the window is locked, so the tree cannot
        // change midway. Children are taken from the back: top views A and B come out as B, then
        // A, then what A holds. The order is therefore not that of the screen, and callers must
        // not rely on it. Hidden views are dropped after the lock is released, each judged by
        // itself.
        std::vector<std::pair<BView*, BView*>> views;
        Locked(window, [&] {
            std::vector<BView*> pending;
            for (int32 index = 0; index < window->CountChildren(); index++)
                pending.push_back(window->ChildAt(index));
            while (!pending.empty()) {
                BView* view = pending.back();
                pending.pop_back();
                views.emplace_back(view, view->Parent());
                for (int32 index = 0; index < view->CountChildren(); index++)
                    pending.push_back(view->ChildAt(index));
            }
        });
        std::erase_if(views, [&](const auto& entry) { return !fTester.IsShown(entry.first); });
        return views;
    }

    static std::string NameOf(BView* view)
    {
        return view != nullptr && view->Name() != nullptr ? view->Name() : "the window";
    }
    // Shared edges count as inside, so a view may fill its parent exactly.
    static bool Inside(const BRect& outer, const BRect& inner)
    {
        return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right
            && inner.bottom <= outer.bottom;
    }

    // Each view shows its text whole and lies whole inside its parent (the window for the top views),
    // and no two views in one parent overlap, but for a pair the window lays one over the other.
    void ExpectWholeAndApart(BWindow* window, std::pair<const char*, const char*> stacked = { "", "" })
    {
        // The window's frame is in screen coordinates while shown frames are in the window's, so
        // it is moved to (0, 0) before the two are compared.
        BRect bounds = fTester.WindowFrame(window);
        bounds.OffsetTo(0, 0);
        const auto views = ShownViews(window);
        // With few or no views the loops below would pass without having checked much.
        ASSERT_GE(views.size(), 3u);
        for (const auto& [view, parent] : views) {
            const BRect frame = fTester.ShownFrame(view);
            const BRect outer = parent != nullptr ? fTester.ShownFrame(parent) : bounds;
            EXPECT_TRUE(Inside(outer, frame)) << NameOf(view) << " sticks out of " << NameOf(parent);
            EXPECT_TRUE(fTester.ShowsTextWhole(view)) << NameOf(view) << " is clipped";
        }
        for (size_t a = 0; a < views.size(); a++) {
            for (size_t b = a + 1; b < views.size(); b++) {
                // Only views with the same parent are compared: a child always overlaps the view
                // it lies in, and views in different parents are kept apart by the containment
                // check and their parents' own comparison.
                if (views[a].second != views[b].second)
                    continue;
                const std::string first = NameOf(views[a].first);
                const std::string second = NameOf(views[b].first);
                // The pair is matched both ways round, because the walk gives no fixed order.
                if ((first == stacked.first && second == stacked.second)
                    || (first == stacked.second && second == stacked.first))
                    continue;
                // Shown frames are whole pixels, right and bottom inclusive.
                const BRect x = fTester.ShownFrame(views[a].first);
                const BRect y = fTester.ShownFrame(views[b].first);
                // Edges count as part of a view: one ending at 50 and one starting at 50 overlap,
                // one starting at 51 does not. Both directions have to meet for an overlap.
                const bool overlap = x.left <= y.right && y.left <= x.right && x.top <= y.bottom && y.top <= x.bottom;
                EXPECT_FALSE(overlap) << first << " and " << second << " overlap";
            }
        }
    }
};

// Goes through all the windows in one run for each font size. The task window stays open to the
// end, because the height of its category field is the measure of one line in the last check.
TEST_P(FontSizeLayoutTest, EveryWindowShowsItsControlsWholeAndApart)
{
    MakeFolder("Tasks");
    MakeFolder("Appointments");
    fRegistry.AddCategory("Home");
    Task* task = new Task();
    task->SetSummary(kAccents);
    task->SetCategory(kAccents);
    task->SetDeadline(LocalTime(CurrentYear(), 11, 28, 16, 45));
    TaskWindow* taskWindow = Open(new TaskWindow(task));
    ExpectWholeAndApart(taskWindow);
    // The accents rise above the capitals, so the drawn ink is checked too, besides the text check
    // that every view gets.
    EXPECT_TRUE(fTester.ShowsTextInkWhole(View(taskWindow, "summary")));
    EXPECT_TRUE(fTester.ShowsTextInkWhole(View(taskWindow, "category_field")));

    // The alarm field's prompt for a number and a unit.
    ASSERT_TRUE(fTester.ChooseMenuItem(View(taskWindow, "alarm"), "Custom…"));
    BWindow* alarmPrompt = fTester.WaitForWindow("Custom Alarm");
    ASSERT_NE(alarmPrompt, nullptr);
    ExpectWholeAndApart(alarmPrompt);
    // Escape ends the prompt without choosing an alarm, and the wait makes sure it is gone before
    // the next window opens.
    ASSERT_TRUE(fTester.PressKey(alarmPrompt, B_ESCAPE));
    ASSERT_TRUE(fTester.WaitForWindowClosed(alarmPrompt));

    Appointment* appointment = new Appointment();
    appointment->SetSummary(kAccents);
    appointment->SetStart(LocalTime(CurrentYear(), 11, 28, 16, 45));
    appointment->SetEnd(LocalTime(CurrentYear(), 11, 28, 18, 30));
    AppointmentWindow* appointmentWindow = Open(new AppointmentWindow(appointment));
    ExpectWholeAndApart(appointmentWindow);
    EXPECT_TRUE(fTester.ShowsTextInkWhole(View(appointmentWindow, "summary")));

    // One an import made shows its location between the category pair and the alarm field.
    const std::string imported = MakeFile("Appointments/Imported", "text/appointment",
        { { EntryStore::kLocation, TypedText(std::string(kAccents) + "\nRoom 4,\r\nAnnex") } });
    AppointmentWindow* importedWindow = Open(new AppointmentWindow(new Appointment(RefFor(imported))));
    // Hidden views are left out of the walk, so without this a location that never appeared would
    // go unnoticed.
    ASSERT_TRUE(fTester.IsShown(View(importedWindow, "location")));
    ExpectWholeAndApart(importedWindow);

    (new CategoriesWindow())->Show();
    BWindow* categories = fTester.WaitForWindow("Categories");
    ASSERT_NE(categories, nullptr);
    ExpectWholeAndApart(categories);

    ASSERT_TRUE(fTester.Click(View(categories, "add_button")));
    BWindow* prompt = fTester.WaitForWindow("Name");
    ASSERT_NE(prompt, nullptr);
    // The button lies inside the field's frame, below the one line the field shows.
    ExpectWholeAndApart(prompt, { "input_field", "create_button" });
    BView* field = View(prompt, "input_field");
    // The text is set with the window locked, and the wait that follows lets the display catch up
    // before the ink is examined.
    Locked(prompt, [&] { static_cast<BTextControl*>(field)->SetText(kAccents); });
    ASSERT_TRUE(WaitForShown(prompt, "input_field", kAccents));
    EXPECT_TRUE(fTester.ShowsTextInkWhole(field));
    // The category field shows a single line, so its height stands for one line at this font size.
    // With the field's top at 2 and a line height of 20, the button has to start below 22.
    const BRect line = fTester.ShownFrame(View(taskWindow, "category_field"));
    EXPECT_GT(fTester.ShownFrame(View(prompt, "create_button")).top, fTester.ShownFrame(field).top + line.Height());
    ASSERT_TRUE(fTester.PressKey(prompt, B_ESCAPE));
    ASSERT_TRUE(fTester.WaitForWindowClosed(prompt));
}

// Each size runs as a test of its own, named after its row, as in
// Sizes/FontSizeLayoutTest.EveryWindowShowsItsControlsWholeAndApart/Pt9.
INSTANTIATE_TEST_SUITE_P(Sizes, FontSizeLayoutTest,
    ::testing::Values(FontCase { "Pt9", 9 }, FontCase { "Pt11", 11 }, FontCase { "Pt12", 12 }, FontCase { "Pt16", 16 },
        FontCase { "Pt20", 20 }),
    [](const ::testing::TestParamInfo<FontCase>& info) { return info.param.name; });

} // namespace
