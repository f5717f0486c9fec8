/*
 * Fills a column list with small rows and checks the order it shows, the keys it keeps selected
 * and the messages it sends. MakeList builds the window, three columns and five rows; a test then
 * clicks headers and rows, or adds, changes and removes rows by key, and compares Shown and
 * SelectedKeys with what it expects. Keys identify rows throughout, because sorting changes their
 * indexes. Before the log is read, Settle lets posted messages arrive. A final test covers window
 * shortcuts next to a text field that needs some of the same keys.
 */
#include "WidgetTest.h"

#include <app/AppDefs.h>
#include <app/Message.h>
#include <interface/ColumnListView.h>
#include <interface/ColumnRow.h>
#include <interface/StringView.h>
#include <interface/TextControl.h>

#include <string>
#include <vector>

namespace {

// One code for each thing the list reports, so the log can tell sorting, selecting and invoking
// apart.
constexpr uint32 kSorted = 'csrt';
constexpr uint32 kSelected = 'csel';
constexpr uint32 kInvoked = 'cinv';

// name, priority, due (0 for none)
struct Fixture {
    const char* name;
    int64 priority;
    int64 due;
};

// The position plus one becomes the key: delta is 1, Alpha 2, charlie 3, bravo 4 and echo 5.
// Priorities repeat and two people have no due date, which gives the sort tests their ties and
// gaps.
const Fixture kPeople[] = {
    { "delta", 2, 300 },
    { "Alpha", 1, 0 },
    { "charlie", 2, 100 },
    { "bravo", 1, 200 },
    { "echo", 2, 0 },
};

BColumnRow MakeRow(uint64 key, const Fixture& fixture)
{
    BColumnRow row(key);
    row.SetField(0, fixture.name);
    // The number goes in beside its text here and in the due column, while the name column has
    // text alone.
    row.SetField(1, std::to_string(fixture.priority).c_str(), fixture.priority);
    // No date is a missing field and not the number 0: a 0 would come first in ascending order,
    // but a missing field comes last both ways.
    if (fixture.due != 0)
        row.SetField(2, std::to_string(fixture.due).c_str(), fixture.due);
    else
        row.SetMissingField(2, "none");
    return row;
}

class ColumnListViewTest : public WidgetTest {
protected:
    // Leaves the window unshown, so a test can still set the sort column before calling
    // ShowAndWait.
    BColumnListView* MakeList(list_view_type type = B_MULTIPLE_SELECTION_LIST)
    {
        MakeWindow(BRect(100, 100, 460, 300), "Columns");
        fList = Add(new BColumnListView(BRect(4, 4, 355, 195), "columns", type));
        // The widths add up to 300 in a list about 350 wide, so all three headers are in view to
        // be clicked.
        fList->AddColumn("Name", 140);
        fList->AddColumn("Priority", 80, B_ALIGN_RIGHT);
        fList->AddColumn("Due", 80);
        fList->SetSortMessage(new BMessage(kSorted));
        fList->SetSelectionMessage(new BMessage(kSelected));
        fList->SetInvocationMessage(new BMessage(kInvoked));
        std::vector<BColumnRow> rows;
        for (size_t i = 0; i < std::size(kPeople); i++)
            rows.push_back(MakeRow(i + 1, kPeople[i]));
        fList->AddRows(rows);
        return fList;
    }

    // The first column's texts, top to bottom.
    std::vector<std::string> Shown()
    {
        std::vector<std::string> names;
        BColumnRow row;
        // RowAt returns false past the last row, which ends the loop; an empty list gives an empty
        // vector.
        for (int32 i = 0; fList->RowAt(i, &row); i++)
            names.push_back(row.FieldText(0));
        return names;
    }

    bool ClickHeader(int32 column)
    {
        // A column without a valid frame gives false, so the caller's ASSERT_TRUE catches a
        // missing header as well as a failed click.
        const BRect header = fList->HeaderFrame(column);
        return header.IsValid() && tester.Click(fList, BPoint(header.left + 10, (header.top + header.bottom) / 2));
    }

    bool ClickRow(int32 index, uint32 modifiers = 0)
    {
        // The index is the row's present place on screen, not its key, so it depends on the sort
        // order.
        const BRect row = fList->RowFrame(index);
        return row.IsValid() && tester.Click(fList, BPoint(row.left + 10, (row.top + row.bottom) / 2), modifiers);
    }

    static std::vector<uint64> Keys(const BMessage& message)
    {
        std::vector<uint64> keys;
        int64 key = 0;
        // The message carries one "key" value per row under the same name; the first index that
        // isn't found ends the loop. Keys travel as int64 and are cast back.
        for (int32 i = 0; message.FindInt64("key", i, &key) == B_OK; i++)
            keys.push_back(static_cast<uint64>(key));
        return keys;
    }

    // Null until MakeList has run, which the helpers above rely on.
    BColumnListView* fList = nullptr;
};

TEST_F(ColumnListViewTest, HeaderClicksSortStablyAndTheSecondClickReverses)
{
    MakeList();
    ShowAndWait();
    // -1 means that no column sorts, so the rows stay in the order they were added.
    EXPECT_EQ(fList->SortColumn(), -1);
    EXPECT_EQ(Shown(), (std::vector<std::string> { "delta", "Alpha", "charlie", "bravo", "echo" }));

    // By name: case aside.
    ASSERT_TRUE(ClickHeader(0));
    EXPECT_EQ(Shown(), (std::vector<std::string> { "Alpha", "bravo", "charlie", "delta", "echo" }));
    // By priority: ties keep the name order, both ways.
    ASSERT_TRUE(ClickHeader(1));
    // Priority 1 has Alpha and bravo, priority 2 has charlie, delta and echo, so the name order
    // stands as it was.
    EXPECT_EQ(Shown(), (std::vector<std::string> { "Alpha", "bravo", "charlie", "delta", "echo" }));
    ASSERT_TRUE(ClickHeader(1));
    EXPECT_EQ(fList->SortColumn(), 1);
    EXPECT_FALSE(fList->IsSortAscending());
    // The groups change places but keep their inner order. Simply reversing the list would give
    // echo, delta, charlie, bravo, Alpha.
    EXPECT_EQ(Shown(), (std::vector<std::string> { "charlie", "delta", "echo", "Alpha", "bravo" }));
    // By due date: those without one last, both ways.
    ASSERT_TRUE(ClickHeader(2));
    // 100, 200, 300, then the two without a date in the order the previous sort left them: echo
    // before Alpha.
    EXPECT_EQ(Shown(), (std::vector<std::string> { "charlie", "bravo", "delta", "echo", "Alpha" }));
    ASSERT_TRUE(ClickHeader(2));
    EXPECT_EQ(Shown(), (std::vector<std::string> { "delta", "bravo", "charlie", "echo", "Alpha" }));

    Settle();
    std::vector<std::pair<int32, bool>> told;
    for (const MessageLog::Entry& entry : fLog.Of(kSorted)) {
        // Starts at -2 because -1 is already the value for no sort column.
        int32 column = -2;
        bool ascending = false;
        EXPECT_EQ(entry.message.FindInt32("column", &column), B_OK);
        EXPECT_EQ(entry.message.FindBool("ascending", &ascending), B_OK);
        told.emplace_back(column, ascending);
    }
    // Five clicks, five messages: a newly clicked column starts ascending, and a second click on
    // it turns the order round.
    EXPECT_EQ(told,
        (std::vector<std::pair<int32, bool>> { { 0, true }, { 1, true }, { 1, false }, { 2, true }, { 2, false } }));

    // Enough ties that they are not kept by luck: short ranges are sorted by insertion, stable or not.
    std::vector<BColumnRow> ties;
    std::vector<std::string> named;
    // Even i gives priority 1 and odd i gives 2. The names run from "tie 10" to "tie 39", all with
    // two digits, and the keys from 100 to 129, clear of the first five.
    for (int i = 0; i < 30; i++) {
        named.push_back("tie " + std::to_string(10 + i));
        ties.push_back(MakeRow(100 + static_cast<uint64>(i), Fixture { named.back().c_str(), 1 + i % 2, 0 }));
    }
    fList->AddRows(ties);
    // Sorting by name first fixes the order that the ties must keep when sorted by priority.
    ASSERT_TRUE(ClickHeader(0));
    ASSERT_TRUE(ClickHeader(1));
    // The people's names sort before "tie", so they lead their groups and the new names follow in
    // the order they were made.
    std::vector<std::string> ones = { "Alpha", "bravo" };
    std::vector<std::string> twos = { "charlie", "delta", "echo" };
    for (int i = 0; i < 30; i++)
        (i % 2 == 0 ? ones : twos).push_back(named[static_cast<size_t>(i)]);
    std::vector<std::string> ascending = ones;
    ascending.insert(ascending.end(), twos.begin(), twos.end());
    EXPECT_EQ(Shown(), ascending);
    ASSERT_TRUE(ClickHeader(1));
    std::vector<std::string> descending = twos;
    descending.insert(descending.end(), ones.begin(), ones.end());
    EXPECT_EQ(Shown(), descending);
}

TEST_F(ColumnListViewTest, BatchesLandSortedAndChangedRowsMoveWithTheirSelection)
{
    MakeList();
    fList->SetSortColumn(0, true);
    ShowAndWait();

    // Many rows in batches, each after the rows already there: numbers in the text sort by value.
    for (int batch = 0; batch < 4; batch++) {
        std::vector<BColumnRow> rows;
        for (int i = 0; i < 500; i++) {
            // Counts down: the first batch holds 1999 to 1500, the last 499 to 0. Later batches
            // therefore belong in front of earlier ones, and simply appending them would show.
            const int number = 1999 - (batch * 500 + i);
            rows.push_back(MakeRow(100 + static_cast<uint64>(number), Fixture { nullptr, number % 3, number }));
            rows.back().SetField(0, ("row " + std::to_string(number)).c_str());
        }
        fList->AddRows(rows);
    }
    // The five people plus four batches of 500.
    ASSERT_EQ(fList->CountRows(), 2005);
    std::vector<std::string> shown = Shown();
    // The five people sort before "row", so row n stands at index n + 5. Compared letter by
    // letter, "row 10" would come right after "row 1" and not after "row 9".
    EXPECT_EQ(shown[5], "row 0");
    EXPECT_EQ(shown[6], "row 1");
    EXPECT_EQ(shown[14], "row 9");
    EXPECT_EQ(shown[15], "row 10");
    EXPECT_EQ(shown.back(), "row 1999");

    // The selected row follows its key when a change moves it; the other selected one stays.
    fList->Select(1, false); // delta
    // true adds to the selection where false replaces it. The keys come back in the order shown,
    // charlie (3) before delta (1), though delta was selected first.
    fList->Select(3, true); // charlie
    EXPECT_EQ(fList->SelectedKeys(), (std::vector<uint64> { 3, 1 }));
    BColumnRow renamed = MakeRow(1, kPeople[0]);
    renamed.SetField(0, "zulu");
    // Adding a row whose key is listed replaces that row, so the count stays at 2005. "zulu" sorts
    // after "row 1999", which puts it at the last index, 2004.
    fList->AddRow(renamed);
    EXPECT_EQ(fList->CountRows(), 2005);
    EXPECT_EQ(fList->IndexOf(1), 2004);
    EXPECT_EQ(fList->SelectedKeys(), (std::vector<uint64> { 3, 1 }));

    // Removing many scattered rows at once keeps the selection too.
    std::vector<uint64> odd;
    // 1000 odd numbers go, leaving 2005 - 1000 = 1005 rows. The unlisted key added below must
    // change nothing.
    for (int number = 1; number < 2000; number += 2)
        odd.push_back(100 + static_cast<uint64>(number));
    odd.push_back(99999); // not listed
    fList->RemoveRows(odd);
    EXPECT_EQ(fList->CountRows(), 1005);
    EXPECT_EQ(fList->SelectedKeys(), (std::vector<uint64> { 3, 1 }));
    // Key 101 is "row 1", which was removed; 102 is "row 2", which stays.
    EXPECT_EQ(fList->IndexOf(101), -1);
    EXPECT_GE(fList->IndexOf(102), 0);

    // SetRows keeps exactly its rows.
    fList->SetRows({ MakeRow(3, kPeople[2]), MakeRow(7, Fixture { "foxtrot", 1, 5 }) });
    EXPECT_EQ(Shown(), (std::vector<std::string> { "charlie", "foxtrot" }));
    // Key 1 was selected too, but its row is not among the new ones, so it leaves the selection.
    EXPECT_EQ(fList->SelectedKeys(), (std::vector<uint64> { 3 }));
    // Nothing of this was the user's: no selection message.
    Settle();
    EXPECT_EQ(fLog.Count(kSelected), 0u);
}

TEST_F(ColumnListViewTest, AKeyGivenTwiceInABatchIsOneRowAndTheLastOneCounts)
{
    MakeList();
    fList->SetSortColumn(0, true);
    ShowAndWait();
    // The same batch is handed over once as a copy and once by moving it, and both ways must treat
    // repeated keys alike.
    const struct {
        const char* name;
        bool taken; // handed over with std::move
    } ways[] = { { "as a copy", false }, { "taken", true } };
    // Goes up by one each round, so both rounds bring a key that isn't listed yet.
    uint64 key = 50;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        const int32 before = fList->CountRows();
        // A new key twice, and a listed one (delta's) twice, in one batch.
        std::vector<BColumnRow> rows
            = { MakeRow(key, Fixture { "new, first", 1, 0 }), MakeRow(1, Fixture { "delta, first", 2, 300 }),
                  MakeRow(key, Fixture { "new, last", 1, 0 }), MakeRow(1, Fixture { "delta, last", 2, 300 }) };
        if (way.taken)
            fList->AddRows(std::move(rows));
        else
            fList->AddRows(rows);
        // Four rows but only two keys, one of them already listed as delta: the list grows by one.
        EXPECT_EQ(fList->CountRows(), before + 1);
        BColumnRow shown;
        ASSERT_TRUE(fList->RowAt(fList->IndexOf(key), &shown));
        EXPECT_STREQ(shown.FieldText(0), "new, last");
        ASSERT_TRUE(fList->RowAt(fList->IndexOf(1), &shown));
        EXPECT_STREQ(shown.FieldText(0), "delta, last");
        key++;
    }
    // Sorted where their last form sorts.
    EXPECT_EQ(Shown(),
        (std::vector<std::string> { "Alpha", "bravo", "charlie", "delta, last", "echo", "new, last", "new, last" }));
}

TEST_F(ColumnListViewTest, LateChangesComeInTheOrderHandedOverAndBringNoRowBack)
{
    MakeList();
    ShowAndWait();
    auto named = [](uint64 key, const char* name) {
        BColumnRow row = MakeRow(key, Fixture { name, 1, 0 });
        return row;
    };
    // From another thread, as a monitor's: each call that waits comes after the late ones before it.
    tester.RunOnThread([&] {
        fList->ChangeRowsLater({ named(1, "delta late") });
        // Waits for the late change of row 1 before it, then removes the row. The late change must
        // not put it back.
        fList->RemoveRows({ 1 });
        fList->ChangeRowsLater({ named(2, "Alpha late") });
        // Comes after the late change of the same row, so "Alpha now" is what remains.
        fList->AddRows({ named(2, "Alpha now") });
        // Late changes only touch listed rows: key 1 has been removed and 9 was not there to begin
        // with, so neither appears.
        fList->ChangeRowsLater({ named(1, "delta again"), named(9, "never listed") });
        // No waiting call follows this one, so the test has to poll for its effect.
        fList->ChangeRowsLater({ named(3, "charlie late") });
    });
    // "charlie late" was handed over last; once it shows, the changes before it have been dealt
    // with.
    EXPECT_TRUE(tester.WaitFor([&] { return Shown().front() == "Alpha now" && Shown()[1] == "charlie late"; }))
        << Shown().front();
    // No column sorts here, so changed rows keep their places in the order of adding, with delta
    // gone.
    EXPECT_EQ(Shown(), (std::vector<std::string> { "Alpha now", "charlie late", "bravo", "echo" }));
    EXPECT_EQ(fList->IndexOf(1), -1);
    EXPECT_EQ(fList->IndexOf(9), -1);
}

TEST_F(ColumnListViewTest, ClicksSelectAndEnterOrADoubleClickInvokes)
{
    MakeList();
    fList->SetSortColumn(0, true);
    ShowAndWait();

    // By name, the indexes 0 to 4 are Alpha, bravo, charlie, delta and echo.
    ASSERT_TRUE(ClickRow(1)); // bravo
    // With the command key the click adds delta and keeps bravo, so Enter then reports the keys 4
    // and 1.
    ASSERT_TRUE(ClickRow(3, B_COMMAND_KEY)); // delta
    EXPECT_EQ(fList->SelectedKeys(), (std::vector<uint64> { 4, 1 }));
    ASSERT_TRUE(tester.PressKey(fWindow, B_ENTER));
    // A double click hits the current row (charlie, clicked first).
    ASSERT_TRUE(ClickRow(2));
    ASSERT_TRUE(tester.DoubleClick(fList));

    Settle();
    const std::vector<MessageLog::Entry> invoked = fLog.Of(kInvoked);
    // The first two entries are read below, so at least two must be there.
    ASSERT_GE(invoked.size(), 2u);
    EXPECT_EQ(Keys(invoked[0].message), (std::vector<uint64> { 4, 1 }));
    EXPECT_EQ(Keys(invoked[1].message), (std::vector<uint64> { 3 })) << "a double click picks its own row";
    void* source = nullptr;
    EXPECT_EQ(invoked[0].message.FindPointer("source", &source), B_OK);
    EXPECT_EQ(source, fList);
    const std::vector<MessageLog::Entry> selected = fLog.Of(kSelected);
    ASSERT_FALSE(selected.empty());
    // The first selection message came from the plain click on bravo alone, before delta was
    // added.
    EXPECT_EQ(Keys(selected.front().message), (std::vector<uint64> { 4 }));
}

TEST_F(ColumnListViewTest, ColumnsKeepTheirTitlesAndWidthsAndRowsTheirCells)
{
    MakeList();
    ShowAndWait();
    ASSERT_EQ(fList->CountColumns(), 3);
    EXPECT_EQ(fList->ColumnTitle(1), BString("Priority"));
    EXPECT_EQ(fList->ColumnWidth(0), 140.0f);
    fList->SetColumnWidth(0, 90);
    EXPECT_EQ(fList->ColumnWidth(0), 90.0f);
    // A column that doesn't exist has width 0.
    EXPECT_EQ(fList->ColumnWidth(7), 0.0f);

    // Uses Alpha's key, so adding it replaces her row and the list stays at five.
    BColumnRow marked = MakeRow(2, kPeople[1]);
    marked.SetField(0, "<b>&Alpha</b>"); // plain text, never markup or a mnemonic
    marked.SetEmphasized(true);
    marked.SetDescription("Overdue");
    fList->AddRow(marked);
    BColumnRow row;
    ASSERT_TRUE(fList->RowAt(fList->IndexOf(2), &row));
    EXPECT_STREQ(row.FieldText(0), "<b>&Alpha</b>");
    EXPECT_TRUE(row.IsEmphasized());
    EXPECT_STREQ(row.Description(), "Overdue");
    // kPeople[1] has no due date, and the missing field survives the way into the list and back.
    EXPECT_TRUE(row.IsMissing(2));
    // Five rows end at index 4.
    EXPECT_FALSE(fList->RowAt(5, &row));

    fList->MakeEmpty();
    fList->SetEmptyText("No rows");
    EXPECT_EQ(fList->CountRows(), 0);
    EXPECT_TRUE(fList->SelectedKeys().empty());
}

// The browser's other two pieces of the kit: window shortcuts and a line of text.
using WindowShortcutTest = WidgetTest;

TEST_F(WindowShortcutTest, ShortcutsPostTheirMessagesAndTextFieldsKeepTheKeysTheyEditWith)
{
    constexpr uint32 kNew = 'snew';
    constexpr uint32 kDelete = 'sdel';
    MakeWindow(BRect(100, 100, 400, 200), "Shortcuts");
    BTextControl* field = Add(new BTextControl(BRect(10, 10, 280, 30), "search", "Search:", "", nullptr));
    BStringView* status = Add(new BStringView(BRect(10, 50, 280, 70), "status", "<i>3 shown</i> & more"));
    fWindow->AddShortcut('n', B_COMMAND_KEY, new BMessage(kNew));
    // Delete has no modifier here, so the window's shortcut and a text field's editing compete for
    // the same key.
    fWindow->AddShortcut(B_DELETE, 0, new BMessage(kDelete));
    ShowAndWait();

    EXPECT_EQ(tester.ShownText(status), BString("<i>3 shown</i> & more"));
    EXPECT_TRUE(tester.ShowsTextWhole(status));
    ASSERT_TRUE(tester.PressKey(fWindow, 'n', B_COMMAND_KEY));
    ASSERT_TRUE(tester.PressKey(fWindow, B_DELETE));
    Settle();
    EXPECT_EQ(fLog.Count(kNew), 1u);
    EXPECT_EQ(fLog.Count(kDelete), 1u);

    // In the field, Delete deletes; Ctrl+N is still the window's.
    ASSERT_TRUE(tester.TypeText(field, "abc"));
    // Moves the caret from the end to before the "c", so Delete has a character to take and leaves
    // "ab".
    ASSERT_TRUE(tester.PressKey(fWindow, B_LEFT_ARROW));
    ASSERT_TRUE(tester.PressKey(fWindow, B_DELETE));
    ASSERT_TRUE(tester.PressKey(fWindow, 'n', B_COMMAND_KEY));
    Settle();
    EXPECT_EQ(tester.ShownText(field), BString("ab"));
    // Still 1: the second Delete went to the field and not to the window, while the 'n' shortcut
    // counted again.
    EXPECT_EQ(fLog.Count(kDelete), 1u);
    EXPECT_EQ(fLog.Count(kNew), 2u);

    // The window is running by now, so the view is changed with the window locked.
    Locked([&] { status->SetText("2 shown"); });
    EXPECT_EQ(tester.ShownText(status), BString("2 shown"));
    EXPECT_STREQ(status->Text(), "2 shown");
}

} // namespace
