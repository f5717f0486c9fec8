#pragma once

#include <SupportDefs.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class BLooper;

// What the browser posts to itself about syncs: kSyncProgress with "text" while one runs, kSyncFinished
// with "text" (the outcome in words) and "failed" when it ends.
enum : uint32 {
    kSyncProgress = 'bSyP',
    kSyncFinished = 'bSyF',
};

// Syncs one entries folder with the account of the user's sync settings, off the display thread and
// the window's: a thread of its own runs each sync, when asked (SyncNow), every interval of the
// settings, and a few seconds after the entries last changed (EntriesChanged) when the settings ask for
// it. Without settings, nothing runs on its own; SyncNow then says how to set it up.
//
// Threads: SyncNow, EntriesChanged and the destructor may be called from any thread (the window's);
// the state they share is guarded by fLock. The sync thread only posts to the target, never waits for
// it. The destructor asks a running sync to stop at its next step and waits for it.
class SyncScheduler {
public:
    SyncScheduler(std::string folder, BLooper* target);
    ~SyncScheduler();
    SyncScheduler(const SyncScheduler&) = delete;
    SyncScheduler& operator=(const SyncScheduler&) = delete;

    void Start();
    void SyncNow();
    void EntriesChanged();

    // How long the entries stay unchanged before a sync after a save.
    static constexpr std::chrono::seconds kQuietAfterChange { 5 };

private:
    using Clock = std::chrono::steady_clock;

    void Main();
    void RunOnce();
    void Post(uint32 what, const std::string& text, bool failed);

    const std::string fFolder;
    BLooper* const fTarget;

    std::mutex fLock;
    std::condition_variable fWake;
    bool fStopping = false; // guarded by fLock
    bool fAsked = false; // guarded by fLock
    bool fChanged = false; // guarded by fLock
    Clock::time_point fChangedAt; // guarded by fLock
    uint64 fChanges = 0; // guarded by fLock
    std::thread fThread;
};
