/*
 * Keeps two views of the same pairs: a map from path to key, and an array from key to the map's
 * own copy of the path. Map nodes stay put when the table rehashes, so the array's pointers hold
 * until their node is erased, and each erase here clears the slot as well. The array never
 * shrinks, which is what keeps a forgotten key from being given again.
 */
#include "browser/EntryKeys.h"

uint64 EntryKeys::Make(const std::string& path)
{
    // The next key is the array's size: with only the unused slot 0 present, the first path gets
    // 1.
    auto [place, added] = fKeys.try_emplace(path, fPaths.size());
    if (added)
        fPaths.push_back(&place->first);
    return place->second;
}

uint64 EntryKeys::KeyFor(const BString& path)
{
    std::lock_guard lock(fLock);
    return Make(path.Std());
}

void EntryKeys::KeysFor(const std::vector<const BString*>& paths, std::vector<uint64>* keys)
{
    std::lock_guard lock(fLock);
    keys->clear();
    keys->reserve(paths.size());
    fKeys.reserve(fKeys.size() + paths.size());
    for (const BString* path : paths)
        keys->push_back(Make(path->Std()));
}

uint64 EntryKeys::Find(const BString& path) const
{
    std::lock_guard lock(fLock);
    auto found = fKeys.find(path.Std());
    return found != fKeys.end() ? found->second : 0;
}

bool EntryKeys::PathOf(uint64 key, BString* path) const
{
    std::lock_guard lock(fLock);
    if (key == 0 || key >= fPaths.size() || fPaths[key] == nullptr)
        return false;
    *path = BString(*fPaths[key]);
    return true;
}

void EntryKeys::Forget(const BString& path)
{
    std::lock_guard lock(fLock);
    auto found = fKeys.find(path.Std());
    if (found == fKeys.end())
        return;
    fPaths[found->second] = nullptr;
    fKeys.erase(found);
}

void EntryKeys::Retain(const std::function<bool(uint64 key)>& keep)
{
    // The lock is held while keep runs and is not recursive, so keep must not call back into this
    // object.
    std::lock_guard lock(fLock);
    for (auto it = fKeys.begin(); it != fKeys.end();) {
        if (keep(it->second)) {
            ++it;
        } else {
            fPaths[it->second] = nullptr;
            it = fKeys.erase(it);
        }
    }
}

uint64 EntryKeys::Move(const BString& from, const BString& to)
{
    std::lock_guard lock(fLock);
    auto old = fKeys.find(from.Std());
    if (old == fKeys.end())
        return 0;
    const uint64 key = old->second;
    fPaths[key] = nullptr;
    // Erased before the new path is looked up, so moving a path onto itself displaces nothing and
    // keeps its key. With a at 3 and b at 5, moving a to b leaves b at 3, clears slot 5 and
    // returns 5.
    fKeys.erase(old);
    uint64 displaced = 0;
    if (auto taken = fKeys.find(to.Std()); taken != fKeys.end()) {
        displaced = taken->second;
        fPaths[displaced] = nullptr;
        fKeys.erase(taken);
    }
    auto placed = fKeys.emplace(to.Std(), key).first;
    fPaths[key] = &placed->first;
    return displaced;
}

uint64 EntryKeys::Bound() const
{
    std::lock_guard lock(fLock);
    // Counts forgotten keys too, unlike Count.
    return fPaths.size();
}

size_t EntryKeys::Count() const
{
    std::lock_guard lock(fLock);
    return fKeys.size();
}
