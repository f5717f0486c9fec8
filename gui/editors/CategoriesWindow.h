#pragma once

#include <interface/Window.h>

class BListView;
class CategoryRegistry;

// Lists the application's categories and deletes the selected one ("Delete"; the Delete key asks
// first); Escape closes it; "Add…" asks for a new
// name with the input prompt, blocking this window's thread until the prompt ends. The list is a copy
// of the registry as it was at the last rebuild: changes made elsewhere show only after the next one.
// Built hidden by its opener, who shows it; it deletes itself when closed.
class CategoriesWindow : public BWindow {
public:
    CategoriesWindow();
    ~CategoriesWindow() override;

    // Rebuilds the list from the registry; the selection is lost.
    void UpdateCategoryList();

    void MessageReceived(BMessage* message) override;

private:
    void DeleteSelected();
    void AskToDeleteSelected();
    void AskForNewCategory();

    CategoryRegistry* fRegistry; // the application's, or null when there is none
    BListView* fList;
};
