/*
 * Drives an EntryCatalog over a real folder and checks that its rows follow what happens there. A
 * test changes files through the kernel, the monitor puts its events in Queue, and the fixture's
 * Apply() drains them into the catalog and returns the resulting changes as text. Start() has to
 * run before a test can rely on those events. Other tests leave the monitor stopped and hand the
 * catalog events they fill in themselves, which fixes the order in which a scan and an event meet.
 * One test runs its own catalog in a forked child and reports by exit code.
 */
#include "CatalogFixture.h"

#include "catalog/EntryCatalog.h"

#include <storage/NodeMonitor.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <sys/wait.h>

namespace {

// Hands the monitor's events to the test's thread, which owns the catalog, as a looper would.
class Queue : public NodeMonitorTarget {
public:
    void NodeMonitorEvent(const node_monitor_event& event) override
    {
        std::lock_guard<std::mutex> guard(fLock);
        fEvents.push_back(event);
    }
    // Swaps the whole queue out under the lock, so the caller can work through the events without
    // holding up the monitor. Each event is handed out once, in order of arrival.
    std::deque<node_monitor_event> Take()
    {
        std::lock_guard<std::mutex> guard(fLock);
        std::deque<node_monitor_event> events;
        events.swap(fEvents);
        return events;
    }

private:
    std::mutex fLock;
    std::deque<node_monitor_event> fEvents;
};

class EntryCatalogTest : public CatalogFixture {
protected:
    void SetUp() override
    {
        // Exists before watching starts, so its creation causes no event in the tests.
        fTasks = MakeFolder("Tasks");
        fMonitor = std::make_unique<BNodeMonitor>(&fQueue);
        fCatalog = std::make_unique<EntryCatalog>(Folder().c_str());
    }
    // The monitor was given a pointer to fQueue, so it goes while the queue still exists. A test
    // that has reset it already loses nothing by this second reset.
    void TearDown() override { fMonitor.reset(); }

    void Start()
    {
        // Watching begins before the folder is read. The other way round, a file made between the
        // two steps would be in neither the scan nor an event.
        ASSERT_EQ(fMonitor->StartWatching(Folder().c_str(), EntryCatalog::WatchFlags()), B_OK);
        ASSERT_EQ(fCatalog->Rescan(), B_OK);
    }

    // Applies what the monitor has seen so far; the changes as "added path" and so on.
    std::vector<std::string> Apply()
    {
        // Flush comes before Take, or events still held by the monitor would be missed and the
        // lists compared by the tests would depend on timing.
        EXPECT_EQ(fMonitor->Flush(), B_OK);
        std::vector<CatalogChange> changes;
        for (const node_monitor_event& event : fQueue.Take())
            fCatalog->Apply(event, &changes);
        std::vector<std::string> texts;
        // Indexed by change.kind, so the order here must match the values of that enum.
        const char* names[] = { "added", "changed", "removed", "moved", "reset" };
        for (const CatalogChange& change : changes) {
            std::string text = std::string(names[change.kind]);
            // A change without a path gives the bare word, as in "reset"; a move gives "moved new
            // from old".
            if (!change.path.IsEmpty())
                text += " " + change.path.Std();
            if (change.kind == CatalogChange::MOVED)
                text += " from " + change.oldPath.Std();
            texts.push_back(text);
        }
        return texts;
    }

    // Null when the catalog has no row for the path. The tests look a row up anew after each
    // Apply() instead of keeping the pointer.
    const EntryRow* Row(const std::string& path) const { return fCatalog->Find(BString(path)); }

    std::string fTasks;
    Queue fQueue;
    std::unique_ptr<BNodeMonitor> fMonitor;
    std::unique_ptr<EntryCatalog> fCatalog;
};

using Changes = std::vector<std::string>;

} // namespace

TEST_F(EntryCatalogTest, FollowsEntriesMadeChangedMovedAndRemoved)
{
    std::string first = MakeTask("Tasks/1", "first");
    Start();
    ASSERT_EQ(fCatalog->Rows().size(), 1u);

    std::string second = MakeTask("Tasks/2", "second");
    Changes changes = Apply();
    ASSERT_FALSE(changes.empty());
    // Compares the first change alone. The file is created and given its attributes in separate
    // kernel calls, so further changes may follow the first.
    EXPECT_EQ(changes.front(), "added " + second);
    ASSERT_NE(Row(second), nullptr);
    EXPECT_EQ(Row(second)->summary, BString("second"));

    ASSERT_TRUE(SetXattr(second, "user.TASK:status", TypedNumber("SHRT", int16_t(100))));
    EXPECT_EQ(Apply(), (Changes { "changed " + second }));
    EXPECT_TRUE(Row(second)->IsDone());

    // Rewriting the same value changes no row.
    ASSERT_TRUE(SetXattr(second, "user.TASK:status", TypedNumber("SHRT", int16_t(100))));
    EXPECT_EQ(Apply(), Changes {});

    std::string renamed = fTasks + "/Groceries";
    ASSERT_EQ(rename(second.c_str(), renamed.c_str()), 0);
    // A rename is one "moved" change, not a removal and an addition, and the row is then found
    // under the new path alone.
    EXPECT_EQ(Apply(), (Changes { "moved " + renamed + " from " + second }));
    EXPECT_EQ(Row(second), nullptr);
    ASSERT_NE(Row(renamed), nullptr);

    // Losing its type makes it no entry.
    ASSERT_EQ(removexattr(first.c_str(), "user.mime_type"), 0);
    EXPECT_EQ(Apply(), (Changes { "removed " + first }));

    ASSERT_EQ(unlink(renamed.c_str()), 0);
    EXPECT_EQ(Apply(), (Changes { "removed " + renamed }));
    EXPECT_TRUE(fCatalog->Rows().empty());
    // The one scan is that of Start(), so everything since was learnt from events.
    EXPECT_EQ(fCatalog->CountRescans(), 1u);
}

TEST_F(EntryCatalogTest, AnEventReadsOnlyTheEntryItNames)
{
    std::string first = MakeTask("Tasks/1", "first");
    std::string second = MakeTask("Tasks/2", "second");
    Start();
    // Changed behind the monitor's back: no event names it.
    ASSERT_EQ(fMonitor->StopWatching(Folder().c_str()), B_OK);
    ASSERT_TRUE(SetXattr(second, "user.TASK:summary", TypedText("changed unseen")));
    ASSERT_EQ(fMonitor->StartWatching(Folder().c_str(), EntryCatalog::WatchFlags()), B_OK);

    ASSERT_TRUE(SetXattr(first, "user.TASK:summary", TypedText("changed")));
    EXPECT_EQ(Apply(), (Changes { "changed " + first }));
    EXPECT_EQ(Row(first)->summary, BString("changed"));
    // The old summary is the proof: had the event for the first entry caused a wider reading,
    // "changed unseen" would show here.
    EXPECT_EQ(Row(second)->summary, BString("second")) << "the other entry was not read again";
}

TEST_F(EntryCatalogTest, FoldersComeGoAndMoveWithTheirEntries)
{
    Start();
    std::string project = MakeFolder("Project");
    std::string task = MakeTask("Project/1", "in a new folder");
    // The result is not compared, because making a folder and a file in it may be reported in more
    // than one way. What counts is the row afterwards.
    Apply();
    ASSERT_NE(Row(task), nullptr);

    ASSERT_EQ(rename(project.c_str(), PathOf("Renamed").c_str()), 0);
    // Renaming the folder moves the entry inside it, though the entry itself was not touched: its
    // row changes from Project/1 to Renamed/1.
    EXPECT_EQ(Apply(), (Changes { "moved " + PathOf("Renamed/1") + " from " + task }));

    // Out of the tree, and back in with entries made while it was away.
    TempFolder away;
    std::string outside = away.Path() + "/Renamed";
    // rename works within one file system, so both temporary folders have to lie on the same one.
    ASSERT_EQ(rename(PathOf("Renamed").c_str(), outside.c_str()), 0);
    // For the catalog, leaving the watched tree is the same as being deleted.
    EXPECT_EQ(Apply(), (Changes { "removed " + PathOf("Renamed/1") }));
    ASSERT_EQ(rename(outside.c_str(), PathOf("Back").c_str()), 0);
    Apply();
    ASSERT_NE(Row(PathOf("Back/1")), nullptr);
    // One entry, one row: no row is left under Project or Renamed.
    EXPECT_EQ(fCatalog->Rows().size(), 1u);

    // Made hidden: it leaves the list.
    ASSERT_EQ(rename(PathOf("Back").c_str(), PathOf(".Back").c_str()), 0);
    Apply();
    EXPECT_TRUE(fCatalog->Rows().empty());
    // A new entry in a folder that is already hidden must not bring a row back either.
    MakeTask(".Back/2", "hidden");
    Apply();
    EXPECT_TRUE(fCatalog->Rows().empty());
}

TEST_F(EntryCatalogTest, AnOverflowMakesOneRescan)
{
    std::string first = MakeTask("Tasks/1", "first");
    Start();
    // Made while events were lost.
    ASSERT_EQ(fMonitor->StopWatching(Folder().c_str()), B_OK);
    std::string second = MakeTask("Tasks/2", "second");
    ASSERT_EQ(unlink(first.c_str()), 0);
    // Built by hand, since a real overflow is hard to bring about; the opcode is the one field the
    // test sets.
    node_monitor_event overflow;
    overflow.opcode = B_RESCAN_NEEDED;
    std::vector<CatalogChange> changes;
    fCatalog->Apply(overflow, &changes);
    // One RESET stands for the whole rescan, in place of a removal for the first entry and an
    // addition for the second.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, CatalogChange::RESET);
    // One from Start() and one from the overflow.
    EXPECT_EQ(fCatalog->CountRescans(), 2u);
    EXPECT_EQ(Row(first), nullptr);
    ASSERT_NE(Row(second), nullptr);
}

// Root reads whatever the mode says, so the catalog runs in a child that has given up root and owns the
// folder; an unreadable entry is told by a failing read of its type.
TEST_F(EntryCatalogTest, UnreadableFilesAreCountedAndForgottenWhenTheyGo)
{
    const std::string task = MakeTask("Tasks/1", "task");
    fMonitor.reset(); // no watching thread of this process across the fork
    const bool root = geteuid() == 0;
    const uid_t nobody = 65534;
    if (root) {
        // Path lookup needs search permission on the folder above too, which the chown below does
        // not cover; without it the child would fail for a reason that has nothing to do with the
        // catalog.
        std::string parent = Folder().substr(0, Folder().rfind('/'));
        struct stat info;
        ASSERT_EQ(stat(parent.c_str(), &info), 0);
        if ((info.st_mode & S_IXOTH) == 0)
            GTEST_SKIP() << parent << " cannot be entered by an unprivileged user";
        // The child needs to own the task to chmod it, and to own Tasks to unlink from it.
        for (const std::string& path : { Folder(), fTasks, task })
            ASSERT_EQ(chown(path.c_str(), nobody, nobody), 0) << path;
    }

    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves by _exit on each path, so neither the fixture's destructors nor
    // GoogleTest's reporting run twice, and the temporary folder stays for the parent to remove.
    if (child == 0) {
        // The group goes first: once the user id is given up, the process may no longer change its
        // group.
        if (root && (setgid(nobody) != 0 || setuid(nobody) != 0))
            _exit(100);
        // A fresh queue and monitor, because threads do not survive a fork.
        Queue queue;
        BNodeMonitor monitor(&queue);
        EntryCatalog catalog(Folder().c_str());
        if (monitor.StartWatching(Folder().c_str(), EntryCatalog::WatchFlags()) != B_OK || catalog.Rescan() != B_OK)
            _exit(101);
        // Reports by return value, as a failed EXPECT in the child would not reach the parent's
        // results.
        auto apply = [&] {
            if (monitor.Flush() != B_OK)
                return false;
            for (const node_monitor_event& event : queue.Take())
                catalog.Apply(event);
            return true;
        };
        if (catalog.Find(BString(task)) == nullptr || catalog.CountUnreadable() != 0)
            _exit(102);
        if (chmod(task.c_str(), 0) != 0 || !apply())
            _exit(103);
        // Once it cannot be read, the entry moves from the rows to the count; it is not in both.
        if (catalog.CountUnreadable() != 1 || catalog.Find(BString(task)) != nullptr)
            _exit(104);
        // Unlinking asks for rights on the folder, not on the file, so it works with mode 0.
        if (unlink(task.c_str()) != 0 || !apply())
            _exit(105);
        _exit(catalog.CountUnreadable() == 0 ? 0 : 106);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "100: could not give up root; 101: no start; 102: not read at first; "
                                         "103: no chmod; 104: not counted; 105: no unlink; 106: still counted";
}

TEST_F(EntryCatalogTest, AnAsynchronousScanMeetsEventsAppliedMeanwhile)
{
    std::string kept = MakeTask("Tasks/1", "kept");
    std::string stale = MakeTask("Tasks/2", "stale");
    // Nothing is watched in this test, so the catalog still holds a row for stale after the
    // unlink.
    ASSERT_EQ(fCatalog->Rescan(), B_OK);
    ASSERT_EQ(unlink(stale.c_str()), 0);

    std::vector<EntryRow> rows;
    // Read after the unlink, so the rows hold kept but not stale.
    ASSERT_EQ(EntryScanner::Scan(Folder().c_str(), &rows, nullptr), B_OK);
    // An event for kept arrives between the scan's reading and its rows' arrival.
    fCatalog->BeginScan();
    ASSERT_TRUE(SetXattr(kept, "user.TASK:summary", TypedText("newer")));
    node_monitor_event changed;
    changed.opcode = B_ATTR_CHANGED;
    changed.ref = entry_ref(fTasks.c_str(), "1");
    fCatalog->Apply(changed);
    // Makes the scanned row differ from what the event read, so the test can tell which of the two
    // won.
    for (EntryRow& row : rows)
        row.summary = "older reading";
    std::vector<CatalogChange> changes;
    // The event came after BeginScan, so its reading of kept is newer and must not be overwritten
    // by the scan's row.
    fCatalog->AddRows(std::move(rows), &changes);
    ScanSummary summary;
    summary.status = B_OK;
    // The end of the scan is when rows that neither the scan nor an event confirmed are dropped,
    // which is how stale goes.
    fCatalog->FinishScan(summary, &changes);

    ASSERT_NE(Row(kept), nullptr);
    EXPECT_EQ(Row(kept)->summary, BString("newer"));
    EXPECT_EQ(Row(stale), nullptr) << "what the scan did not find is gone";
    EXPECT_EQ(fCatalog->Rows().size(), 1u);
}

TEST_F(EntryCatalogTest, ARowRemovedDuringAScanLeavesTheRowsTheScanFoundInPlace)
{
    for (int i = 0; i < 6; i++)
        MakeTask("Tasks/" + std::to_string(i), "task " + std::to_string(i));
    ASSERT_EQ(fCatalog->Rescan(), B_OK);
    ASSERT_EQ(fCatalog->Rows().size(), 6u);
    // The first row, so that another takes its place when it goes.
    const std::string doomed = fCatalog->Rows().front().path.Std();
    // Stands in for the scan's result: five of the six rows, as if the doomed file had not been
    // met.
    std::vector<EntryRow> found;
    for (const EntryRow& row : fCatalog->Rows()) {
        if (row.path.Std() != doomed)
            found.push_back(row);
    }

    // The scan hands in what it found, then the doomed one's removal comes, then the scan ends.
    fCatalog->BeginScan();
    fCatalog->AddRows(std::move(found));
    ASSERT_EQ(unlink(doomed.c_str()), 0);
    node_monitor_event removed;
    removed.opcode = B_ENTRY_REMOVED;
    // Cuts off the folder and the slash, so ".../Tasks/3" leaves "3", the name an entry_ref takes
    // beside its folder.
    removed.ref = entry_ref(fTasks.c_str(), doomed.substr(fTasks.size() + 1).c_str());
    fCatalog->Apply(removed);
    ScanSummary summary;
    summary.status = B_OK;
    fCatalog->FinishScan(summary);

    // Six rows less the doomed one. If the removal put another row in the freed place and the
    // scan's record of found rows did not follow, FinishScan would drop a row that is still there.
    EXPECT_EQ(fCatalog->Rows().size(), 5u) << "every row the scan found stays";
    EXPECT_EQ(Row(doomed), nullptr);
}

TEST_F(EntryCatalogTest, AMissingFolderIsItsStatus)
{
    EntryCatalog missing(PathOf("missing").c_str());
    EXPECT_EQ(missing.Rescan(), B_ENTRY_NOT_FOUND);
    // The result of the scan is also kept, so it can be asked for later without scanning again.
    EXPECT_EQ(missing.FolderStatus(), B_ENTRY_NOT_FOUND);
}
