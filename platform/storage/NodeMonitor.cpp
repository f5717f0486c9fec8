/*
 * Turns the kernel's inotify events for watched nodes and folder trees into node monitor events,
 * and hands them to a target on a thread of its own. StartWatching and StopWatching change the
 * watch tables on the caller's thread under State's lock; the monitor thread translates events
 * under the same lock and delivers them after releasing it. An eventfd wakes that thread for a
 * stop or a Flush. The first half of a rename is held in pending until its second half arrives or
 * it is flushed as a removal. After a queue overflow the recursive watches are renewed and the
 * target is told to rescan.
 */
#include "NodeMonitor.h"

#include "Directory.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <set>
#include <string>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// How long the first half of a rename waits for its second before it counts as a move out of the set.
const int kRenamePairMilliseconds = 5;

// IN_EXCL_UNLINK stops events for an entry that was unlinked but is still held open by some
// process.
const uint32_t kChildEvents
    = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_CLOSE_WRITE | IN_EXCL_UNLINK;
// Events of the watched node itself, needed because its parent folder may not be watched.
const uint32_t kSelfEvents = IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;

bool IsHidden(const std::string& name)
{
    return !name.empty() && name[0] == '.';
}

// The root folder already ends in a slash, so a second one would give "//name".
std::string Join(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// "/a/b" gives folder "/a" and leaf "b"; "/a" gives "/" and "a". Text without a slash, such as the
// empty path of a rescan event, gives an empty ref.
entry_ref RefFor(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return entry_ref();
    std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    return entry_ref(folder.c_str(), path.substr(slash + 1).c_str());
}

// The test for a slash keeps "/a/bc" from counting as under "/a/b". The folder itself does not
// count either.
bool IsUnder(const std::string& path, const std::string& folder)
{
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

node_monitor_event MakeEvent(int32 opcode, const std::string& path, bool isDirectory, bool byRename = false)
{
    node_monitor_event event;
    event.opcode = opcode;
    event.ref = RefFor(path);
    event.isDirectory = isDirectory;
    event.byRename = byRename;
    return event;
}

} // namespace

NodeMonitorTarget::~NodeMonitorTarget() = default;

void NodeMonitorTarget::NodeMonitorEventsDelivered() { }

// What the caller's threads and the monitor thread share, held apart from BNodeMonitor so that the
// thread needs just this pointer. Fields below the lock need it; stop is atomic, so the loop can
// test it without locking.
struct BNodeMonitor::State {
    // One kernel watch, stored under its watch descriptor. With directory set, events of entries
    // inside are reported; with node set, those of the node itself. Both can be set when several
    // StartWatching calls meet on one path.
    struct Watch {
        // An inotify event carries a descriptor and a leaf name, so full paths are built from
        // this, and it has to follow renames.
        std::string path;
        bool directory = false;
        bool node = false;
        std::set<std::string> roots; // the StartWatching paths it serves
    };
    // The first half of a rename, with the path as it was when the event was handled. The cookie
    // ties it to its second half.
    struct PendingMove {
        int wd;
        uint32_t cookie;
        std::string path;
        bool isDirectory;
    };

    NodeMonitorTarget* target = nullptr;
    int inotifyFd = -1;
    int wakeFd = -1;
    std::atomic<bool> stop { false };

    std::mutex lock; // guards what follows
    std::map<int, Watch> watches;
    std::map<std::string, uint32> roots; // StartWatching path to flags
    // Flush tickets: a caller takes the next number from flushRequested and waits until flushDone
    // has reached it.
    uint64 flushRequested = 0;
    uint64 flushDone = 0;
    std::condition_variable flushed;

    // Monitor thread only.
    std::optional<PendingMove> pending;

    // The monitor thread has been joined by now, so no poll or read still uses these descriptors.
    ~State()
    {
        if (inotifyFd >= 0)
            close(inotifyFd);
        if (wakeFd >= 0)
            close(wakeFd);
    }

    uint32 RootFlags(const Watch& watch) const
    {
        uint32 flags = 0;
        for (const std::string& root : watch.roots) {
            auto found = roots.find(root);
            if (found != roots.end())
                flags |= found->second;
        }
        return flags;
    }

    // Adds or widens the kernel's watch of one path for a root. Locked.
    status_t AddWatch(const std::string& path, const std::string& root, bool directory, bool node)
    {
        // A path already watched gives the same descriptor again; IN_MASK_ADD then adds these
        // events to the earlier ones instead of replacing them. The flags stored below are widened
        // in the same way.
        uint32_t mask = IN_DONT_FOLLOW | IN_MASK_ADD | (directory ? kChildEvents | IN_ONLYDIR : 0) | kSelfEvents;
        int wd = inotify_add_watch(inotifyFd, path.c_str(), mask);
        if (wd < 0) {
            // Saved at once, as lstat may overwrite errno.
            int error = errno;
            struct stat info;
            // IN_ONLYDIR reports a link and a plain file alike as ENOTDIR; lstat tells them apart.
            if (error == ENOTDIR && lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
                return B_LINK_LIMIT;
            return status_from_errno(error); // ENOSPC: the kernel's limit of watches
        }
        Watch& watch = watches[wd];
        watch.path = path;
        watch.directory = watch.directory || directory;
        watch.node = watch.node || node;
        watch.roots.insert(root);
        return B_OK;
    }

    // Watches the subfolders of folder for a recursive root. With events, what is found is reported as
    // created. The first failure is returned; the walk goes on. Locked.
    status_t AddTree(const std::string& folder, const std::string& root, uint32 flags,
        std::vector<node_monitor_event>* events, bool byRename)
    {
        BDirectory directory(folder.c_str());
        if (directory.InitCheck() != B_OK)
            return directory.InitCheck();
        status_t first = B_OK;
        BString name;
        node_kind kind;
        // Collected first and entered after the listing, so a folder's own entries are reported
        // ahead of what lies deeper.
        std::vector<std::string> subfolders;
        while (directory.GetNextEntry(&name, &kind) == B_OK) {
            const bool isFolder = kind == B_NODE_DIRECTORY;
            // A file costs nothing more here unless its event is asked for.
            if (!isFolder && events == nullptr)
                continue;
            const std::string& leaf = name.Std();
            // A hidden folder is left out with everything below it, while a hidden file is still
            // reported.
            if (isFolder && (flags & B_WATCH_SKIP_HIDDEN) != 0 && IsHidden(leaf))
                continue;
            std::string path = Join(folder, leaf);
            if (events != nullptr)
                events->push_back(MakeEvent(B_ENTRY_CREATED, path, isFolder, byRename));
            if (isFolder)
                subfolders.push_back(std::move(path));
        }
        for (const std::string& path : subfolders) {
            // Watched before it is listed: an entry made in between may be seen twice, but is not
            // missed.
            status_t status = AddWatch(path, root, true, false);
            if (status == B_OK)
                status = AddTree(path, root, flags, events, byRename);
            // A subfolder deleted since the listing is no failure.
            if (first == B_OK && status != B_OK && status != B_ENTRY_NOT_FOUND)
                first = status;
        }
        return first;
    }

    // Ends the watches of a folder and of everything under it. Locked.
    void RemoveTree(const std::string& folder)
    {
        for (auto it = watches.begin(); it != watches.end();) {
            if (it->second.path == folder || IsUnder(it->second.path, folder)) {
                // Events still queued for this descriptor find no entry in Handle and are dropped.
                inotify_rm_watch(inotifyFd, it->first);
                it = watches.erase(it);
            } else {
                ++it;
            }
        }
    }

    // A folder renamed within the set: its watches and those under it follow. Locked.
    void MoveTree(const std::string& from, const std::string& to)
    {
        // Kernel watches stay with the folder through a rename, so only the stored paths change.
        // Moving "/a/x" to "/a/y" turns "/a/x/z" into "/a/y/z".
        for (auto& [wd, watch] : watches) {
            if (watch.path == from)
                watch.path = to;
            else if (IsUnder(watch.path, from))
                watch.path = to + watch.path.substr(from.size());
        }
    }

    // The recursive root that a folder's watch serves, with its flags; nothing for a folder of no
    // recursive root. Locked.
    std::optional<std::pair<std::string, uint32>> RecursiveRoot(const Watch& watch) const
    {
        // Where several recursive roots apply, the first in the set's order is taken.
        for (const std::string& root : watch.roots) {
            auto found = roots.find(root);
            if (found != roots.end() && (found->second & B_WATCH_RECURSIVELY) != 0)
                return std::make_pair(root, found->second);
        }
        return std::nullopt;
    }

    // The first half of a rename that found no second: a move out of the set. Locked.
    void FlushPending(std::vector<node_monitor_event>* events)
    {
        if (!pending)
            return;
        // The watches would otherwise keep reporting under a path the folder has left.
        if (pending->isDirectory)
            RemoveTree(pending->path);
        events->push_back(MakeEvent(B_ENTRY_REMOVED, pending->path, pending->isDirectory, true));
        pending.reset();
    }

    // After an overflow: the recursive roots' watches made to match the folders there are now. Locked.
    void Renew()
    {
        // The second half may be among the lost events, and the rescan covers the move anyway.
        pending.reset();
        std::set<int> before;
        for (const auto& [wd, watch] : watches)
            before.insert(wd);
        for (const auto& [root, flags] : roots) {
            if ((flags & B_WATCH_RECURSIVELY) == 0)
                continue;
            // Watches of folders that no longer exist under the root go; the walk adds the new ones.
            for (auto it = watches.begin(); it != watches.end();) {
                struct stat info;
                // The root's own watch stays whatever happened to it. Others go when nothing is at
                // the path or when it is no longer a folder, a link included.
                if (it->second.path != root && it->second.roots.count(root) != 0
                    && (lstat(it->second.path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))) {
                    inotify_rm_watch(inotifyFd, it->first);
                    it = watches.erase(it);
                } else {
                    ++it;
                }
            }
            // Watches that still fit are merely widened with what they have. No events are
            // collected, since the target is told to rescan.
            AddTree(root, root, flags, nullptr, false);
        }
    }

    // One event of the kernel's. Locked.
    void Handle(const struct inotify_event* raw, std::vector<node_monitor_event>* events)
    {
        // Comes before the lookup, because an overflow event belongs to no watch and has the
        // descriptor -1.
        if ((raw->mask & IN_Q_OVERFLOW) != 0) {
            // Drained before the walk, so that changes made during the walk stay queued and are
            // handled afterwards.
            Drain();
            Renew();
            // What came before the overflow is covered by the rescan as well.
            events->clear();
            events->push_back(MakeEvent(B_RESCAN_NEEDED, std::string(), false));
            events->back().ref = entry_ref();
            return;
        }
        auto found = watches.find(raw->wd);
        // Events can still be queued for a watch that was just removed.
        if (found == watches.end())
            return;
        // The kernel has ended this watch, after a deletion or a removal, so its entry goes too.
        if ((raw->mask & IN_IGNORED) != 0) {
            watches.erase(found);
            return;
        }
        bool isDirectory = (raw->mask & IN_ISDIR) != 0;
        // Without a name the event is about the watched node itself, not an entry in it.
        if (raw->len == 0 || raw->name[0] == '\0') {
            HandleSelf(raw->mask, raw->wd, isDirectory, events);
            return;
        }
        const Watch& watch = found->second;
        // A folder watched only as a node still gets attribute and write events of its entries;
        // they were not asked for.
        if (!watch.directory)
            return;

        std::string leaf(raw->name);
        // Path and root are copied out here because FlushPending may erase watches, this one among
        // them; watch is not used after that.
        std::string path = Join(watch.path, leaf);
        std::optional<std::pair<std::string, uint32>> recursive = RecursiveRoot(watch);
        bool skipHidden = isDirectory && IsHidden(leaf) && recursive && (recursive->second & B_WATCH_SKIP_HIDDEN) != 0;
        // Any other event on an entry settles a waiting half first, so its removal is reported
        // ahead of what follows.
        if ((raw->mask & IN_MOVED_TO) == 0)
            FlushPending(events);

        if ((raw->mask & IN_CREATE) != 0) {
            if (skipHidden)
                return;
            events->push_back(MakeEvent(B_ENTRY_CREATED, path, isDirectory));
            // Entries may have been made in the new folder before its watch exists, so it is
            // listed as well as watched.
            if (isDirectory && recursive)
                WatchNewFolder(path, *recursive, events, false);
        } else if ((raw->mask & IN_DELETE) != 0) {
            if (!skipHidden)
                events->push_back(MakeEvent(B_ENTRY_REMOVED, path, isDirectory));
        } else if ((raw->mask & IN_MOVED_FROM) != 0) {
            // A skipped folder was not reported before, so its leaving is not either. If it turns
            // up under a visible name, that half finds no partner and counts as a creation.
            if (skipHidden)
                return;
            // Nothing is reported yet: whether this is a move or a removal depends on what comes
            // next.
            pending = PendingMove { raw->wd, raw->cookie, path, isDirectory };
        } else if ((raw->mask & IN_MOVED_TO) != 0) {
            std::optional<PendingMove> from;
            // A waiting half with another cookie belongs to a different rename, and the flush
            // below reports it as a removal.
            if (pending && pending->cookie == raw->cookie) {
                from = pending;
                pending.reset();
            }
            FlushPending(events);
            if (from && skipHidden) {
                // Renamed to a hidden name: it leaves what is watched.
                if (from->isDirectory)
                    RemoveTree(from->path);
                events->push_back(MakeEvent(B_ENTRY_REMOVED, from->path, isDirectory, true));
            } else if (from) {
                node_monitor_event event = MakeEvent(B_ENTRY_MOVED, path, isDirectory);
                event.fromRef = RefFor(from->path);
                if (isDirectory) {
                    // When the new place lies under a recursive root the watches go along;
                    // otherwise nothing there asks for them and they end.
                    if (recursive)
                        MoveTree(from->path, path);
                    else
                        RemoveTree(from->path);
                }
                events->push_back(event);
            } else if (!skipHidden) {
                // The old place was not watched or was skipped, so the target sees a new entry,
                // marked as coming from a rename.
                events->push_back(MakeEvent(B_ENTRY_CREATED, path, isDirectory, true));
                if (isDirectory && recursive)
                    WatchNewFolder(path, *recursive, events, true);
            }
        } else if ((raw->mask & IN_ATTRIB) != 0) {
            if (!skipHidden)
                events->push_back(MakeEvent(B_ATTR_CHANGED, path, isDirectory));
        } else if ((raw->mask & IN_CLOSE_WRITE) != 0) {
            events->push_back(MakeEvent(B_ENTRY_WRITTEN, path, isDirectory));
        }
    }

    void WatchNewFolder(const std::string& path, const std::pair<std::string, uint32>& root,
        std::vector<node_monitor_event>* events, bool byRename)
    {
        // A folder that has vanished, or whose name now belongs to a file or a link, needs no
        // rescan. Another failure, such as reaching the limit of watches, does, as later changes
        // inside would go unseen.
        status_t status = AddWatch(path, root.first, true, false);
        if (status == B_OK)
            status = AddTree(path, root.first, root.second, events, byRename);
        else if (status != B_ENTRY_NOT_FOUND && status != B_NOT_A_DIRECTORY && status != B_LINK_LIMIT)
            events->push_back(MakeEvent(B_RESCAN_NEEDED, std::string(), false));
        if (status == B_OK)
            return;
        // What is in it was listed by AddTree as far as it could; a folder that could not be watched is
        // still listed, so that its entries are seen once.
        if (status != B_ENTRY_NOT_FOUND)
            AddTree(path, root.first, root.second & ~B_WATCH_RECURSIVELY, events, byRename);
    }

    void HandleSelf(uint32_t mask, int wd, bool isDirectory, std::vector<node_monitor_event>* events)
    {
        auto found = watches.find(wd);
        bool gone = (mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0;
        if (gone || found->second.node) {
            // A pending move out of the set may end this very watch (a folder renamed away, then
            // removed), so it is looked up again after the flush.
            FlushPending(events);
            found = watches.find(wd);
            if (found == watches.end())
                return;
        }
        const Watch& watch = found->second;
        bool isRoot = roots.count(watch.path) != 0;
        if (gone) {
            // A watch set up just as part of a tree is neither node nor root.
            if (!watch.node && !isRoot)
                return; // the parent's watch reported it
            // Copied because RemoveTree erases the watch that owns the string.
            std::string path = watch.path;
            bool directory = watch.directory || isDirectory;
            events->push_back(MakeEvent(B_ENTRY_REMOVED, path, directory, (mask & IN_MOVE_SELF) != 0));
            // Renamed away, the node is no longer at its path: its watches end with the path.
            if ((mask & IN_MOVE_SELF) != 0) {
                if (directory)
                    RemoveTree(path);
                else {
                    inotify_rm_watch(inotifyFd, wd);
                    watches.erase(wd);
                }
            }
            // After a deletion the entry stays until the kernel's IN_IGNORED event erases it in
            // Handle.
            return;
        }
        if (!watch.node)
            return;
        if ((mask & IN_ATTRIB) != 0)
            events->push_back(MakeEvent(B_ATTR_CHANGED, watch.path, watch.directory));
        else if ((mask & IN_CLOSE_WRITE) != 0)
            events->push_back(MakeEvent(B_ENTRY_WRITTEN, watch.path, watch.directory));
    }

    // Reads and drops what the kernel has queued: after an overflow a rescan covers it.
    void Drain()
    {
        alignas(struct inotify_event) char buffer[16384];
        // The descriptor is non-blocking, so an empty queue ends the loop with an error instead of
        // a wait.
        while (read(inotifyFd, buffer, sizeof(buffer)) > 0) { }
    }

    // Reads what is queued and handles it. False when nothing was there.
    bool ReadEvents(std::vector<node_monitor_event>* events)
    {
        alignas(struct inotify_event) char buffer[65536];
        bool any = false;
        for (;;) {
            ssize_t got = read(inotifyFd, buffer, sizeof(buffer));
            if (got <= 0)
                return any;
            any = true;
            // Taken per batch and not during the read, so StartWatching and StopWatching can get
            // in between.
            std::lock_guard<std::mutex> guard(lock);
            for (ssize_t offset = 0; offset < got;) {
                const auto* raw = reinterpret_cast<const struct inotify_event*>(buffer + offset);
                Handle(raw, events);
                // The name's length includes its padding: a 16-byte header with len 16 puts the
                // next event 32 bytes on.
                offset += static_cast<ssize_t>(sizeof(struct inotify_event) + raw->len);
            }
        }
    }

    // Called without the lock, so the target may call StartWatching or StopWatching from its
    // callback. Each batch ends with one NodeMonitorEventsDelivered; an empty batch makes no call.
    void Deliver(std::vector<node_monitor_event>* events)
    {
        if (events->empty())
            return;
        for (const node_monitor_event& event : *events)
            target->NodeMonitorEvent(event);
        events->clear();
        target->NodeMonitorEventsDelivered();
    }

    void Loop()
    {
        std::vector<node_monitor_event> events;
        while (!stop.load()) {
            struct pollfd fds[2] = { { inotifyFd, POLLIN, 0 }, { wakeFd, POLLIN, 0 } };
            // Without a waiting rename half there is nothing to time out, so the thread sleeps
            // until an event or a wake.
            int timeout = pending ? kRenamePairMilliseconds : -1;
            int ready = poll(fds, 2, timeout);
            if (ready < 0 && errno != EINTR)
                break;
            if (stop.load())
                break;
            uint64 flushTicket = 0;
            if ((fds[1].revents & POLLIN) != 0) {
                uint64_t value;
                // Reading resets the eventfd's counter; otherwise poll would return at once from
                // then on.
                if (read(wakeFd, &value, sizeof(value)) < 0) { }
                std::lock_guard<std::mutex> guard(lock);
                // Taken before the events are read, so what was queued ahead of the request is
                // part of this pass. One pass serves all tickets so far: with 3 and 4 waiting,
                // reaching 4 releases both.
                flushTicket = flushRequested;
            }
            bool any = ReadEvents(&events);
            // A rename half is given up when the wait ran out with nothing read, or at once for a
            // flush, whose caller expects it to be delivered.
            if ((ready == 0 && !any) || flushTicket != 0) {
                std::lock_guard<std::mutex> guard(lock);
                FlushPending(&events);
            }
            // Has to come before flushDone is raised, so that Flush returns after the target has
            // had the events.
            Deliver(&events);
            if (flushTicket != 0) {
                std::lock_guard<std::mutex> guard(lock);
                if (flushTicket > flushDone)
                    flushDone = flushTicket;
                flushed.notify_all();
            }
        }
        // Anyone still waiting for a flush is let go.
        std::lock_guard<std::mutex> guard(lock);
        // No ticket is higher than this, so a later Flush does not wait either.
        flushDone = UINT64_MAX;
        flushed.notify_all();
    }

    void Wake()
    {
        // The eventfd keeps its count, so a wake sent before the thread reaches poll is not lost.
        uint64_t one = 1;
        if (write(wakeFd, &one, sizeof(one)) < 0) { }
    }
};

BNodeMonitor::BNodeMonitor(NodeMonitorTarget* target)
    : fState(std::make_unique<State>())
{
    if (target == nullptr) {
        fStatus = B_BAD_VALUE;
        return;
    }
    fState->target = target;
    fState->inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fState->inotifyFd < 0) {
        fStatus = status_from_errno(errno);
        return;
    }
    fState->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fState->wakeFd < 0) {
        fStatus = status_from_errno(errno);
        return;
    }
    // The thread gets the State itself, which lives until the destructor has joined it. It starts
    // last, when target and both descriptors are set.
    State* state = fState.get();
    fThread = std::thread([state] { state->Loop(); });
    fStatus = B_OK;
}

BNodeMonitor::~BNodeMonitor()
{
    if (fThread.joinable()) {
        // Set before the wake, so that the woken loop sees it. Joining first lets State be
        // destroyed with nobody using it.
        fState->stop.store(true);
        fState->Wake();
        fThread.join();
    }
}

status_t BNodeMonitor::StartWatching(const char* path, uint32 flags)
{
    if (fStatus != B_OK)
        return fStatus;
    if (path == nullptr || path[0] != '/' || (flags & (B_WATCH_DIRECTORY | B_WATCH_NODE)) == 0)
        return B_BAD_VALUE;
    std::string root(path);
    // "/a/b//" becomes "/a/b" and "/" stays. StopWatching trims in the same way, so both find the
    // same key.
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    bool directory = (flags & B_WATCH_DIRECTORY) != 0;
    struct stat info;
    if (lstat(root.c_str(), &info) != 0)
        return status_from_errno(errno);
    if (S_ISLNK(info.st_mode))
        return B_LINK_LIMIT;
    // Held through the whole walk: events that arrive meanwhile are handled once the tables are
    // complete.
    std::lock_guard<std::mutex> guard(fState->lock);
    status_t status = fState->AddWatch(root, root, directory, (flags & B_WATCH_NODE) != 0);
    if (status != B_OK)
        return status;
    // Recorded once the path itself is watched. If the walk below fails, the root and the watches
    // made so far remain until StopWatching. A second call for the same path replaces the flags.
    fState->roots[root] = flags;
    if (directory && (flags & B_WATCH_RECURSIVELY) != 0)
        status = fState->AddTree(root, root, flags, nullptr, false);
    return status;
}

status_t BNodeMonitor::StopWatching(const char* path)
{
    if (fStatus != B_OK)
        return fStatus;
    if (path == nullptr)
        return B_BAD_VALUE;
    std::string root(path);
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    std::lock_guard<std::mutex> guard(fState->lock);
    if (fState->roots.erase(root) == 0)
        return B_ENTRY_NOT_FOUND;
    for (auto it = fState->watches.begin(); it != fState->watches.end();) {
        // A watch shared with another root loses just this one. With "/a" and "/a/b" both
        // recursive, stopping "/a/b" leaves its watch in place for "/a".
        it->second.roots.erase(root);
        if (it->second.roots.empty()) {
            inotify_rm_watch(fState->inotifyFd, it->first);
            it = fState->watches.erase(it);
        } else {
            ++it;
        }
    }
    return B_OK;
}

status_t BNodeMonitor::Flush(bigtime_t timeoutMicroseconds)
{
    if (fStatus != B_OK)
        return fStatus;
    // Called from the target's callback, the monitor thread would be waiting for itself.
    if (std::this_thread::get_id() == fThread.get_id())
        return B_NOT_ALLOWED;
    std::unique_lock<std::mutex> guard(fState->lock);
    // The ticket is counted before the wake and under the lock, so the woken thread finds it.
    uint64 ticket = ++fState->flushRequested;
    fState->Wake();
    // Waiting releases the lock, which the monitor thread needs to handle events and raise
    // flushDone. After a timeout the request still stands and is served later.
    bool done = fState->flushed.wait_for(
        guard, std::chrono::microseconds(timeoutMicroseconds), [this, ticket] { return fState->flushDone >= ticket; });
    return done ? B_OK : B_TIMED_OUT;
}
