#include "browser/EntryKeys.h"

uint64 EntryKeys::KeyFor(const BString& path)
{
    std::lock_guard lock(fLock);
    auto [place, added] = fKeys.emplace(path.Std(), fNextKey);
    if (added) {
        fPaths.emplace(fNextKey, path.Std());
        fNextKey++;
    }
    return place->second;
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
    auto found = fPaths.find(key);
    if (found == fPaths.end())
        return false;
    *path = BString(found->second);
    return true;
}

void EntryKeys::Forget(const BString& path)
{
    std::lock_guard lock(fLock);
    auto found = fKeys.find(path.Std());
    if (found == fKeys.end())
        return;
    fPaths.erase(found->second);
    fKeys.erase(found);
}

uint64 EntryKeys::Move(const BString& from, const BString& to)
{
    std::lock_guard lock(fLock);
    auto old = fKeys.find(from.Std());
    if (old == fKeys.end())
        return 0;
    const uint64 key = old->second;
    fKeys.erase(old);
    uint64 displaced = 0;
    if (auto taken = fKeys.find(to.Std()); taken != fKeys.end()) {
        displaced = taken->second;
        fPaths.erase(taken->second);
        fKeys.erase(taken);
    }
    fKeys.emplace(to.Std(), key);
    fPaths[key] = to.Std();
    return displaced;
}
