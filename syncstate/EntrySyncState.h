#pragma once

#include "entryfiles/CalendarItem.h"

#include <Entry.h>
#include <SupportDefs.h>

#include <cstdint>
#include <string>

// What an entry file keeps of its last sync, beside the records' attributes (which leave these alone):
//   SYNC:href   CSTR  the item's href on the server
//   SYNC:etag   CSTR  the item's ETag when the entry and the server last agreed
//   SYNC:hash   CSTR  the content hash of the entry then (16 hex digits), to tell a change here
// Together they tell what changed since: the entry (its hash now is another), the server's item (its
// ETag is another), or both. An entry without them has never been synced.
struct EntrySyncState {
    static const char* const kHref;
    static const char* const kEtag;
    static const char* const kHash;

    std::string href;
    std::string etag;
    std::string hash;

    bool Synced() const { return !href.empty(); }

    static status_t Read(const entry_ref& ref, EntrySyncState* state);
    // Writes all three, or removes them all when state is not synced.
    static status_t Write(const entry_ref& ref, const EntrySyncState& state);

    // The hash of what the entry says (kind, UID, texts, times, numbers): the same for the same content,
    // whatever the file's times or the order of things on the server.
    static std::string ContentHash(const CalendarItem& item);
};
