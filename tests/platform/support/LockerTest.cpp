/*
 * Checks that BLocker counts nested locks of one thread and keeps other threads out.
 */
#include <support/Autolock.h>
#include <support/Locker.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(LockerTest, IsRecursiveForItsOwner)
{
    BLocker locker;
    ASSERT_TRUE(locker.Lock());
    ASSERT_TRUE(locker.Lock());
    EXPECT_TRUE(locker.IsLocked());
    EXPECT_EQ(locker.CountLocks(), 2);
    bool seenLockedElsewhere = true;
    // join comes before the flag is read; it starts as true so that only the thread's answer can
    // clear it.
    std::thread([&] { seenLockedElsewhere = locker.IsLocked(); }).join();
    EXPECT_FALSE(seenLockedElsewhere) << "IsLocked is about the calling thread";
    locker.Unlock();
    locker.Unlock();
    EXPECT_FALSE(locker.IsLocked());
}

TEST(LockerTest, SerialisesThreads)
{
    BLocker locker;
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; i++) {
                BAutolock lock(locker);
                // Not atomic, so without the lock increments could be lost from the 8 * 10000
                // expected.
                counter++;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 80000);
}
