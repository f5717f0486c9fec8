/*
 * Finds the entry files below a folder and reads them into rows on several threads. A Run first
 * lists the whole tree on one thread; its readers then claim chunks of the list through an atomic
 * counter. Scan blocks, reads on the calling thread as well and gathers the rows in one vector.
 * Start does the work on a background thread, where readers queue batches under the Run's lock and
 * that one thread passes them to the sink. Cancel sets a flag that listing and reading poll, then
 * waits for the thread.
 */
#include "catalog/EntryScanner.h"

#include "catalog/EntryReader.h"

#include <storage/Directory.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

// Below this many files one thread reads them all: starting threads would cost more than it saves.
const size_t kFilesPerThread = 256;
// Limits only the automatic choice; a positive ScanOptions::threads is not held to it.
const int32 kMaxThreads = 8;
// Files a reader takes at a time.
const size_t kChunk = 64;
// Folders kept open for reading relative to them; the files of further ones are read by path.
const size_t kOpenFolders = 256;

// Copied into a vector, so it does not close fd itself; ~Run does. An fd of -1 means its files are
// read by path.
struct Folder {
    BString path;
    int fd = -1;
};

struct Item {
    // An index into Run::folders, which stays right when that vector grows and moves its elements.
    uint32 folder;
    bool regularFile;
    BString name;
};

bool IsHidden(const BString& name)
{
    return name.Length() > 0 && name.String()[0] == '.';
}

} // namespace

EntryScanSink::~EntryScanSink() = default;

// One scan: the folders listed, the files to read, and what came of them. Shared between the owner, the
// scan's thread and its readers.
struct EntryScanner::Run {
    std::atomic<bool> canceled { false };
    std::atomic<bool> running { false };

    // Walk fills both before a reader starts. After that they are only read, so readers need no
    // lock for them.
    std::vector<Folder> folders;
    std::vector<Item> items;
    // The first item not yet claimed; it runs past items.size() as readers find nothing left.
    std::atomic<size_t> next { 0 };
    uint32 skipFields = 0; // set before the readers start, read-only after

    std::mutex lock; // guards what follows
    std::condition_variable changed;
    std::deque<std::vector<EntryRow>> ready; // batches for the sink
    uint32 readersLeft = 0;
    ScanSummary summary;

    ~Run()
    {
        for (const Folder& folder : folders) {
            if (folder.fd >= 0)
                close(folder.fd);
        }
    }

    // Lists folder and, unless hidden, its subfolders; links are not followed.
    void Walk(BDirectory& directory)
    {
        uint32 index = static_cast<uint32>(folders.size());
        Folder folder;
        folder.path = directory.Path();
        // A duplicate, because the BDirectory closes its own descriptor when it goes. If fcntl
        // fails, the -1 it returns selects reading by path.
        if (folders.size() < kOpenFolders)
            folder.fd = fcntl(directory.FileDescriptor(), F_DUPFD_CLOEXEC, 0);
        folders.push_back(folder);

        std::vector<BString> subfolders;
        BString name;
        node_kind kind;
        while (!canceled.load(std::memory_order_relaxed) && directory.GetNextEntry(&name, &kind) == B_OK) {
            if (kind == B_NODE_DIRECTORY) {
                if (!IsHidden(name))
                    subfolders.push_back(name);
            } else if (kind == B_NODE_FILE || kind == B_NODE_UNKNOWN) {
                // An unknown kind is kept with regularFile false, which makes the reader check the
                // file itself. Hidden files are listed; only hidden folders are passed over.
                items.push_back(Item { index, kind == B_NODE_FILE, name });
            }
        }
        for (const BString& subfolder : subfolders) {
            if (canceled.load(std::memory_order_relaxed))
                return;
            BDirectory child;
            if (child.SetTo(directory, subfolder.String()) != B_OK) {
                // A folder replaced by a link since the listing is not followed, and not counted.
                if (child.InitCheck() != B_LINK_LIMIT && child.InitCheck() != B_ENTRY_NOT_FOUND
                    && child.InitCheck() != B_NOT_A_DIRECTORY)
                    summary.unreadableFolders++;
                continue;
            }
            Walk(child);
        }
    }

    // Reads files until none is left; rows go to rows, or in batches to ready when batchSize is set.
    void Read(std::vector<EntryRow>* rows, uint32 batchSize)
    {
        std::vector<EntryRow> local;
        std::vector<BString> unreadable;
        for (;;) {
            // Checked once a chunk, so a canceled reader may still finish up to 64 files. Relaxed
            // order is enough, as the flag publishes no other data.
            if (canceled.load(std::memory_order_relaxed))
                break;
            // Each call yields a different chunk. With 150 items the readers get 0, 64 and 128,
            // the last cut to 22 items; the next gets 192 and stops.
            size_t first = next.fetch_add(kChunk);
            if (first >= items.size())
                break;
            size_t last = std::min(first + kChunk, items.size());
            for (size_t i = first; i < last; i++) {
                const Item& item = items[i];
                const Folder& folder = folders[item.folder];
                EntryRow row;
                entry_read result;
                if (folder.fd >= 0) {
                    result = EntryReader::ReadAtKnown(
                        folder.fd, folder.path.String(), item.name.String(), item.regularFile, &row, skipFields);
                } else {
                    BString path = folder.path == "/" ? BString("/") + item.name : folder.path + "/" + item.name;
                    result = EntryReader::Read(path.String(), &row);
                }
                // Files that are gone or no entries are dropped without being counted.
                if (result == READ_ENTRY) {
                    local.push_back(std::move(row));
                    if (batchSize > 0 && local.size() >= batchSize)
                        Hand(&local);
                } else if (result == READ_UNREADABLE)
                    unreadable.push_back(folder.path == "/" ? BString("/") + item.name : folder.path + "/" + item.name);
            }
        }
        // Taken once per reader, after its last file, so reading itself does not contend for the
        // lock.
        std::lock_guard<std::mutex> guard(lock);
        for (BString& path : unreadable)
            summary.unreadablePaths.push_back(std::move(path));
        summary.unreadable += static_cast<uint32>(unreadable.size());
        if (batchSize > 0) {
            if (!local.empty())
                ready.push_back(std::move(local));
        } else {
            // Only without batches; otherwise the scan's thread counts entries as it delivers
            // them. Rows arrive in the order readers finish, not in listing order.
            summary.entries += static_cast<uint32>(local.size());
            rows->insert(rows->end(), std::make_move_iterator(local.begin()), std::make_move_iterator(local.end()));
        }
        changed.notify_all();
    }

    void Hand(std::vector<EntryRow>* batch)
    {
        std::lock_guard<std::mutex> guard(lock);
        ready.push_back(std::move(*batch));
        // A moved-from vector has no specified content; clearing makes it a usable empty batch
        // again.
        batch->clear();
        changed.notify_all();
    }

    int32 ThreadsFor(const ScanOptions& options) const
    {
        int32 threads = options.threads;
        if (threads <= 0) {
            threads = static_cast<int32>(std::thread::hardware_concurrency());
            // hardware_concurrency may return 0 when it cannot tell, which becomes 1 here.
            threads = std::clamp(threads, 1, kMaxThreads);
        }
        // 255 files give 1 thread, 600 give 600 / 256 + 1 = 3.
        int32 useful = static_cast<int32>(items.size() / kFilesPerThread) + 1;
        return std::max(1, std::min(threads, useful));
    }

    // Lists the tree; false when the top folder cannot be listed (summary.status says why).
    bool List(const char* path)
    {
        BDirectory top(path);
        summary.status = top.InitCheck();
        if (summary.status != B_OK)
            return false;
        Walk(top);
        return true;
    }
};

EntryScanner::EntryScanner() = default;

EntryScanner::~EntryScanner()
{
    Cancel();
}

status_t EntryScanner::Scan(
    const char* folder, std::vector<EntryRow>* rows, ScanSummary* summary, const ScanOptions& options)
{
    if (folder == nullptr || rows == nullptr)
        return B_BAD_VALUE;
    Run run;
    rows->clear();
    if (run.List(folder)) {
        int32 threads = run.ThreadsFor(options);
        // Fields read on request are skipped unless readFields names them; a field in skipFields
        // is skipped even then.
        run.skipFields = options.skipFields | (kFieldsReadOnRequest & ~options.readFields);
        std::vector<std::thread> readers;
        // From 1, because the calling thread is itself a reader.
        for (int32 i = 1; i < threads; i++)
            readers.emplace_back([&run, rows] { run.Read(rows, 0); });
        run.Read(rows, 0);
        for (std::thread& reader : readers)
            reader.join();
    }
    if (summary != nullptr)
        *summary = run.summary;
    return run.summary.status;
}

// Returns before the folder is listed, so a folder that cannot be opened is reported through
// ScanFinished, in the summary's status. The sink must live until the thread has ended.
status_t EntryScanner::Start(const char* folder, EntryScanSink* sink, const ScanOptions& options)
{
    if (folder == nullptr || sink == nullptr)
        return B_BAD_VALUE;
    if (IsRunning())
        return B_BUSY;
    // A finished thread stays joinable until joined, and assigning over a joinable std::thread
    // ends the program.
    if (fThread.joinable())
        fThread.join();
    auto run = std::make_shared<Run>();
    // Set before the thread exists, so IsRunning is true as soon as Start returns.
    run->running.store(true);
    fRun = run;
    std::string path(folder);
    // At least 1, since 0 tells Read to append to rows, which is null here.
    uint32 batchSize = std::max<uint32>(1, options.batchSize);
    fThread = std::thread([run, path, sink, options, batchSize] {
        if (run->List(path.c_str())) {
            int32 threads = run->ThreadsFor(options);
            run->skipFields = options.skipFields | (kFieldsReadOnRequest & ~options.readFields);
            run->readersLeft = static_cast<uint32>(threads);
            std::vector<std::thread> readers;
            for (int32 i = 0; i < threads; i++)
                readers.emplace_back([run, batchSize] {
                    run->Read(nullptr, batchSize);
                    std::lock_guard<std::mutex> guard(run->lock);
                    // Only after Read has queued its last batch, so 0 readers left means no batch
                    // is still to come.
                    run->readersLeft--;
                    run->changed.notify_all();
                });
            // The sink hears from this thread alone, one batch at a time.
            for (;;) {
                std::vector<EntryRow> batch;
                {
                    std::unique_lock<std::mutex> guard(run->lock);
                    run->changed.wait(guard, [&run] { return !run->ready.empty() || run->readersLeft == 0; });
                    // The wait ended with nothing queued, so the readers are done too.
                    if (run->ready.empty())
                        break;
                    batch = std::move(run->ready.front());
                    run->ready.pop_front();
                }
                // Batches are dropped but the loop goes on until the readers have stopped.
                if (run->canceled.load())
                    continue;
                {
                    // Readers that finish meanwhile write to the same summary.
                    std::lock_guard<std::mutex> guard(run->lock);
                    run->summary.entries += static_cast<uint32>(batch.size());
                }
                // Called without the lock, so a slow sink does not hold up readers handing over
                // batches.
                sink->EntriesScanned(std::move(batch));
            }
            for (std::thread& reader : readers)
                reader.join();
        }
        ScanSummary summary;
        {
            std::lock_guard<std::mutex> guard(run->lock);
            summary = run->summary;
        }
        summary.canceled = run->canceled.load();
        // A canceled scan ends without ScanFinished.
        if (!summary.canceled)
            sink->ScanFinished(summary);
        // After the last call to the sink, so once IsRunning is false the sink hears no more of
        // this scan.
        run->running.store(false);
    });
    return B_OK;
}

void EntryScanner::Cancel()
{
    if (fRun)
        fRun->canceled.store(true);
    // Waiting here means the sink gets no call after Cancel returns.
    Wait();
}

void EntryScanner::Wait()
{
    // Blocks until the scan's thread ends, so it belongs on another thread than the one calling
    // the sink. Waiting again, or with no scan started, does nothing.
    if (fThread.joinable())
        fThread.join();
}

bool EntryScanner::IsRunning() const
{
    return fRun && fRun->running.load();
}
