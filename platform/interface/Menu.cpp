#include <Menu.h>

#include "CompactStyle_p.h"
#include "Display_p.h"
#include "MenuItem_p.h"
#include "Menu_p.h"
#include "PlainText_p.h"
#include "View_p.h"

#include <MenuItem.h>
#include <SeparatorItem.h>

#include <QAction>
#include <QMenu>
#include <QProxyStyle>
#include <QWidget>

#include <cstring>
#include <vector>

namespace {

// The kit's look, with menus that scroll when they are taller than the screen: a long menu stays one
// column that opens at its marked item, instead of columns running off the screen's side.
class MenuStyle : public QProxyStyle {
public:
    MenuStyle()
        : QProxyStyle(new CompactStyle)
    {
    }

    int styleHint(
        StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* returnData) const override
    {
        if (hint == SH_Menu_Scrollable)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QStyle* menu_style()
{
    static QPointer<QStyle> style;
    if (style.isNull())
        style = new MenuStyle; // kept for the application's life: menus refer to it
    return style;
}

BMenuItemPrivate* item_of(const QAction* action)
{
    return reinterpret_cast<BMenuItemPrivate*>(action->data().value<quintptr>());
}

// A call into the menu on the display thread, with the items that wait inserted first.
template <typename Function> auto menu_call(BMenuPrivate* menu, Function&& function)
{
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
    delete fMenu;
}

void BMenuPrivate::Create(BMenu* owner)
{
    fOwner = owner;
    fMenu = new QMenu;
    fMenu->setStyle(menu_style());
    fMenu->setTitle(escape_mnemonic(fTitle));
    fMenu->setSeparatorsCollapsible(false);
}

void BMenuPrivate::Flush()
{
    if (pending.empty())
        return;
    std::vector<BMenuItemPrivate*> items;
    items.swap(pending);
    for (BMenuItemPrivate* item : items) {
        item->pendingIn = nullptr;
        Insert(item, -1); // checked when it was added: in no other menu
    }
}

bool BMenuPrivate::Insert(BMenuItemPrivate* item, int index)
{
    const QList<QAction*> actions = fMenu->actions();
    if (item->Menu() != nullptr || index > actions.size())
        return false;
    QAction* before = index >= 0 && index < actions.size() ? actions[index] : nullptr;
    fMenu->insertAction(before, item->Action());
    item->SetMenu(this);
    if (!item->Action()->shortcut().isEmpty()) {
        if (QWidget* host = ShortcutHost())
            host->addAction(item->Action());
    }
    if (item->IsMarked())
        MarkChanged(item);
    else
        Changed();
    return true;
}

void BMenuPrivate::Remove(BMenuItemPrivate* item)
{
    if (item->Menu() != this)
        return;
    fMenu->removeAction(item->Action());
    if (QWidget* host = ShortcutHost())
        host->removeAction(item->Action());
    item->SetMenu(nullptr);
    Changed();
}

int BMenuPrivate::IndexOf(const BMenuItemPrivate* item) const
{
    if (item == nullptr || item->Menu() != this)
        return -1;
    return static_cast<int>(fMenu->actions().indexOf(item->Action()));
}

BMenuItemPrivate* BMenuPrivate::ItemAt(int index) const
{
    const QList<QAction*> actions = fMenu->actions();
    return index >= 0 && index < actions.size() ? item_of(actions[index]) : nullptr;
}

int BMenuPrivate::Count() const
{
    return static_cast<int>(fMenu->actions().size());
}

BMenuItemPrivate* BMenuPrivate::Marked() const
{
    for (QAction* action : fMenu->actions()) {
        if (action->isChecked())
            return item_of(action);
    }
    return nullptr;
}

void BMenuPrivate::SetLabelFromMarked(bool on)
{
    fLabelFromMarked = on;
    Changed();
}

void BMenuPrivate::MarkChanged(BMenuItemPrivate* item)
{
    if (fRadioMode && item->IsMarked()) {
        for (QAction* action : fMenu->actions()) {
            if (action != item->Action() && action->isChecked())
                item_of(action)->SetMark(false);
        }
    }
    Changed();
}

QString BMenuPrivate::FieldText() const
{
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
    shown = true;
    if (QWidget* old = ShortcutHost()) {
        for (QAction* action : fMenu->actions())
            old->removeAction(action);
    }
    fField = field;
    fChanged = std::move(changed);
    if (QWidget* host = ShortcutHost()) {
        for (QAction* action : fMenu->actions()) {
            if (!action->shortcut().isEmpty())
                host->addAction(action);
        }
    }
}

BWindow* BMenuPrivate::Window() const
{
    if (fField != nullptr)
        return fField->Window();
    if (fSuperitem != nullptr && fSuperitem->Menu() != nullptr)
        return fSuperitem->Menu()->Window();
    return nullptr;
}

QWidget* BMenuPrivate::ShortcutHost() const
{
    if (fField != nullptr)
        return fField->Widget();
    if (fSuperitem != nullptr && fSuperitem->Menu() != nullptr)
        return fSuperitem->Menu()->ShortcutHost();
    return nullptr;
}

void BMenuPrivate::Changed()
{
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
    display_run([&] { fPrivate->Create(this); });
}

BMenu::~BMenu()
{
    // Each item leaves the menu as it goes.
    while (BMenuItem* item = ItemAt(CountItems() - 1))
        delete item;
    display_run([&] { delete fPrivate; });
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
        added->pendingIn = fPrivate;
        fPrivate->pending.push_back(added);
        return true;
    }
    return menu_call(fPrivate, [&] {
        added->FlushPending();
        return fPrivate->Insert(added, -1);
    });
}

bool BMenu::AddItem(BMenuItem* item, int32 index)
{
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
        return item->Owner();
    });
}

bool BMenu::RemoveItem(BMenuItem* item)
{
    if (item == nullptr)
        return false;
    return menu_call(fPrivate, [&] {
        if (item->Private()->Menu() != fPrivate)
            return false;
        fPrivate->Remove(item->Private());
        return true;
    });
}

bool BMenu::RemoveItems(int32 index, int32 count, bool deleteItems)
{
    if (index < 0 || count < 0 || index + count > CountItems())
        return false;
    for (int32 i = 0; i < count; i++) {
        BMenuItem* item = RemoveItem(index);
        if (deleteItems)
            delete item;
    }
    return true;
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
    const std::vector<BMenuItem*> items = menu_call(fPrivate, [&] {
        std::vector<BMenuItem*> all;
        for (int index = 0; index < fPrivate->Count(); index++)
            all.push_back(fPrivate->ItemAt(index)->Owner());
        return all;
    });
    // Labels are the callers' side of the items: compared here, then in the submenus.
    for (BMenuItem* item : items) {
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
    for (int32 index = 0; BMenuItem* item = ItemAt(index); index++) {
        const status_t status = item->SetTarget(target);
        if (status != B_OK)
            result = status;
    }
    return result;
}

menu_layout BMenu::Layout() const
{
    return fPrivate->Layout();
}

BMenuItem* BMenu::Superitem() const
{
    return menu_call(fPrivate, [&]() -> BMenuItem* {
        BMenuItemPrivate* super = fPrivate->Superitem();
        return super != nullptr ? super->Owner() : nullptr;
    });
}
