/*
 * Drives BNodeMonitor with real file operations and compares what it delivers, in order, with
 * expected texts. The monitor calls Recorder on its own thread; the test thread flushes the
 * monitor, takes the recorded events and turns them into short strings through Describe.
 * Recorder's mutex guards the event list and the gate that both threads use. Each Seen empties the
 * list, so every expectation covers only what happened since the one before. The overflow case
 * closes the gate to stall the monitor while the kernel's inotify queue fills up.
 */
#include "StorageFixture.h"

#include <storage/NodeMonitor.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Keeps what the monitor delivered; a gate can hold the monitor's thread inside the first delivery.
class Recorder : public NodeMonitorTarget {
public:
    // Runs on the monitor's thread. The event is stored before the gate is tested, so a test that
    // has seen it counted knows that this thread is at the gate or about to reach it. Waiting on
    // the condition releases fLock, which lets Take, WaitForCount and Hold work while a delivery
    // is held.
    void NodeMonitorEvent(const node_monitor_event& event) override
    {
        std::unique_lock<std::mutex> guard(fLock);
        fEvents.push_back(event);
        fChanged.notify_all();
        fChanged.wait(guard, [this] { return !fHeld; });
    }

    std::vector<node_monitor_event> Take()
    {
        std::lock_guard<std::mutex> guard(fLock);
        std::vector<node_monitor_event> events;
        events.swap(fEvents);
        return events;
    }

    // Counts the events since the last Take and gives up with false after five seconds, so a
    // missing event fails the case instead of hanging it.
    bool WaitForCount(size_t count)
    {
        std::unique_lock<std::mutex> guard(fLock);
        return fChanged.wait_for(guard, 5s, [this, count] { return fEvents.size() >= count; });
    }

    // Opening the gate has to notify, or a delivery already waiting in NodeMonitorEvent would not
    // look at fHeld again.
    void Hold(bool held)
    {
        std::lock_guard<std::mutex> guard(fLock);
        fHeld = held;
        fChanged.notify_all();
    }

private:
    std::mutex fLock;
    std::condition_variable fChanged;
    std::vector<node_monitor_event> fEvents;
    bool fHeld = false;
};

std::string Describe(const node_monitor_event& event)
{
    // Indexed by opcode, so the order has to follow the numeric values of the opcodes. An opcode
    // outside 0 to 6 is shown as "?" rather than read past the array.
    const char* names[] = { "?", "created", "removed", "moved", "attr", "written", "rescan" };
    std::string text = names[event.opcode >= 0 && event.opcode <= 6 ? event.opcode : 0];
    // An event without an entry name, as a rescan may be, is described by its word alone.
    if (!event.ref.name.IsEmpty())
        text += " " + event.ref.Path().Std();
    if (event.opcode == B_ENTRY_MOVED)
        text += " from " + event.fromRef.Path().Std();
    if (event.isDirectory)
        text += " (folder)";
    if (event.byRename)
        text += " (rename)";
    return text;
}

std::vector<std::string> Describe(const std::vector<node_monitor_event>& events)
{
    std::vector<std::string> texts;
    for (const node_monitor_event& event : events)
        texts.push_back(Describe(event));
    return texts;
}

class NodeMonitorTest : public StorageFixture {
protected:
    void SetUp() override
    {
        StorageFixture::SetUp();
        fMonitor = std::make_unique<BNodeMonitor>(&fRecorder);
        ASSERT_EQ(fMonitor->InitCheck(), B_OK);
    }
    // The gate is opened before the monitor goes, so a case that stopped early while holding it
    // cannot leave the monitor's thread stuck in a delivery. The monitor is destroyed before the
    // base class cleans up, so it does not watch that cleanup.
    void TearDown() override
    {
        fRecorder.Hold(false);
        fMonitor.reset();
        StorageFixture::TearDown();
    }

    // What was delivered once everything queued so far has been.
    std::vector<std::string> Seen()
    {
        // Without the Flush, Take could run before the monitor's thread has delivered the latest
        // changes.
        EXPECT_EQ(fMonitor->Flush(), B_OK);
        return Describe(fRecorder.Take());
    }

    static void SetAttr(const std::string& path)
    {
        // Six bytes are the five characters and the NUL of the literal. Flag 0 creates the
        // attribute or replaces it, so repeated calls on one file work.
        ASSERT_EQ(setxattr(path.c_str(), "user.TASK:summary", "CSTRx", 6, 0), 0) << path;
    }

    // Declared before fMonitor and so destroyed after it, because the monitor holds a pointer to
    // it.
    Recorder fRecorder;
    std::unique_ptr<BNodeMonitor> fMonitor;
};

using Events = std::vector<std::string>;

} // namespace

TEST_F(NodeMonitorTest, AWatchedFolderReportsWhatHappensToItsEntries)
{
    std::string tasks = MakeFolder("Tasks");
    ASSERT_EQ(fMonitor->StartWatching(tasks.c_str(), B_WATCH_DIRECTORY), B_OK);
    std::string file = tasks + "/1";

    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    // Closing a descriptor that was open for writing counts as "written", though no byte was
    // written.
    close(fd);
    EXPECT_EQ(Seen(), (Events { "created " + file, "written " + file }));

    SetAttr(file);
    EXPECT_EQ(Seen(), (Events { "attr " + file }));

    ASSERT_EQ(rename(file.c_str(), (tasks + "/2").c_str()), 0);
    // With both names inside the watched folder the two halves are joined into one move, which
    // carries no "(rename)" mark.
    EXPECT_EQ(Seen(), (Events { "moved " + tasks + "/2 from " + file }));

    ASSERT_EQ(unlink((tasks + "/2").c_str()), 0);
    EXPECT_EQ(Seen(), (Events { "removed " + tasks + "/2" }));
}

TEST_F(NodeMonitorTest, RenamesAcrossTheBorderOfTheWatchedSetAreCreationsAndRemovals)
{
    std::string tasks = MakeFolder("Tasks");
    std::string outside = MakeFile("outside");
    ASSERT_EQ(fMonitor->StartWatching(tasks.c_str(), B_WATCH_DIRECTORY), B_OK);

    ASSERT_EQ(rename(outside.c_str(), (tasks + "/in").c_str()), 0);
    EXPECT_EQ(Seen(), (Events { "created " + tasks + "/in (rename)" }));

    ASSERT_EQ(rename((tasks + "/in").c_str(), outside.c_str()), 0);
    // The lone half of a rename waits a moment for its other half; Flush does not wait for it.
    EXPECT_EQ(Seen(), (Events { "removed " + tasks + "/in (rename)" }));

    // Without a Flush, the lone half comes on its own after its few milliseconds.
    ASSERT_EQ(rename(outside.c_str(), (tasks + "/in").c_str()), 0);
    // Waiting here keeps the two renames apart: the first half has been delivered alone before the
    // file moves back.
    ASSERT_TRUE(fRecorder.WaitForCount(1));
    ASSERT_EQ(rename((tasks + "/in").c_str(), outside.c_str()), 0);
    // The first event has not been taken yet, so the count goes on to two.
    ASSERT_TRUE(fRecorder.WaitForCount(2));
    EXPECT_EQ(Describe(fRecorder.Take()),
        (Events { "created " + tasks + "/in (rename)", "removed " + tasks + "/in (rename)" }));
}

TEST_F(NodeMonitorTest, ARecursiveWatchFollowsSubfoldersMadeMovedAndRemovedLater)
{
    std::string top = MakeFolder("Wendlow");
    MakeFolder("Wendlow/Tasks");
    ASSERT_EQ(
        fMonitor->StartWatching(top.c_str(), B_WATCH_DIRECTORY | B_WATCH_RECURSIVELY | B_WATCH_SKIP_HIDDEN), B_OK);

    // An existing subfolder.
    SetAttr(MakeFile("Wendlow/Tasks/1"));
    EXPECT_EQ(
        Seen(), (Events { "created " + top + "/Tasks/1", "written " + top + "/Tasks/1", "attr " + top + "/Tasks/1" }));

    // One made later, with a file made in it at once: it is reported, once or twice, as created.
    MakeFolder("Wendlow/Work");
    MakeFile("Wendlow/Work/2");
    // The file may be made before or after the new folder is being watched, so the exact list
    // depends on timing. The case therefore fixes only the first event and looks for the file
    // among the rest.
    Events seen = Seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), "created " + top + "/Work (folder)");
    EXPECT_NE(std::find(seen.begin(), seen.end(), "created " + top + "/Work/2"), seen.end())
        << ::testing::PrintToString(seen);

    // Renamed: later events carry the new path.
    ASSERT_EQ(rename((top + "/Work").c_str(), (top + "/Done").c_str()), 0);
    SetAttr(top + "/Done/2");
    EXPECT_EQ(Seen(), (Events { "moved " + top + "/Done from " + top + "/Work (folder)", "attr " + top + "/Done/2" }));

    // Moved out: nothing more is heard from it.
    std::string away = PathOf("away");
    ASSERT_EQ(rename((top + "/Done").c_str(), away.c_str()), 0);
    EXPECT_EQ(Seen(), (Events { "removed " + top + "/Done (folder) (rename)" }));
    // inotify watches belong to the folder itself and not to its path, so one left behind would
    // still report this change from the new place.
    SetAttr(away + "/2");
    EXPECT_EQ(Seen(), Events {});

    // Moved back in: its entries are reported as created, and watched again.
    ASSERT_EQ(rename(away.c_str(), (top + "/Back").c_str()), 0);
    // The file inside did not move by itself, but it came with its folder and so carries the
    // rename mark too.
    EXPECT_EQ(Seen(), (Events { "created " + top + "/Back (folder) (rename)", "created " + top + "/Back/2 (rename)" }));
    SetAttr(top + "/Back/2");
    EXPECT_EQ(Seen(), (Events { "attr " + top + "/Back/2" }));
}

TEST_F(NodeMonitorTest, HiddenFoldersAreNotWatchedWhenAsked)
{
    std::string top = MakeFolder("Wendlow");
    // This hidden folder exists before the watch starts and .cache is made after it, so both the
    // first scan and the handling of new folders are tested. Not even the creation of .cache is
    // reported.
    MakeFolder("Wendlow/.git");
    ASSERT_EQ(
        fMonitor->StartWatching(top.c_str(), B_WATCH_DIRECTORY | B_WATCH_RECURSIVELY | B_WATCH_SKIP_HIDDEN), B_OK);
    MakeFile("Wendlow/.git/index");
    MakeFolder("Wendlow/.cache");
    MakeFile("Wendlow/.cache/x");
    EXPECT_EQ(Seen(), Events {});

    // A hidden file is an entry like any other; only folders are skipped.
    std::string hidden = MakeFile("Wendlow/.hidden-task");
    EXPECT_EQ(Seen(), (Events { "created " + hidden, "written " + hidden }));
}

TEST_F(NodeMonitorTest, AWatchedNodeReportsItsOwnChangesAndRemoval)
{
    std::string file = MakeFile("task");
    MakeFile("neighbour");
    ASSERT_EQ(fMonitor->StartWatching(file.c_str(), B_WATCH_NODE), B_OK);
    SetAttr(file);
    // A change to another file in the same folder must not show up in the watch of a single node.
    SetAttr(PathOf("neighbour"));
    EXPECT_EQ(Seen(), (Events { "attr " + file }));
    ASSERT_EQ(unlink(file.c_str()), 0);
    Events seen = Seen();
    // Unlinking changes the link count (an attribute change) before the node goes.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "removed " + file);
}

TEST_F(NodeMonitorTest, RefusesLinksAndFilesAsFolders)
{
    std::string file = MakeFile("file");
    ASSERT_EQ(symlink(Folder().c_str(), PathOf("link").c_str()), 0);
    // The link leads to an existing folder, so the refusal is about the link itself and not about
    // its target.
    EXPECT_EQ(fMonitor->StartWatching(PathOf("link").c_str(), B_WATCH_DIRECTORY), B_LINK_LIMIT);
    EXPECT_EQ(fMonitor->StartWatching(PathOf("link").c_str(), B_WATCH_NODE), B_LINK_LIMIT);
    EXPECT_EQ(fMonitor->StartWatching(file.c_str(), B_WATCH_DIRECTORY), B_NOT_A_DIRECTORY);
    EXPECT_EQ(fMonitor->StartWatching(PathOf("missing").c_str(), B_WATCH_DIRECTORY), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(fMonitor->StartWatching("relative", B_WATCH_DIRECTORY), B_BAD_VALUE);
    EXPECT_EQ(fMonitor->StopWatching(Folder().c_str()), B_ENTRY_NOT_FOUND);
}

TEST_F(NodeMonitorTest, StopWatchingEndsTheEvents)
{
    std::string top = MakeFolder("Wendlow");
    MakeFolder("Wendlow/Tasks");
    ASSERT_EQ(fMonitor->StartWatching(top.c_str(), B_WATCH_DIRECTORY | B_WATCH_RECURSIVELY), B_OK);
    // Stopping the top folder has to end the watches of its subfolders as well, which the file
    // made in Tasks checks.
    ASSERT_EQ(fMonitor->StopWatching(top.c_str()), B_OK);
    MakeFile("Wendlow/1");
    MakeFile("Wendlow/Tasks/2");
    EXPECT_EQ(Seen(), Events {});
}

TEST_F(NodeMonitorTest, RemovingTheWatchedFolderItselfIsReported)
{
    std::string top = MakeFolder("Wendlow");
    ASSERT_EQ(fMonitor->StartWatching(top.c_str(), B_WATCH_DIRECTORY | B_WATCH_RECURSIVELY), B_OK);
    ASSERT_EQ(rmdir(top.c_str()), 0);
    Events seen = Seen();
    ASSERT_FALSE(seen.empty());
    // Only the last event is fixed; others may come before it.
    EXPECT_EQ(seen.back(), "removed " + top + " (folder)");
}

// The kernel queue holds max_queued_events; a monitor held inside a delivery lets it overflow.
TEST_F(NodeMonitorTest, AnOverflowGivesOneRescanAndEventsFlowAgainAfterIt)
{
    // Used when the kernel's setting cannot be opened or parsed.
    long limit = 16384;
    if (FILE* file = fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
        if (fscanf(file, "%ld", &limit) != 1)
            limit = 16384;
        fclose(file);
    }
    if (limit > 200000)
        GTEST_SKIP() << "the kernel's event queue holds " << limit << " events; too many to overflow here";
    std::string top = MakeFolder("Wendlow");
    std::string a = MakeFile("Wendlow/a");
    std::string b = MakeFile("Wendlow/b");
    ASSERT_EQ(fMonitor->StartWatching(top.c_str(), B_WATCH_DIRECTORY | B_WATCH_RECURSIVELY), B_OK);

    fRecorder.Hold(true);
    SetAttr(a);
    // Once the first event is counted, the monitor's thread is held in its delivery and reads
    // nothing more, so what follows piles up in the kernel queue.
    ASSERT_TRUE(fRecorder.WaitForCount(1));
    // Alternating files, so that the kernel cannot merge an event with the one before it.
    for (long i = 0; i < limit + 100; i++)
        SetAttr(i % 2 == 0 ? b : a);
    // The queue is already full, so the kernel drops the event for this folder; only the rescan
    // can find it.
    MakeFolder("Wendlow/Made-during-overflow");
    fRecorder.Hold(false);

    std::vector<node_monitor_event> events;
    EXPECT_EQ(fMonitor->Flush(5000000), B_OK);
    events = fRecorder.Take();
    size_t rescans = 0;
    for (const node_monitor_event& event : events)
        rescans += event.opcode == B_RESCAN_NEEDED ? 1 : 0;
    EXPECT_EQ(rescans, 1u);
    // The first event was delivered before the overflow and may stand ahead of the rescan, but
    // nothing may follow it.
    EXPECT_EQ(events.back().opcode, B_RESCAN_NEEDED) << "what was queued with the overflow is dropped";

    // The folder made while the queue was full is watched since the rescan.
    std::string late = MakeFile("Wendlow/Made-during-overflow/1");
    EXPECT_EQ(Seen(), (Events { "created " + late, "written " + late }));
}
