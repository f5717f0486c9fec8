/*
 * Checks the bridge between node monitor events and messages in both directions. The first case
 * turns events into messages and back without a looper, and feeds in messages that must be
 * refused. The second watches a real folder, makes a file in it and waits until the looper has
 * recorded the event. The looper's thread and the test's thread share the recorded lists under a
 * mutex, and a semaphore tells the test when there is something to read.
 */
#include <app/Looper.h>
#include <app/Message.h>
#include <app/NodeMonitorMessenger.h>
#include <kernel/OS.h>
#include <storage/NodeMonitor.h>

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <mutex>
#include <sys/xattr.h>
#include <vector>

namespace {

// A looper that keeps the node monitor messages it is sent and the thread they came on.
class WatchingLooper : public BLooper {
public:
    WatchingLooper()
        : BLooper("watching")
    {
    }

    void MessageReceived(BMessage* message) override
    {
        if (message->what != B_NODE_MONITOR) {
            BLooper::MessageReceived(message);
            return;
        }
        // The semaphore is released after both lists are filled, so whoever acquires it finds the
        // record complete. A message that cannot be decoded still adds a thread and a release, but
        // no event.
        std::lock_guard<std::mutex> guard(fLock);
        node_monitor_event event;
        if (BNodeMonitorMessenger::GetEvent(message, &event) == B_OK)
            fEvents.push_back(event);
        fThreads.push_back(find_thread(nullptr));
        release_sem(fArrived);
    }

    std::mutex fLock;
    std::vector<node_monitor_event> fEvents;
    std::vector<thread_id> fThreads;
    // Starts at zero, so the first acquire waits for a message.
    sem_id fArrived = create_sem(0, "arrived");
};

} // namespace

TEST(NodeMonitorMessengerTest, EventsAndMessagesCarryTheSameFields)
{
    // Between them the three events cover a move with both refs, a directory created by a rename,
    // and a rescan that leaves the refs at their defaults.
    node_monitor_event moved;
    moved.opcode = B_ENTRY_MOVED;
    moved.ref = entry_ref("/home/u/Wendlow/Tasks", "Groceries");
    moved.fromRef = entry_ref("/home/u/Wendlow/Tasks", "1700000000");
    moved.isDirectory = false;
    node_monitor_event created;
    created.opcode = B_ENTRY_CREATED;
    created.ref = entry_ref("/home/u/Wendlow", "Work");
    created.isDirectory = true;
    created.byRename = true;
    node_monitor_event rescan;
    rescan.opcode = B_RESCAN_NEEDED;
    for (const node_monitor_event& event : { moved, created, rescan }) {
        BMessage message;
        BNodeMonitorMessenger::MakeMessage(event, &message);
        EXPECT_EQ(message.what, B_NODE_MONITOR);
        node_monitor_event back;
        ASSERT_EQ(BNodeMonitorMessenger::GetEvent(&message, &back), B_OK) << event.opcode;
        EXPECT_EQ(back.opcode, event.opcode);
        EXPECT_EQ(back.ref, event.ref);
        EXPECT_EQ(back.fromRef, event.fromRef);
        EXPECT_EQ(back.isDirectory, event.isDirectory);
        EXPECT_EQ(back.byRename, event.byRename);
    }
    BMessage other('othr');
    node_monitor_event event;
    EXPECT_EQ(BNodeMonitorMessenger::GetEvent(&other, &event), B_BAD_VALUE);
    // A move with its opcode and one path only lacks the rest of what it needs, so it is refused
    // although its code is right.
    BMessage incomplete(B_NODE_MONITOR);
    incomplete.AddInt32("opcode", B_ENTRY_MOVED);
    incomplete.AddString("path", "/a/b");
    EXPECT_EQ(BNodeMonitorMessenger::GetEvent(&incomplete, &event), B_BAD_VALUE);
}

TEST(NodeMonitorMessengerTest, AChangeArrivesAsAMessageOnTheLoopersThread)
{
    TempFolder folder;
    WatchingLooper* looper = new WatchingLooper;
    thread_id loopThread = looper->Run();
    {
        // The monitor is declared after the messenger it points to, so it is destroyed first, and
        // both are gone before the looper quits.
        BNodeMonitorMessenger messenger(looper);
        BNodeMonitor monitor(&messenger);
        ASSERT_EQ(monitor.StartWatching(folder.Path().c_str(), B_WATCH_DIRECTORY), B_OK);
        std::string file = folder / "1";
        // This change comes before the file is made: were it reported, it would take the place of
        // the creation as the first event.
        ASSERT_EQ(setxattr(folder.Path().c_str(), "user.x", "1", 1, 0), 0) << "the folder itself is not watched";
        FILE* made = fopen(file.c_str(), "w");
        ASSERT_NE(made, nullptr);
        fclose(made);
        // The timeout is in microseconds, so this waits up to five seconds.
        ASSERT_EQ(acquire_sem_etc(looper->fArrived, 1, B_RELATIVE_TIMEOUT, 5000000), B_OK);
        std::lock_guard<std::mutex> guard(looper->fLock);
        ASSERT_FALSE(looper->fEvents.empty());
        EXPECT_EQ(looper->fEvents[0].opcode, B_ENTRY_CREATED);
        EXPECT_EQ(looper->fEvents[0].ref.Path(), BString(file));
        EXPECT_EQ(looper->fThreads[0], loopThread);
    }
    // The id is copied first because Quit() ends the looper's life, and its members with it.
    // Quit() has to be called with the looper locked.
    sem_id arrived = looper->fArrived;
    ASSERT_TRUE(looper->Lock());
    looper->Quit();
    delete_sem(arrived);
}
