#pragma once

#include <support/SupportDefs.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

class BLooper;

// What the scheduler posts to its listeners: kSyncProgress with "text" while a sync runs, kSyncFinished
// with "text" (the outcome in words) and "failed" when it ends.
enum : uint32 {
    kSyncProgress = 'bSyP',
    kSyncFinished = 'bSyF',
};

// Syncs one entries folder with the account of the user's sync settings, on a thread of its own: when
// asked (SyncNow), every interval of the settings, and a few seconds after an entry last changed when
// the settings ask for it. Changes are seen by watching the folder (whoever made them: an editor's save,
// the browser, another program); a change that leaves every entry as its last sync left it (the sync's
// own writes among them) starts nothing. Without settings nothing runs on its own, and SyncNow says how
// to set it up. The settings file is read again now and then, so that a sync set up later starts.
//
// Each sync runs in a process of its own, wendlow-sync (so that this one loads no network library): its
// progress and outcome come back on a pipe, and one that ends without an outcome is told as a failure.
//
// Threads: Start, Stop and the destructor belong to the owner's thread; the rest may be called from
// any thread. The state the sync thread, the folder monitor's
// thread and the callers share is guarded by a lock inside. The sync thread only posts to the listeners,
// never waits for them; a listener must be removed before it is deleted. Stop (and the destructor) asks
// a sync under way to stop at once (SIGTERM: its requests fail, the run ends as an interruption ends it,
// and the next run goes on) and waits for it, at most kStopWait; one that has not ended by then is killed.
class SyncScheduler {
public:
    // folder: absolute. program: wendlow-sync's file; empty: the one beside the running program's file.
    explicit SyncScheduler(std::string folder, std::string program = std::string());
    ~SyncScheduler();
    SyncScheduler(const SyncScheduler&) = delete;
    SyncScheduler& operator=(const SyncScheduler&) = delete;

    // Starts the thread and returns at once: the settings are read, and the folder watched, there.
    void Start();
    void Stop();
    void SyncNow();

    // Every message from now on goes to the looper too; the last one posted so far goes to it at once.
    void AddListener(BLooper* looper);
    void RemoveListener(BLooper* looper);

    const std::string& Folder() const { return fFolder; }
    // wendlow-sync's file, as the syncs run it.
    const std::string& Program() const;

    // How long the entries stay unchanged before a sync after a change.
    static constexpr std::chrono::seconds kQuietAfterChange { 5 };
    // How long after Start the first interval's sync waits, so that the first window comes up undisturbed.
    static constexpr std::chrono::seconds kFirstSyncDelay { 3 };
    // How long Stop waits for a sync that was asked to stop before it kills it, and then for its end.
    static constexpr std::chrono::seconds kStopWait { 5 };

private:
    struct Core;

    const std::string fFolder;
    // Shared with the thread, which may outlive the object when Stop gives up waiting.
    std::shared_ptr<Core> fCore;
    std::thread fThread;
};
