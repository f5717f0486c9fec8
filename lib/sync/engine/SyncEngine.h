#pragma once

#include "caldav/CalDavClient.h"
#include "entries/CalendarItem.h"
#include "sync/engine/SyncPlan.h"
#include "sync/engine/SyncReport.h"
#include "sync/engine/SyncState.h"
#include "sync/settings/EntrySyncState.h"

#include <storage/Entry.h>

#include <atomic>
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
    struct Local {
        entry_ref ref;
        // Without loaded, only kind and uid are known (from the state's cache); Load reads the rest.
        CalendarItem item;
        EntrySyncState state;
        std::string hash;
        bool loaded = false;
        // This run wrote the file: its cache record is made by the next run's read.
        bool written = false;
        uint64_t inode = 0;
        int64_t changed = 0;
        int64_t readAt = 0;
    };
    struct Target {
        std::string href;
        bool tasks = false;
        bool events = false;
    };

    // From the options, else from what discovery found last time (useCache), else by asking the server.
    bool FindTargets(
        CalDavClient& client, SyncState* state, bool useCache, std::vector<Target>* targets, SyncReport* report);
    void ScanLocal(bool tasks, bool events, const SyncState& state);
    void KeepCache(SyncState* state) const;
    bool Load(Local* local);
    void SyncTarget(CalDavClient& client, const Target& target, SyncState::Collection* state, SyncReport* report);

    // Reads the entry again; false when it is gone or no entry any more.
    bool Reread(Local* local);
    // A new entry from the server's item, synced to href at etag, or (href empty) one that still has to go up.
    bool AddEntry(
        const CalendarItem& item, const std::string& href, const std::string& etag, size_t* index, SyncReport* report);
    // Synced at href and etag with hash; unlisted: an item just created, which the next listing must name.
    bool StoreState(Local* local, const std::string& href, const std::string& etag, const std::string& hash,
        SyncReport* report, bool unlisted = false);
    // The server's version is what an upload of this entry sent, whose answer was never taken.
    static bool Ours(const Local& local, const CalendarItem& theirs);
    // Both sides changed: the server's version becomes a new entry (to go up as an item of its own), and
    // the entry here takes etag so that it goes up over the server's item.
    bool KeepBoth(size_t index, const CalendarItem& theirs, const std::string& href, const std::string& etag,
        std::vector<SyncPlan::Upload>* uploads, SyncReport* report);
    // The server's last version of each item that has an entry, in a folder beside the state, so that
    // an upload keeps what the entry has no field for.
    std::string BodyPath(const std::string& href) const;
    void KeepBody(const std::string& href, const std::string& data) const;
    std::string LoadBody(const std::string& href) const;
    void DropBody(const std::string& href) const;
    void Progress(const std::string& text);
    bool Stopping(SyncReport* report);
    std::string Name(const Local& local) const;
    std::string Name(const CalendarItem& item) const;

    Options fOptions;
    std::atomic<bool> fStopped { false };
    std::mutex fClientLock;
    CalDavClient* fClient = nullptr; // guarded by fClientLock: Run's, while it has one
    std::vector<Local> fLocals;
    // The targets came from the state file, and one of them is gone: discover again.
    bool fTargetsCached = false;
    bool fTargetsStale = false;
    std::string fBodies;
};
