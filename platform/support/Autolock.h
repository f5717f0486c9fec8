#pragma once

#include "Locker.h"

// Holds a lock (a BLocker, or anything with Lock/Unlock, such as a looper) for one scope.
template <typename Lockable> class BAutolockOf {
public:
    explicit BAutolockOf(Lockable* lockable)
        : fLockable(lockable)
        , fLocked(lockable != nullptr && lockable->Lock())
    {
    }
    explicit BAutolockOf(Lockable& lockable)
        : BAutolockOf(&lockable)
    {
    }
    ~BAutolockOf()
    {
        if (fLocked)
            fLockable->Unlock();
    }
    BAutolockOf(const BAutolockOf&) = delete;
    BAutolockOf& operator=(const BAutolockOf&) = delete;

    bool IsLocked() const { return fLocked; }

private:
    Lockable* fLockable;
    bool fLocked;
};

typedef BAutolockOf<BLocker> BAutolock;
