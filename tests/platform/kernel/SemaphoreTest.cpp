#include <kernel/OS.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(SemaphoreTest, CountsReleasesAndAcquires)
{
    sem_id sem = create_sem(2, "count");
    ASSERT_GT(sem, 0);
    EXPECT_EQ(acquire_sem(sem), B_OK);
    EXPECT_EQ(acquire_sem(sem), B_OK);
    EXPECT_EQ(acquire_sem_etc(sem, 1, B_RELATIVE_TIMEOUT, 1000), B_TIMED_OUT);
    EXPECT_EQ(release_sem(sem), B_OK);
    int32 count = -1;
    EXPECT_EQ(get_sem_count(sem, &count), B_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(delete_sem(sem), B_OK);
}

TEST(SemaphoreTest, DeletedSemaphoreFailsInsteadOfHanging)
{
    sem_id sem = create_sem(0, "gone");
    ASSERT_EQ(delete_sem(sem), B_OK);
    EXPECT_EQ(acquire_sem(sem), B_BAD_SEM_ID);
    EXPECT_EQ(release_sem(sem), B_BAD_SEM_ID);
    EXPECT_EQ(delete_sem(sem), B_BAD_SEM_ID);
    EXPECT_EQ(create_sem(-1, "negative"), B_BAD_VALUE);
}

TEST(SemaphoreTest, DeletingWakesEveryWaiterWithAnError)
{
    sem_id sem = create_sem(0, "waiters");
    std::atomic<int> woken { 0 };
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; i++) {
        waiters.emplace_back([&] {
            if (acquire_sem(sem) == B_BAD_SEM_ID)
                woken++;
        });
    }
    // Give the waiters a chance to block; correctness does not depend on it.
    snooze(20000);
    ASSERT_EQ(delete_sem(sem), B_OK);
    for (auto& thread : waiters)
        thread.join();
    EXPECT_EQ(woken.load(), 4);
}

TEST(SemaphoreTest, HandsOverBetweenThreads)
{
    sem_id ready = create_sem(0, "ready");
    int value = 0;
    std::thread producer([&] {
        value = 42;
        release_sem(ready);
    });
    ASSERT_EQ(acquire_sem(ready), B_OK);
    EXPECT_EQ(value, 42);
    producer.join();
    delete_sem(ready);
}
