/*
 * Checks how a BLooper delivers messages, handles its lock and ends, seen both from the test
 * thread and from the looper's own. A typical test makes a Journal on the stack and a
 * JournalLooper on the heap, calls Run, posts messages and finishes with kDone. MessageReceived
 * notes each delivery in the Journal and releases a semaphore on kDone, so once the test has
 * acquired it, everything posted earlier has been dealt with. A looper ends through Quit, called
 * with its lock held, or through a quit request it accepts, and is deleted then. The Journal must
 * outlive the looper, whose destructor still writes to it.
 */
#include <app/AppDefs.h>
#include <app/Handler.h>
#include <app/Looper.h>
#include <app/Message.h>
#include <kernel/OS.h>
#include <support/Autolock.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

enum : uint32 {
    kWork = 'work',
    kQuitNow = 'quit',
    kDone = 'done',
};

// What a looper saw, kept outside it because a looper may delete itself. Semaphores let the test
// wait for "done" and for the destructor.
struct Journal {
    // Guards the vectors, destroyedOn and quitRequests. Some tests read them without it, but only
    // after a semaphore or Quit has told them that the looper has no more work that would write
    // here.
    std::mutex lock;
    // The four vectors grow together, one entry per delivery, so the same index in each describes
    // the same message.
    std::vector<BMessage> received;
    std::vector<thread_id> threads;
    std::vector<bool> lockedDuringDelivery;
    std::vector<bool> currentMessageMatched;
    thread_id destroyedOn = -1;
    int32 quitRequests = 0;
    // Atomic because a test changes it without taking the mutex while the looper thread may be
    // reading it in QuitRequested.
    std::atomic<bool> allowQuit { true };
    sem_id done = create_sem(0, "done");
    sem_id destroyed = create_sem(0, "destroyed");

    ~Journal()
    {
        delete_sem(done);
        delete_sem(destroyed);
    }

    size_t Count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return received.size();
    }
};

class JournalLooper : public BLooper {
public:
    explicit JournalLooper(Journal* journal)
        : BLooper("journal")
        , fJournal(journal)
    {
    }

    ~JournalLooper() override
    {
        {
            std::lock_guard<std::mutex> guard(fJournal->lock);
            fJournal->destroyedOn = find_thread(nullptr);
        }
        // Released only after the guard's block has ended: the waiting test may destroy the
        // Journal as soon as it wakes, and the mutex must no longer be in use by then.
        release_sem(fJournal->destroyed);
    }

    void MessageReceived(BMessage* message) override
    {
        {
            std::lock_guard<std::mutex> guard(fJournal->lock);
            fJournal->received.push_back(*message);
            fJournal->threads.push_back(find_thread(nullptr));
            // IsLocked answers for the calling thread, so true here means the looper thread itself
            // holds the lock while it delivers.
            fJournal->lockedDuringDelivery.push_back(IsLocked());
            fJournal->currentMessageMatched.push_back(CurrentMessage() == message && message->WasDelivered());
        }
        if (message->what == kQuitNow)
            Quit();
        if (message->what == kDone)
            release_sem(fJournal->done);
    }

    // Runs on the looper thread for B_QUIT_REQUESTED. Returning false keeps the loop going,
    // returning true ends it and deletes the looper.
    bool QuitRequested() override
    {
        std::lock_guard<std::mutex> guard(fJournal->lock);
        fJournal->quitRequests++;
        return fJournal->allowQuit.load();
    }

private:
    Journal* fJournal;
};

class CountingHandler : public BHandler {
public:
    void MessageReceived(BMessage* message) override
    {
        BLooper* looper = Looper();
        locked = looper != nullptr && looper->IsLocked();
        thread = find_thread(nullptr);
        count++;
        lastWhat = message->what;
    }

    // Written on the looper thread, read by the test after a "done" round trip.
    int32 count = 0;
    bool locked = false;
    thread_id thread = -1;
    uint32 lastWhat = 0;
};

// Quits the looper from the test thread and waits until it is gone.
void QuitFromOutside(BLooper* looper, Journal* journal)
{
    // Quit needs the lock held by its caller. The looper pointer is dead afterwards, and the wait
    // uses up the one count the destructor released.
    ASSERT_TRUE(looper->Lock());
    looper->Quit();
    acquire_sem(journal->destroyed);
}

} // namespace

TEST(LooperTest, DeliversInOrderFromSeveralThreads)
{
    Journal journal;
    JournalLooper* looper = new JournalLooper(&journal);
    looper->Run();
    constexpr int kThreads = 4;
    constexpr int kPerThread = 250;
    std::vector<std::thread> posters;
    for (int sender = 0; sender < kThreads; sender++) {
        posters.emplace_back([looper, sender] {
            for (int seq = 0; seq < kPerThread; seq++) {
                BMessage message(kWork);
                message.AddInt32("sender", sender);
                message.AddInt32("seq", seq);
                // A failed ASSERT returns from this lambda only, so the other posters go on and
                // the count check below catches the shortfall.
                ASSERT_EQ(looper->PostMessage(&message), B_OK);
            }
        });
    }
    for (std::thread& poster : posters)
        poster.join();
    // Posted after all posters are joined, which makes it the last message in the queue: 4 * 250 +
    // 1 = 1001 deliveries in total.
    looper->PostMessage(kDone);
    acquire_sem(journal.done);

    ASSERT_EQ(journal.Count(), static_cast<size_t>(kThreads * kPerThread + 1));
    EXPECT_EQ(journal.received.back().what, static_cast<uint32>(kDone)) << "posted last, delivered last";
    std::map<int32, int32> next;
    // Stops before the last entry, kDone, which carries no fields. Senders may interleave freely,
    // so each has its own expected number in the map, starting at 0 when first looked up.
    for (size_t i = 0; i + 1 < journal.received.size(); i++) {
        int32 sender = -1;
        int32 seq = -1;
        journal.received[i].FindInt32("sender", &sender);
        journal.received[i].FindInt32("seq", &seq);
        ASSERT_EQ(seq, next[sender]++) << "each sender's messages arrive in the order it posted them";
    }
    QuitFromOutside(looper, &journal);
}

TEST(LooperTest, DeliversOnItsOwnThreadLockedWithTheCurrentMessage)
{
    Journal journal;
    JournalLooper* looper = new JournalLooper(&journal);
    thread_id thread = looper->Run();
    EXPECT_GT(thread, 0);
    EXPECT_EQ(looper->Thread(), thread);
    EXPECT_TRUE(looper->IsRunning());
    EXPECT_FALSE(looper->IsLocked()) << "Run unlocks the lock taken at construction";
    looper->PostMessage(kDone);
    acquire_sem(journal.done);

    ASSERT_EQ(journal.Count(), 1u);
    EXPECT_EQ(journal.threads[0], thread);
    EXPECT_NE(journal.threads[0], find_thread(nullptr));
    EXPECT_TRUE(journal.lockedDuringDelivery[0]);
    EXPECT_TRUE(journal.currentMessageMatched[0]);
    // The done semaphore is released from inside MessageReceived, when kDone is still the current
    // message. Taking the lock waits for that delivery to finish, and without it the next check
    // would race with the looper.
    ASSERT_TRUE(looper->Lock());
    EXPECT_EQ(looper->CurrentMessage(), nullptr) << "no message is current between deliveries";
    // Holding the lock does not make this the looper's thread.
    EXPECT_FALSE(looper->OnLooperThread());
    looper->Unlock();
    QuitFromOutside(looper, &journal);
}

TEST(LooperTest, PostMessageCopiesTheMessage)
{
    Journal journal;
    JournalLooper* looper = new JournalLooper(&journal);
    looper->Run();
    BMessage message(kDone);
    message.AddString("text", "as posted");
    // The lock holds delivery back until the original has been changed. Without it the looper
    // could read the message first, and the test would pass even if only a reference had been
    // queued.
    ASSERT_TRUE(looper->Lock());
    ASSERT_EQ(looper->PostMessage(&message), B_OK);
    message.RemoveName("text");
    message.AddString("text", "changed afterwards");
    looper->Unlock();
    acquire_sem(journal.done);

    BString text;
    ASSERT_EQ(journal.received.at(0).FindString("text", &text), B_OK);
    EXPECT_EQ(text, "as posted");
    EXPECT_FALSE(message.WasDelivered()) << "the caller's message stays its own";
    EXPECT_EQ(looper->PostMessage(nullptr), B_BAD_VALUE);
    QuitFromOutside(looper, &journal);
}

TEST(LooperTest, LockFromAnotherThreadKeepsDeliveriesOut)
{
    // A plain counter changed by the looper's handler and by this thread under Lock(): a race here
    // (which ThreadSanitizer reports) would mean the lock did not keep the two apart.
    struct CountingLooper : BLooper {
        int counter = 0;
        sem_id done = create_sem(0, "done");
        ~CountingLooper() override { delete_sem(done); }
        void MessageReceived(BMessage* message) override
        {
            counter++;
            if (message->what == kDone)
                release_sem(done);
        }
    };
    CountingLooper* looper = new CountingLooper;
    looper->Run();
    constexpr int kRounds = 2000;
    std::thread poster([looper] {
        for (int i = 0; i < kRounds; i++)
            looper->PostMessage(kWork);
    });
    for (int i = 0; i < kRounds; i++) {
        ASSERT_TRUE(looper->Lock());
        ASSERT_TRUE(looper->Lock()) << "the lock is recursive";
        looper->counter++;
        looper->Unlock();
        // One Unlock for two Locks leaves the lock held; the second one gives it up.
        EXPECT_TRUE(looper->IsLocked());
        looper->Unlock();
    }
    // The looper may be delivering the poster's messages right now, but the question is whether
    // this thread holds the lock.
    EXPECT_FALSE(looper->IsLocked());
    poster.join();
    looper->PostMessage(kDone);
    acquire_sem(looper->done);
    // Needed both to read the counter, as the handler may still be returning from kDone, and to
    // call Quit. The total is 2000 rounds here, 2000 kWork messages and the kDone itself, 4001.
    ASSERT_TRUE(looper->Lock());
    EXPECT_EQ(looper->counter, 2 * kRounds + 1);
    looper->Quit();
}

TEST(LooperTest, PostMessageToAHandler)
{
    Journal journal;
    JournalLooper* looper = new JournalLooper(&journal);
    CountingHandler handler;
    CountingHandler removed;
    // No Lock call is needed before Run, because the thread that made the looper still holds its
    // lock.
    looper->AddHandler(&handler);
    looper->AddHandler(&removed);
    EXPECT_EQ(handler.Looper(), looper);
    thread_id thread = looper->Run();

    BMessage work(kWork);
    ASSERT_EQ(looper->PostMessage(&work, &handler), B_OK);
    // Keeps the message for the second handler in the queue until that handler has been removed;
    // otherwise it might be delivered first.
    ASSERT_TRUE(looper->Lock());
    ASSERT_EQ(looper->PostMessage(&work, &removed), B_OK);
    EXPECT_TRUE(looper->RemoveHandler(&removed));
    EXPECT_EQ(removed.Looper(), nullptr);
    EXPECT_FALSE(looper->RemoveHandler(&removed));
    looper->Unlock();
    looper->PostMessage(kDone);
    acquire_sem(journal.done);

    EXPECT_EQ(handler.count, 1);
    EXPECT_EQ(handler.lastWhat, static_cast<uint32>(kWork));
    EXPECT_TRUE(handler.locked) << "delivered with the looper locked";
    EXPECT_EQ(handler.thread, thread);
    EXPECT_EQ(removed.count, 0) << "a handler removed before delivery gets nothing";
    ASSERT_EQ(journal.Count(), 1u) << "the looper's own MessageReceived saw only its own message";
    EXPECT_EQ(journal.received[0].what, static_cast<uint32>(kDone));

    Journal otherJournal;
    JournalLooper* other = new JournalLooper(&otherJournal);
    EXPECT_EQ(other->PostMessage(&work, &handler), B_MISMATCHED_VALUES);
    // This looper never ran and is still locked from its construction, so Quit can be called
    // directly.
    other->Quit();
    acquire_sem(otherJournal.destroyed);

    // A handler that goes away first leaves its looper; else the looper's delete would touch it.
    ASSERT_TRUE(looper->Lock());
    {
        CountingHandler shortLived;
        looper->AddHandler(&shortLived);
    }
    looper->Unlock();
    QuitFromOutside(looper, &journal);
    EXPECT_EQ(handler.Looper(), nullptr) << "a deleted looper lets go of its handlers";
}

TEST(LooperTest, QuitOnItsOwnThreadEndsAfterTheCurrentMessage)
{
    Journal journal;
    JournalLooper* looper = new JournalLooper(&journal);
    thread_id thread = looper->Run();
    // Both posted while locked, so the looper is still there to take the second one.
    ASSERT_TRUE(looper->Lock());
    looper->PostMessage(kQuitNow);
    looper->PostMessage(kWork);
    looper->Unlock();
    acquire_sem(journal.destroyed);

    std::lock_guard<std::mutex> guard(journal.lock);
    ASSERT_EQ(journal.received.size(), 1u) << "nothing is delivered after Quit";
    EXPECT_EQ(journal.received[0].what, static_cast<uint32>(kQuitNow));
    EXPECT_EQ(journal.destroyedOn, thread) << "the looper deletes itself on its own thread";
}

TEST(LooperTest, QuitRequestedDecidesAQuitRequest)
{
    Journal journal;
    journal.allowQuit = false;
    JournalLooper* looper = new JournalLooper(&journal);
    thread_id thread = looper->Run();
    looper->PostMessage(B_QUIT_REQUESTED);
    // Queued behind the quit request, so its arrival shows that the loop went on after the
    // refusal.
    looper->PostMessage(kDone);
    acquire_sem(journal.done);
    {
        // This guard must be gone before the second request: QuitRequested and the destructor take
        // the same mutex, and the wait for destroyed would never end.
        std::lock_guard<std::mutex> guard(journal.lock);
        EXPECT_EQ(journal.quitRequests, 1);
        ASSERT_EQ(journal.received.size(), 1u) << "B_QUIT_REQUESTED is not passed to MessageReceived";
        EXPECT_EQ(journal.destroyedOn, -1);
    }
    journal.allowQuit = true;
    looper->PostMessage(B_QUIT_REQUESTED);
    acquire_sem(journal.destroyed);
    std::lock_guard<std::mutex> guard(journal.lock);
    EXPECT_EQ(journal.quitRequests, 2);
    EXPECT_EQ(journal.destroyedOn, thread);
}

TEST(LooperTest, QuitFromAnotherThreadWaitsForTheLoopAndDeletes)
{
    Journal journal;
    JournalLooper* looper = new JournalLooper(&journal);
    looper->Run();
    looper->PostMessage(kDone);
    acquire_sem(journal.done);
    ASSERT_TRUE(looper->Lock());
    looper->PostMessage(kWork); // queued behind our lock; dropped by the quit
    looper->Quit();

    // get_sem_count reads the count without waiting, so a 1 proves the destructor had already run
    // when Quit returned. Acquiring the semaphore would hide a late delete.
    int32 destroyed = 0;
    get_sem_count(journal.destroyed, &destroyed);
    EXPECT_EQ(destroyed, 1) << "deleted before Quit returned";
    // When another thread quits the looper, the delete happens on that calling thread and not on
    // the looper's.
    EXPECT_EQ(journal.destroyedOn, find_thread(nullptr));
    EXPECT_EQ(journal.Count(), 1u) << "the queued message was not delivered";
}

TEST(LooperTest, QuitOfALooperThatNeverRan)
{
    Journal journal;
    JournalLooper* looper = new JournalLooper(&journal);
    looper->PostMessage(kWork);
    EXPECT_TRUE(looper->IsLocked()) << "a new looper is locked by the thread that made it";
    EXPECT_FALSE(looper->IsRunning());
    // With no loop to wait for, Quit deletes the looper at once and the message posted above is
    // dropped undelivered.
    looper->Quit();
    int32 destroyed = 0;
    get_sem_count(journal.destroyed, &destroyed);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(journal.Count(), 0u);
}
