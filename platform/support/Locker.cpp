/*
 * Records the holding thread and its depth beside a recursive mutex, clearing the owner before the
 * last unlock lets another thread in.
 */
#include "Locker.h"

BLocker::BLocker(const char*)
{
}

bool BLocker::Lock()
{
    fMutex.lock();
    fOwner.store(std::this_thread::get_id());
    fCount++;
    return true;
}

void BLocker::Unlock()
{
    if (--fCount == 0)
        fOwner.store(std::thread::id());
    fMutex.unlock();
}

bool BLocker::IsLocked() const
{
    return fOwner.load() == std::this_thread::get_id();
}
