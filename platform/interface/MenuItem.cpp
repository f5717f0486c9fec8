#include <interface/MenuItem.h>

#include "Display_p.h"
#include "Invoker_p.h"
#include "MenuItem_p.h"
#include "Menu_p.h"
#include "PlainText_p.h"

#include <app/Message.h>
#include <interface/InterfaceDefs.h>
#include <interface/Menu.h>
#include <interface/Window.h>
#include <kernel/OS.h>

#include <QAction>
#include <QKeySequence>
#include <QMenu>

namespace {

// Ctrl is added whether or not B_COMMAND_KEY is given: 's' with B_SHIFT_KEY becomes Ctrl+Shift+S.
// A zero shortcut gives an empty sequence, which clears the action's shortcut.
QKeySequence key_sequence(char shortcut, uint32 modifiers)
{
    if (shortcut == 0)
        return QKeySequence();
    // The command key is Ctrl here; the platform's control key is Qt's Meta.
    int combination = Qt::CTRL;
    if (modifiers & B_SHIFT_KEY)
        combination |= Qt::SHIFT;
    if (modifiers & B_OPTION_KEY)
        combination |= Qt::ALT;
    if (modifiers & B_CONTROL_KEY)
        combination |= Qt::META;
    // Qt's key codes for letters are the upper-case ones, so 's' and 'S' give the same key; a
    // capital does not imply Shift.
    const char16_t key = QChar::fromLatin1(shortcut).toUpper().unicode();
    return QKeySequence(combination | key);
}

} // namespace

// BMenuItemPrivate

BMenuItemPrivate::BMenuItemPrivate(bool separator)
    : fSeparator(separator)
{
}

BMenuItemPrivate::~BMenuItemPrivate()
{
    delete fAction;
}

void BMenuItemPrivate::Prepare(BMenuItem* owner, const QString& label)
{
    fOwner = owner;
    fShownLabel = label;
}

QAction* BMenuItemPrivate::Action() const
{
    if (fAction.isNull()) {
        auto* self = const_cast<BMenuItemPrivate*>(this);
        // Made without a parent, so the item's destructor has to delete it.
        auto* action = new QAction;
        fAction = action;
        action->setData(QVariant::fromValue(reinterpret_cast<quintptr>(self)));
        action->setSeparator(fSeparator);
        action->setShortcutContext(Qt::WindowShortcut);
        action->setIconVisibleInMenu(false);
        action->setText(menu_text(fShownLabel));
        action->setCheckable(fMarked);
        action->setChecked(fMarked);
        // The shortcut as its caller has set it by now; read within the caller's call.
        action->setShortcut(key_sequence(shortcut, modifiers));
        // The lambda holds a bare pointer to the item; this holds because the action, and the
        // connection with it, is deleted in the item's destructor.
        QObject::connect(action, &QAction::triggered, [self] { self->Chosen(); });
    }
    return fAction;
}

void BMenuItemPrivate::FlushPending()
{
    if (pendingIn != nullptr)
        pendingIn->Flush();
}

void BMenuItemPrivate::SetSubmenu(BMenuPrivate* submenu)
{
    fSubmenu = submenu;
    if (submenu == nullptr)
        return;
    // From here on the submenu shows: its items go in at once.
    submenu->Flush();
    submenu->shown = true;
    Action()->setMenu(submenu->Menu());
    submenu->SetSuperitem(this);
}

void BMenuItemPrivate::SetLabel(const QString& label)
{
    fShownLabel = label;
    // Without an action yet, storing the label is enough: Action() reads it when it builds one.
    if (!fAction.isNull())
        fAction->setText(menu_text(label));
    // A list showing the menu has to redraw the row, and the field may be showing this very label.
    if (fMenu != nullptr) {
        fMenu->ItemChanged(this);
        fMenu->Changed();
    }
}

void BMenuItemPrivate::SetMark(bool marked)
{
    // Checkable only while marked, so that an unmarked item shows no empty box.
    if (!fAction.isNull()) {
        // Set even when the mark stays the same: choosing a marked item makes Qt uncheck the
        // action while fMarked is still true, and this puts the check back.
        fAction->setCheckable(marked);
        fAction->setChecked(marked);
    }
    // The menu is told of real changes only, so marking an item twice reaches it once.
    if (marked == fMarked)
        return;
    fMarked = marked;
    if (fMenu != nullptr)
        fMenu->ItemMarked(this, marked);
}

void BMenuItemPrivate::Choose()
{
    // Going through the action ends in Chosen(), the same path as a choice from a QMenu.
    QAction* action = Action();
    if (!action->isEnabled() || fSeparator)
        return;
    // As Qt does for a checkable action chosen from a QMenu: toggled, then triggered.
    action->trigger();
}

void BMenuItemPrivate::Chosen()
{
    // Qt has toggled the check already; the mark is the menu's to decide.
    const bool wasMarked = fMarked;
    if (fMenu != nullptr && fMenu->RadioMode()) {
        SetMark(true);
        fMenu->MarkChanged(this);
    } else {
        // Outside radio mode a choice leaves the mark as it was; changing it is up to the program.
        SetMark(wasMarked);
    }
    // Posted last, when the marks are settled.
    Post();
}

status_t BMenuItemPrivate::Post(const BMessage* message)
{
    if (fOwner == nullptr)
        return B_BAD_VALUE;
    BMessage copy;
    BHandler* handler = nullptr;
    BLooper* looper = nullptr;
    status_t status = fOwner->PrepareInvocation(message, &copy, &handler, &looper);
    if (status != B_OK)
        return status;
    copy.AddPointer("source", fOwner);
    // The index is the item's place at the time of posting, or -1 when it is in no menu.
    copy.AddInt32("index", fMenu != nullptr ? fMenu->IndexOf(this) : -1);
    return post_invocation(&copy, handler, looper, fMenu != nullptr ? fMenu->Window() : nullptr);
}

// BMenuItem

BMenuItem::BMenuItem(const char* label, BMessage* message, char shortcut, uint32 modifiers)
    : BInvoker(message, nullptr, nullptr)
    , fPrivate(new BMenuItemPrivate)
{
    fPrivate->label = label != nullptr ? label : "";
    fPrivate->shortcut = shortcut;
    fPrivate->modifiers = modifiers;
    // The action is made on the display thread when the item is first used there.
    fPrivate->Prepare(this, to_qstring(fPrivate->label));
}

// The label is copied from the submenu's name here, once. Unlike a plain item, this one needs the
// display thread at once, since attaching the submenu makes the action. The item owns the submenu
// from now on and deletes it in its destructor.
BMenuItem::BMenuItem(BMenu* submenu, BMessage* message)
    : BInvoker(message, nullptr, nullptr)
    , fPrivate(new BMenuItemPrivate)
{
    fPrivate->label = submenu != nullptr ? submenu->Name() : "";
    fPrivate->Prepare(this, to_qstring(fPrivate->label));
    if (submenu != nullptr)
        display_run([&] { fPrivate->SetSubmenu(submenu->Private()); });
}

// Takes over a ready-made private part, such as a separator's, and deletes it in the destructor.
BMenuItem::BMenuItem(BMenuItemPrivate* item, BMessage* message)
    : BInvoker(message, nullptr, nullptr)
    , fPrivate(item)
{
    fPrivate->Prepare(this, QString());
}

BMenuItem::~BMenuItem()
{
    BMenu* submenu = display_call([&]() -> BMenu* {
        // Moves the item out of the pending list first, which would otherwise keep a pointer to a
        // deleted item.
        fPrivate->FlushPending();
        fPrivate->Orphan();
        if (BMenuPrivate* menu = fPrivate->Menu())
            menu->Remove(fPrivate);
        BMenuPrivate* sub = fPrivate->Submenu();
        // The submenu outlives this block, so it must not keep pointing at its superitem.
        if (sub != nullptr)
            sub->SetSuperitem(nullptr);
        return sub != nullptr ? sub->Owner() : nullptr;
    });
    // Deleted on the caller's thread, outside the display call; null when there is no submenu.
    delete submenu;
    // The action goes with the private part, so this has to run on the display thread.
    display_run([&] { delete fPrivate; });
}

void BMenuItem::SetLabel(const char* label)
{
    fPrivate->label = label != nullptr ? label : "";
    // Converted before the hand-off, so the display thread does not touch the caller's label
    // bytes.
    const QString shown = to_qstring(fPrivate->label);
    display_run([&] {
        fPrivate->FlushPending();
        fPrivate->SetLabel(shown);
    });
}

// The pointer leads into the item's own string: do not keep it past the next SetLabel or the
// item's deletion.
const char* BMenuItem::Label() const
{
    return fPrivate->label.String();
}

// Unlike a choice by the user, this posts no message. Separators take no mark.
void BMenuItem::SetMarked(bool marked)
{
    display_run([&] {
        fPrivate->FlushPending();
        if (fPrivate->IsSeparator())
            return;
        fPrivate->SetMark(marked);
        if (BMenuPrivate* menu = fPrivate->Menu())
            menu->MarkChanged(fPrivate);
    });
}

bool BMenuItem::IsMarked() const
{
    return display_call([&] {
        fPrivate->FlushPending();
        return fPrivate->IsMarked();
    });
}

void BMenuItem::SetEnabled(bool enabled)
{
    display_run([&] {
        fPrivate->FlushPending();
        // The enabled state is kept in the action alone, so setting or asking for it makes the
        // action if need be.
        fPrivate->Action()->setEnabled(enabled);
        if (BMenuPrivate* menu = fPrivate->Menu())
            menu->ItemChanged(fPrivate);
    });
}

bool BMenuItem::IsEnabled() const
{
    return display_call([&] {
        fPrivate->FlushPending();
        return fPrivate->Action()->isEnabled();
    });
}

// Answered from the caller's side without a hand-off; the modifiers come back as they were given.
char BMenuItem::Shortcut(uint32* modifiers) const
{
    if (modifiers != nullptr)
        *modifiers = fPrivate->modifiers;
    return fPrivate->shortcut;
}

void BMenuItem::SetShortcut(char shortcut, uint32 modifiers)
{
    // Stored before the hand-off, because Action() reads both if it makes the action there.
    fPrivate->shortcut = shortcut;
    fPrivate->modifiers = modifiers;
    display_run([&] {
        fPrivate->FlushPending();
        QAction* action = fPrivate->Action();
        action->setShortcut(key_sequence(shortcut, modifiers));
        // The action must sit on a widget of the window for its shortcut to work while the menu is
        // closed. Shortcut 0 takes it off again.
        QWidget* host = fPrivate->Menu() != nullptr ? fPrivate->Menu()->ShortcutHost() : nullptr;
        if (host != nullptr && shortcut != 0)
            host->addAction(action);
        else if (host != nullptr)
            host->removeAction(action);
    });
}

BMenu* BMenuItem::Menu() const
{
    return display_call([&]() -> BMenu* {
        fPrivate->FlushPending();
        BMenuPrivate* menu = fPrivate->Menu();
        return menu != nullptr ? menu->Owner() : nullptr;
    });
}

// Needs no flush: the submenu is set at construction and does not depend on where the item is.
BMenu* BMenuItem::Submenu() const
{
    return display_call([&]() -> BMenu* {
        BMenuPrivate* menu = fPrivate->Submenu();
        return menu != nullptr ? menu->Owner() : nullptr;
    });
}

// Posts even when the item is disabled and leaves the mark alone, unlike Choose(). The flush comes
// first so that "index" and the fallback window reflect the item's menu.
status_t BMenuItem::Invoke(BMessage* message)
{
    return display_call([&] {
        fPrivate->FlushPending();
        return fPrivate->Post(message);
    });
}
