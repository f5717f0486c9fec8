#pragma once

#include "caldav/CalendarResource.h"
#include "caldav/ResourceState.h"

#include <string>
#include <vector>

// What changed in a collection since a sync-token.
//
// - changed: items added or changed, with their new ETags; removed: hrefs of items gone.
// - complete: the server could not give changes (it has no sync-token, or no longer knows the one
//   given), so changed holds every item of the collection and removed is empty: items not in it are
//   gone, and those in it are compared by ETag.
// - bodies: the data of items of changed that came with the answer, at the ETag changed has for them,
//   in the order of changed; an item without one here is fetched (Multiget).
// - token: what to give next time; empty when the server has none.
// - withheld: items the server named in a form that cannot be taken (an ETag with control characters):
//   neither changed nor gone, they are left as they are; problems says, in words, what was left out
//   and why (those too, and hrefs outside the collection).
struct SyncChanges {
    std::string token;
    std::vector<ResourceState> changed;
    std::vector<CalendarResource> bodies;
    std::vector<std::string> removed;
    std::vector<std::string> withheld;
    std::vector<std::string> problems;
    bool complete = false;
};
