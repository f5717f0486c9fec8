/*
 * Sorts one collection's items into transfers and deletions in three passes: the entries here,
 * then the items known from the last run, then what is left of the server's changes. The passes
 * share the set of claimed hrefs, so their order matters: an href settled by an earlier pass is
 * left alone by the later ones. RemoteEtag gives the first two passes the server's current view of
 * an item.
 */
#include "syncing/SyncPlan.h"

SyncPlan::SyncPlan(const std::string& collection, const std::vector<Entry>& entries, const SyncChanges& changes,
    const std::map<std::string, std::string>& known, const std::map<std::string, std::string>& skipped)
    : fComplete(changes.complete)
    , fRemoved(changes.removed.begin(), changes.removed.end())
{
    for (const ResourceState& item : changes.changed)
        fChanged[item.href] = item.etag;

    std::set<std::string> claimed;
    std::set<std::string> uids;
    for (size_t i = 0; i < entries.size(); i++) {
        const Entry& entry = entries[i];
        // The href must be longer than the collection's and start with it; an entry synced
        // elsewhere goes up here as new.
        const bool inCollection = !entry.href.empty() && entry.href.size() > collection.size()
            && entry.href.compare(0, collection.size(), collection) == 0;
        // With two entries of UID "a" at one href, the first keeps both and the second is renewed,
        // its upload carrying no href.
        if (!uids.insert(entry.uid).second || (inCollection && claimed.count(entry.href) != 0)) {
            renewed.push_back(i);
            uploads.push_back({ i, std::string(), std::string(), false });
            continue;
        }
        if (!inCollection) {
            uploads.push_back({ i, std::string(), std::string(), false });
            continue;
        }
        claimed.insert(entry.href);
        const bool changedHere = entry.hash != entry.syncedHash;
        std::string etag;
        if (!RemoteEtag(entry.href, entry.etag, &etag)) {
            if (changedHere)
                uploads.push_back({ i, entry.href, std::string(), true });
            else
                localDeletes.push_back(i);
            continue;
        }
        auto skip = skipped.find(entry.href);
        // An ETag that already failed to be stored is not fetched again until the server's
        // changes.
        if (etag == entry.etag || (skip != skipped.end() && skip->second == etag)) {
            if (changedHere && etag == entry.etag)
                uploads.push_back({ i, entry.href, entry.etag, false });
            else
                unchanged++;
            continue;
        }
        downloads.push_back({ entry.href, etag, changedHere ? Fetch::kConflict : Fetch::kUpdate, i });
    }

    for (const auto& [href, lastEtag] : known) {
        if (claimed.count(href) != 0)
            continue;
        claimed.insert(href);
        std::string etag;
        // Gone on both sides, so nothing is left to do.
        if (!RemoteEtag(href, lastEtag, &etag))
            continue;
        if (etag == lastEtag)
            remoteDeletes.push_back({ href, etag });
        else
            downloads.push_back({ href, etag, Fetch::kRestore, 0 });
    }

    for (const auto& [href, etag] : fChanged) {
        if (claimed.count(href) != 0 || fRemoved.count(href) != 0)
            continue;
        auto skip = skipped.find(href);
        if (skip != skipped.end() && skip->second == etag)
            continue;
        downloads.push_back({ href, etag, Fetch::kNew, 0 });
    }
}

bool SyncPlan::RemoteEtag(const std::string& href, const std::string& lastEtag, std::string* etag) const
{
    auto found = fChanged.find(href);
    if (found != fChanged.end()) {
        *etag = found->second;
        return true;
    }
    // A complete list names every item, so absence means gone; in a partial one it means
    // unchanged, and the last ETag still holds.
    if (fComplete || fRemoved.count(href) != 0)
        return false;
    *etag = lastEtag;
    return true;
}
