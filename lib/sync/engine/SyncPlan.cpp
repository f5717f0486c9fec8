/*
 * Decides what a collection's sync has to send, fetch or delete, without doing any of it. The
 * constructor weighs the local entries against the server's changes and the hrefs and etags known
 * from before, and sorts the outcome into lists. Its passes share the set of claimed hrefs and
 * depend on their order: entries first, then known hrefs that no entry holds, then changed items
 * that are left over as new. RemoteEtag tells the first two whether the server still has an item,
 * and in which version.
 */
#include "sync/engine/SyncPlan.h"

SyncPlan::SyncPlan(const std::string& collection, const std::vector<Entry>& entries, const SyncChanges& changes,
    const std::map<std::string, std::string>& known, const std::map<std::string, std::string>& skipped)
    : fComplete(changes.complete)
    , fRemoved(changes.removed.begin(), changes.removed.end())
    , fWithheld(changes.withheld.begin(), changes.withheld.end())
{
    for (const ResourceState& item : changes.changed)
        fChanged[item.href] = item.etag;

    auto inCollection = [&](const Entry& entry) {
        return !entry.href.empty() && entry.href.size() > collection.size()
            && entry.href.compare(0, collection.size(), collection) == 0;
    };
    // An entry with an href of its own is that item's, whatever its UID: the server may hold one UID at
    // two hrefs. One without (or with an href taken before it) is a copy when another has its UID.
    std::set<std::string> claimed;
    std::vector<bool> own(entries.size(), false);
    std::set<std::string> uids;
    // Owners are settled in a pass of their own, so that a copy standing earlier in the list
    // cannot take the UID from the entry that has the href.
    for (size_t i = 0; i < entries.size(); i++) {
        if (inCollection(entries[i]) && claimed.insert(entries[i].href).second) {
            own[i] = true;
            uids.insert(entries[i].uid);
        }
    }
    for (size_t i = 0; i < entries.size(); i++) {
        const Entry& entry = entries[i];
        if (!own[i] && (inCollection(entry) || !uids.insert(entry.uid).second)) {
            renewed.push_back(i);
            uploads.push_back({ i, std::string(), std::string(), false });
            continue;
        }
        if (!own[i]) {
            uploads.push_back({ i, std::string(), std::string(), false });
            continue;
        }
        const bool changedHere = entry.hash != entry.syncedHash;
        if (entry.unlisted) {
            const bool named = fChanged.count(entry.href) != 0 || fRemoved.count(entry.href) != 0
                || fWithheld.count(entry.href) != 0;
            if (!named) {
                // Every listing since its creation should name it: the server took it and kept nothing.
                resent.push_back(i);
                uploads.push_back({ i, entry.href, std::string(), false });
                continue;
            }
            listed.push_back(i);
        }
        std::string etag;
        // Gone on the server: a change made here outweighs the deletion and goes up again, while
        // an unchanged entry is deleted here too.
        if (!RemoteEtag(entry.href, entry.etag, &etag)) {
            if (changedHere)
                uploads.push_back({ i, entry.href, std::string(), true });
            else
                localDeletes.push_back(i);
            continue;
        }
        auto skip = skipped.find(entry.href);
        // A skipped version is not fetched again. With "a" on the entry and "b" both on the server
        // and skipped, even a change made here stays unsent, as it was not based on "b".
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
        if (!RemoteEtag(href, lastEtag, &etag))
            continue;
        // The entry was deleted here. The server's item follows only if it is still the version
        // last seen; a newer one is fetched back.
        if (etag == lastEtag)
            remoteDeletes.push_back({ href, etag });
        else
            downloads.push_back({ href, etag, Fetch::kRestore, 0 });
    }

    for (const auto& [href, etag] : fChanged) {
        if (claimed.count(href) != 0 || fRemoved.count(href) != 0 || fWithheld.count(href) != 0)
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
    // Withheld comes before a new etag: the item counts as present and unchanged.
    if (fWithheld.count(href) != 0) {
        *etag = lastEtag;
        return true;
    }
    if (found != fChanged.end()) {
        *etag = found->second;
        return true;
    }
    // Not being named means gone in a complete listing, but merely unchanged in a partial one.
    if (fComplete || fRemoved.count(href) != 0)
        return false;
    *etag = lastEtag;
    return true;
}
