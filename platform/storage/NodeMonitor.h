#pragma once

#include <storage/Entry.h>
#include <support/String.h>
#include <support/SupportDefs.h>

#include <map>
#include <memory>
#include <mutex>
#include <thread>

// What a monitor reports (node_monitor_event::opcode).
enum : int32 {
    // An entry appeared in a watched folder: made there, or renamed into it from outside the watched set.
    // With B_WATCH_RECURSIVELY, the entries found in a folder that is new to the watched set are reported
    // as created too, once its watch is in place; an entry may so be reported as created twice.
    B_ENTRY_CREATED = 1,
    // An entry left a watched folder: deleted, or renamed out of the watched set; also a watched node
    // itself removed or renamed away.
    B_ENTRY_REMOVED,
    // An entry renamed within the watched set, from fromRef to ref.
    B_ENTRY_MOVED,
    // The entry's extended attributes or its stat data (mode, owner, times, link count) changed; the
    // kernel does not say which.
    B_ATTR_CHANGED,
    // The entry was closed after being opened for writing.
    B_ENTRY_WRITTEN,
    // The kernel's event queue overflowed and events were lost. The monitor has renewed its recursive
    // watches and dropped the events that were queued with the overflow; whoever keeps a picture of the
    // watched set must look at it again, once.
    B_RESCAN_NEEDED,
};

// How StartWatching watches a path.
enum : uint32 {
    // The entries of a folder: created, removed, moved, attributes changed, written.
    B_WATCH_DIRECTORY = 0x01,
    // The node itself (a file or a folder): attributes changed, written, removed or renamed.
    B_WATCH_NODE = 0x02,
    // With B_WATCH_DIRECTORY: every subfolder too, those made or moved in later included.
    B_WATCH_RECURSIVELY = 0x04,
    // With B_WATCH_RECURSIVELY: subfolders whose names begin with '.' are not watched.
    B_WATCH_SKIP_HIDDEN = 0x08,
};

// One event. ref is the entry (for a move, where it is now); fromRef only for B_ENTRY_MOVED; both empty
// for B_RESCAN_NEEDED. For B_WATCH_NODE watches, ref is the watched node itself.
struct node_monitor_event {
    int32 opcode = 0;
    entry_ref ref;
    entry_ref fromRef;
    bool isDirectory = false;
    // B_ENTRY_CREATED or B_ENTRY_REMOVED that came from a rename across the border of the watched set.
    bool byRename = false;
};

// Receives a monitor's events on the monitor's thread, one at a time and in the kernel's order. It should
// not block for long (the kernel's queue fills meanwhile), and must not delete its monitor; it may call
// StartWatching and StopWatching. platform/app's BNodeMonitorMessenger turns the events into messages to a
// looper; a program without loopers may take them itself.
class NodeMonitorTarget {
public:
    virtual ~NodeMonitorTarget();
    virtual void NodeMonitorEvent(const node_monitor_event& event) = 0;
    // After the events of one read of the kernel's queue (a burst comes as one or a few): a target that
    // gathers events hands them on here, once for the lot.
    virtual void NodeMonitorEventsDelivered();
};

// Node monitoring over one inotify instance and a thread of its own that delivers to one target. It lives
// in the storage kit and knows no looper, so that storage stays below app: the target decides where an
// event goes. StartWatching and StopWatching may be called from any thread. The target must outlive the
// monitor; once the destructor has returned, the target is called no more. The destructor must not run
// on the monitor's own thread (inside the target).
// A rename's two halves are paired by the kernel's cookie; a half left alone for a few milliseconds is a
// move across the border (B_ENTRY_REMOVED or B_ENTRY_CREATED, byRename). The kernel's limit on watches
// (fs.inotify.max_user_watches) may refuse a subfolder's watch: StartWatching says so for the folders it
// walks itself; a later subfolder that cannot be watched is reported as B_RESCAN_NEEDED.
class BNodeMonitor {
public:
    explicit BNodeMonitor(NodeMonitorTarget* target);
    ~BNodeMonitor();
    BNodeMonitor(const BNodeMonitor&) = delete;
    BNodeMonitor& operator=(const BNodeMonitor&) = delete;

    // B_OK once the inotify instance and the thread run.
    status_t InitCheck() const { return fStatus; }

    // Watches an absolute path as the flags say; a path already watched takes the new flags. A link at the
    // leaf is not followed (B_LINK_LIMIT). B_WATCH_DIRECTORY on a file gives B_NOT_A_DIRECTORY. For a
    // recursive watch, the first subfolder that could not be watched gives its status, and the watches
    // made so far stay.
    status_t StartWatching(const char* path, uint32 flags);
    // Ends the watch of a path given to StartWatching, with its subfolders'. B_ENTRY_NOT_FOUND when the
    // path was not watched.
    status_t StopWatching(const char* path);

    // Blocks until every event the kernel had queued when it was called has been handed to the target; for
    // tests and for callers that need a point after which earlier changes have been seen. Not from the
    // target. B_TIMED_OUT after timeoutMicroseconds.
    status_t Flush(bigtime_t timeoutMicroseconds = 1000000);

private:
    struct State;
    std::unique_ptr<State> fState;
    std::thread fThread;
    status_t fStatus = B_NO_INIT;
};
