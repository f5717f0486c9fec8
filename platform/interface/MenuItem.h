#pragma once

#include <interface/Invoker.h>
#include <support/String.h>
#include <support/SupportDefs.h>

class BMenu;
class BMenuItemPrivate;
class BMessage;

// One item of a menu: a plain-text label ('&' shown as it stands, handed back unchanged), an optional
// message, keyboard shortcut (a character with B_COMMAND_KEY and the given modifiers) and submenu.
// Marked and enabled states are the item's own; a disabled item cannot be chosen.
class BMenuItem : public BInvoker {
public:
    BMenuItem(const char* label, BMessage* message, char shortcut = 0, uint32 modifiers = 0);
    explicit BMenuItem(BMenu* submenu, BMessage* message = nullptr);
    ~BMenuItem() override;

    virtual void SetLabel(const char* label);
    const char* Label() const;

    virtual void SetMarked(bool marked);
    bool IsMarked() const;
    virtual void SetEnabled(bool enabled);
    bool IsEnabled() const;

    char Shortcut(uint32* modifiers = nullptr) const;
    virtual void SetShortcut(char shortcut, uint32 modifiers);

    // The menu that holds the item, or null.
    BMenu* Menu() const;
    BMenu* Submenu() const;

    // Posts the message with "source" and "index"; to the window holding the menu without a target.
    status_t Invoke(BMessage* message = nullptr) override;

    BMenuItemPrivate* Private() const { return fPrivate; }

protected:
    BMenuItem(BMenuItemPrivate* item, BMessage* message);

private:
    friend class BMenuItemPrivate;
    BMenuItemPrivate* fPrivate;
};
