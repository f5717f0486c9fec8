#pragma once

#include "caldav/CalDavClient.h"
#include "caldav/SyncChanges.h"
#include "sync/engine/ItemBodies.h"
#include "sync/engine/LocalEntries.h"
#include "sync/engine/RunControl.h"
#include "sync/engine/SyncPlan.h"
#include "sync/engine/SyncReport.h"
#include "sync/engine/SyncState.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// One collection's part of a sync run, in the order that keeps both sides consistent when the run
// stops anywhere (see SyncEngine): it asks the server what changed since the last run's token, gives
// the entries without a UID one, plans (SyncPlan) and holds back a plan that would empty one side, then
// carries the plan out: downloads, uploads (a second round for items a concurrent writer changed),
// deletions on the server, deletions here. Last it notes which items have an entry and moves the token
// on only when nothing is left for the next run.
//
// It takes the run's client, entries, item bodies and control, and this collection's part of the state,
// which it leaves as the next run is to find it; what happened goes into the report. A failure that
// stops the run sets report->failed. Used once, on the run's thread.
class CollectionSync {
public:
    // A collection that the run syncs: its href, and the kinds of entries that go there.
    struct Target {
        std::string href;
        bool tasks = false;
        bool events = false;
    };
    struct Settings {
        // The entries folder, absolute.
        std::string folder;
        // See SyncEngine::Options.
        bool allowEmptying = false;
        // The collection came from the last run's discovery: one that is gone may be found again.
        bool cachedTarget = false;
    };
    enum class Outcome {
        kDone,
        // The server has no such collection (and cachedTarget): nothing was done; discover again.
        kGone,
    };

    CollectionSync(CalDavClient& client, const Target& target, const Settings& settings, LocalEntries* locals,
        const ItemBodies& bodies, const RunControl& control, SyncState::Collection* state, SyncReport* report);

    Outcome Run();

private:
    using Local = LocalEntries::Local;

    // Each phase takes what the ones before it left in the members below and leaves what it says.

    // fMine: the run's entries of the target's kinds, by their index.
    void ChooseEntries();
    // fChanges: what changed on the server since the token (every item when the server no longer knows
    // the token). False when there is no answer: fGone, or an error in the report.
    bool AskServer();
    // A UID written to each entry of fMine that has none; an entry whose UID cannot be kept leaves fMine.
    void GiveUids();
    // fEntries and fPlan from fMine, fChanges and the state. The listing's problems go into the report,
    // entries it names at last lose "unlisted", and the entries the plan sends again are read.
    void MakePlan();
    // Takes out of fPlan the deletions that would empty one side whole (unless allowed), says so, and
    // keeps the token where it is.
    void GuardEmptying();
    // A new UID for each entry that copies another (fPlan->renewed), written with a blank sync state.
    void RenewCopies();
    // fUploads (by the index of the run's entries) and fNewByUid from fPlan's uploads.
    void PlanUploads();
    // Every download of fPlan stored here; fUploads loses the uploads a download made needless and gains
    // those of conflicts. False when the run ends here (stopped, or the fetch failed).
    bool Download();
    // byHref: the body of each download, as the listing brought it or fetched into found.
    bool Fetch(std::vector<CalendarResource>* found, std::map<std::string, const CalendarResource*>* byHref);
    // One item of the server into its entry (or a new one); uploads it makes needless into dropped.
    void StoreDownload(const SyncPlan::Download& download, const CalendarResource& resource, std::set<size_t>* dropped);
    // A new item of the server whose UID one of our new entries has: no second entry is made. False when
    // no new entry has its UID.
    bool PairWithUpload(const CalendarItem& theirs, const CalendarResource& resource, std::set<size_t>* dropped);
    // The server's change of an item that has an entry: taken here, unless the entry changed too.
    void UpdateEntry(const SyncPlan::Download& download, const CalendarItem& theirs, const CalendarResource& resource,
        std::set<size_t>* dropped);
    // fUploads sent, in up to two rounds; each sent entry's state names its item.
    void Upload();
    // One round: the readable uploads noted and sent; fUploads is left with what goes up again.
    void SendRound(int round);
    // An upload the server refused because its item changed there (412): into again, or a conflict.
    void TakeTheirs(const SyncPlan::Upload& upload, int round, std::vector<SyncPlan::Upload>* again);
    // Both sides changed: the server's version becomes a new entry (to go up as an item of its own), and
    // the entry here takes etag so that it goes up over the server's item; both uploads into uploads.
    bool KeepBoth(size_t index, const CalendarItem& theirs, const std::string& href, const std::string& etag,
        std::vector<SyncPlan::Upload>* uploads);
    // fPlan's deletions on the server; fStillKnown: the items that stay there.
    void DeleteThere();
    // fPlan's deletions here, into the trash; an entry changed since the scan stays.
    void DeleteHere();
    // The state's known items (those that have an entry now, and fStillKnown), and the token when the
    // run left nothing over.
    void KeepKnown();

    CalDavClient& fClient;
    const Target fTarget;
    const Settings fSettings;
    LocalEntries& fLocals;
    const ItemBodies& fBodies;
    const RunControl& fControl;
    SyncState::Collection* fState;
    SyncReport* fReport;

    std::vector<size_t> fMine;
    SyncChanges fChanges;
    bool fGone = false;
    std::vector<SyncPlan::Entry> fEntries;
    std::optional<SyncPlan> fPlan;
    // By the index into the run's entries; the plan's are into fMine.
    std::vector<SyncPlan::Upload> fUploads;
    // The new entries' uploads, by UID.
    std::map<std::string, size_t> fNewByUid;
    // Items whose deletion on the server did not happen.
    std::map<std::string, std::string> fStillKnown;
    bool fTokenMayMove = true;
};
