#pragma once

#include <support/String.h>
#include <support/SupportDefs.h>

#include <mutex>
#include <string>
#include <unordered_map>

// The list keys that stand for entries' paths, one a path; a renamed entry keeps its key, and so its
// selection. The window's thread makes, moves and forgets keys; the change reader looks them up on the
// monitor's thread. Every call locks, so any thread may make any of them.
class EntryKeys {
public:
    // The path's key, made when it has none.
    uint64 KeyFor(const BString& path);
    // The path's key; 0 when it has none.
    uint64 Find(const BString& path) const;
    // The key's path; false when no path has it.
    bool PathOf(uint64 key, BString* path) const;
    void Forget(const BString& path);
    // The key of from becomes to's. The key that to had before is forgotten and returned, 0 for none;
    // nothing changes when from has no key.
    uint64 Move(const BString& from, const BString& to);

private:
    mutable std::mutex fLock;
    std::unordered_map<std::string, uint64> fKeys; // guarded by fLock
    std::unordered_map<uint64, std::string> fPaths; // guarded by fLock
    uint64 fNextKey = 1; // guarded by fLock
};
