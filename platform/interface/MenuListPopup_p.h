#pragma once

#include <QFrame>
#include <QString>

class BMenuPrivate;
class MenuListModel;
class QListView;

// A long menu as it opens: its items as a scrolling list in a pop-up window, which costs time in
// proportion to the rows in view, not to the items, where a QMenu costs it in proportion to the square
// of the items. As in a QMenu, a click or Return on an item chooses it, Escape or a click outside
// closes the list, and the marked item opens in view; typing goes to the item whose label starts so.
// Display thread only; the list deletes itself when it closes.
class MenuListPopup : public QFrame {
public:
    explicit MenuListPopup(BMenuPrivate* menu);

    // Opens at `button`, at least as wide as it.
    void Open(QWidget* button);
    // The menu's items changed: all of them, or the one at `index`.
    void ItemsChanged();
    void ItemChanged(int index);

    BMenuPrivate* Menu() const { return fMenu; }
    QListView* View() const { return fView; }

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void ChooseRow(int row);

    BMenuPrivate* fMenu;
    QListView* fView;
    MenuListModel* fModel;
};
