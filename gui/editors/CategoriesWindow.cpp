/*
 * Shows the registry's category names in a list and lets the user delete or add one. The buttons
 * and the Delete key post messages to the window, and MessageReceived hands each to its handler on
 * the window's thread. A change goes to the registry first, then UpdateCategoryList rebuilds the
 * whole list from it, so the list is not edited in place. The window owns the list's items and
 * frees them at each rebuild and at its end.
 */
#include "editors/CategoriesWindow.h"

#include "editors/CategoryMessages.h"
#include "editors/InputWindow.h"
#include "registry/CategoryRegistry.h"

#include <app/AppDefs.h>
#include <app/Message.h>
#include <interface/Alert.h>
#include <interface/Button.h>
#include <interface/Font.h>
#include <interface/InterfaceDefs.h>
#include <interface/ListView.h>
#include <interface/ScrollView.h>
#include <interface/StringItem.h>
#include <interface/View.h>

#include <cmath>

CategoriesWindow::CategoriesWindow()
    : BWindow(
        BRect(100, 100, 350, 250), "Categories", B_TITLED_WINDOW, B_NOT_ZOOMABLE | B_NOT_RESIZABLE, B_CURRENT_WORKSPACE)
    , fRegistry(CategoryRegistry::Current())
{
    const float scale = be_plain_font->LayoutScale();
    if (scale > 1)
        ResizeTo(std::round(Bounds().Width() * scale), std::round(Bounds().Height() * scale));
    BView* background = new BView(Bounds(), "background", B_FOLLOW_ALL_SIDES, 0);
    background->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));

    BRect listFrame = Bounds();
    listFrame.InsetBy(2 * scale, 5 * scale);
    // Keeps a column for the buttons. At scale 1 the list spans 2 to 164 and the buttons 184 to
    // 245 of the 250 wide window; the gap of 20 holds the scroll bar, which lies outside the
    // list's own frame.
    listFrame.right -= 84 * scale;
    fList = new BListView(listFrame, "categories", B_SINGLE_SELECTION_LIST, B_FOLLOW_LEFT | B_FOLLOW_TOP,
        B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE);
    fList->SetAccessibleName("Categories");
    BScrollView* scroll = new BScrollView("category_scroll", fList, B_FOLLOW_ALL_SIDES, 0, false, true, B_FANCY_BORDER);

    BRect buttonFrame;
    buttonFrame.left = listFrame.right + 20 * scale;
    buttonFrame.right = listFrame.right + 81 * scale;
    buttonFrame.top = listFrame.top + 2 * scale;
    buttonFrame.bottom = buttonFrame.top + 20 * scale;
    BButton* deleteButton = new BButton(buttonFrame, "delete_button", "Delete", new BMessage(MSG_DELETE_CATEGORY),
        B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);

    // The way to ask for a new category: the same size as "Delete", just below it.
    buttonFrame.OffsetBy(0, buttonFrame.Height() + 5 * scale);
    BButton* addButton = new BButton(buttonFrame, "add_button", "Add…", new BMessage(MSG_ADD_CATEGORY),
        B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);

    UpdateCategoryList();
    // The list first: Tab walks the views in the order they were added, as the screen reads them.
    background->AddChild(scroll);
    background->AddChild(deleteButton);
    background->AddChild(addButton);
    AddChild(background);

    AddShortcut(B_ESCAPE, 0, new BMessage(B_QUIT_REQUESTED));
    // The key posts the code that asks first, while the button's code deletes at once; both end in
    // DeleteSelected.
    AddShortcut(B_DELETE, 0, new BMessage(MSG_ASK_DELETE_CATEGORY));
}

CategoriesWindow::~CategoriesWindow()
{
    // A BListView does not delete its items, so they are freed here, while the list still exists:
    // the base destructor takes the views down afterwards. Going from the last to the first keeps
    // the remaining indexes valid.
    for (int32 index = fList->CountItems() - 1; index >= 0; index--)
        delete fList->RemoveItem(index);
}

void CategoriesWindow::UpdateCategoryList()
{
    for (int32 index = fList->CountItems() - 1; index >= 0; index--)
        delete fList->RemoveItem(index);
    // Without a registry the list stays empty, as the old items are already gone.
    if (fRegistry == nullptr)
        return;
    for (const BString& name : fRegistry->GetCategories())
        fList->AddItem(new BStringItem(name.String()));
}

void CategoriesWindow::MessageReceived(BMessage* message)
{
    switch (message->what) {
    case MSG_DELETE_CATEGORY:
        DeleteSelected();
        break;
    case MSG_ASK_DELETE_CATEGORY:
        AskToDeleteSelected();
        break;
    case MSG_ADD_CATEGORY:
        AskForNewCategory();
        break;
    default:
        BWindow::MessageReceived(message);
        break;
    }
}

void CategoriesWindow::DeleteSelected()
{
    // Negative when nothing is selected, which is also the state after each rebuild.
    const int32 selected = fList->CurrentSelection();
    if (selected < 0)
        return;
    // The cast holds because UpdateCategoryList, the one place that adds items, adds only
    // BStringItem objects.
    const BStringItem* item = static_cast<const BStringItem*>(fList->ItemAt(selected));
    // A copy of the text, not a pointer into the item, which the rebuild below deletes.
    const BString name = item->Text();
    if (fRegistry != nullptr)
        fRegistry->DeleteCategory(name);
    UpdateCategoryList();
}

void CategoriesWindow::AskToDeleteSelected()
{
    const int32 selected = fList->CurrentSelection();
    if (selected < 0)
        return;
    BString text("Delete the category \"");
    text += static_cast<const BStringItem*>(fList->ItemAt(selected))->Text();
    text += "\"? Entries that have it keep it.";
    // Buttons count from 0, so "Cancel" answers 0 and "Delete" 1; only 1 goes on to delete. The
    // alert deletes itself when Go returns.
    BAlert* alert
        = new BAlert("Delete category", text.String(), "Cancel", "Delete", nullptr, B_WIDTH_AS_USUAL, B_WARNING_ALERT);
    // Makes Escape answer 0, the same as "Cancel".
    alert->SetShortcut(0, B_ESCAPE);
    // Blocks this window's thread only; the list cannot change meanwhile.
    if (alert->Go() == 1)
        DeleteSelected();
}

void CategoriesWindow::AskForNewCategory()
{
    const BString name = (new InputWindow())->Go();
    // An empty name adds nothing and leaves the list and its selection as they were.
    if (name.IsEmpty())
        return;
    if (fRegistry != nullptr)
        fRegistry->AddCategory(name);
    // Reads the names back from the registry instead of appending the typed one, so the list shows
    // what the registry holds, in its order.
    UpdateCategoryList();
}
