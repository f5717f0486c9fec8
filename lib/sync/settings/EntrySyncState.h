#pragma once

#include "entries/CalendarItem.h"

#include <storage/Entry.h>
#include <support/SupportDefs.h>

#include <cstdint>
#include <string>

// What an entry file keeps of its last sync, beside the records' attributes (which leave these alone):
//   SYNC:href   CSTR  the item's href on the server
//   SYNC:etag   CSTR  the item's ETag when the entry and the server last agreed
//   SYNC:hash   CSTR  the content hash of the entry then (16 hex digits), to tell a change here
// Together they tell what changed since: the entry (its hash now is another), the server's item (its
// ETag is another), or both. An entry without them has never been synced. Two more, each only while
// it holds:
//   SYNC:sent     CSTR  the content hash of what went up in a PUT whose answer was not taken yet (the
//                       run stopped, the answer never came): a server version with that hash is ours
//   SYNC:unlisted CSTR  "1": the item was created on the server and no listing has named it since
//   SYNC:taken    CSTR  the content hash of the server's version being written into the entry: an entry
//                       with that hash holds no change of its own
struct EntrySyncState {
    static const char* const kHref;
    static const char* const kEtag;
    static const char* const kHash;
    static const char* const kSent;
    static const char* const kUnlisted;
    static const char* const kTaken;

    std::string href;
    std::string etag;
    std::string hash;
    std::string sent;
    bool unlisted = false;
    std::string taken;

    bool Synced() const { return !href.empty(); }

    static status_t Read(const entry_ref& ref, EntrySyncState* state);
    // Writes href, ETag and hash, or removes them all when state is not synced; sent, unlisted and taken
    // are written when set and removed when not.
    static status_t Write(const entry_ref& ref, const EntrySyncState& state);

    // The hash of what the entry says (kind, UID, texts, times, numbers): the same for the same content,
    // whatever the file's times or the order of things on the server.
    static std::string ContentHash(const CalendarItem& item);
};
