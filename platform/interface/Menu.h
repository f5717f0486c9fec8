#pragma once

#include <app/Handler.h>
#include <interface/InterfaceDefs.h>
#include <support/SupportDefs.h>

#include <vector>

class BMenuItem;
class BMenuPrivate;

// A list of menu items, shown as a pop-up by the menu field that holds it (or as a submenu). The menu
// owns its items and deletes them with itself. In radio mode exactly one item is marked once one has
// been: marking an item (by SetMarked or by the user choosing it) unmarks the others. With the label
// taken from the marked item, the field that holds the menu shows the marked item's label.
// A chosen item's message is posted with "source" (the item) and "index" (int32, its index) to its
// target, or to the window that holds the menu.
class BMenu : public BHandler {
public:
    explicit BMenu(const char* name, menu_layout layout = B_ITEMS_IN_COLUMN);
    ~BMenu() override;
    BMenu(const BMenu&) = delete;
    BMenu& operator=(const BMenu&) = delete;

    bool AddItem(BMenuItem* item);
    bool AddItem(BMenuItem* item, int32 index);
    bool AddItem(BMenu* submenu);
    bool AddSeparatorItem();
    // Removing hands the item back to the caller, who then owns it.
    BMenuItem* RemoveItem(int32 index);
    bool RemoveItem(BMenuItem* item);
    bool RemoveItems(int32 index, int32 count, bool deleteItems = false);

    BMenuItem* ItemAt(int32 index) const;
    int32 CountItems() const;
    int32 IndexOf(BMenuItem* item) const;
    BMenuItem* FindItem(const char* label) const;
    BMenuItem* FindMarked() const;

    virtual void SetRadioMode(bool on);
    bool IsRadioMode() const;
    virtual void SetLabelFromMarked(bool on);
    bool IsLabelFromMarked() const;

    virtual void SetEnabled(bool enabled);
    bool IsEnabled() const;

    // Sets the target of every item now in the menu.
    status_t SetTargetForItems(BHandler* target);

    menu_layout Layout() const;
    // The item this menu is the submenu of, if any.
    BMenuItem* Superitem() const;

    BMenuPrivate* Private() const { return fPrivate; }

protected:
    BMenu(const char* name, menu_layout layout, BMenuPrivate* menu);

private:
    BMenuPrivate* fPrivate;
};
