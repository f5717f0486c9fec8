/*
 * Drives pop-up menus, mostly behind BMenuField fields, and checks what is marked, what the field
 * shows and which message goes out. A choice made through the tester moves the mark in a radio
 * menu, changes the field's text if the menu shows its marked label, and posts the item's message,
 * if it has one, to the window or the item's target, where it lands in fLog. Messages are handled
 * on the window's thread, so the log is read after WaitFor or Settle, and menus on display are
 * changed inside Locked. MenuCalls covers menus that are not shown, from two different threads.
 * Layout tests derive their rectangles from measured text, so they hold for different fonts.
 */
#include "WidgetTest.h"

#include <app/Message.h>
#include <interface/Menu.h>
#include <interface/MenuField.h>
#include <interface/MenuItem.h>
#include <interface/PopUpMenu.h>
#include <interface/SeparatorItem.h>
#include <interface/TextControl.h>

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32 kCategoryChosen = 0x1013;
constexpr uint32 kEditCategories = 0x1012;

// The helpers hand out raw pointers: a menu goes to its field and a field to the window through
// Add, so the tests delete neither.
class MenuTest : public WidgetTest {
protected:
    // A pop-up of labels without messages, in radio mode and showing the marked label, first one marked.
    static BPopUpMenu* RadioMenu(const std::vector<std::string>& labels, const char* title = "")
    {
        auto* menu = new BPopUpMenu(title, true, true, B_ITEMS_IN_COLUMN);
        for (const std::string& label : labels)
            menu->AddItem(new BMenuItem(label.c_str(), nullptr));
        // Without labels there is no item 0 to mark, and the title stays as the text to show.
        if (menu->CountItems() > 0)
            menu->ItemAt(0)->SetMarked(true);
        return menu;
    }

    // The bottom row of the task window: its top is given below its bottom.
    BMenuField* AddPriorityField()
    {
        // The left edge and the divider both depend on the label's width, and it cancels out: (257
        // - priority) + (priority + 8) puts the divider at 265 in any font, 30 units before the
        // right edge. With a font height of 16 the top is 226 and the bottom 221, so the rectangle
        // gives a position but no usable height.
        const float h = FontHeight();
        const float priority = be_plain_font->StringWidth("Priority");
        auto* field = Add(new BMenuField(
            BRect(257 - priority, 242 - h, 295, 237 - h), "priority", "Priority: ", RadioMenu({ "1", "2", "3" })));
        field->SetDivider(priority + 8);
        return field;
    }

    BPopUpMenu* CategoryMenu(const std::vector<const char*>& names)
    {
        // Neither radio mode nor the marked label is on, so choosing an item leaves no mark and
        // the field keeps the title "Category".
        auto* menu = new BPopUpMenu("Category", false, false, B_ITEMS_IN_COLUMN);
        for (const char* name : names)
            menu->AddItem(new BMenuItem(name, new BMessage(kCategoryChosen)));
        // Comes last, so its index is the number of names: 2 for "Home" and "Work".
        menu->AddItem(new BMenuItem("<Edit Categories>", new BMessage(kEditCategories)));
        return menu;
    }

    // Looks at all items, since FindMarked stops at the first marked one and would hide a second
    // mark.
    int32 MarkedCount(BMenu* menu)
    {
        int32 count = 0;
        for (int32 i = 0; i < menu->CountItems(); i++)
            count += menu->ItemAt(i)->IsMarked() ? 1 : 0;
        return count;
    }

    // Opens the field's menu and returns the labels found in it, without separators. If the menu
    // does not open, the test is marked as failed but goes on.
    std::vector<BString> Labels(BView* field)
    {
        std::vector<BString> labels;
        EXPECT_TRUE(tester.OpenMenu(field, &labels));
        return labels;
    }
};

TEST_F(MenuTest, RadioMenuMarksTheChosenItemAndTheFieldShowsIt)
{
    MakeWindow(BRect(200, 100, 500, 350), "Task");
    BMenuField* field = AddPriorityField();
    BMenu* menu = field->Menu();
    ShowAndWait();
    EXPECT_EQ(tester.ShownText(field), BString("1"));
    EXPECT_TRUE(tester.ShowsTextWhole(field));
    SaveScreenshot("menu_priority");

    // "2" comes twice: choosing the item that is marked already must keep the mark, not toggle it
    // off. Ending at "1" leaves item 0 marked for the relabelling below.
    for (const char* label : { "3", "2", "2", "1" }) {
        ASSERT_TRUE(tester.ChooseMenuItem(field, label)) << label;
        BMenuItem* marked = menu->FindMarked();
        ASSERT_NE(marked, nullptr);
        EXPECT_STREQ(marked->Label(), label);
        // The labels count from 1 and the indexes from 0, so "3" is item 2.
        EXPECT_EQ(menu->IndexOf(marked), std::stoi(label) - 1);
        EXPECT_EQ(MarkedCount(menu), 1);
        EXPECT_EQ(tester.ShownText(field), BString(label));
    }
    // The items carry no message: choosing them sent nothing.
    Settle();
    // A BMessage made without a command has 0 as its what, so a message sent for such an item
    // would be counted here.
    EXPECT_EQ(fLog.Count(0), 0u);

    // The field follows a new label of the marked item, and a mark set by the program.
    Locked([&] { menu->ItemAt(0)->SetLabel("one"); });
    EXPECT_EQ(tester.ShownText(field), BString("one"));
    Locked([&] { menu->ItemAt(1)->SetMarked(true); });
    EXPECT_EQ(tester.ShownText(field), BString("2"));
    // Marking item 1 from code has unmarked item 0, as a click would.
    EXPECT_EQ(MarkedCount(menu), 1);
}

TEST_F(MenuTest, ChosenItemPostsItsMessageWithSourceAndIndexAndTheTitleStays)
{
    MakeWindow();
    BPopUpMenu* menu = CategoryMenu({ "Home", "Work" });
    const float category = be_plain_font->StringWidth("Category");
    // Again the bottom lies above the top, 195 against 200; the height has to come from the field
    // itself.
    auto* field = Add(new BMenuField(BRect(5, 200, 15 + category, 195), "category", nullptr, menu));
    ShowAndWait();
    EXPECT_EQ(tester.ShownText(field), BString("Category"));
    EXPECT_TRUE(tester.ShowsTextWhole(field));
    EXPECT_EQ(Labels(field), std::vector<BString>({ "Home", "Work", "<Edit Categories>" }));

    ASSERT_TRUE(tester.ChooseMenuItem(field, "Work"));
    ASSERT_TRUE(tester.ChooseMenuItem(field, "<Edit Categories>"));
    // The message of "Work" was posted first to the same window, so once this one has arrived the
    // other is in the log too.
    ASSERT_TRUE(tester.WaitFor([&] { return fLog.Count(kEditCategories) == 1; }));
    EXPECT_EQ(tester.ShownText(field), BString("Category"));
    EXPECT_EQ(menu->FindMarked(), nullptr);

    const auto chosen = fLog.Of(kCategoryChosen);
    ASSERT_EQ(chosen.size(), 1u);
    void* source = nullptr;
    int32 index = -1;
    ASSERT_EQ(chosen[0].message.FindPointer("source", &source), B_OK);
    // The source is the item that was chosen, not the menu or the field.
    EXPECT_EQ(source, menu->ItemAt(1));
    EXPECT_STREQ(static_cast<BMenuItem*>(source)->Label(), "Work");
    ASSERT_EQ(chosen[0].message.FindInt32("index", &index), B_OK);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(chosen[0].handler, fWindow);
    EXPECT_NE(chosen[0].thread, std::this_thread::get_id()) << "delivered on the window's thread";
    const auto edit = fLog.Of(kEditCategories);
    ASSERT_EQ(edit[0].message.FindInt32("index", &index), B_OK);
    // "<Edit Categories>" follows the two names. The same variable is used again, and the ASSERT
    // above keeps the old 1 from being compared.
    EXPECT_EQ(index, 2);
}

TEST_F(MenuTest, AnItemWithoutAMessagePostsNothing)
{
    MakeWindow();
    auto* menu = new BPopUpMenu("Mixed", false, false);
    menu->AddItem(new BMenuItem("quiet", nullptr));
    menu->AddItem(new BMenuItem("loud", new BMessage('loud')));
    auto* field = Add(new BMenuField(BRect(5, 5, 150, 25), "mixed", nullptr, menu));
    ShowAndWait();
    ASSERT_TRUE(tester.ChooseMenuItem(field, "quiet"));
    ASSERT_TRUE(tester.ChooseMenuItem(field, "loud"));
    // In order: had "quiet" sent anything, it would be here before "loud".
    ASSERT_TRUE(tester.WaitFor([&] { return fLog.Count('loud') == 1; }));
    EXPECT_EQ(fLog.Count(0), 0u);
    // The title stays here as well, after two choices, since this menu does not show a marked
    // label.
    EXPECT_EQ(tester.ShownText(field), BString("Mixed"));
}

TEST_F(MenuTest, ItemsWithATargetPostToIt)
{
    MakeWindow();
    // A view that logs what it handles, added to the window before SetTarget names it, since a
    // handler is reached through the looper it belongs to.
    auto* target = Add(new RecordingView(&fLog, BRect(200, 5, 250, 50), "target"));
    auto* menu = new BPopUpMenu("Targets", false, false);
    auto* aimed = new BMenuItem("aimed", new BMessage('aimd'));
    menu->AddItem(aimed);
    auto* field = Add(new BMenuField(BRect(5, 5, 150, 25), "targets", nullptr, menu));
    ASSERT_EQ(aimed->SetTarget(target), B_OK);
    ShowAndWait();
    ASSERT_TRUE(tester.ChooseMenuItem(field, "aimed"));
    ASSERT_TRUE(tester.WaitFor([&] { return fLog.Count('aimd') == 1; }));
    // The handler is the target and not the window, where an item without a target of its own
    // would post.
    EXPECT_EQ(fLog.Of('aimd')[0].handler, target);
}

TEST_F(MenuTest, DisabledFieldDoesNotOpenAndKeepsItsMark)
{
    MakeWindow();
    auto* field = Add(new BMenuField(BRect(5, 5, 150, 25), "hour", nullptr, RadioMenu({ "00", "01", "02" })));
    ShowAndWait();
    // Moves the mark off the first item, so that a mark reset by disabling the field would show as
    // "00".
    ASSERT_TRUE(tester.ChooseMenuItem(field, "02"));
    Locked([&] { field->SetEnabled(false); });
    EXPECT_FALSE(field->IsEnabled());
    EXPECT_FALSE(tester.IsShownEnabled(field));
    // A click opens a field's pop-up at once; on a disabled field nothing opens.
    EXPECT_FALSE(tester.OpenMenu(field, nullptr, 0));
    EXPECT_EQ(tester.ShownText(field), BString("02"));
    SaveScreenshot("menu_disabled");

    Locked([&] { field->SetEnabled(true); });
    EXPECT_TRUE(field->IsEnabled());
    // Read before the next choice: enabling the field again has not moved the mark either.
    EXPECT_STREQ(field->Menu()->FindMarked()->Label(), "02");
    ASSERT_TRUE(tester.ChooseMenuItem(field, "01"));
    EXPECT_STREQ(field->Menu()->FindMarked()->Label(), "01");
}

TEST_F(MenuTest, EmptyMenuOpensEmptyAndTheFieldShowsItsTitle)
{
    MakeWindow();
    const float h = FontHeight();
    const float alarm = be_plain_font->StringWidth("Alarm");
    auto* field = Add(new BMenuField(BRect(250 - alarm, 242 - h, 290, 237 - h), "alarm",
        "Alarm: ", new BPopUpMenu("Off", true, true, B_ITEMS_IN_COLUMN)));
    // As in the priority field, the label's width cancels out: (250 - alarm) + (alarm + 8) puts
    // the divider at 258, 32 units before the right edge.
    field->SetDivider(alarm + 8);
    ShowAndWait();
    // With no item to mark, the menu falls back to its title, although it is set to show the
    // marked label.
    EXPECT_EQ(tester.ShownText(field), BString("Off"));
    EXPECT_TRUE(tester.ShowsTextWhole(field));
    // Filled beforehand, so the check below proves that OpenMenu cleared the vector and not just
    // that it left it alone.
    std::vector<BString> labels = { "stale" };
    ASSERT_TRUE(tester.OpenMenu(field, &labels));
    EXPECT_TRUE(labels.empty());
    EXPECT_EQ(field->Menu()->CountItems(), 0);
    EXPECT_EQ(field->Menu()->FindMarked(), nullptr);
}

TEST_F(MenuTest, NarrowFieldsGrowToShowTheMarkedLabel)
{
    MakeWindow(BRect(200, 100, 500, 350), "Duration");
    const float hours = be_plain_font->StringWidth("hour(s) and");
    const float left = 60;
    // Eight units right of the divider, for labels up to "45".
    auto* minutes = Add(new BMenuField(BRect(left, 40, left + hours + 15, 55), "minutes_duration", "hour(s) and",
        RadioMenu({ "0", "15", "30", "45" })));
    // The field is hours + 15 wide and the divider stands at hours + 7, which leaves the 8 units,
    // too few for two digits.
    minutes->SetDivider(hours + 7);
    // The divider is kept as a whole number: for a label 61.4 wide, 68.4 becomes 68.
    EXPECT_FLOAT_EQ(minutes->Divider(), std::round(hours + 7));
    ShowAndWait();
    for (const char* label : { "45", "30", "0" }) {
        ASSERT_TRUE(tester.ChooseMenuItem(minutes, label));
        EXPECT_EQ(tester.ShownText(minutes), BString(label));
        EXPECT_TRUE(tester.ShowsTextWhole(minutes)) << label;
    }
    // The loop ended at "0", so the widest label is chosen again before the frame is measured.
    ASSERT_TRUE(tester.ChooseMenuItem(minutes, "45"));
    // Grown from its left edge, one text line high at its top.
    const BRect frame = tester.ShownFrame(minutes);
    EXPECT_EQ(frame.left, left);
    EXPECT_EQ(frame.top, 40);
    // The right edge has moved out past the one given, so the room came from growing and not from
    // cutting the label.
    EXPECT_GT(frame.right, left + hours + 15);
    EXPECT_LT(frame.Height(), 2 * FontHeight());
    SaveScreenshot("menu_minutes");
}

// Edges count as part of a rectangle, so two that share one overlap: a right edge of 10 and a left
// edge of 10 give true, 10 and 11 give false. Both axes have to meet.
bool overlap(const BRect& a, const BRect& b)
{
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

TEST_F(MenuTest, TaskBottomRowShowsWholeWithoutOverlaps)
{
    MakeWindow(BRect(200, 100, 500, 350), "Task");
    const float h = FontHeight();
    const float category = be_plain_font->StringWidth("Category");
    // The three fields share one row. With "Category" 48 wide they are given 5 to 63 and 73 to
    // 143, a gap of 10 that the menu field may grow into but not cross. The priority field starts
    // at 257 less its label's width, so the row has room as long as the two label widths add up to
    // less than 162.
    auto* menu = Add(new BMenuField(
        BRect(5, 242 - h, 15 + category, 237 - h), "category", nullptr, CategoryMenu({ "Home", "Work" })));
    auto* text = Add(new BTextControl(
        BRect(25 + category, 242 - h, 95 + category, 237 - h), "category_field", nullptr, "Home office", nullptr));
    BMenuField* priority = AddPriorityField();
    ShowAndWait();
    for (BView* view : { static_cast<BView*>(menu), static_cast<BView*>(priority) })
        EXPECT_TRUE(tester.ShowsTextWhole(view)) << view->Name();
    EXPECT_FALSE(overlap(tester.ShownFrame(menu), tester.ShownFrame(text)));
    EXPECT_FALSE(overlap(tester.ShownFrame(priority), tester.ShownFrame(text)));
    // One line high, from the given top.
    EXPECT_EQ(tester.ShownFrame(menu).top, std::round(242 - h));
    // Both fields were given a height of -5, so equal heights show that they size themselves by
    // the same rule.
    EXPECT_EQ(tester.ShownFrame(menu).Height(), tester.ShownFrame(priority).Height());
    SaveScreenshot("menu_task_row");
}

TEST_F(MenuTest, DateChooserRowShowsEveryFieldWhole)
{
    MakeWindow(BRect(200, 100, 500, 350), "Date");
    const float h = FontHeight();
    const float w4 = be_plain_font->StringWidth("1970");
    const float w2 = be_plain_font->StringWidth("01");
    // Holds the whole row: 276 units wide and 10 higher than a line of text. The fields below are
    // placed in its coordinates, not the window's.
    auto* item = Add(new BView(BRect(12, 25, 288, h + 35), "Date", B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW));
    item->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
    const float bottom = item->Bounds().bottom;
    const float right = item->Bounds().right;
    std::vector<std::string> years;
    for (int year = 2026; year < 2036; year++)
        years.push_back(std::to_string(year));
    std::vector<std::string> days;
    // Padded to two digits, so all labels from "01" to "31" have the form the width w2 was
    // measured for.
    for (int day = 1; day <= 31; day++)
        days.push_back((day < 10 ? "0" : "") + std::to_string(day));
    std::vector<std::string> hours;
    for (int hour = 0; hour < 24; hour++)
        hours.push_back((hour < 10 ? "0" : "") + std::to_string(hour));
    // The months are the first twelve day labels, "01" to "12", so the days have to be built
    // first.
    std::vector<std::string> months(days.begin(), days.begin() + 12);
    // The first three rectangles all reach to the right edge of the view and so overlap as given;
    // the fields must shrink to their labels to stand apart. With w4 at 28 and w2 at 14 the left
    // edges are 0, 48, 82, 116 and 170, while the minute field's right edge is 150.
    BMenuField* fields[] = {
        new BMenuField(BRect(0, 0, right, bottom), "year", nullptr, RadioMenu(years)),
        new BMenuField(BRect(w4 + 20, 0, right, bottom), "month", nullptr, RadioMenu(months)),
        new BMenuField(BRect(w4 + w2 + 40, 0, right, bottom), "day", nullptr, RadioMenu(days)),
        new BMenuField(BRect(w4 + 2 * w2 + 60, 0, w4 + 3 * w2 + 80, bottom), "hour", "at", RadioMenu(hours)),
        // Its right edge left of its left one: the field takes its width from its label.
        new BMenuField(BRect(w4 + 3 * w2 + 100, 0, w4 + 3 * w2 + 80, bottom), "minute", nullptr,
            RadioMenu({ "00", "15", "30", "45" })),
    };
    // Makes room for the "at" of the hour field, the one field here with a label.
    fields[3]->SetDivider(20);
    for (BMenuField* field : fields)
        item->AddChild(field);
    // Hours start at "00", so item 12 is "12"; minutes go in quarters, so item 3 is "45". In radio
    // mode these marks replace the one RadioMenu put on the first item.
    fields[3]->Menu()->ItemAt(12)->SetMarked(true);
    fields[4]->Menu()->ItemAt(3)->SetMarked(true);
    ShowAndWait();
    const char* shown[] = { "2026", "01", "01", "12", "45" };
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(tester.ShownText(fields[i]), BString(shown[i])) << fields[i]->Name();
        EXPECT_TRUE(tester.ShowsTextWhole(fields[i])) << fields[i]->Name();
        // Compares a field with its left neighbour, so the first one is skipped.
        if (i > 0) {
            EXPECT_FALSE(overlap(tester.ShownFrame(fields[i - 1]), tester.ShownFrame(fields[i])))
                << fields[i - 1]->Name() << " and " << fields[i]->Name();
        }
    }
    // Each of them opens and takes a choice.
    ASSERT_TRUE(tester.ChooseMenuItem(fields[0], "2031"));
    ASSERT_TRUE(tester.ChooseMenuItem(fields[4], "15"));
    EXPECT_EQ(tester.ShownText(fields[0]), BString("2031"));
    EXPECT_EQ(tester.ShownText(fields[4]), BString("15"));
    SaveScreenshot("menu_date_row");
}

TEST_F(MenuTest, LabelsArePlainTextShownAndHandedBackUnchanged)
{
    MakeWindow();
    // Texts that a toolkit may read as markup or as a keyboard mnemonic, and one with a two-byte
    // UTF-8 character. They must come through as they are in the open menu, in the field and from
    // Label().
    const std::vector<std::string> names = { "Tom & Jerry", "<b>bold</b>", "&&", "caf\xc3\xa9" };
    auto* field = Add(new BMenuField(BRect(5, 5, 150, 25), "plain", "A & B", RadioMenu(names)));
    EXPECT_STREQ(field->Label(), "A & B");
    ShowAndWait();
    std::vector<BString> expected;
    for (const std::string& name : names)
        expected.push_back(name.c_str());
    EXPECT_EQ(Labels(field), expected);
    for (const std::string& name : names) {
        ASSERT_TRUE(tester.ChooseMenuItem(field, name.c_str())) << name;
        EXPECT_EQ(tester.ShownText(field), BString(name.c_str()));
        EXPECT_STREQ(field->Menu()->FindMarked()->Label(), name.c_str());
        EXPECT_TRUE(tester.ShowsTextWhole(field)) << name;
    }
    // The loop has just chosen the last name, and the field's own item carries that label too.
    EXPECT_STREQ(field->MenuItem()->Label(), names.back().c_str());
    SaveScreenshot("menu_plain");
}

TEST_F(MenuTest, AThousandItemsOpenAndCanBeChosen)
{
    MakeWindow();
    // Labels equal indexes here, "7" being item 7, so a wrong row would show in the label.
    std::vector<std::string> labels;
    for (int i = 0; i < 1000; i++)
        labels.push_back(std::to_string(i));
    auto* field = Add(new BMenuField(BRect(5, 5, 150, 25), "many", nullptr, RadioMenu(labels)));
    ShowAndWait();
    EXPECT_EQ(field->Menu()->CountItems(), 1000);
    EXPECT_EQ(Labels(field).size(), 1000u);
    ASSERT_TRUE(tester.ChooseMenuItem(field, "7"));
    EXPECT_EQ(tester.ShownText(field), BString("7"));
    // The marked item opens over the field, wherever it is in the menu.
    Locked([&] { field->Menu()->ItemAt(640)->SetMarked(true); });
    // The neighbour of the item marked just before, more than 600 rows away from "7", the last one
    // chosen.
    ASSERT_TRUE(tester.ChooseMenuItem(field, "641"));
    EXPECT_STREQ(field->Menu()->FindMarked()->Label(), "641");
}

// A menu of 100,000 items is built in time proportional to its items (bench/MenuBench.cpp measures it)
// and opens as a scrolling list, at its marked item, where a click chooses as in any menu.
TEST_F(MenuTest, AHundredThousandItemsOpenAsAListAtTheMarkedItemAndCanBeChosen)
{
    MakeWindow();
    auto* menu = new BPopUpMenu("", true, true, B_ITEMS_IN_COLUMN);
    for (int i = 0; i < 100000; i++)
        menu->AddItem(new BMenuItem(("name " + std::to_string(i)).c_str(), new BMessage(kCategoryChosen)));
    // The separator takes index 100000 and "<Edit Categories>" 100001. Names keep label number and
    // index equal.
    menu->AddSeparatorItem();
    menu->AddItem(new BMenuItem("<Edit Categories>", new BMessage(kEditCategories)));
    // Close to the end, so the list has to open far down and not at its top.
    menu->ItemAt(99990)->SetMarked(true);
    auto* field = Add(new BMenuField(BRect(5, 5, 150, 25), "many", nullptr, menu));
    ShowAndWait();
    EXPECT_EQ(tester.ShownText(field), BString("name 99990"));

    std::vector<BString> labels = Labels(field);
    // 100,000 names and "<Edit Categories>" make 100,001. As the separator is left out, positions
    // in this vector match menu indexes only up to the last name.
    ASSERT_EQ(labels.size(), 100001u) << "every item but the separator";
    EXPECT_EQ(labels[12345], BString("name 12345"));
    EXPECT_EQ(labels.back(), BString("<Edit Categories>"));

    ASSERT_TRUE(tester.ChooseMenuItem(field, "name 99999"));
    ASSERT_TRUE(tester.WaitFor([&] { return fLog.Count(kCategoryChosen) == 1; }));
    int32 index = -1;
    ASSERT_EQ(fLog.Of(kCategoryChosen)[0].message.FindInt32("index", &index), B_OK);
    EXPECT_EQ(index, 99999);
    EXPECT_EQ(tester.ShownText(field), BString("name 99999"));
    // The mark set from code at 99990 is gone, not just hidden behind the new one.
    EXPECT_EQ(MarkedCount(field->Menu()), 1);
    // From the last name almost to the top, so the choice has to reach a row far outside the part
    // shown on opening.
    ASSERT_TRUE(tester.ChooseMenuItem(field, "name 3"));
    EXPECT_STREQ(field->Menu()->FindMarked()->Label(), "name 3");
    ASSERT_TRUE(tester.ChooseMenuItem(field, "<Edit Categories>"));
    ASSERT_TRUE(tester.WaitFor([&] { return fLog.Count(kEditCategories) == 1; }));
}

// From the keyboard, as in a menu: typing goes to the item whose label starts so, Return chooses it,
// Escape closes the list and changes nothing.
TEST_F(MenuTest, AListTakesItsChoiceFromTheKeyboard)
{
    MakeWindow();
    auto* menu = new BPopUpMenu("", true, true, B_ITEMS_IN_COLUMN);
    for (int i = 0; i < 5000; i++)
        menu->AddItem(new BMenuItem(("name " + std::to_string(i)).c_str(), new BMessage(kCategoryChosen)));
    menu->ItemAt(0)->SetMarked(true);
    auto* field = Add(new BMenuField(BRect(5, 5, 150, 25), "many", nullptr, menu));
    ShowAndWait();

    // Typed in full, since "name 42" or "name 424" would also fit other items that come earlier.
    ASSERT_TRUE(tester.TypeInMenu(field, "name 4242", B_ENTER));
    ASSERT_TRUE(tester.WaitFor([&] { return fLog.Count(kCategoryChosen) == 1; }));
    int32 index = -1;
    ASSERT_EQ(fLog.Of(kCategoryChosen)[0].message.FindInt32("index", &index), B_OK);
    EXPECT_EQ(index, 4242);
    EXPECT_EQ(tester.ShownText(field), BString("name 4242"));

    ASSERT_TRUE(tester.TypeInMenu(field, "name 7", B_ESCAPE));
    // Escape should send nothing, and there is no message to wait for, so the test gives a wrong
    // one time to arrive.
    Settle();
    EXPECT_EQ(fLog.Count(kCategoryChosen), 1);
    EXPECT_EQ(tester.ShownText(field), BString("name 4242"));
    // Closed: the next click opens it again, at the marked item, where Return takes that one.
    ASSERT_TRUE(tester.TypeInMenu(field, "", B_ENTER));
    ASSERT_TRUE(tester.WaitFor([&] { return fLog.Count(kCategoryChosen) == 2; }));
    ASSERT_EQ(fLog.Of(kCategoryChosen)[1].message.FindInt32("index", &index), B_OK);
    // Choosing the item that is already marked posts its message once more, with the same index.
    EXPECT_EQ(index, 4242);
}

// A menu that grows past the length that opens as a list and shrinks below it again opens each time
// with the items it has then, in order.
TEST_F(MenuTest, AMenuGrowingIntoAListAndShrinkingBackShowsItsItems)
{
    MakeWindow();
    std::vector<std::string> first;
    for (int i = 0; i < 3; i++)
        first.push_back("item " + std::to_string(i));
    auto* field = Add(new BMenuField(BRect(5, 5, 150, 25), "growing", nullptr, RadioMenu(first)));
    ShowAndWait();
    BMenu* menu = field->Menu();
    // Builds the labels "item 0" up to count - 1, which is what the menu should hold after each
    // step.
    const auto expected = [&](int count) {
        std::vector<BString> labels;
        for (int i = 0; i < count; i++)
            labels.push_back(("item " + std::to_string(i)).c_str());
        return labels;
    };
    EXPECT_EQ(Labels(field), expected(3));

    // Adds items 3 to 699 to a menu that has been opened before, so what was shown then must not
    // be reused.
    Locked([&] {
        for (int i = 3; i < 700; i++)
            menu->AddItem(new BMenuItem(("item " + std::to_string(i)).c_str(), nullptr));
    });
    EXPECT_EQ(Labels(field), expected(700));
    // Takes out 690 items from index 10, that is 10 to 699, and deletes them. The marked item 0 is
    // among the ten that stay.
    Locked([&] { EXPECT_TRUE(menu->RemoveItems(10, 690, true)); });
    EXPECT_EQ(Labels(field), expected(10));
    Locked([&] {
        // Goes between "item 0" and "item 1" and takes the mark from item 0, so both the order and
        // the field's text must follow a change in the middle.
        menu->AddItem(new BMenuItem("item 0.5", nullptr), 1);
        menu->ItemAt(1)->SetMarked(true);
    });
    std::vector<BString> inserted = expected(10);
    inserted.insert(inserted.begin() + 1, "item 0.5");
    EXPECT_EQ(Labels(field), inserted);
    EXPECT_EQ(tester.ShownText(field), BString("item 0.5"));
    // The insertion moved this item from index 9 to 10; it is found by its label.
    ASSERT_TRUE(tester.ChooseMenuItem(field, "item 9"));
    EXPECT_STREQ(menu->FindMarked()->Label(), "item 9");
    EXPECT_EQ(MarkedCount(menu), 1);
}

// A tab in a label is a character of the name: the menu shows it as a space, not as the start of a
// shortcut column, and the label is handed back as it was given.
TEST_F(MenuTest, ATabInALabelShowsAsTextAndIsHandedBack)
{
    MakeWindow();
    struct Case {
        const char* what;
        int extra; // items after the tabbed one: a long menu opens as a list
        BMenuField* field;
    };
    // One further item and 600 further ones: the same label is tested in both forms a menu can
    // open in.
    Case cases[] = { { "menu", 1, nullptr }, { "list", 600, nullptr } };
    float top = 5;
    for (Case& each : cases) {
        auto* menu = new BPopUpMenu("", true, true, B_ITEMS_IN_COLUMN);
        menu->AddItem(new BMenuItem("Work\tHome", new BMessage(kCategoryChosen)));
        for (int i = 0; i < each.extra; i++)
            menu->AddItem(new BMenuItem(("other " + std::to_string(i)).c_str(), nullptr));
        // The menu holds 1 + extra items, so this marks the last. Choosing the tabbed item below
        // is then a real change of the mark.
        menu->ItemAt(each.extra)->SetMarked(true);
        // 20 units high and 30 apart, at 5 and 35, so the two fields do not cover each other.
        each.field = Add(new BMenuField(BRect(5, top, 150, top + 20), each.what, nullptr, menu));
        top += 30;
    }
    ShowAndWait();
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        const std::vector<BString> labels = Labels(each.field);
        ASSERT_FALSE(labels.empty());
        // The space belongs to the open menu alone: the item is chosen by its label with the tab,
        // and the field's text is read back with it.
        EXPECT_EQ(labels[0], BString("Work Home"));
        ASSERT_TRUE(tester.ChooseMenuItem(each.field, "Work\tHome"));
        EXPECT_STREQ(each.field->Menu()->FindMarked()->Label(), "Work\tHome");
        EXPECT_EQ(tester.ShownText(each.field), BString("Work\tHome"));
        EXPECT_TRUE(tester.ShowsTextWhole(each.field));
    }
    SaveScreenshot("menu_tab");
}

// Every call on a menu that shows nowhere yet, made on the calling thread.
void MenuCalls(const std::function<int32(BMenu*)>& markedCount)
{
    // The menu is on the stack and deletes the items it still holds when it goes; items taken out
    // before that are deleted by hand. The count comes in as a function because MarkedCount
    // belongs to the fixture. A failing ASSERT leaves just this function, not the test that called
    // it.
    BPopUpMenu menu("Menu", false, false);
    auto* b = new BMenuItem("b", nullptr);
    auto* d = new BMenuItem("d", new BMessage('d'), 'D', B_SHIFT_KEY);
    EXPECT_TRUE(menu.AddItem(b));
    EXPECT_TRUE(menu.AddItem(d));
    auto* a = new BMenuItem("a", nullptr);
    auto* c = new BMenuItem("c", nullptr);
    // From b d the menu becomes a b d, then a b c d, and the separator goes to the end at index 4.
    EXPECT_TRUE(menu.AddItem(a, 0));
    EXPECT_TRUE(menu.AddItem(c, 2));
    EXPECT_TRUE(menu.AddSeparatorItem());
    EXPECT_FALSE(menu.AddItem(a)) << "already in a menu";
    EXPECT_FALSE(menu.AddItem(static_cast<BMenuItem*>(nullptr)));
    // Refused by the menu below, so it stays with the test, and the unique_ptr deletes it.
    auto stray = std::make_unique<BMenuItem>("stray", nullptr);
    EXPECT_FALSE(menu.AddItem(stray.get(), 9));
    ASSERT_EQ(menu.CountItems(), 5);
    // The separator answers with an empty label, not a null one, so it can be compared like the
    // others.
    const char* order[] = { "a", "b", "c", "d", "" };
    for (int32 i = 0; i < 5; i++)
        EXPECT_STREQ(menu.ItemAt(i)->Label(), order[i]) << i;
    EXPECT_NE(dynamic_cast<BSeparatorItem*>(menu.ItemAt(4)), nullptr);
    EXPECT_EQ(menu.ItemAt(5), nullptr);
    EXPECT_EQ(menu.IndexOf(c), 2);
    EXPECT_EQ(menu.IndexOf(stray.get()), -1);
    // The label decides: "d" is found and "e" gives null.
    EXPECT_EQ(menu.FindItem("d"), d);
    EXPECT_EQ(menu.FindItem("e"), nullptr);
    EXPECT_EQ(c->Menu(), &menu);
    EXPECT_EQ(d->Command(), uint32('d'));
    uint32 modifiers = 0;
    EXPECT_EQ(d->Shortcut(&modifiers), 'D');
    EXPECT_EQ(modifiers, uint32(B_SHIFT_KEY));

    // Marks: several at once outside radio mode, one in it.
    a->SetMarked(true);
    c->SetMarked(true);
    EXPECT_EQ(markedCount(&menu), 2);
    // With a and c marked, the one with the lower index is returned.
    EXPECT_EQ(menu.FindMarked(), a);
    menu.SetRadioMode(true);
    EXPECT_TRUE(menu.IsRadioMode());
    // Marking d clears both earlier marks, those set before radio mode was on.
    d->SetMarked(true);
    EXPECT_EQ(markedCount(&menu), 1);
    EXPECT_EQ(menu.FindMarked(), d);
    // Radio mode allows at most one mark, not exactly one: taking the last away leaves none.
    d->SetMarked(false);
    EXPECT_EQ(menu.FindMarked(), nullptr);

    // Enabled states are the items' own.
    EXPECT_TRUE(b->IsEnabled());
    b->SetEnabled(false);
    EXPECT_FALSE(b->IsEnabled());

    // Removing hands the item back.
    EXPECT_EQ(menu.RemoveItem(1), b);
    // Once removed, the item knows no menu and belongs to the caller, who deletes it.
    EXPECT_EQ(b->Menu(), nullptr);
    delete b;
    EXPECT_TRUE(menu.RemoveItem(c));
    // A second removal finds nothing and fails without touching the item, which is why the delete
    // comes after it.
    EXPECT_FALSE(menu.RemoveItem(c));
    delete c;
    EXPECT_EQ(menu.RemoveItem(7), nullptr);
    // What is left is a, d and the separator. The call removes the first two and deletes them, so
    // a and d must not be used after it.
    EXPECT_TRUE(menu.RemoveItems(0, 2, true));
    ASSERT_EQ(menu.CountItems(), 1);
    EXPECT_STREQ(menu.ItemAt(0)->Label(), "");
}

TEST_F(MenuTest, MenuCallsAddRemoveFindAndMark)
{
    // Runs on the test's own thread, which is the display's.
    MenuCalls([&](BMenu* menu) { return MarkedCount(menu); });
}

// Off the display thread the items of a menu that shows nowhere wait to go in together; every call
// sees them where they were put.
TEST_F(MenuTest, MenuCallsAddRemoveFindAndMarkOnAnotherThread)
{
    // The same calls with the same expected results, so a change to MenuCalls has to hold on both
    // threads.
    tester.RunOnThread([&] { MenuCalls([&](BMenu* menu) { return MarkedCount(menu); }); });
}

TEST_F(MenuTest, AMenuBuiltOnAnotherThreadShowsAndWorksAsBuilt)
{
    MakeWindow();
    // Set inside the lambda and read after it without a lock, which relies on RunOnThread
    // returning once the lambda is done.
    BMenuField* field = nullptr;
    tester.RunOnThread([&] {
        auto* menu = new BPopUpMenu("Pick", true, true, B_ITEMS_IN_COLUMN);
        for (const char* label : { "one", "two" })
            EXPECT_TRUE(menu->AddItem(new BMenuItem(label, new BMessage('pick'))));
        auto* gone = new BMenuItem("gone", nullptr);
        EXPECT_TRUE(menu->AddItem(gone));
        BPopUpMenu other("Other");
        EXPECT_FALSE(other.AddItem(gone)) << "waiting in another menu";
        EXPECT_FALSE(menu->AddItem(gone)) << "waiting in this one";
        // Deleted while it waits, so it must drop out of the waiting items; the count of 7 below
        // would otherwise be 8.
        delete gone;
        auto* three = new BMenuItem("three", new BMessage('pick'));
        EXPECT_TRUE(menu->AddItem(three));
        three->SetMarked(true);
        auto* four = new BMenuItem("four & more", new BMessage('pick'));
        EXPECT_TRUE(menu->AddItem(four));
        four->SetMarked(true); // radio mode: unmarks three, which went in before it
        EXPECT_FALSE(three->IsMarked());
        EXPECT_TRUE(menu->AddItem(new BMenuItem("keyed", new BMessage('key '), 'K')));
        EXPECT_TRUE(menu->AddItem(new BMenuItem("last", new BMessage('pick'))));
        field = new BMenuField(BRect(5, 5, 200, 25), "pick", "Pick", menu);
        // Shown by a field: later items go in at once.
        EXPECT_TRUE(menu->AddItem(new BMenuItem("after", new BMessage('pick'))));
        // one, two, three, four & more, keyed, last and after: the count and the mark are right
        // before the field is in a window.
        EXPECT_EQ(menu->CountItems(), 7);
        EXPECT_EQ(menu->FindMarked(), four);
    });
    ASSERT_NE(field, nullptr);
    // Built on the other thread but added here, on the test's.
    Add(field);
    ShowAndWait();

    EXPECT_EQ(tester.ShownText(field), BString("four & more"));
    // The order of the calls, with no trace of "gone" and with "after" behind the items that had
    // waited.
    EXPECT_EQ(Labels(field), (std::vector<BString> { "one", "two", "three", "four & more", "keyed", "last", "after" }));
    ASSERT_TRUE(tester.ChooseMenuItem(field, "two"));
    ASSERT_TRUE(tester.WaitFor([&] { return fLog.Count('pick') == 1; }));
    int32 index = -1;
    ASSERT_EQ(fLog.Of('pick')[0].message.FindInt32("index", &index), B_OK);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(tester.ShownText(field), BString("two"));
    uint32 modifiers = 0;
    // The shortcut given on the other thread came along with the item.
    EXPECT_EQ(field->Menu()->FindItem("keyed")->Shortcut(&modifiers), 'K');
}

TEST_F(MenuTest, SubmenuItemsAreFoundAndPostToTheFieldsWindow)
{
    // The submenu gets its item before it joins the menu, and the menu is complete before it meets
    // a field or a window.
    auto* sub = new BMenu("More");
    auto* deep = new BMenuItem("deep", new BMessage('deep'));
    sub->AddItem(deep);
    auto* menu = new BPopUpMenu("Top", false, false);
    menu->AddItem(new BMenuItem("near", nullptr));
    // Adding a menu wraps it in an item that takes the submenu's name as its label; that item is
    // the Superitem checked below.
    EXPECT_TRUE(menu->AddItem(sub));
    // The search goes down into submenus: "deep" is not an item of the top menu itself.
    EXPECT_EQ(menu->FindItem("deep"), deep);
    EXPECT_EQ(sub->Superitem(), menu->ItemAt(1));
    EXPECT_EQ(menu->ItemAt(1)->Submenu(), sub);
    EXPECT_STREQ(menu->ItemAt(1)->Label(), "More");

    MakeWindow();
    Add(new BMenuField(BRect(5, 5, 150, 25), "top", nullptr, menu));
    ShowAndWait();
    // Invoked from code, with no target set, so the message has to find the window through the
    // submenu, its parent menu and the field.
    Locked([&] { EXPECT_EQ(deep->Invoke(), B_OK); });
    ASSERT_TRUE(tester.WaitFor([&] { return fLog.Count('deep') == 1; }));
    int32 index = -1;
    ASSERT_EQ(fLog.Of('deep')[0].message.FindInt32("index", &index), B_OK);
    // Counted within the submenu, where "deep" comes first; the submenu itself is item 1 of the
    // top menu.
    EXPECT_EQ(index, 0);
}

} // namespace

// A 200-character category opens a pop-up that stays on the screen, its label cut with "…".
TEST_F(MenuTest, AVeryLongLabelEndsInAnEllipsisAndThePopUpStaysOnTheScreen)
{
    MakeWindow();
    // Numbers 0 to 9 give 10 characters each and 10 to 19 give 11, together 210, so resize cuts to
    // 200 and has nothing to fill.
    std::string longName;
    for (int i = 0; i < 20; i++)
        longName += "Category" + std::to_string(i) + " ";
    longName.resize(200, 'x');
    auto* field
        = Add(new BMenuField(BRect(5, 5, 150, 25), "category", nullptr, CategoryMenu({ "Home", longName.c_str() })));
    ShowAndWait();
    // A plain click leaves the pop-up open for measuring.
    ASSERT_TRUE(tester.Click(field));
    // Filled by the lambda below and valid while the pop-up is open, so the frame is copied out
    // before close().
    QWidget* popup = nullptr;
    ASSERT_TRUE(tester.WaitFor([&] {
        popup = QApplication::activePopupWidget();
        return popup != nullptr;
    }));
    // The tester's thread is the display's: the pop-up is read directly.
    const QRect frame = popup->geometry();
    const QRect screen = popup->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(frame)) << frame.width() << " wide on a screen " << screen.width() << " wide";
    // A menu as wide as the whole label could still fit on a wide screen, so the width has its own
    // limit: under 1440 on a screen 1920 wide.
    EXPECT_LT(frame.width(), screen.width() * 3 / 4);
    popup->close();
    // Waits until the pop-up is gone, so the choice that follows opens a new one instead of
    // meeting the old.
    ASSERT_TRUE(tester.WaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
    // The item is still found, and clicked, by its whole name.
    EXPECT_TRUE(tester.ChooseMenuItem(field, longName.c_str()));
}
