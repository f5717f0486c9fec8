/*
 * Runs each case against both the task window and the appointment window, checking the category
 * pop-up, the text field beside it and the registry that feeds them. WindowKind holds what differs
 * between the two, so a case body names neither. A case fills fRegistry first, then opens a new or
 * stored entry, acts through fTester, and reads the result from the window, from the file's
 * attributes or from the registry. The order matters, because a window takes its list of names
 * when it is built.
 */
#include "EntryWindowFixture.h"

#include "editors/AppointmentWindow.h"
#include "editors/MessageCodes.h"
#include "editors/TaskWindow.h"
#include "entries/Appointment.h"
#include "entries/Task.h"

#include <interface/Menu.h>
#include <interface/MenuField.h>
#include <interface/MenuItem.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// One of the two entry windows, with what the category pair needs to know of its kind.
struct WindowKind {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must differ between rows.
    const char* name;
    const char* folder;
    const char* mimeType;
    const char* categoryAttribute;
    // What a stored entry needs besides its category to open and close without changes.
    std::vector<std::pair<std::string, std::string>> settled;
    // Builds the window without showing it; Open() does that and connects it to the closing
    // counter.
    std::function<PimEntryWindow*(const entry_ref*)> make; // null ref: a new entry
    // Without this googletest would print the parameter as raw bytes in its messages.
    friend void PrintTo(const WindowKind& row, std::ostream* out) { *out << row.name; }
};

std::vector<WindowKind> Kinds()
{
    return {
        { "Task", "Tasks", "text/task", "TASK:category", { { "TASK:priority", TypedNumber<int32>("LONG", 1) } },
            [](const entry_ref* ref) -> PimEntryWindow* {
                return new TaskWindow(ref != nullptr ? new Task(*ref) : new Task());
            } },
        { "Appointment", "Appointments", "text/appointment", "APPOINTMENT:category", {},
            [](const entry_ref* ref) -> PimEntryWindow* {
                return new AppointmentWindow(ref != nullptr ? new Appointment(*ref) : new Appointment());
            } },
    };
}

class CategoryPairTest : public EntryWindowFixture, public testing::WithParamInterface<WindowKind> {
protected:
    void SetUp() override
    {
        // The base comes first: it checks that the temporary folder exists before a folder is made
        // inside it.
        EntryWindowFixture::SetUp();
        MakeFolder(GetParam().folder);
    }

    // Names a case wants in the pop-up must be registered before this call.
    PimEntryWindow* OpenNew() { return Open(GetParam().make(nullptr)); }
    PimEntryWindow* OpenStored(const std::string& category)
    {
        // A copy, since the parameter is const and shared by the cases of its kind.
        std::vector<std::pair<std::string, std::string>> attributes = GetParam().settled;
        attributes.push_back({ GetParam().categoryAttribute, TypedText(category) });
        // Kept in fPath so that a case can read the file again after the window has closed.
        fPath = MakeFile(std::string(GetParam().folder) + "/Stored", GetParam().mimeType, attributes);
        entry_ref ref = RefFor(fPath);
        return Open(GetParam().make(&ref));
    }

    // The pop-up's items as (label, message code).
    std::vector<std::pair<BString, uint32>> Items(BWindow* window)
    {
        // The labels are copied into BStrings, so the result stays valid once the window is
        // unlocked or gone.
        std::vector<std::pair<BString, uint32>> items;
        Locked(window, [&] {
            // The cast is unchecked: "category" has to name the menu field, while "category_field"
            // names the text field.
            BMenu* menu = static_cast<BMenuField*>(window->FindView("category"))->Menu();
            for (int32 index = 0; index < menu->CountItems(); index++)
                items.push_back({ menu->ItemAt(index)->Label(), menu->ItemAt(index)->Command() });
        });
        return items;
    }

    std::string fPath;
};

using ItemList = std::vector<std::pair<BString, uint32>>;

TEST_P(CategoryPairTest, EmptyRegistryOffersOnlyEditCategories)
{
    PimEntryWindow* window = OpenNew();
    EXPECT_EQ(Items(window), (ItemList { { "<Edit Categories>", MSG_EDIT_CATEGORIES } }));
    EXPECT_EQ(Shown(window, "category"), "Category");
}

TEST_P(CategoryPairTest, PopUpListsTheRegistryInOrderThenEditCategories)
{
    // Added in an order that is not alphabetical: sorting would put "R&D" before "Work" and fail
    // the comparison.
    fRegistry.AddCategory("Home");
    fRegistry.AddCategory("Work");
    fRegistry.AddCategory("R&D");
    PimEntryWindow* window = OpenNew();
    EXPECT_EQ(Items(window),
        (ItemList { { "Home", MSG_CATEGORY_CHOSEN }, { "Work", MSG_CATEGORY_CHOSEN }, { "R&D", MSG_CATEGORY_CHOSEN },
            { "<Edit Categories>", MSG_EDIT_CATEGORIES } }));
}

TEST_P(CategoryPairTest, ChoosingReplacesTheWholeTextAndTheButtonKeepsItsTitle)
{
    fRegistry.AddCategory("Work");
    fRegistry.AddCategory("R&D");
    // The stored text is not in the registry and is longer than "Work", so a choice that only
    // inserted or overwrote part of it would leave a remainder to see.
    PimEntryWindow* window = OpenStored("Home office");
    EXPECT_TRUE(WaitForShown(window, "category_field", "Home office"));

    ASSERT_TRUE(fTester.ChooseMenuItem(View(window, "category"), "Work"));
    EXPECT_TRUE(WaitForShown(window, "category_field", "Work"));
    ASSERT_TRUE(fTester.ChooseMenuItem(View(window, "category"), "R&D"));
    EXPECT_TRUE(WaitForShown(window, "category_field", "R&D")) << "an ampersand is no mnemonic";
    EXPECT_EQ(Shown(window, "category"), "Category");

    // A fatal assertion inside the helper only leaves the helper; this wrapper ends the case as
    // well.
    ASSERT_NO_FATAL_FAILURE(CloseAnswering(window, "Save"));
    EXPECT_EQ(Attr(fPath, GetParam().categoryAttribute), TypedText("R&D"));
}

TEST_P(CategoryPairTest, ChoosingTheStoredCategoryChangesNothing)
{
    fRegistry.AddCategory("Work");
    PimEntryWindow* window = OpenStored("Work");
    // The snapshot includes the inode's change time, so writing the same category back would also
    // show as a difference.
    std::string before = Snapshot(fPath);
    ASSERT_TRUE(fTester.ChooseMenuItem(View(window, "category"), "Work"));
    ASSERT_TRUE(CloseWithoutPrompt(window));
    EXPECT_EQ(Snapshot(fPath), before);
}

TEST_P(CategoryPairTest, TypedCategoryIsStoredAndRegisteredForLaterWindows)
{
    fRegistry.AddCategory("Home");
    // The field starts empty, so the typed word is the whole category to be stored.
    PimEntryWindow* window = OpenStored("");
    ASSERT_TRUE(fTester.TypeText(View(window, "category_field"), "Garden"));
    ASSERT_NO_FATAL_FAILURE(CloseAnswering(window, "Save"));

    EXPECT_EQ(Attr(fPath, GetParam().categoryAttribute), TypedText("Garden"));
    // The new name goes behind the existing one, and the pop-up of the later window has the same
    // order.
    EXPECT_EQ(fRegistry.GetCategories(), (std::vector<BString> { "Home", "Garden" }));
    PimEntryWindow* later = OpenNew();
    EXPECT_EQ(Items(later),
        (ItemList { { "Home", MSG_CATEGORY_CHOSEN }, { "Garden", MSG_CATEGORY_CHOSEN },
            { "<Edit Categories>", MSG_EDIT_CATEGORIES } }));
}

TEST_P(CategoryPairTest, PopUpKeepsTheNamesRegisteredWhenTheWindowWasBuilt)
{
    fRegistry.AddCategory("Home");
    PimEntryWindow* window = OpenNew();
    // Both changes come after the window was built: the added "Work" must stay out of its list and
    // the deleted "Home" must stay in.
    fRegistry.AddCategory("Work");
    fRegistry.DeleteCategory("Home");
    EXPECT_EQ(
        Items(window), (ItemList { { "Home", MSG_CATEGORY_CHOSEN }, { "<Edit Categories>", MSG_EDIT_CATEGORIES } }));
}

TEST_P(CategoryPairTest, EditCategoriesOpensANewCategoriesWindowEachTime)
{
    PimEntryWindow* window = OpenNew();
    // Counts by title, each match adding one, so two windows open at once give 2.
    auto categoriesWindows = [&] {
        int32 count = 0;
        for (BWindow* shown : fTester.ShownWindows())
            count += fTester.WindowTitle(shown) == "Categories";
        return count;
    };
    ASSERT_TRUE(fTester.ChooseMenuItem(View(window, "category"), "<Edit Categories>"));
    // Waiting for the first window before choosing again shows that the second choice adds one
    // instead of reusing it.
    EXPECT_TRUE(fTester.WaitFor([&] { return categoriesWindows() == 1; }));
    ASSERT_TRUE(fTester.ChooseMenuItem(View(window, "category"), "<Edit Categories>"));
    EXPECT_TRUE(fTester.WaitFor([&] { return categoriesWindows() == 2; }));
    // The item is a command and not a category, so its label must not land in the text field.
    EXPECT_TRUE(WaitForShown(window, "category_field", ""));
}

INSTANTIATE_TEST_SUITE_P(Windows, CategoryPairTest, testing::ValuesIn(Kinds()),
    [](const testing::TestParamInfo<WindowKind>& info) { return std::string(info.param.name); });

} // namespace
