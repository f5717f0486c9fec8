#pragma once

#include "SupportDefs.h"

#include <atomic>
#include <mutex>
#include <thread>

// A recursive lock; the thread that holds it may lock it again and must unlock as often.
class BLocker {
public:
    explicit BLocker(const char* name = nullptr);

    bool Lock();
    void Unlock();
    bool IsLocked() const; // by the calling thread
    int32 CountLocks() const { return fCount; }

private:
    std::recursive_mutex fMutex;
    std::atomic<std::thread::id> fOwner;
    int32 fCount = 0;
};
