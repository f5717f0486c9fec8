/*
 * Works CategoriesWindow through a BInterfaceTester and checks that its list and the current
 * CategoryRegistry hold the right names after adding, deleting and cancelling. The fixture makes
 * its own registry current before a window is opened, and closes the windows before that registry
 * resigns. Windows handle their messages on their own threads, so a test posts kSync after an
 * action and waits for it to be counted before it reads the outcome. The last test runs a whole
 * BApplication with a second thread as the user, to check that quitting while a prompt is open
 * still lets the waiting window finish before the registry goes.
 */
#include "editors/CategoriesWindow.h"

#include "editors/CategoryMessages.h"
#include "registry/CategoryRegistry.h"

#include <app/AppDefs.h>
#include <app/Application.h>
#include <app/DisplayLoop.h>
#include <app/Message.h>
#include <interface/InterfaceDefs.h>
#include <interface/ListView.h>
#include <interface/StringItem.h>
#include <interface/Window.h>
#include <interface/testing/InterfaceTester.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Kept outside the unnamed namespace, beside BString's own global scope, so that the test library
// finds it and prints the text in failed comparisons.
static void PrintTo(const BString& text, std::ostream* out)
{
    *out << '"' << text.String() << '"';
}

namespace {

using Names = std::vector<BString>;

// A message code used only between Sync and SyncedCategoriesWindow.
const uint32 kSync = 'sync';

std::string ScreenshotPath(const char* name)
{
    // Each Qt platform gets a folder of its own, so pictures from different platforms do not
    // overwrite one another; "default" is used when the variable is unset.
    const char* platform = getenv("QT_QPA_PLATFORM");
    std::filesystem::path folder = std::filesystem::path(WENDLOW_SCREENSHOT_DIR) / (platform ? platform : "default");
    std::filesystem::create_directories(folder);
    return (folder / name).string();
}

// A categories window that also counts kSync messages, so that a test knows when the window has
// handled everything posted before one.
class SyncedCategoriesWindow : public CategoriesWindow {
public:
    void MessageReceived(BMessage* message) override
    {
        // Counted on the window's thread and not passed on to the base class. Messages are handled
        // in order, so those posted earlier are done by now.
        if (message->what == kSync) {
            fSynced++;
            return;
        }
        CategoriesWindow::MessageReceived(message);
    }

    // Atomic, because the window's thread raises it while the test's thread reads it.
    std::atomic<int32> fSynced { 0 };
};

class CategoriesWindowTest : public testing::Test {
protected:
    // The window's constructor is handed no registry, so the right one has to be current before
    // the first window is made.
    void SetUp() override { CategoryRegistry::SetCurrent(&fRegistry); }

    void TearDown() override
    {
        // The newest first: a prompt still open holds up the window that asked it.
        std::vector<BWindow*> windows = fTester.ShownWindows();
        for (auto window = windows.rbegin(); window != windows.rend(); window++) {
            fTester.CloseWindow(*window);
            EXPECT_TRUE(fTester.WaitForWindowClosed(*window));
        }
        // Comes after the loop, as a window that is still closing may yet turn to the current
        // registry.
        fRegistry.ResignCurrent();
    }

    // Adds the names before the window is made, so that its first list shows them. Without names
    // it leaves the registry as it is: a second window opened by Open() shows what the first call
    // registered.
    SyncedCategoriesWindow* Open(const Names& registered = {})
    {
        for (const BString& name : registered)
            fRegistry.AddCategory(name);
        auto* window = new SyncedCategoriesWindow();
        window->Show();
        EXPECT_TRUE(fTester.WaitFor([&] { return fTester.IsShown(window); }));
        return window;
    }

    // Waits until the window has handled everything that reached it so far.
    bool Sync(SyncedCategoriesWindow* window)
    {
        // The target is taken before the message is posted: with 3 counted so far it waits for 4.
        // While the window sits in a prompt the message is not handled and the wait fails, so a
        // prompt has to be closed before Sync.
        const int32 target = window->fSynced + 1;
        window->PostMessage(kSync);
        return fTester.WaitFor([&] { return window->fSynced >= target; });
    }

    // Runs the function under the window's lock, on the thread that RunOnThread provides. A failed
    // ASSERT_TRUE leaves only the inner lambda, so the function is skipped and the caller's
    // variable keeps its starting value.
    void Locked(BWindow* window, const std::function<void()>& function)
    {
        fTester.RunOnThread([&] {
            ASSERT_TRUE(window->Lock());
            function();
            window->Unlock();
        });
    }

    BListView* List(BWindow* window) { return static_cast<BListView*>(fTester.FindView(window, "categories")); }

    // The list's rows as the window holds them.
    Names Listed(BWindow* window)
    {
        // The texts are copied while the lock is held, so the result stays valid after the window
        // changes or closes.
        Names names;
        Locked(window, [&] {
            BListView* list = List(window);
            for (int32 i = 0; i < list->CountItems(); i++)
                names.push_back(static_cast<BStringItem*>(list->ItemAt(i))->Text());
        });
        return names;
    }

    int32 Selection(BWindow* window)
    {
        // -2 is neither a row nor -1, which means no selection, so a read that failed cannot pass
        // for an empty selection.
        int32 selected = -2;
        Locked(window, [&] { selected = List(window)->CurrentSelection(); });
        return selected;
    }

    // Clicks the middle of a row of the list; true when that selected it.
    bool ClickRow(BWindow* window, int32 index)
    {
        // Stays invalid if the window could not be locked, and the check below then refuses to
        // click.
        BRect row;
        Locked(window, [&] { row = List(window)->ItemFrame(index); });
        if (!row.IsValid() || !ClickAt(window, row))
            return false;
        return Selection(window) == index;
    }

    bool ClickAt(BWindow* window, BRect row)
    {
        // The row's frame is in the list's own coordinates, as is the point given to Click. No
        // lock is taken here, so this also works on a window that is waiting in a prompt.
        return fTester.Click(List(window), BPoint((row.left + row.right) / 2, (row.top + row.bottom) / 2));
    }

    bool PressButton(BWindow* window, const char* name) { return fTester.Click(fTester.FindView(window, name)); }

    // Declared before the tester and therefore destroyed after it.
    CategoryRegistry fRegistry;
    BInterfaceTester fTester;
};

TEST_F(CategoriesWindowTest, EmptyRegistryShowsAnEmptyListAndDeleteDoesNothing)
{
    SyncedCategoriesWindow* window = Open();
    EXPECT_EQ(Listed(window), Names {});
    ASSERT_TRUE(PressButton(window, "delete_button"));
    // Without this wait, an unchanged list could just mean that the Delete had not been handled
    // yet.
    ASSERT_TRUE(Sync(window));
    EXPECT_EQ(Listed(window), Names {});
    EXPECT_EQ(fRegistry.GetCategories(), Names {});
}

TEST_F(CategoriesWindowTest, DeleteRemovesTheSelectedCategory)
{
    SyncedCategoriesWindow* window = Open({ "Home", "Work", "Misc" });
    EXPECT_EQ(Listed(window), (Names { "Home", "Work", "Misc" }));
    ASSERT_TRUE(ClickRow(window, 1));
    ASSERT_TRUE(PressButton(window, "delete_button"));
    ASSERT_TRUE(Sync(window));
    EXPECT_EQ(fRegistry.GetCategories(), (Names { "Home", "Misc" }));
    EXPECT_EQ(Listed(window), (Names { "Home", "Misc" }));
    // No neighbour takes over the selection, so a second press of Delete cannot remove another
    // category by accident.
    EXPECT_EQ(Selection(window), -1);

    // Nothing selected now: Delete leaves everything as it is.
    ASSERT_TRUE(PressButton(window, "delete_button"));
    ASSERT_TRUE(Sync(window));
    EXPECT_EQ(fRegistry.GetCategories(), (Names { "Home", "Misc" }));
}

// A category is selected on purpose: Escape must close the window without deleting it.
TEST_F(CategoriesWindowTest, EscapeClosesTheWindow)
{
    SyncedCategoriesWindow* window = Open({ "Home" });
    ASSERT_TRUE(ClickRow(window, 0));
    ASSERT_TRUE(fTester.PressKey(window, B_ESCAPE));
    EXPECT_TRUE(fTester.WaitForWindowClosed(window));
    EXPECT_EQ(fRegistry.GetCategories(), Names { "Home" });
}

// The Delete key asks before it deletes the selected category; the button does not.
TEST_F(CategoriesWindowTest, DeleteKeyAsksFirst)
{
    struct Row {
        const char* what;
        const char* button; // null: Escape
        Names after;
    };
    const Row rows[] = {
        { "Delete", "Delete", { "Home", "Misc" } },
        { "Cancel", "Cancel", { "Home", "Work", "Misc" } },
        { "Escape", nullptr, { "Home", "Work", "Misc" } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The registry outlives each round's window, so the names are cleared before Open
        // registers them again.
        fRegistry.MakeEmpty();
        SyncedCategoriesWindow* window = Open({ "Home", "Work", "Misc" });
        ASSERT_TRUE(ClickRow(window, 1));
        ASSERT_TRUE(fTester.PressKey(window, B_DELETE));
        BWindow* alert = fTester.WaitForWindow("Delete category");
        ASSERT_NE(alert, nullptr) << "no question";
        // The question is still open and the window waits in it, so the registry is read directly;
        // a Sync here would not be answered.
        EXPECT_EQ(fRegistry.GetCategories(), (Names { "Home", "Work", "Misc" })) << "deleted before the answer";
        if (row.button != nullptr) {
            ASSERT_TRUE(fTester.PressAlertButton(row.button));
        } else {
            // Escape must go to the question. Pressed before the alert is active, it could reach
            // the categories window, which closes on Escape.
            ASSERT_TRUE(fTester.WaitFor([&] { return alert->IsActive(); }));
            ASSERT_TRUE(fTester.PressKey(alert, B_ESCAPE));
        }
        ASSERT_TRUE(fTester.WaitForWindowClosed(alert));
        // The window goes on only after the alert has gone, so the deletion may still be under way
        // until this returns.
        ASSERT_TRUE(Sync(window));
        EXPECT_EQ(fRegistry.GetCategories(), row.after);
        EXPECT_EQ(Listed(window), row.after);
        fTester.CloseWindow(window);
        ASSERT_TRUE(fTester.WaitForWindowClosed(window));
    }

    // Nothing selected: no question, nothing deleted.
    SyncedCategoriesWindow* window = Open();
    // The registry still holds the three names from the last row, so the list is not empty here,
    // only without a selection. The click is on the list as a whole, not on a chosen row.
    ASSERT_TRUE(fTester.Click(List(window)));
    ASSERT_TRUE(fTester.PressKey(window, B_DELETE));
    ASSERT_TRUE(Sync(window)) << "a question holds the window";
    // The categories window must be the only one shown, which rules out a question that opened
    // without holding it up.
    EXPECT_EQ(fTester.ShownWindows(), std::vector<BWindow*> { window });
}

// Tab walks the list, then its buttons, as the screen reads them: from a window that has no focus view
// yet, the first press reaches the list.
TEST_F(CategoriesWindowTest, TabGoesFromTheListToItsButtons)
{
    SyncedCategoriesWindow* window = Open({ "Home" });
    std::vector<std::string> walk;
    // There are three stops, so the fourth press shows that the walk comes round to the list
    // again.
    for (int i = 0; i < 4; i++) {
        ASSERT_TRUE(fTester.PressKey(window, B_TAB));
        // Lets the key press take effect before the focus is read.
        fTester.Pump();
        std::string name;
        Locked(window, [&] {
            BView* focus = window->CurrentFocus();
            // A view without a name and a missing focus both read as "(none)", so the comparison
            // fails with a readable word.
            name = focus != nullptr && focus->Name() != nullptr ? focus->Name() : "(none)";
        });
        walk.push_back(name);
    }
    EXPECT_EQ(walk, (std::vector<std::string> { "categories", "delete_button", "add_button", "categories" }));
}

TEST_F(CategoriesWindowTest, AddAsksForANameAndAppendsANewOne)
{
    // Two ways to accept the prompt and two to give it up.
    enum Ending { kEnter, kCreateButton, kCloseBox, kEscape };
    struct Row {
        const char* what;
        const char* typed;
        Ending ending;
        Names after;
    };
    // A name counts as held only when its case matches too: "Work" is not added twice, but "work"
    // is appended as a fourth name. Accepting an empty name adds nothing, and so does giving up
    // after "Travel" was typed.
    const Row rows[] = {
        { "a new name", "Travel", kEnter, { "Home", "Work", "Misc", "Travel" } },
        { "a name already held", "Work", kEnter, { "Home", "Work", "Misc" } },
        { "the same name in other case", "work", kCreateButton, { "Home", "Work", "Misc", "work" } },
        { "nothing typed", "", kCreateButton, { "Home", "Work", "Misc" } },
        { "prompt closed", "Travel", kCloseBox, { "Home", "Work", "Misc" } },
        { "Escape pressed", "Travel", kEscape, { "Home", "Work", "Misc" } },
        { "markup stays text", "<b>R&D</b>", kEnter, { "Home", "Work", "Misc", "<b>R&D</b>" } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fRegistry.MakeEmpty();
        SyncedCategoriesWindow* window = Open({ "Home", "Work", "Misc" });
        ASSERT_TRUE(PressButton(window, "add_button"));
        BWindow* prompt = fTester.WaitForWindow("Name");
        ASSERT_NE(prompt, nullptr);
        // The empty row skips the typing altogether, so the prompt is accepted exactly as it
        // opened.
        if (row.typed[0] != '\0') {
            ASSERT_TRUE(fTester.TypeText(prompt, row.typed));
        }
        switch (row.ending) {
        case kEnter:
            ASSERT_TRUE(fTester.PressKey(prompt, B_ENTER));
            break;
        case kCreateButton:
            ASSERT_TRUE(fTester.Click(fTester.FindView(prompt, "create_button")));
            break;
        case kCloseBox:
            ASSERT_TRUE(fTester.CloseWindow(prompt));
            break;
        case kEscape:
            ASSERT_TRUE(fTester.PressKey(prompt, B_ESCAPE));
            break;
        }
        // The categories window waits in the prompt, so the prompt has to be gone before Sync can
        // succeed.
        ASSERT_TRUE(fTester.WaitForWindowClosed(prompt));
        ASSERT_TRUE(Sync(window));
        EXPECT_EQ(fRegistry.GetCategories(), row.after);
        EXPECT_EQ(Listed(window), row.after);
        fTester.CloseWindow(window);
        ASSERT_TRUE(fTester.WaitForWindowClosed(window));
    }
}

// Windows are not told of each other's changes. After the first deletes Work, the second still
// lists all three names until an action of its own makes it rebuild.
TEST_F(CategoriesWindowTest, EachWindowKeepsItsListUntilItRebuilds)
{
    SyncedCategoriesWindow* first = Open({ "Home", "Work", "Misc" });
    SyncedCategoriesWindow* second = Open();
    ASSERT_TRUE(ClickRow(first, 1));
    ASSERT_TRUE(PressButton(first, "delete_button"));
    ASSERT_TRUE(Sync(first));
    EXPECT_EQ(Listed(first), (Names { "Home", "Misc" }));
    EXPECT_EQ(Listed(second), (Names { "Home", "Work", "Misc" }));

    // Deleting Work again in the second window: the registry no longer holds it, and the rebuild
    // shows what it does hold.
    ASSERT_TRUE(ClickRow(second, 1));
    ASSERT_TRUE(PressButton(second, "delete_button"));
    ASSERT_TRUE(Sync(second));
    EXPECT_EQ(fRegistry.GetCategories(), (Names { "Home", "Misc" }));
    EXPECT_EQ(Listed(second), (Names { "Home", "Misc" }));
}

TEST_F(CategoriesWindowTest, WhileThePromptIsOpenOnlyItsWindowWaits)
{
    SyncedCategoriesWindow* asking = Open({ "Home", "Work", "Misc" });
    SyncedCategoriesWindow* other = Open();
    BRect workRow;
    // Taken before the prompt opens, because ClickRow would need the lock of a window that is by
    // then held up.
    Locked(asking, [&] { workRow = List(asking)->ItemFrame(1); });
    ASSERT_TRUE(PressButton(asking, "add_button"));
    BWindow* prompt = fTester.WaitForWindow("Name");
    ASSERT_NE(prompt, nullptr);

    // The asking window is stuck in the prompt: its row is selected on the screen, but Delete waits.
    ASSERT_TRUE(ClickAt(asking, workRow));
    ASSERT_TRUE(PressButton(asking, "delete_button"));
    // The other window goes on meanwhile.
    ASSERT_TRUE(ClickRow(other, 2));
    // Row 2 is Misc, so the registry goes from three names to Home and Work while the other window
    // still waits.
    ASSERT_TRUE(PressButton(other, "delete_button"));
    ASSERT_TRUE(Sync(other));
    EXPECT_EQ(fRegistry.GetCategories(), (Names { "Home", "Work" }));
    EXPECT_EQ(Listed(other), (Names { "Home", "Work" }));

    // Closing the prompt lets the asking window handle the Delete that waited.
    ASSERT_TRUE(fTester.CloseWindow(prompt));
    // The waiting Delete now removes Work. The asking window's rebuild also drops Misc, which the
    // other window had deleted, and only Home is left.
    ASSERT_TRUE(Sync(asking));
    EXPECT_EQ(fRegistry.GetCategories(), Names { "Home" });
    EXPECT_EQ(Listed(asking), Names { "Home" });
}

// The frames are compared exactly, so a change of font or layout shows up here. BRect includes its
// right and bottom edges: 184 to 245 is 62 pixels wide.
TEST_F(CategoriesWindowTest, ControlsShowWhole)
{
    SyncedCategoriesWindow* window = Open({ "Home", "Work", "Misc", "Errands & <i>more</i>" });
    EXPECT_EQ(fTester.WindowFrame(window), BRect(100, 100, 350, 250));
    EXPECT_EQ(fTester.WindowTitle(window), "Categories");
    for (const char* name : { "delete_button", "add_button", "category_scroll" }) {
        BView* view = fTester.FindView(window, name);
        ASSERT_NE(view, nullptr) << name;
        EXPECT_TRUE(fTester.ShowsTextWhole(view)) << name;
    }
    EXPECT_EQ(fTester.ShownText(fTester.FindView(window, "delete_button")), "Delete");
    EXPECT_EQ(fTester.ShownText(fTester.FindView(window, "add_button")), "Add…");
    EXPECT_EQ(fTester.ShownFrame(fTester.FindView(window, "delete_button")), BRect(184, 7, 245, 27));
    EXPECT_EQ(fTester.ShownFrame(fTester.FindView(window, "add_button")), BRect(184, 32, 245, 52));
    // Selects the row with the markup characters, so the picture shows them as a selected item.
    ASSERT_TRUE(ClickRow(window, 3));
    EXPECT_TRUE(fTester.SaveScreenshot(window, ScreenshotPath("categories_window.png").c_str()));

    ASSERT_TRUE(PressButton(window, "add_button"));
    ASSERT_NE(fTester.WaitForWindow("Name"), nullptr);
    // Two pictures are expected: the categories window and its prompt.
    EXPECT_EQ(fTester.SaveScreenshots(ScreenshotPath("categories_with_prompt").c_str()), 2);
}

} // namespace

namespace {

// Owns the registry as the application object does: Current while it lives, deleted with it.
class RegistryApp : public BApplication {
public:
    RegistryApp()
        : BApplication("application/x-vnd.wendlow-categories-test")
    {
        set_display_loop(interface_display_loop());
        // The registry is built by its member initializer before this body runs, so it can be made
        // current here, ahead of any window.
        CategoryRegistry::SetCurrent(registry.get());
        for (const char* name : { "Home", "Work", "Misc" })
            registry->AddCategory(name);
    }

    ~RegistryApp() override
    {
        // Resigns before it is deleted, so the current registry never points to a deleted one.
        registry->ResignCurrent();
        registry.reset();
    }

    // The window the application counts, and a categories window that asks for a name when it ends.
    void ReadyToRun() override
    {
        last = new BWindow(BRect(100, 100, 300, 200), "Last", B_TITLED_WINDOW, B_NOT_RESIZABLE);
        last->Show();
        // Given the address of a flag in the application object, which outlives the window and can
        // be read after the window is gone.
        categories = new DeletionCategoriesWindow(&categoriesDeleted);
        categories->Show();
        // Started last, because Use reads the pointer set above. It needs a thread of its own,
        // since this method has to return before the application can go on handling messages.
        user = std::thread([this] { Use(); });
    }

    void MessageReceived(BMessage* message) override
    {
        // Sent by the user thread as its last step, so that Quit is called from the application's
        // own message handling.
        if (message->what == 'last')
            Quit();
        else
            BApplication::MessageReceived(message);
    }

    // Runs on the user thread and keeps its outcome in flags; the test checks them after the join.
    void Use()
    {
        BInterfaceTester tester;
        auto* list = static_cast<BListView*>(tester.FindView(categories, "categories"));
        BRect row;
        tester.RunOnThread([&] {
            if (categories->Lock()) {
                // Row 1 is Work, the category that the waiting Delete is to remove.
                row = list->ItemFrame(1);
                categories->Unlock();
            }
        });
        selected = tester.Click(list, BPoint((row.left + row.right) / 2, (row.top + row.bottom) / 2));
        prompted = tester.Click(tester.FindView(categories, "add_button")) && tester.WaitForWindow("Name") != nullptr;
        // Waits behind the prompt, and is handled once the prompt has gone at the end.
        tester.Click(tester.FindView(categories, "delete_button"));
        // Posted while the prompt is still open, which is the state under test. It is sent even
        // when a step before it failed, so Run can return and the flags report the failure.
        be_app->PostMessage('last');
    }

    class DeletionCategoriesWindow : public CategoriesWindow {
    public:
        explicit DeletionCategoriesWindow(std::atomic<bool>* deleted)
            : fDeleted(deleted)
        {
        }
        // The only sign the test has that the window was really deleted and not just hidden.
        ~DeletionCategoriesWindow() override { fDeleted->store(true); }

    private:
        std::atomic<bool>* fDeleted;
    };

    std::unique_ptr<CategoryRegistry> registry = std::make_unique<CategoryRegistry>();
    BWindow* last = nullptr;
    // Not owned here. Once the window has been deleted this pointer must not be used, so the test
    // looks at the flag instead.
    CategoriesWindow* categories = nullptr;
    // Must be joined before the application object is destroyed, since destroying a running
    // std::thread ends the program.
    std::thread user;
    std::atomic<bool> selected { false };
    std::atomic<bool> prompted { false };
    std::atomic<bool> categoriesDeleted { false };
};

} // namespace

TEST(CategoriesWindowEndTest, APromptOpenWhenTheApplicationEndsReleasesItsWindowBeforeRunReturns)
{
    auto app = std::make_unique<RegistryApp>();
    app->Run();
    // After the join the user thread no longer touches the application, so its members can be read
    // and it can be destroyed.
    app->user.join();

    EXPECT_TRUE(app->selected.load());
    EXPECT_TRUE(app->prompted.load());
    // The prompt ended as by its close box, without a name; the Delete that waited was handled, and
    // the window was gone before the registry went.
    EXPECT_TRUE(app->categoriesDeleted.load());
    // Work was selected when the Delete was queued behind the prompt, so Home and Misc remain and
    // nothing was added.
    EXPECT_EQ(app->registry->GetCategories(), (Names { "Home", "Misc" }));
    app.reset();
}
