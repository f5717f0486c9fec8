#pragma once

#include <support/String.h>
#include <support/SupportDefs.h>

#include <cstdint>
#include <map>
#include <string>

// What a sync of one entries folder with one account keeps between runs, beside the entries' own
// attributes: per collection, the sync-token to ask for changes since, the items that had an entry at
// the end of the last run (href and ETag: an item that is gone here was deleted here) and the items that
// could not be stored as entries (so that they are reported once, not every run). A text file in the
// state folder, written whole through an atomic replace, so that a run killed at any moment leaves the
// last one's:
//     wendlow-sync 1
//     folder /home/ann/Wendlow
//     account https://dav.example.com/ann/
//     discovered https://dav.example.com/ann/ /ann/tasks/ /ann/calendar/
//     collection /ann/tasks/ http://radicale.org/ns/sync/5e1b
//     known /ann/tasks/1f0c.ics "3a9d"
//     skipped /ann/tasks/ffee.ics "77aa"
//     entry /home/ann/Wendlow/Tasks/1766 INODE CHANGED READ-AT task UID HASH HREF ETAG SYNCED-HASH
// Values are written with bytes below '!', '%' and DEL as %XX; an empty one as "-".
struct SyncState {
    struct Collection {
        std::string token;
        std::map<std::string, std::string> known;
        std::map<std::string, std::string> skipped;
    };
    std::map<std::string, Collection> collections;
    // What the last run read from each entry, with the file's inode and change time (ns) then, and when it
    // read them: an entry whose inode and change time are still the same need not be read again (any
    // change of an attribute moves the change time), unless it changed within a second of that read.
    struct CachedEntry {
        uint64_t inode = 0;
        int64_t changed = 0;
        int64_t readAt = 0;
        bool task = true;
        std::string uid;
        std::string hash;
        std::string href;
        std::string etag;
        std::string syncedHash;
    };
    std::map<std::string, CachedEntry> entries;
    // The collections that discovery found from an address last time ("discovered URL TASKS EVENTS"),
    // so that a run need not ask again; empty when none was found for a kind.
    std::string discoveredFrom;
    std::string discoveredTasks;
    std::string discoveredEvents;

    // The file for that folder and account in $XDG_STATE_HOME/wendlow, made when create is set.
    static status_t PathFor(const std::string& folder, const std::string& account, BString* path, bool create);
    // B_ENTRY_NOT_FOUND when there is none yet; B_BAD_DATA when it is not such a file (nothing is kept:
    // the next run compares everything, which loses nothing).
    static status_t Load(const char* path, SyncState* state);
    static status_t Save(
        const char* path, const std::string& folder, const std::string& account, const SyncState& state);

    static std::string Encode(const std::string& value);
    static bool Decode(const std::string& text, std::string* value);
};
