#pragma once

#include <InterfaceDefs.h>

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
class QAction;
class QWidget;

// The kit's side of a menu: its QMenu, on the display thread only. The QMenu's actions are the items,
// in order; each action belongs to one BMenuItemPrivate. The marks are the actions' check states
// (an action is checkable only while its item is marked, so unmarked items show no box).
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

    BMenu* Owner() const { return fOwner; }
    QMenu* Menu() const { return fMenu; }
    const QString& Title() const { return fTitle; }
    menu_layout Layout() const { return fLayout; }

    bool Insert(BMenuItemPrivate* item, int index);
    void Remove(BMenuItemPrivate* item);
    int IndexOf(const BMenuItemPrivate* item) const;
    BMenuItemPrivate* ItemAt(int index) const;
    int Count() const;
    BMenuItemPrivate* Marked() const;

    bool RadioMode() const { return fRadioMode; }
    void SetRadioMode(bool on) { fRadioMode = on; }
    bool LabelFromMarked() const { return fLabelFromMarked; }
    void SetLabelFromMarked(bool on);

    // An item was marked (by the user or the program): in radio mode the others are unmarked.
    void MarkChanged(BMenuItemPrivate* item);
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
    BMenu* fOwner = nullptr;
    QPointer<QMenu> fMenu;
    QString fTitle;
    menu_layout fLayout;
    bool fRadioMode;
    bool fLabelFromMarked;
    BViewPrivate* fField = nullptr;
    std::function<void()> fChanged;
    BMenuItemPrivate* fSuperitem = nullptr;
};
