#pragma once

#include "entries/CalendarItem.h"
#include "sync/engine/SyncReport.h"
#include "sync/engine/SyncState.h"
#include "sync/settings/EntrySyncState.h"

#include <storage/Entry.h>

#include <cstdint>
#include <string>
#include <vector>

// The entries of the folder that one sync run sees: listed and read at its start (taking what the last
// run's cache says of an unchanged file instead of reading it), added to as the run writes new ones,
// and what is known of them kept for the next run's cache at its end. Indexes into it stay valid for
// the run; references do as far as Reserve() made room. Used by the run's thread only.
class LocalEntries {
public:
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

    // folder: the entries folder, absolute.
    explicit LocalEntries(std::string folder);

    // Every entry of the folder of the kinds asked for, in the order of their paths.
    void Scan(bool tasks, bool events, const SyncState& state);
    // What is known of each entry that needs no reading next time, into state's cache.
    void KeepCache(SyncState* state) const;

    size_t Size() const { return fLocals.size(); }
    Local& operator[](size_t index) { return fLocals[index]; }
    const std::vector<Local>& All() const { return fLocals; }
    // Room for count more entries without moving the ones there.
    void Reserve(size_t count) { fLocals.reserve(fLocals.size() + count); }

    // Reads the entry where the cache stood for it; false when it cannot be read.
    static bool Load(Local* local);
    // Reads the entry again; false when it is gone or no entry any more.
    static bool Reread(Local* local);
    // The server's version is what an upload of this entry sent, whose answer was never taken.
    static bool Ours(const Local& local, const CalendarItem& theirs);

    // A new entry from the server's item, synced to href at etag, or (href empty) one that still has to
    // go up; index is where it is. False, said in the report, when it could not be written or read back.
    bool Add(
        const CalendarItem& item, const std::string& href, const std::string& etag, size_t* index, SyncReport* report);
    // Synced at href and etag with hash; unlisted: an item just created, which the next listing must name.
    // False, said in the report, when the state could not be written (the entry keeps its old one).
    bool StoreState(Local* local, const std::string& href, const std::string& etag, const std::string& hash,
        SyncReport* report, bool unlisted = false) const;

    // How a report names an entry: its summary and its path in the folder, or the path alone.
    std::string Name(const Local& local) const;
    static std::string Name(const CalendarItem& item);

private:
    std::string fFolder;
    std::vector<Local> fLocals;
};
