#pragma once

#include "caldav/ResourceState.h"

#include <string>
#include <vector>

// What changed in a collection since a sync-token.
//
// - changed: items added or changed, with their new ETags; removed: hrefs of items gone.
// - complete: the server could not give changes (it has no sync-token, or no longer knows the one
//   given), so changed holds every item of the collection and removed is empty: items not in it are
//   gone, and those in it are compared by ETag.
// - token: what to give next time; empty when the server has none.
struct SyncChanges {
    std::string token;
    std::vector<ResourceState> changed;
    std::vector<std::string> removed;
    bool complete = false;
};
