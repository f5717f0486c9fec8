#pragma once

#include <support/String.h>
#include <support/SupportDefs.h>

#include <QAction>
#include <QPointer>
#include <QString>

class BMenuItem;
class BMenuPrivate;
class BMessage;

// The kit's side of a menu item: its mark, and its QAction, which shows the mark and holds the enabled
// state. The label's
// bytes (handed back by Label), the shortcut and `pendingIn` belong to the threads that use the item
// (the one holding its window); everything else is the display thread's. The action is made on the
// display thread when it is first needed, which is always inside a call of a thread using the item, so
// that building an item costs no hand-off.
class BMenuItemPrivate {
public:
    explicit BMenuItemPrivate(bool separator = false);
    ~BMenuItemPrivate(); // deletes the action
    BMenuItemPrivate(const BMenuItemPrivate&) = delete;
    BMenuItemPrivate& operator=(const BMenuItemPrivate&) = delete;

    // Ties the item to its public object with its first label; the caller's thread, before any other use.
    void Prepare(BMenuItem* owner, const QString& label);
    // Cuts the link to the public object, which is being destroyed: nothing is posted from now on.
    void Orphan() { fOwner = nullptr; }

    BMenuItem* Owner() const { return fOwner; }
    // Made on first use; display thread.
    QAction* Action() const;
    bool IsSeparator() const { return fSeparator; }

    // The menu the item is in, and the menu it opens; display thread. The menu is set only within calls
    // of the item's users (AddItem, RemoveItem, deleting), so they may read it too.
    BMenuPrivate* Menu() const { return fMenu; }
    void SetMenu(BMenuPrivate* menu) { fMenu = menu; }
    BMenuPrivate* Submenu() const { return fSubmenu; }
    void SetSubmenu(BMenuPrivate* submenu);

    void SetLabel(const QString& label);
    const QString& ShownLabel() const { return fShownLabel; }
    bool IsMarked() const { return fMarked; }
    // Marks or unmarks the item alone; the menu's radio mode is the caller's business.
    void SetMark(bool marked);
    // What the user does when choosing the item from a list (MenuListPopup_p.h), as from a QMenu.
    void Choose();

    // Posts the item's message (or `message`, when given) with "when", "source" and "index" to the
    // item's target, else the window holding its menu. Nothing without a message or a window.
    status_t Post(const BMessage* message = nullptr);

    // Inserts the items waiting in the menu this one waits in (Menu_p.h), so that the item is where its
    // caller put it; display thread, within a call of the caller's.
    void FlushPending();

    // The caller's side.
    BString label;
    char shortcut = 0;
    uint32 modifiers = 0;
    BMenuPrivate* pendingIn = nullptr; // the menu whose pending list holds the item

private:
    // The user chose the item.
    void Chosen();

    BMenuItem* fOwner = nullptr;
    bool fSeparator;
    bool fMarked = false;
    mutable QPointer<QAction> fAction;
    QString fShownLabel;
    BMenuPrivate* fMenu = nullptr;
    BMenuPrivate* fSubmenu = nullptr;
};
