#pragma once

#include <interface/InterfaceDefs.h>

#include <QMenu>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class BMenu;
class BMenuItem;
class BMenuItemPrivate;
class BViewPrivate;
class BWindow;
class MenuListPopup;
class QAction;
class QWidget;

// The kit's side of a menu, on the display thread only. The items are kept here, in order; a QMenu
// takes their actions only when it is about to show (Qt inserts each action in time proportional to
// those before it), and a menu of more than kListLength items opens as a scrolling list instead
// (MenuListPopup_p.h). The marks are the items' own; an item's action is checkable only while the item
// is marked, so unmarked items show no box.
// Items appended by a thread other than the display thread while no field or superitem shows the menu
// wait in `pending`, which belongs to the threads that use the menu, like the items' labels: nothing
// on the display thread alone reaches a menu that shows nowhere. Flush inserts them in one go; every
// call into the menu or into a waiting item flushes first, so callers see the items where they put them.
class BMenuPrivate {
public:
    BMenuPrivate(const QString& title, menu_layout layout, bool radioMode, bool labelFromMarked);
    ~BMenuPrivate(); // deletes the QMenu; the items' actions are the items'
    BMenuPrivate(const BMenuPrivate&) = delete;
    BMenuPrivate& operator=(const BMenuPrivate&) = delete;

    // Makes the QMenu; display thread.
    void Create(BMenu* owner);
    // Inserts the waiting items, in order; display thread, within a call of the menu's user.
    void Flush();

    // The caller's side (see above).
    std::vector<BMenuItemPrivate*> pending;
    bool shown = false; // has had a field or a superitem: items go straight in

    // The menu a QMenu of the kit stands for, or null.
    static BMenuPrivate* FromMenu(const QMenu* menu);

    BMenu* Owner() const { return fOwner; }
    QMenu* Menu() const { return fMenu; }
    const QString& Title() const { return fTitle; }
    menu_layout Layout() const { return fLayout; }

    // Longer menus open as a list.
    static constexpr size_t kListLength = 500;

    bool Insert(BMenuItemPrivate* item, int index);
    void Remove(BMenuItemPrivate* item);
    // Takes the items from `index` on out together; they are handed back in order.
    std::vector<BMenuItemPrivate*> RemoveRange(int index, int count);
    // Takes every item out at once, as the menu goes; they are handed back in order.
    std::vector<BMenuItemPrivate*> TakeAll();
    int IndexOf(const BMenuItemPrivate* item) const;
    BMenuItemPrivate* ItemAt(int index) const;
    int Count() const;
    // The first marked item, or null.
    BMenuItemPrivate* Marked() const;
    bool OpensAsList() const { return fItems.size() > kListLength; }
    // Puts the items' actions into the QMenu, if they are not there yet.
    void PrepareToShow();
    // The list the menu shows as now, if it does.
    void SetList(MenuListPopup* list);
    MenuListPopup* List() const;

    bool RadioMode() const { return fRadioMode; }
    void SetRadioMode(bool on) { fRadioMode = on; }
    bool LabelFromMarked() const { return fLabelFromMarked; }
    void SetLabelFromMarked(bool on);

    // An item was marked (by the user or the program): in radio mode the others are unmarked.
    void MarkChanged(BMenuItemPrivate* item);
    // An item of the menu was marked or unmarked; called by the item.
    void ItemMarked(BMenuItemPrivate* item, bool marked);
    // An item's label or state changed: a list showing the menu shows it anew.
    void ItemChanged(BMenuItemPrivate* item);
    // What the field holding the menu shows: the marked item's label, or the title.
    QString FieldText() const;

    // The field that shows the menu, or the item whose submenu it is; display thread.
    void SetField(BViewPrivate* field, std::function<void()> changed);
    void SetSuperitem(BMenuItemPrivate* item) { fSuperitem = item; }
    BMenuItemPrivate* Superitem() const { return fSuperitem; }
    // The window that holds the menu: its field's, or that of the menu its superitem is in.
    BWindow* Window() const;
    // The widget whose window takes the items' shortcuts (the field's), or null.
    QWidget* ShortcutHost() const;
    // Tells the field that what it shows may have changed.
    void Changed();

private:
    // Changes of the items reach the QMenu at once while it shows, else when it is next shown.
    void ItemsChanged();

    BMenu* fOwner = nullptr;
    QPointer<QMenu> fMenu;
    std::vector<BMenuItemPrivate*> fItems;
    bool fActionsIn = true; // the QMenu holds the items' actions, in order
    QPointer<MenuListPopup> fList;
    int fMarkedCount = 0;
    mutable BMenuItemPrivate* fFirstMarked = nullptr; // when known
    mutable bool fFirstMarkedKnown = true;
    QString fTitle;
    menu_layout fLayout;
    bool fRadioMode;
    bool fLabelFromMarked;
    BViewPrivate* fField = nullptr;
    std::function<void()> fChanged;
    BMenuItemPrivate* fSuperitem = nullptr;
};
