#pragma once

#include <support/String.h>
#include <support/SupportDefs.h>

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// The list keys that stand for entries' paths, one a path; a renamed entry keeps its key, and so its
// selection. Keys are small numbers from 1 up, never given twice, so that what is kept of a row by its
// key can live in a plain array (Bound). The window's thread makes, moves and forgets keys; the change
// reader looks them up on the monitor's thread. Every call locks, so any thread may make any of them.
class EntryKeys {
public:
    // The path's key, made when it has none.
    uint64 KeyFor(const BString& path);
    // The keys of many paths at once (made when missing), in their order, under one lock.
    void KeysFor(const std::vector<const BString*>& paths, std::vector<uint64>* keys);
    // The path's key; 0 when it has none.
    uint64 Find(const BString& path) const;
    // The key's path; false when no path has it.
    bool PathOf(uint64 key, BString* path) const;
    void Forget(const BString& path);
    // Forgets every key for which keep says false.
    void Retain(const std::function<bool(uint64 key)>& keep);
    // The key of from becomes to's. The key that to had before is forgotten and returned, 0 for none;
    // nothing changes when from has no key.
    uint64 Move(const BString& from, const BString& to);
    // One more than the highest key made so far.
    uint64 Bound() const;
    // The paths that have keys.
    size_t Count() const;

private:
    uint64 Make(const std::string& path);

    mutable std::mutex fLock;
    std::unordered_map<std::string, uint64> fKeys; // guarded by fLock
    // By key, the path in fKeys that has it (its node's own copy), null for a key forgotten; [0] unused.
    std::vector<const std::string*> fPaths { nullptr }; // guarded by fLock
};
