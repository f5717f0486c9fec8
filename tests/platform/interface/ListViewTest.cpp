/*
 * Drives a BListView with simulated clicks, drops and direct calls, and checks its selection, item
 * indexes, shown texts and messages. A test builds the list with MakeList, shows the window if it
 * has to click, acts through ClickRow or the tester, then compares Selection() or the entries in
 * fLog. The list and the window write to the same log, so the handler of an entry tells who got
 * the message. Messages are handled on another thread, so a test settles or waits for a count
 * before it reads the log. The items made by MakeList stay with the fixture, which deletes them at
 * the end.
 */
#include "WidgetTest.h"
#include "tests/support/TempFolder.h"

#include <app/AppDefs.h>
#include <app/Message.h>
#include <interface/ListView.h>
#include <interface/ScrollView.h>
#include <interface/StringItem.h>
#include <storage/Entry.h>

#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32 kSelected = 'lsel';
constexpr uint32 kInvoked = 'linv';

// A list that logs what it handles itself, as a list that takes dropped files does.
class RecordingList : public BListView {
public:
    RecordingList(MessageLog* log, BRect frame, list_view_type type)
        : BListView(frame, "list", type)
        , fLog(log)
    {
    }

    void MessageReceived(BMessage* message) override
    {
        // Logged before the base class sees the message, so the list's entry stands ahead of the
        // window's when a message travels on up. The drop test reads the two by that order.
        fLog->Add(message, this);
        BListView::MessageReceived(message);
    }

private:
    // Borrowed: the log has to outlive the list, which writes to it for as long as it handles
    // messages.
    MessageLog* fLog;
};

class ListViewTest : public WidgetTest {
protected:
    void TearDown() override
    {
        // First, so that the items are deleted after whatever the base fixture takes down.
        WidgetTest::TearDown();
        // The items are the caller's: they outlive the list and go here.
        for (BStringItem* item : fItems)
            delete item;
    }

    // A list of the names in a scroll view, where the categories window has its list.
    RecordingList* MakeList(list_view_type type, const std::vector<const char*>& names)
    {
        // Call this before ClickRow or Selection, which work on the fList set here.
        MakeWindow(BRect(100, 100, 350, 250), "List");
        fList = new RecordingList(&fLog, BRect(2, 5, 164, 145), type);
        for (const char* name : names) {
            // Stored before it is added, so an item the list refuses is still deleted in TearDown.
            // Until a test inserts or removes something, fItems[i] is row i.
            fItems.push_back(new BStringItem(name));
            EXPECT_TRUE(fList->AddItem(fItems.back()));
        }
        Add(new BScrollView("scroll", fList, B_FOLLOW_ALL_SIDES, 0, false, true, B_FANCY_BORDER));
        return fList;
    }

    // Clicks 10 units in from the left edge of the row, at half its height. An index without a
    // valid frame gives false instead of a click in some other place.
    bool ClickRow(int32 index, uint32 modifiers = 0)
    {
        const BRect row = fList->ItemFrame(index);
        if (!row.IsValid())
            return false;
        return tester.Click(fList, BPoint(row.left + 10, (row.top + row.bottom) / 2), modifiers);
    }

    // Asks for the first, second and further selected row until the answer is negative. With rows
    // 0 and 2 selected the answers are 0, 2 and -1, which gives { 0, 2 }; with nothing selected
    // the result is empty.
    std::vector<int32> Selection()
    {
        std::vector<int32> selected;
        for (int32 i = 0; fList->CurrentSelection(i) >= 0; i++)
            selected.push_back(fList->CurrentSelection(i));
        return selected;
    }

    BString MakeFile(const char* name)
    {
        // The folder is made at the first call and shared by later ones, so tests without files
        // make none.
        if (!fTemp) {
            fTemp.emplace();
            fFolder = fTemp->Path();
        }
        const std::string path = fFolder + "/" + name;
        const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
        EXPECT_GE(fd, 0) << path;
        close(fd);
        return BString(path);
    }

    RecordingList* fList = nullptr;
    // Deleted in TearDown, so a test must not delete one of these itself.
    std::vector<BStringItem*> fItems;
    std::optional<TempFolder> fTemp;
    std::string fFolder;
};

TEST_F(ListViewTest, SingleSelectionFollowsTheClicks)
{
    MakeList(B_SINGLE_SELECTION_LIST, { "Home", "Work", "Misc" });
    fList->SetSelectionMessage(new BMessage(kSelected));
    ShowAndWait();
    EXPECT_EQ(fList->CurrentSelection(), -1);

    ASSERT_TRUE(ClickRow(1));
    EXPECT_EQ(Selection(), std::vector<int32>({ 1 }));
    ASSERT_TRUE(ClickRow(2));
    EXPECT_EQ(Selection(), std::vector<int32>({ 2 }));
    // Ctrl and Shift do not make a single-selection list select more.
    ASSERT_TRUE(ClickRow(0, B_COMMAND_KEY));
    EXPECT_EQ(Selection(), std::vector<int32>({ 0 }));
    ASSERT_TRUE(ClickRow(2, B_SHIFT_KEY));
    EXPECT_EQ(Selection(), std::vector<int32>({ 2 }));
    EXPECT_TRUE(fList->IsItemSelected(2));
    EXPECT_FALSE(fList->IsItemSelected(0));

    // The last click's message may still be on its way; the log is read after it has had time to
    // arrive.
    Settle();
    std::vector<int32> indexes;
    for (const MessageLog::Entry& entry : fLog.Of(kSelected)) {
        void* source = nullptr;
        // Neither a row nor the -1 that stands for no selection, so an index missing from the
        // message cannot look like a right one.
        int32 index = -2;
        EXPECT_EQ(entry.message.FindPointer("source", &source), B_OK);
        EXPECT_EQ(source, fList);
        EXPECT_EQ(entry.message.FindInt32("index", &index), B_OK);
        EXPECT_NE(entry.thread, std::this_thread::get_id());
        indexes.push_back(index);
    }
    // One message for each of the four clicks, those with a modifier included.
    EXPECT_EQ(indexes, std::vector<int32>({ 1, 2, 0, 2 }));
}

TEST_F(ListViewTest, MultipleSelectionExtendsWithCtrlAndShift)
{
    MakeList(B_MULTIPLE_SELECTION_LIST, { "Ann", "Bob", "Cid", "Dee" });
    ShowAndWait();

    // The clicks build on each other: every row starts from the selection the row before it left,
    // so their order matters. The last one extends from row 1, where the plain click before it
    // landed, to row 3.
    const struct {
        int32 row;
        uint32 modifiers;
        std::vector<int32> selected;
    } clicks[] = {
        { 0, 0, { 0 } },
        { 2, B_COMMAND_KEY, { 0, 2 } },
        { 3, B_COMMAND_KEY, { 0, 2, 3 } },
        { 2, B_COMMAND_KEY, { 0, 3 } }, // Ctrl on a selected row takes it out
        { 1, 0, { 1 } }, // a plain click selects only its row
        { 3, B_SHIFT_KEY, { 1, 2, 3 } },
    };
    for (const auto& click : clicks) {
        ASSERT_TRUE(ClickRow(click.row, click.modifiers));
        EXPECT_EQ(Selection(), click.selected) << "row " << click.row << " modifiers " << click.modifiers;
    }
}

TEST_F(ListViewTest, ItemsAreAddedRemovedAndFoundByIndex)
{
    MakeList(B_SINGLE_SELECTION_LIST, { "b", "d" });
    // The test owns these three, not fItems, and takes them out of the list itself before it ends.
    auto a = std::make_unique<BStringItem>("a");
    auto c = std::make_unique<BStringItem>("c");
    auto e = std::make_unique<BStringItem>("e");
    // From b d the list becomes a b d, then a b c d, then a b c d e. An index equal to the count,
    // as 4 is here, appends.
    EXPECT_TRUE(fList->AddItem(a.get(), 0));
    EXPECT_TRUE(fList->AddItem(c.get(), 2));
    EXPECT_TRUE(fList->AddItem(e.get(), 4)); // at the end
    ASSERT_EQ(fList->CountItems(), 5);
    const char* expected[] = { "a", "b", "c", "d", "e" };
    for (int32 i = 0; i < 5; i++)
        EXPECT_STREQ(static_cast<BStringItem*>(fList->ItemAt(i))->Text(), expected[i]) << i;
    EXPECT_EQ(fList->IndexOf(c.get()), 2);
    EXPECT_EQ(fList->FirstItem(), a.get());
    EXPECT_EQ(fList->LastItem(), e.get());

    // What cannot be added.
    BStringItem stray("stray");
    EXPECT_FALSE(fList->AddItem(nullptr));
    EXPECT_FALSE(fList->AddItem(&stray, -1));
    // With five items, 5 would still append; 6 is the first index past that.
    EXPECT_FALSE(fList->AddItem(&stray, 6));
    EXPECT_FALSE(fList->AddItem(c.get())) << "already listed";
    EXPECT_EQ(fList->CountItems(), 5);
    EXPECT_EQ(fList->ItemAt(5), nullptr);
    EXPECT_EQ(fList->ItemAt(-1), nullptr);
    EXPECT_EQ(fList->IndexOf(&stray), -1);

    // Removing hands the item back; it may join a list again.
    EXPECT_EQ(fList->RemoveItem(2), c.get());
    EXPECT_FALSE(fList->HasItem(c.get()));
    EXPECT_TRUE(fList->RemoveItem(a.get()));
    EXPECT_FALSE(fList->RemoveItem(a.get()));
    EXPECT_EQ(fList->RemoveItem(7), nullptr);
    // Without c and a the list is b d e, so b has moved up to row 0 and c, added again, lands at
    // 3.
    EXPECT_STREQ(static_cast<BStringItem*>(fList->ItemAt(0))->Text(), "b");
    EXPECT_TRUE(fList->AddItem(c.get()));
    EXPECT_EQ(fList->IndexOf(c.get()), 3);
    EXPECT_TRUE(fList->RemoveItem(c.get()));
    EXPECT_TRUE(fList->RemoveItem(e.get()));
}

TEST_F(ListViewTest, ItemsOutliveTheListAndALeavingItemLeavesNoRow)
{
    MakeList(B_SINGLE_SELECTION_LIST, { "kept" });
    auto* gone = new BStringItem("gone");
    ASSERT_TRUE(fList->AddItem(gone));
    delete gone; // its owner deletes it without removing it first
    // The deleted item took its own row out, so the list holds no dangling pointer.
    EXPECT_EQ(fList->CountItems(), 1);

    // Another list can take the item once the first one is deleted.
    fList->RemoveSelf();
    delete fList;
    fList = nullptr;
    BListView other(BRect(0, 0, 50, 50), "other");
    EXPECT_TRUE(other.AddItem(fItems[0]));
    EXPECT_STREQ(static_cast<BStringItem*>(other.ItemAt(0))->Text(), "kept");
    // Taken out while both still exist: the list goes at the end of this scope, the item in
    // TearDown.
    EXPECT_TRUE(other.RemoveItem(fItems[0]));
}

TEST_F(ListViewTest, TextsArePlainAndAnEmptyTextIsARow)
{
    const std::vector<const char*> names = { "Tom & Jerry", "<b>bold</b>", "", "&&", "caf\xc3\xa9" };
    MakeList(B_SINGLE_SELECTION_LIST, names);
    ShowAndWait();
    // The first row sets the height for the rest, so the empty text at row 2 may not collapse its
    // row.
    const BRect first = fList->ItemFrame(0);
    for (int32 i = 0; i < static_cast<int32>(names.size()); i++) {
        EXPECT_EQ(fList->ItemFrame(i).Height(), first.Height()) << "row " << i;
        ASSERT_TRUE(ClickRow(i));
        EXPECT_EQ(fList->CurrentSelection(), i);
        EXPECT_EQ(tester.ShownText(fList), BString(names[i]));
        EXPECT_STREQ(fItems[static_cast<size_t>(i)]->Text(), names[i]);
    }
    // A BRect's height is bottom minus top, one less than the units it covers, hence the 1.
    EXPECT_GT(first.Height(), FontHeight() - 1);

    // A new text shows at once.
    Locked([&] { fItems[0]->SetText("Garden & more"); });
    ASSERT_TRUE(ClickRow(0));
    EXPECT_EQ(tester.ShownText(fList), BString("Garden & more"));
    SaveScreenshot("list");
}

TEST_F(ListViewTest, SelectingFromCodeSendsNothing)
{
    MakeList(B_MULTIPLE_SELECTION_LIST, { "a", "b", "c", "d" });
    // With a message set, a count of zero at the end shows that selecting from code is silent, not
    // that there was nothing to send.
    fList->SetSelectionMessage(new BMessage(kSelected));
    ShowAndWait();
    Locked([&] {
        fList->Select(1);
        fList->Select(3, true);
        EXPECT_EQ(Selection(), std::vector<int32>({ 1, 3 }));
        // Without extending, the range replaces 1 and 3 instead of joining them.
        fList->Select(0, 2, false);
        EXPECT_EQ(Selection(), std::vector<int32>({ 0, 1, 2 }));
        fList->Deselect(1);
        EXPECT_EQ(Selection(), std::vector<int32>({ 0, 2 }));
        // Of rows 0 and 2, the first one stays selected when the list turns to single selection.
        fList->SetListType(B_SINGLE_SELECTION_LIST);
        EXPECT_EQ(Selection(), std::vector<int32>({ 0 }));
        fList->Select(3, true); // no extending in a single-selection list
        EXPECT_EQ(Selection(), std::vector<int32>({ 3 }));
        fList->DeselectAll();
        EXPECT_EQ(fList->CurrentSelection(), -1);
        fList->Select(9); // no such item: nothing changes
        EXPECT_EQ(fList->CurrentSelection(), -1);
        // Removing the selected item takes the selection with it.
        fList->Select(2);
        EXPECT_EQ(fList->RemoveItem(2), fItems[2]);
        EXPECT_EQ(fList->CurrentSelection(), -1);
        fList->AddItem(fItems[2], 2);
    });
    Settle();
    EXPECT_EQ(fLog.Count(kSelected), 0u);
}

TEST_F(ListViewTest, DoubleClickOnARowInvokesWithItsIndex)
{
    std::vector<const char*> names;
    for (const char* name : { "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l" })
        names.push_back(name);
    MakeList(B_SINGLE_SELECTION_LIST, names);
    fList->SetInvocationMessage(new BMessage(kInvoked));
    ShowAndWait();
    // The driver double-clicks the middle of the list; find the row there.
    const BRect bounds = fList->Bounds();
    const float middle = (bounds.top + bounds.bottom) / 2;
    int32 row = -1;
    for (int32 i = 0; i < fList->CountItems(); i++) {
        const BRect frame = fList->ItemFrame(i);
        // The added 1 closes the gap between one row's bottom and the next row's top. For rows at
        // 0 to 13 and 14 to 27, a middle of 13.5 is in the first; at 14 both match and the later
        // one wins, as the loop runs on.
        if (frame.top <= middle && middle <= frame.bottom + 1)
            row = i;
    }
    ASSERT_GE(row, 0);
    ASSERT_TRUE(tester.DoubleClick(fList));
    ASSERT_TRUE(tester.WaitFor([&] { return fLog.Count(kInvoked) == 1; }));
    const MessageLog::Entry invoked = fLog.Of(kInvoked)[0];
    int32 index = -1;
    void* source = nullptr;
    EXPECT_EQ(invoked.message.FindInt32("index", &index), B_OK);
    EXPECT_EQ(index, row);
    EXPECT_EQ(invoked.message.FindPointer("source", &source), B_OK);
    EXPECT_EQ(source, fList);
    // A single click selects and invokes nothing.
    ASSERT_TRUE(ClickRow(0));
    Settle();
    // Still the one from the double click.
    EXPECT_EQ(fLog.Count(kInvoked), 1u);
}

TEST_F(ListViewTest, FilesDroppedOnAListInAScrollViewReachTheList)
{
    MakeList(B_MULTIPLE_SELECTION_LIST, { "someone" });
    const BString first = MakeFile("ann.person");
    const BString second = MakeFile("bob.person");
    ShowAndWait();
    ASSERT_TRUE(tester.DropFiles(fList, { first, second }));
    // The list gets it first; what it leaves alone goes on up to the window.
    ASSERT_TRUE(tester.WaitFor([&] { return fLog.Count(B_SIMPLE_DATA) == 2; }));
    const MessageLog::Entry drop = fLog.Of(B_SIMPLE_DATA)[0];
    EXPECT_EQ(drop.handler, fList);
    EXPECT_EQ(fLog.Of(B_SIMPLE_DATA)[1].handler, fWindow);
    entry_ref ref;
    ASSERT_EQ(drop.message.FindRef("refs", 0, &ref), B_OK);
    EXPECT_STREQ(ref.Path().String(), first.String());
    ASSERT_EQ(drop.message.FindRef("refs", 1, &ref), B_OK);
    EXPECT_STREQ(ref.Path().String(), second.String());

    // Below the last row, still on the list.
    const BRect bounds = fList->Bounds();
    // The list has a single row, so a point 3 units above its bottom edge hits no item. This drop
    // adds two more entries, the list's at 2 and the window's at 3.
    ASSERT_TRUE(tester.DropFiles(fList, BPoint(20, bounds.bottom - 3), { first }));
    ASSERT_TRUE(tester.WaitFor([&] { return fLog.Count(B_SIMPLE_DATA) == 4; }));
    EXPECT_EQ(fLog.Of(B_SIMPLE_DATA)[2].handler, fList);
}

} // namespace
