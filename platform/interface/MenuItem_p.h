#pragma once

#include <String.h>
#include <SupportDefs.h>

#include <QAction>
#include <QPointer>
#include <QString>

class BMenuItem;
class BMenuPrivate;
class BMessage;

// The kit's side of a menu item: its QAction, which holds the marked and enabled states. The label's
// bytes (handed back by Label) and the shortcut belong to the threads that use the item (the one holding
// its window); everything else is the display thread's.
class BMenuItemPrivate {
public:
    explicit BMenuItemPrivate(bool separator = false);
    ~BMenuItemPrivate(); // deletes the action
    BMenuItemPrivate(const BMenuItemPrivate&) = delete;
    BMenuItemPrivate& operator=(const BMenuItemPrivate&) = delete;

    // Makes the action; display thread.
    void Create(BMenuItem* owner, const QString& label);
    // Cuts the link to the public object, which is being destroyed: nothing is posted from now on.
    void Orphan() { fOwner = nullptr; }

    BMenuItem* Owner() const { return fOwner; }
    QAction* Action() const { return fAction; }
    bool IsSeparator() const { return fSeparator; }

    // The menu the item is in, and the menu it opens; display thread.
    BMenuPrivate* Menu() const { return fMenu; }
    void SetMenu(BMenuPrivate* menu) { fMenu = menu; }
    BMenuPrivate* Submenu() const { return fSubmenu; }
    void SetSubmenu(BMenuPrivate* submenu);

    void SetLabel(const QString& label);
    const QString& ShownLabel() const { return fShownLabel; }
    bool IsMarked() const;
    // Marks or unmarks the item alone; the menu's radio mode is the caller's business.
    void SetMark(bool marked);

    // Posts the item's message (or `message`, when given) with "when", "source" and "index" to the
    // item's target, else the window holding its menu. Nothing without a message or a window.
    status_t Post(const BMessage* message = nullptr);

    // The caller's side.
    BString label;
    char shortcut = 0;
    uint32 modifiers = 0;

private:
    // The user chose the item.
    void Chosen();

    BMenuItem* fOwner = nullptr;
    bool fSeparator;
    QPointer<QAction> fAction;
    QString fShownLabel;
    BMenuPrivate* fMenu = nullptr;
    BMenuPrivate* fSubmenu = nullptr;
};
