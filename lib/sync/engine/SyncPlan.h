#pragma once

#include "caldav/SyncChanges.h"

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

// What one collection's sync has to do, from three views: the entries here (each with the state of its
// last sync), what the server says changed, and the items that had an entry at the end of the last run.
// Nothing here talks to the server or touches a file; the engine carries the plan out.
//
// An entry changed here when its content hash is not the one of its last sync; an item changed on the
// server when its ETag is not the one of the last sync. Nothing is lost:
// - changed on one side: the change goes to the other;
// - changed on both: the item is fetched; unless it says the same, it becomes a second entry (a
//   conflicting copy) and the entry here goes up over it;
// - deleted here and changed on the server, or deleted on the server and changed here: the change wins;
// - deleted on one side and unchanged on the other: deleted on both.
class SyncPlan {
public:
    struct Entry {
        std::string uid;
        std::string hash;
        // The last sync's state (all empty when it never synced).
        std::string href;
        std::string etag;
        std::string syncedHash;
        // Created on the server by us, and named by no listing since.
        bool unlisted = false;
    };

    enum class Fetch {
        kNew, // an item that no entry has: a new entry
        kUpdate, // the entry did not change here: it takes the server's version
        kConflict, // both changed: compare, and keep both unless they say the same
        kRestore, // deleted here but changed on the server: a new entry again
    };

    struct Download {
        std::string href;
        std::string etag;
        Fetch why = Fetch::kNew;
        // The entry's index, for kUpdate and kConflict.
        size_t entry = 0;
    };
    struct Upload {
        size_t entry = 0;
        // Empty: a new item, at the href of its UID.
        std::string href;
        // Empty: If-None-Match: * (there must be no item there).
        std::string ifMatch;
        // Deleted on the server but changed here.
        bool revived = false;
    };
    struct RemoteDelete {
        std::string href;
        std::string etag;
    };

    // entries: this collection's, in the order of their files. skipped: items that could not be stored,
    // by href and the ETag they had then.
    SyncPlan(const std::string& collection, const std::vector<Entry>& entries, const SyncChanges& changes,
        const std::map<std::string, std::string>& known, const std::map<std::string, std::string>& skipped);

    std::vector<Download> downloads;
    std::vector<Upload> uploads;
    std::vector<RemoteDelete> remoteDeletes;
    // Entries deleted on the server and unchanged here.
    std::vector<size_t> localDeletes;
    // Entries that share an href with one before them, or have none and the UID of another (a copied
    // file): they get a UID of their own and go up as new items. Two items of the server with one UID
    // stay two entries.
    std::vector<size_t> renewed;
    // Entries we created on the server that a listing names now: no longer unlisted.
    std::vector<size_t> listed;
    // Entries we created on the server that the listing should name and does not: the server did not
    // keep them, so they go up again (never deleted here).
    std::vector<size_t> resent;
    // Items of the last sync that are still there unchanged and whose entries are unchanged.
    size_t unchanged = 0;

private:
    // The item's ETag on the server now; false when it is gone.
    bool RemoteEtag(const std::string& href, const std::string& lastEtag, std::string* etag) const;

    bool fComplete;
    std::map<std::string, std::string> fChanged;
    std::set<std::string> fRemoved;
    std::set<std::string> fWithheld;
};
