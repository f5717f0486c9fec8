#pragma once

#include <interface/Window.h>
#include <support/String.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

class BButton;
class BStringView;
class BTextControl;

// The form that sets a sync account up: the server's address, the user and the password (hidden as it is
// typed). "Check and Save" hands them to wendlow-sync --set-up (the password on its input, never in its
// arguments), which checks the account against the server and only then keeps the password in the Secret
// Service and writes the settings file; a refusal is shown in the form, in the words it came with, and
// nothing is saved. The form closes once the account is kept.
//
// Threads: the check runs on a thread of the form's own, which posts its outcome to the form and is joined
// before the form goes; the rest is the form's looper thread.
class SyncSetupWindow : public BWindow {
public:
    // folder: the entries folder to sync (absolute); program: wendlow-sync's file.
    // open is true while the form is there, so that one asks for one form at a time.
    SyncSetupWindow(std::string folder, std::string program, std::shared_ptr<std::atomic<bool>> open);
    ~SyncSetupWindow() override;

    void MessageReceived(BMessage* message) override;

private:
    void Save();
    void Finished(bool done, const BString& text);

    const std::string fFolder;
    const std::string fProgram;
    BTextControl* fUrl = nullptr;
    BTextControl* fUser = nullptr;
    BTextControl* fPassword = nullptr;
    BStringView* fProblem = nullptr;
    BButton* fSave = nullptr;
    BButton* fCancel = nullptr;
    std::shared_ptr<std::atomic<bool>> fOpen;
    std::thread fCheck;
};
