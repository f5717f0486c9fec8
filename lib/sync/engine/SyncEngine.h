#pragma once

#include "caldav/CalDavClient.h"
#include "sync/engine/CollectionSync.h"
#include "sync/engine/RunControl.h"
#include "sync/engine/SyncReport.h"
#include "sync/engine/SyncState.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One two-way sync of an entries folder with a CalDAV account: tasks with a collection that takes VTODOs,
// appointments with one that takes VEVENTs (one collection for both when it takes both). Blocking; runs
// on the caller's thread, which may be any but the display's. One run at a time per folder and account
// (a lock file beside the state: a second run waits for the first, up to lockWaitMs).
//
// The order of the steps keeps both sides consistent when a run stops anywhere (the network gone, the
// process killed): an entry's sync state is written only after what it describes is done, the state
// file is replaced whole at the end, and the sync-token moves on only when every change it covers was
// taken. The next run then finds each item changed on one side at most, or the same on both.
class SyncEngine {
public:
    struct Options {
        // The entries folder, absolute.
        std::string folder;
        CalDavClient::Options account;
        // The collections (an href or a URL); empty: found from account.url.
        std::string tasks;
        std::string appointments;
        int lockWaitMs = 60'000;
        // Deletes every item on one side when all of them went on the other. Without it such a run
        // deletes nothing (a folder that is not mounted, a server that lost its data) and says so.
        bool allowEmptying = false;
        // What the run is doing, in words ("Sending 3 of 10"); called on the run's thread.
        std::function<void(const std::string&)> progress;
        // Asked between steps; true ends the run there, as an interruption would (the next run goes on).
        std::function<bool()> stopRequested;
    };

    explicit SyncEngine(Options options);
    ~SyncEngine();

    void Run(SyncReport* report);
    // From any thread, while Run runs on another: the request under way fails at once, and so does every
    // later one, so that the run ends soon, as an interruption would end it (the next run goes on).
    void Stop();

    // The summary that a conflicting copy's summary gets after it.
    static const char* const kConflictSuffix;

private:
    using Target = CollectionSync::Target;

    // From the options, else from what discovery found last time (useCache), else by asking the server.
    bool FindTargets(
        CalDavClient& client, SyncState* state, bool useCache, std::vector<Target>* targets, SyncReport* report);

    Options fOptions;
    // Progress and the stop flag, which Stop() sets from any thread.
    RunControl fControl;
    std::mutex fClientLock;
    CalDavClient* fClient = nullptr; // guarded by fClientLock: Run's, while it has one
    // The targets came from the state file: one that is gone may be found again.
    bool fTargetsCached = false;
};
