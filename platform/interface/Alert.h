#pragma once

#include <interface/InterfaceDefs.h>
#include <interface/Window.h>
#include <support/SupportDefs.h>

class BAlertPrivate;
class BButton;
class BInvoker;
class BTextView;

// A small window with a plain text and one to three buttons, numbered 0, 1, 2 from left to right; the
// last one is the default button, answered by Enter, and SetShortcut gives a button a key of its own
// (B_ESCAPE, say). Go shows the alert and blocks its caller, only its caller, until a button is
// pressed; the alert then closes and deletes itself and Go returns the button's index. Closing the
// alert by its close box counts as pressing the shortcut's button for B_ESCAPE if there is one, else
// button 0. Go on the display thread keeps the display running while it waits.
class BAlert : public BWindow {
public:
    BAlert(const char* title, const char* text, const char* button0, const char* button1 = nullptr,
        const char* button2 = nullptr, button_width width = B_WIDTH_AS_USUAL, alert_type type = B_INFO_ALERT);
    ~BAlert() override;

    void SetShortcut(int32 index, char key);
    char Shortcut(int32 index) const;

    int32 Go();
    // Shows the alert and returns at once; the pressed index arrives as "which" (int32) in a copy of
    // the invoker's message. The alert deletes itself when answered.
    status_t Go(BInvoker* invoker);

    BButton* ButtonAt(int32 index) const;
    BTextView* TextView() const;
    alert_type Type() const;

    void MessageReceived(BMessage* message) override;
    bool QuitRequested() override;

private:
    // Answers once: releases Go's caller (or posts to the invoker).
    void Answer(int32 index);

    BAlertPrivate* fAlert;
};
