#pragma once

#include <Looper.h>
#include <SupportDefs.h>

class BMessage;

// The application object: one per process, reached through be_app from every thread.
// Run() is called on the main thread. It delivers the launch (B_ARGV_RECEIVED with the command line,
// or B_REFS_RECEIVED for `--open PATH...`), then B_READY_TO_RUN, to the application looper, which runs
// on a thread of its own; the main thread meanwhile runs the display loop when a display kit is linked
// in (see DisplayLoop.h), else it just waits. Run returns once Quit() has ended the application looper.
class BApplication : public BLooper {
public:
    explicit BApplication(const char* signature);
    ~BApplication() override;

    thread_id Run() override;
    void Quit() override;
    bool QuitRequested() override;

    virtual void ArgvReceived(int32 argc, char** argv);
    virtual void RefsReceived(BMessage* message);
    virtual void ReadyToRun();
    void MessageReceived(BMessage* message) override;
    void DispatchMessage(BMessage* message, BHandler* target) override;

    const char* Signature() const;

private:
    BString fSignature;
};

extern BApplication* be_app;

// The command line of the process, as main received it (captured before main runs).
int32 process_argc();
char** process_argv();
