#pragma once

#include <interface/Window.h>
#include <kernel/OS.h>
#include <support/String.h>

class BTextControl;

// A one-line prompt titled "Name" with a text field and a "Create" button. Its caller builds it with
// new and calls Go once, on the thread that built it (never the display thread); Go shows the prompt
// and blocks that thread, and only that one, until the prompt ends. Enter in the field or "Create" ends it with the
// field's text; the close box and Escape end it with "". The window then closes and deletes itself.
//
// Threads: Go's thread and the prompt's own meet only in the answer and the sync semaphore. The
// prompt writes the answer into storage owned by Go, then releases the semaphore exactly once; Go
// touches nothing of the window after it wakes, since the window may be gone by then.
class InputWindow : public BWindow {
public:
    InputWindow();
    ~InputWindow() override;

    // The text the user confirmed, or "" when the prompt was closed without it.
    BString Go();

    void MessageReceived(BMessage* message) override;
    bool QuitRequested() override;

private:
    // Hands the answer over (unless null) and releases Go; only the first call does anything.
    void End(const char* answer);

    sem_id fSync;
    BString* fAnswer = nullptr; // Go's storage, set before the window's thread starts
    bool fEnded = false; // under the window's lock
    BTextControl* fTextField;
};
