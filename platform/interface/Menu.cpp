/*
 * Keeps a menu's items in a list of its own and lets a QMenu show them, filling the QMenu when it
 * opens. BMenu reaches that list through menu_call, which first inserts the items waiting in
 * pending; AddItem leaves them there while the menu shows nowhere. BMenuPrivate then keeps the
 * items, the count of marks, the cached first mark and the shortcut actions in step, and tells the
 * field through a callback. MenuStyle limits the width of an item and shortens its label to fit.
 */
#include <interface/Menu.h>

#include "CompactStyle_p.h"
#include "Display_p.h"
#include "MenuItem_p.h"
#include "MenuListPopup_p.h"
#include "Menu_p.h"
#include "PlainText_p.h"
#include "View_p.h"

#include <interface/MenuItem.h>
#include <interface/SeparatorItem.h>

#include <QAction>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

// The kit's look, with menus that scroll when they are taller than the screen: a long menu stays one
// column that opens at its marked item, instead of columns running off the screen's side. An item is
// at most kMostItemChars average characters wide; a longer label ends in "…" (the whole of it is in
// what the menu's user chose).
class MenuStyle : public QProxyStyle {
public:
    static constexpr int kMostItemChars = 60;

    MenuStyle()
        : QProxyStyle(new CompactStyle)
    {
    }

    QSize sizeFromContents(
        ContentsType type, const QStyleOption* option, const QSize& contentsSize, const QWidget* widget) const override
    {
        QSize size = QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
        // With an average character of 7 pixels and no wide icons, the limit is 60 * 7 + 52 = 472
        // pixels. Narrower items keep their own width.
        if (type == CT_MenuItem && option != nullptr)
            size.setWidth(std::min(size.width(), MostWidth(option->fontMetrics) + Chrome(option)));
        return size;
    }

    void drawControl(
        ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override
    {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        // Separators and other items without text have nothing to cut, and other elements are none
        // of this method's concern.
        if (element != CE_MenuItem || item == nullptr || item->text.isEmpty()) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        // Cut as shown, one '&' for each doubled one, then doubled again: no cut makes a mnemonic.
        QString shown = item->text;
        // Measured as it will be seen: "A && B" takes the room of "A & B".
        shown.replace(QLatin1String("&&"), QLatin1String("&"));
        // Subtracts the same Chrome that sizeFromContents added; if the two differed, labels that
        // fit would be cut or long ones would run over.
        const int room = item->rect.width() - Chrome(option);
        if (room <= 0 || item->fontMetrics.horizontalAdvance(shown) <= room) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        // The option is const and belongs to the caller, so the shortened text goes into a copy.
        QStyleOptionMenuItem cut = *item;
        cut.text = escape_mnemonic(item->fontMetrics.elidedText(shown, Qt::ElideRight, room));
        QProxyStyle::drawControl(element, &cut, painter, widget);
    }

    int styleHint(
        StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* returnData) const override
    {
        if (hint == SH_Menu_Scrollable)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    static int MostWidth(const QFontMetrics& metrics) { return metrics.averageCharWidth() * kMostItemChars; }

    // What an item has besides its text: the check column, the margins, the room for a submenu's arrow.
    static int Chrome(const QStyleOption* option)
    {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        // At least 20 pixels for the check column, even without icons. Together with two margins
        // of 6 and 20 for the arrow, the least is 52.
        const int check = std::max(item != nullptr ? item->maxIconWidth : 0, 20);
        return check + 2 * 6 + 20;
    }
};

// Under this name the QMenu carries the address of its BMenuPrivate; Create writes it and FromMenu
// reads it.
const char* const kMenuProperty = "wendlow_menu";

QStyle* menu_style()
{
    // QWidget::setStyle takes no ownership, so one style can serve all menus. The QPointer turns
    // null should the style be deleted, and the next call makes a new one.
    static QPointer<QStyle> style;
    if (style.isNull())
        style = new MenuStyle; // kept for the application's life: menus refer to it
    return style;
}

// A call into the menu on the display thread, with the items that wait inserted first.
template <typename Function> auto menu_call(BMenuPrivate* menu, Function&& function)
{
    // Flush and the function share one hand-off. Without the Flush, a count or a search would miss
    // items that AddItem has put aside.
    return display_call([&] {
        menu->Flush();
        return function();
    });
}

} // namespace

// BMenuPrivate

BMenuPrivate::BMenuPrivate(const QString& title, menu_layout layout, bool radioMode, bool labelFromMarked)
    : fTitle(title)
    , fLayout(layout)
    , fRadioMode(radioMode)
    , fLabelFromMarked(labelFromMarked)
{
}

BMenuPrivate::~BMenuPrivate()
{
    // Closed before it is deleted. The items are not deleted here; BMenu's destructor has taken
    // them out by then.
    if (!fList.isNull())
        fList->close();
    delete fList;
    delete fMenu;
}

void BMenuPrivate::Create(BMenu* owner)
{
    fOwner = owner;
    fMenu = new QMenu;
    fMenu->setStyle(menu_style());
    fMenu->setTitle(menu_text(fTitle));
    // Qt would otherwise hide separators at the ends and merge neighbouring ones, so the menu
    // would not show what was added.
    fMenu->setSeparatorsCollapsible(false);
    fMenu->setProperty(kMenuProperty, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
    // A submenu opens from its superitem, without a call of ours first.
    QObject::connect(fMenu, &QMenu::aboutToShow, [this] { PrepareToShow(); });
}

BMenuPrivate* BMenuPrivate::FromMenu(const QMenu* menu)
{
    // A QMenu without the property gives null, because the missing value converts to 0.
    return menu != nullptr ? reinterpret_cast<BMenuPrivate*>(menu->property(kMenuProperty).value<quintptr>()) : nullptr;
}

void BMenuPrivate::Flush()
{
    if (pending.empty())
        return;
    std::vector<BMenuItemPrivate*> items;
    // Emptied before any work is done, so that a Flush reached from the calls below finds nothing
    // and returns.
    items.swap(pending);
    fItems.reserve(fItems.size() + items.size());
    bool marked = false;
    for (BMenuItemPrivate* item : items) {
        // Checked when it was added: in no other menu.
        item->pendingIn = nullptr;
        fItems.push_back(item);
        item->SetMenu(this);
        // The menu may have been put under a field or a superitem since the item was added; the
        // host is looked up now.
        if (item->shortcut != 0) {
            if (QWidget* host = ShortcutHost())
                host->addAction(item->Action());
        }
        // The mark was set before the item belonged to this menu, so it has not been counted yet.
        if (item->IsMarked()) {
            fMarkedCount++;
            marked = true;
        }
    }
    // Once for the whole batch, not once for each item.
    ItemsChanged();
    if (marked) {
        fFirstMarkedKnown = false;
        // In radio mode only the last marked one stays marked, as if each had been added alone.
        if (fRadioMode) {
            // Searched from the end for the last marked item. MarkChanged unmarks the rest and
            // calls Changed itself, hence the return.
            for (auto it = items.rbegin(); it != items.rend(); ++it) {
                if ((*it)->IsMarked()) {
                    MarkChanged(*it);
                    return;
                }
            }
        }
    }
    Changed();
}

bool BMenuPrivate::Insert(BMenuItemPrivate* item, int index)
{
    // An item can be in one menu at a time. An index equal to the count appends, as does a
    // negative one.
    if (item->Menu() != nullptr || index > Count())
        return false;
    const auto at = index < 0 ? fItems.end() : fItems.begin() + index;
    fItems.insert(at, item);
    item->SetMenu(this);
    if (item->shortcut != 0) {
        if (QWidget* host = ShortcutHost())
            host->addAction(item->Action());
    }
    ItemsChanged();
    if (item->IsMarked()) {
        // Counted before MarkChanged, which looks for other marks only when the count is above 1.
        fMarkedCount++;
        fFirstMarkedKnown = false;
        MarkChanged(item);
    } else {
        Changed();
    }
    return true;
}

void BMenuPrivate::Remove(BMenuItemPrivate* item)
{
    if (item->Menu() != this)
        return;
    // Items mostly go from the end (a menu being emptied).
    auto it = std::find(fItems.rbegin(), fItems.rend(), item);
    // A reverse iterator's base lies one place after its element, so next(it).base() is the
    // element itself: for C in A, B, C it points at C.
    if (it != fItems.rend())
        fItems.erase(std::next(it).base());
    // When fActionsIn is false the QMenu is filled anew before it shows, and there is no action to
    // take out.
    if (fActionsIn && !fMenu.isNull())
        fMenu->removeAction(item->Action());
    if (item->shortcut != 0) {
        if (QWidget* host = ShortcutHost())
            host->removeAction(item->Action());
    }
    item->SetMenu(nullptr);
    // The item keeps its mark but no longer counts here. The cached first mark is given up only if
    // it was this item; otherwise it is still the first.
    if (item->IsMarked()) {
        fMarkedCount--;
        if (fFirstMarked == item)
            fFirstMarkedKnown = false;
    }
    ItemsChanged();
    Changed();
}

std::vector<BMenuItemPrivate*> BMenuPrivate::RemoveRange(int index, int count)
{
    // Added in 64 bits so that a large index and count cannot wrap round. A count of 0 gives an
    // empty result and changes nothing.
    if (index < 0 || count <= 0 || static_cast<int64>(index) + count > Count())
        return {};
    const auto first = fItems.begin() + index;
    std::vector<BMenuItemPrivate*> items(first, first + count);
    fItems.erase(first, first + count);
    QWidget* host = ShortcutHost();
    for (BMenuItemPrivate* item : items) {
        if (host != nullptr && item->shortcut != 0)
            host->removeAction(item->Action());
        if (item->IsMarked()) {
            fMarkedCount--;
            if (fFirstMarked == item)
                fFirstMarkedKnown = false;
        }
        item->SetMenu(nullptr);
    }
    // The QMenu takes the rest in again when it shows.
    if (!fMenu.isNull() && fActionsIn) {
        fMenu->clear();
        // A cleared QMenu is up to date only if no items are left; otherwise PrepareToShow has to
        // fill it.
        fActionsIn = fItems.empty();
    }
    ItemsChanged();
    Changed();
    return items;
}

std::vector<BMenuItemPrivate*> BMenuPrivate::TakeAll()
{
    std::vector<BMenuItemPrivate*> items;
    // fItems is empty from here on, so whatever is called below sees a menu without items.
    items.swap(fItems);
    if (!fMenu.isNull() && fActionsIn)
        fMenu->clear();
    QWidget* host = ShortcutHost();
    for (BMenuItemPrivate* item : items) {
        if (host != nullptr && item->shortcut != 0)
            host->removeAction(item->Action());
        item->SetMenu(nullptr);
    }
    // An empty QMenu matches an empty item list, and the first mark is known to be none, so
    // neither needs working out later.
    fActionsIn = true;
    fMarkedCount = 0;
    fFirstMarked = nullptr;
    fFirstMarkedKnown = true;
    ItemsChanged();
    Changed();
    return items;
}

void BMenuPrivate::ItemsChanged()
{
    if (!fList.isNull())
        fList->ItemsChanged();
    if (fMenu.isNull())
        return;
    // An open menu cannot wait for its next showing. Clearing fActionsIn first makes PrepareToShow
    // do its work now.
    if (fMenu->isVisible()) {
        fActionsIn = false;
        PrepareToShow();
    } else if (fActionsIn && !fMenu->actions().isEmpty()) {
        // Taken out, so that they go back in one go, in order, when the menu shows.
        fMenu->clear();
        fActionsIn = false;
    } else {
        // Here the QMenu has no actions or is already marked as out of date. It counts as filled
        // only if there are no items to put in.
        fActionsIn = fItems.empty();
    }
}

void BMenuPrivate::PrepareToShow()
{
    // Nothing to do when the QMenu already holds the items, so opening an unchanged menu costs
    // nothing.
    if (fActionsIn || fMenu.isNull())
        return;
    fMenu->clear();
    QList<QAction*> actions;
    actions.reserve(static_cast<qsizetype>(fItems.size()));
    for (BMenuItemPrivate* item : fItems)
        actions.append(item->Action());
    fMenu->addActions(actions);
    fActionsIn = true;
}

int BMenuPrivate::IndexOf(const BMenuItemPrivate* item) const
{
    // The item's own menu pointer rules out strangers without a search.
    if (item == nullptr || item->Menu() != this)
        return -1;
    const auto it = std::find(fItems.begin(), fItems.end(), item);
    return it != fItems.end() ? static_cast<int>(it - fItems.begin()) : -1;
}

BMenuItemPrivate* BMenuPrivate::ItemAt(int index) const
{
    return index >= 0 && index < Count() ? fItems[static_cast<size_t>(index)] : nullptr;
}

int BMenuPrivate::Count() const
{
    return static_cast<int>(fItems.size());
}

BMenuItemPrivate* BMenuPrivate::Marked() const
{
    if (fMarkedCount <= 0)
        return nullptr;
    // Searched only when asked for and not known, then kept: with marks at 3 and 7 the search
    // stops at 3, and later calls return that item at once.
    if (!fFirstMarkedKnown) {
        fFirstMarked = nullptr;
        for (BMenuItemPrivate* item : fItems) {
            if (item->IsMarked()) {
                fFirstMarked = item;
                break;
            }
        }
        fFirstMarkedKnown = true;
    }
    return fFirstMarked;
}

void BMenuPrivate::SetList(MenuListPopup* list)
{
    fList = list;
}

MenuListPopup* BMenuPrivate::List() const
{
    return fList;
}

void BMenuPrivate::SetLabelFromMarked(bool on)
{
    fLabelFromMarked = on;
    Changed();
}

void BMenuPrivate::MarkChanged(BMenuItemPrivate* item)
{
    // With a single mark there is no other to clear, and the walk over the items is spared.
    if (fRadioMode && item->IsMarked() && fMarkedCount > 1) {
        for (BMenuItemPrivate* other : fItems) {
            if (other != item && other->IsMarked())
                other->SetMark(false);
        }
    }
    Changed();
}

void BMenuPrivate::ItemMarked(BMenuItemPrivate* item, bool marked)
{
    // Updated first, because the unmarking case below decides by the new count.
    fMarkedCount += marked ? 1 : -1;
    if (marked) {
        // Known to stay the first only when it was the only one.
        if (fFirstMarkedKnown && fFirstMarked == nullptr)
            fFirstMarked = item;
        else if (fFirstMarked != item)
            fFirstMarkedKnown = false;
    } else if (fFirstMarked == item) {
        fFirstMarked = nullptr;
        // With no marks left the answer is known to be none. With others left, the next one is
        // found when Marked is called.
        fFirstMarkedKnown = fMarkedCount == 0;
    }
    ItemChanged(item);
}

void BMenuPrivate::ItemChanged(BMenuItemPrivate* item)
{
    if (!fList.isNull())
        fList->ItemChanged(IndexOf(item));
}

QString BMenuPrivate::FieldText() const
{
    // Falls back to the title when nothing is marked.
    if (fLabelFromMarked) {
        if (BMenuItemPrivate* marked = Marked())
            return marked->ShownLabel();
    }
    return fTitle;
}

void BMenuPrivate::SetField(BViewPrivate* field, std::function<void()> changed)
{
    // Made within the call that builds the field: from here on the menu shows.
    Flush();
    // From now on BMenu::AddItem inserts at once instead of letting items wait, as the user can
    // see the menu.
    shown = true;
    // Must come before fField changes, since ShortcutHost goes by fField: afterwards the old
    // widget could not be found and would keep the shortcuts.
    if (QWidget* old = ShortcutHost()) {
        for (BMenuItemPrivate* item : fItems) {
            if (item->shortcut != 0)
                old->removeAction(item->Action());
        }
    }
    fField = field;
    fChanged = std::move(changed);
    // Asked again, now with the new field. With a null field this may be the host of the menu
    // above, or none.
    if (QWidget* host = ShortcutHost()) {
        for (BMenuItemPrivate* item : fItems) {
            if (item->shortcut != 0)
                host->addAction(item->Action());
        }
    }
}

BWindow* BMenuPrivate::Window() const
{
    // Climbs from menu to superitem to the menu above until one has a field. A menu that hangs
    // nowhere has no window.
    if (fField != nullptr)
        return fField->Window();
    if (fSuperitem != nullptr && fSuperitem->Menu() != nullptr)
        return fSuperitem->Menu()->Window();
    return nullptr;
}

QWidget* BMenuPrivate::ShortcutHost() const
{
    // Climbs the same way as Window, so the shortcuts of a submenu end up on the widget of the
    // field at the top.
    if (fField != nullptr)
        return fField->Widget();
    if (fSuperitem != nullptr && fSuperitem->Menu() != nullptr)
        return fSuperitem->Menu()->ShortcutHost();
    return nullptr;
}

void BMenuPrivate::Changed()
{
    // Empty until SetField gives a callback, so a menu without a field tells no one.
    if (fChanged)
        fChanged();
}

// BMenu

BMenu::BMenu(const char* name, menu_layout layout)
    : BMenu(name, layout, new BMenuPrivate(to_qstring(name), layout, false, false))
{
}

BMenu::BMenu(const char* name, menu_layout layout, BMenuPrivate* menu)
    : BHandler(name)
    , fPrivate(menu)
{
    (void)layout; // the private object keeps it
    // A QMenu is a widget, and Qt allows widgets to be made on the GUI thread only.
    display_run([&] { fPrivate->Create(this); });
}

BMenu::~BMenu()
{
    // In one hand-off: the items leave the menu together, then go, from the last.
    display_run([&] {
        // Items still waiting are not in fItems; without this TakeAll would miss them and they
        // would not be deleted.
        fPrivate->Flush();
        const std::vector<BMenuItemPrivate*> items = fPrivate->TakeAll();
        for (auto it = items.rbegin(); it != items.rend(); ++it)
            delete (*it)->Owner();
        delete fPrivate;
    });
}

bool BMenu::AddItem(BMenuItem* item)
{
    if (item == nullptr)
        return false;
    BMenuItemPrivate* added = item->Private();
    if (!fPrivate->shown && !on_display_thread()) {
        // A menu that shows nowhere yet takes its items in one hand-off, at its next call. The item's
        // menu is set only within calls of this side's threads, so it may be read here.
        if (added->pendingIn != nullptr || added->Menu() != nullptr)
            return false;
        // Claims the item before it is inserted, so that adding it a second time fails at once,
        // here or in another menu.
        added->pendingIn = fPrivate;
        fPrivate->pending.push_back(added);
        return true;
    }
    return menu_call(fPrivate, [&] {
        // Insert checks Menu() but not pendingIn, so a wait in a menu has to be dealt with before
        // it.
        added->FlushPending();
        return fPrivate->Insert(added, -1);
    });
}

bool BMenu::AddItem(BMenuItem* item, int32 index)
{
    // Insert would take a negative index to mean the end, so it is refused here.
    if (item == nullptr || index < 0)
        return false;
    return menu_call(fPrivate, [&] {
        item->Private()->FlushPending();
        return fPrivate->Insert(item->Private(), index);
    });
}

bool BMenu::AddItem(BMenu* submenu)
{
    if (submenu == nullptr)
        return false;
    auto* item = new BMenuItem(submenu);
    // The item was made here, so it is deleted here when the menu does not take it.
    if (AddItem(item))
        return true;
    delete item;
    return false;
}

bool BMenu::AddSeparatorItem()
{
    auto* item = new BSeparatorItem;
    if (AddItem(item))
        return true;
    delete item;
    return false;
}

BMenuItem* BMenu::RemoveItem(int32 index)
{
    return menu_call(fPrivate, [&]() -> BMenuItem* {
        BMenuItemPrivate* item = fPrivate->ItemAt(index);
        if (item == nullptr)
            return nullptr;
        fPrivate->Remove(item);
        // The item is out of the menu but not deleted; it is the caller's now.
        return item->Owner();
    });
}

bool BMenu::RemoveItem(BMenuItem* item)
{
    if (item == nullptr)
        return false;
    return menu_call(fPrivate, [&] {
        // Refuses an item of another menu, so the caller learns that nothing was removed.
        if (item->Private()->Menu() != fPrivate)
            return false;
        fPrivate->Remove(item->Private());
        return true;
    });
}

bool BMenu::RemoveItems(int32 index, int32 count, bool deleteItems)
{
    if (index < 0 || count < 0)
        return false;
    // In one hand-off, however many there are.
    return menu_call(fPrivate, [&] {
        // The sum is made in 64 bits: index 2147483647 with count 1 gives 2147483648, which is
        // refused instead of wrapping to a negative number.
        if (static_cast<int64>(index) + count > fPrivate->Count())
            return false;
        const std::vector<BMenuItemPrivate*> items = fPrivate->RemoveRange(index, count);
        // RemoveRange has already parted the items from the menu, so deleting them does not change
        // it again. Without deleteItems they are left to the caller.
        if (deleteItems) {
            for (auto it = items.rbegin(); it != items.rend(); ++it)
                delete (*it)->Owner();
        }
        return true;
    });
}

BMenuItem* BMenu::ItemAt(int32 index) const
{
    return menu_call(fPrivate, [&]() -> BMenuItem* {
        BMenuItemPrivate* item = fPrivate->ItemAt(index);
        return item != nullptr ? item->Owner() : nullptr;
    });
}

int32 BMenu::CountItems() const
{
    return menu_call(fPrivate, [&] { return fPrivate->Count(); });
}

int32 BMenu::IndexOf(BMenuItem* item) const
{
    if (item == nullptr)
        return -1;
    return menu_call(fPrivate, [&] { return fPrivate->IndexOf(item->Private()); });
}

BMenuItem* BMenu::FindItem(const char* label) const
{
    if (label == nullptr)
        return nullptr;
    // The pointers are collected in one hand-off instead of one for each item.
    const std::vector<BMenuItem*> items = menu_call(fPrivate, [&] {
        std::vector<BMenuItem*> all;
        for (int index = 0; index < fPrivate->Count(); index++)
            all.push_back(fPrivate->ItemAt(index)->Owner());
        return all;
    });
    // Labels are the callers' side of the items: compared here, then in the submenus.
    for (BMenuItem* item : items) {
        // The whole of this level comes before any submenu, so a match here wins even when it
        // stands below a submenu that also has one. Case counts.
        if (item != nullptr && strcmp(item->Label(), label) == 0)
            return item;
    }
    for (BMenuItem* item : items) {
        BMenu* submenu = item != nullptr ? item->Submenu() : nullptr;
        if (BMenuItem* found = submenu != nullptr ? submenu->FindItem(label) : nullptr)
            return found;
    }
    return nullptr;
}

BMenuItem* BMenu::FindMarked() const
{
    return menu_call(fPrivate, [&]() -> BMenuItem* {
        // With several marks, outside radio mode, this is the first in menu order.
        BMenuItemPrivate* marked = fPrivate->Marked();
        return marked != nullptr ? marked->Owner() : nullptr;
    });
}

void BMenu::SetRadioMode(bool on)
{
    menu_call(fPrivate, [&] { fPrivate->SetRadioMode(on); });
}

bool BMenu::IsRadioMode() const
{
    return menu_call(fPrivate, [&] { return fPrivate->RadioMode(); });
}

void BMenu::SetLabelFromMarked(bool on)
{
    menu_call(fPrivate, [&] { fPrivate->SetLabelFromMarked(on); });
}

bool BMenu::IsLabelFromMarked() const
{
    return menu_call(fPrivate, [&] { return fPrivate->LabelFromMarked(); });
}

void BMenu::SetEnabled(bool enabled)
{
    menu_call(fPrivate, [&] {
        fPrivate->Menu()->setEnabled(enabled);
        // The superitem is what the user sees of a submenu, so it is greyed or restored along with
        // it.
        if (BMenuItemPrivate* super = fPrivate->Superitem())
            super->Action()->setEnabled(enabled);
    });
}

bool BMenu::IsEnabled() const
{
    return menu_call(fPrivate, [&] { return fPrivate->Menu()->isEnabled(); });
}

status_t BMenu::SetTargetForItems(BHandler* target)
{
    status_t result = B_OK;
    // Ends when ItemAt gives null past the last item. A failure does not stop the loop: if items 1
    // and 4 fail, the others are still set and the status of item 4 is returned. Items inside
    // submenus are not visited.
    for (int32 index = 0; BMenuItem* item = ItemAt(index); index++) {
        const status_t status = item->SetTarget(target);
        if (status != B_OK)
            result = status;
    }
    return result;
}

menu_layout BMenu::Layout() const
{
    // Read directly, without a hand-off; waiting items have no bearing on it.
    return fPrivate->Layout();
}

BMenuItem* BMenu::Superitem() const
{
    return menu_call(fPrivate, [&]() -> BMenuItem* {
        BMenuItemPrivate* super = fPrivate->Superitem();
        // Null for a menu that is not a submenu.
        return super != nullptr ? super->Owner() : nullptr;
    });
}
