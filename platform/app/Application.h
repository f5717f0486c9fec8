#pragma once

#include <app/Looper.h>
#include <support/SupportDefs.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class BMessage;
class DisplayLoop;
class LaunchRoster;
class SignalWatcher;

// The application object: one per process, reached through be_app from every thread.
// Run() is called on the main thread. It delivers the launch (B_ARGV_RECEIVED with the command line,
// or B_REFS_RECEIVED for `--open PATH...`), then B_READY_TO_RUN, to the application looper, which runs
// on a thread of its own; the main thread meanwhile runs the display loop when a display kit is linked
// in (see DisplayLoop.h), else it just waits. Run returns once Quit() has ended the application looper
// and every window still open then has been quit, without being asked, and its thread has ended.
// QuitRequested (B_QUIT_REQUESTED) asks every open window's QuitRequested, newest first, quits those
// that agree, and agrees only when none is left: a window with unsaved edits keeps the application.
// Quit() works from any thread, hooks included; it never deletes the object, which its creator deletes
// after Run has returned. Posts made after Quit() are refused.
// The application runs as a single instance per signature (LaunchRoster.h): before the display comes
// up, Run of a later launch hands the command line to the running instance and exits the process with
// status 0; the running instance receives it as the same launch message through its hooks. A launch
// that was handed over and taken but not delivered yet puts Quit() off: the application goes on, and
// Quit() must be called again, once that launch has been delivered, for it to end.
// While Run runs, SIGTERM, SIGINT and SIGHUP, and the end of the desktop session where the display kit
// hears of it, are a B_QUIT_REQUESTED like any other: each window has its say, and a window the user
// keeps open keeps the application.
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
    // A request of another program of this user (LaunchRoster::Ask), on the application thread: B_OK
    // with results, or a failure with *message. The base takes none: B_UNSUPPORTED.
    virtual status_t InstanceRequested(const std::string& method, const std::vector<std::string>& arguments,
        std::vector<std::string>* results, std::string* message);
    void MessageReceived(BMessage* message) override;
    void DispatchMessage(BMessage* message, BHandler* target) override;

    const char* Signature() const;

private:
    struct PendingRequest;

    void AnswerQuitRequests(bool agreed);
    void AnswerRequest(int64 id);
    void RefusePendingRequests();

    BString fSignature;
    std::mutex fDisplayLock;
    DisplayLoop* fDisplay = nullptr; // guarded by fDisplayLock: the loop Exec runs, for Quit to stop
    bool fQuitAsked = false; // guarded by fDisplayLock
    std::unique_ptr<LaunchRoster> fRoster; // made by Run before the application thread starts
    std::atomic<int32> fUndeliveredLaunches { 0 }; // handed over, posted, not yet delivered
    std::unique_ptr<SignalWatcher> fSignals; // Run's own
    std::mutex fAnswerLock;
    std::vector<std::function<void(bool)>> fQuitAnswers; // guarded by fAnswerLock: asked, not yet answered
    std::mutex fRequestLock;
    std::map<int64, std::shared_ptr<PendingRequest>> fRequests; // guarded by fRequestLock: posted, not answered
    int64 fNextRequest = 0; // guarded by fRequestLock
};

extern BApplication* be_app;

// The command line of the process, as main received it (captured before main runs).
int32 process_argc();
char** process_argv();

// Turns a command line into its launch message: `prog --open PATH...` gives one B_REFS_RECEIVED with
// an entry_ref "refs" per path, in order (paths that name no entry are left out), each for the file
// the path leads to through its links (a path that leads to no file is kept as it is); any other command
// line gives B_ARGV_RECEIVED with "argc" (int32), "argv" (strings) and "cwd" (string). Relative paths
// and "cwd" are taken against workingDirectory, or the current directory when it is null.
status_t make_launch_message(
    int32 argc, const char* const* argv, BMessage* message, const char* workingDirectory = nullptr);
