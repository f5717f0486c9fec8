#pragma once

#include "tests/support/SessionBus.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestProcess.h"

#include <app/Handler.h>
#include <interface/testing/InterfaceTester.h>
#include <support/String.h>
#include <support/SupportDefs.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class BMessage;
class BWindow;
class Wendlow;

// A case of the whole application. Each case runs twice. In the test program it makes what the case
// needs in a fresh folder and starts itself again as the application: a process of its own, started in
// that folder with the command line under test, with its own settings folder and session bus
// (RunAsApplication). In that process (InApplication) it runs Wendlow as main does, while a user acts
// on the windows from another thread (RunApplication). Every wait is bounded.
class ApplicationCase : public testing::Test {
protected:
    void SetUp() override;

    static bool InApplication();

    // In the test program: runs this case as the application, `wendlow ARGUMENTS`, and expects it to pass.
    void RunAsApplication(const std::vector<std::string>& arguments);

    std::string PathOf(const std::string& relative) const { return fFolder + "/" + relative; }
    std::string SettingsPath() const { return PathOf("config/wendlow_settings"); }
    void MakeFolder(const std::string& relative) const;
    // An empty file with these "user." attributes (names without "user.") and, unless empty, MIME type.
    std::string MakeFile(const std::string& relative, const std::string& mimeType,
        const std::vector<std::pair<std::string, std::string>>& attributes = {}) const;
    // The files of a folder of the working folder, as full paths, sorted.
    std::vector<std::string> FilesIn(const std::string& relative) const;

    // In the application: builds the application object, runs it on this thread until it quits, then
    // deletes it, as main does. `use` runs meanwhile on a thread of its own with User(). Whatever it
    // leaves open is dismissed afterwards, and the application is asked to quit.
    void RunApplication(const std::function<void()>& use);

    // For `use`:
    BInterfaceTester& User() { return *fUser; }
    // True once Run has returned.
    bool WaitForQuit();
    // True when the application has handled everything posted to it before and still runs.
    bool Ping();
    // A later launch as the running instance receives it (argv[0] is the program and is not given).
    status_t Launch(const std::vector<std::string>& arguments);
    // The wendlow program started in a folder, a later launch that hands itself over to this application.
    TestProcess::Outcome RunProgram(const std::vector<std::string>& arguments, const std::string& directory);
    // Posts to the application object.
    status_t PostToApplication(uint32 what);
    // Keeps the application thread in a message of the case's own until ReleaseApplication (or a minute
    // has passed), so that what is posted meanwhile waits in its queue; true once it is held.
    bool HoldApplication();
    void ReleaseApplication();

    std::vector<BString> ShownTitles();
    // An alert's texts: its text, then its buttons from left to right.
    std::vector<BString> AlertTexts(BWindow* window);
    // Closes an entry window by its close box, answers "Don't Save" if it asks, and waits until it is gone.
    bool CloseEntryWindow(BWindow* window);
    // True once the window has closed, or the application has quit (and its display with it).
    bool WaitForWindowGone(BWindow* window);
    BString Shown(BWindow* window, const char* viewName);

private:
    // Counts pings on the application thread, so that a user can tell that the application has handled
    // everything posted before them and still runs. Any thread may wait for a count, or hold the thread.
    class PingHandler : public BHandler {
    public:
        void MessageReceived(BMessage* message) override;
        int32 Pings();
        bool WaitForPings(int32 count, std::chrono::milliseconds timeout);
        // Posts a message that holds the application thread until Release; true once it holds it.
        bool Hold(BLooper* application);
        void Release();

    private:
        std::mutex fLock;
        std::condition_variable fChanged;
        int32 fPings = 0; // guarded by fLock
        bool fHoldWanted = false; // guarded by fLock
        bool fHeld = false; // guarded by fLock
    };

    void DismissLeftovers();

    // The test program's.
    std::optional<TempFolder> fTemp;
    SessionBus fBus;

    // Both processes'.
    std::string fFolder;

    // The application's.
    Wendlow* fApp = nullptr;
    PingHandler fPinger;
    std::optional<BInterfaceTester> fUser;
    std::atomic<bool> fQuit { false };
};
