/*
 * Builds the run's list of entries from the files under one folder, and turns it back into the
 * cache that spares the next run some of the reads. Scan comes first, as it clears the list; it
 * takes a file's kind, UID, hash and sync state either from the cache or from the file. After
 * that, Add appends what the run writes, Load and Reread fill in an item, and StoreState records a
 * sync in the file and in memory. Add and StoreState mark the entry as written, which makes
 * KeepCache, the last step, pass it over.
 */
#include "sync/engine/LocalEntries.h"

#include "entries/EntryStore.h"

#include <algorithm>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>

namespace {

// A change this close after a read may share its change time (a coarse clock): such an entry is read again.
constexpr int64_t kRacyNs = 1'000'000'000;

int64_t NowNs()
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Every file under folder as the catalog finds entries: in it and its subfolders, those whose names begin
// with '.' left out, links not followed. Only names: what a file is, its type says, read when needed.
void ListFiles(const std::string& folder, int depth, std::vector<std::string>* paths)
{
    // The entries folder is depth 0, so files 64 levels down are still listed, but no folder below
    // that is entered.
    constexpr int kDeepest = 64;
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr)
        return;
    while (struct dirent* entry = readdir(directory)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string path = folder + "/" + entry->d_name;
        unsigned char type = entry->d_type;
        // Some file systems leave the type out of the directory record, so lstat supplies it
        // without following a link. What is neither a folder nor a regular file becomes DT_LNK,
        // which the tests below pass over.
        if (type == DT_UNKNOWN) {
            struct stat info;
            if (lstat(path.c_str(), &info) != 0)
                continue;
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
        }
        if (type == DT_REG)
            paths->push_back(path);
        else if (type == DT_DIR && depth < kDeepest)
            ListFiles(path, depth + 1, paths);
    }
    closedir(directory);
}

} // namespace

LocalEntries::LocalEntries(std::string folder)
    : fFolder(std::move(folder))
{
}

void LocalEntries::Scan(bool tasks, bool events, const SyncState& state)
{
    fLocals.clear();
    std::vector<std::string> paths;
    ListFiles(fFolder, 0, &paths);
    // readdir promises no order; sorting gives the same files the same order in each run.
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) {
        {
            Local local;
            if (get_ref_for_path(path.c_str(), &local.ref) != B_OK)
                continue;
            const entry_ref& ref = local.ref;
            // The file's change time before the read: a change during the read shows next time.
            struct stat info;
            if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
                continue;
            local.inode = info.st_ino;
            local.changed = static_cast<int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
            auto cached = state.entries.find(ref.Path().Std());
            // The cache stands in only for the same inode, unchanged, and read more than a second
            // after its last change. Changed at 10.0 s and read at 10.4 s, 11.0 < 10.4 fails and
            // the file is read again; a read at 11.5 s would have let the cache serve.
            if (cached != state.entries.end() && cached->second.inode == local.inode
                && cached->second.changed == local.changed && local.changed + kRacyNs < cached->second.readAt) {
                const SyncState::CachedEntry& entry = cached->second;
                local.item.kind = entry.task ? CalendarItem::Kind::kTask : CalendarItem::Kind::kAppointment;
                local.item.uid = BString(entry.uid.c_str());
                local.hash = entry.hash;
                // The blanks lose nothing, as KeepCache makes no record of an entry whose sent,
                // taken or unlisted is set.
                local.state = { entry.href, entry.etag, entry.syncedHash, std::string(), false, std::string() };
                // The time of the real read is carried on, not that of this scan, because the
                // one-second test measures from it.
                local.readAt = entry.readAt;
            } else {
                // Noted before the read, so that readAt is not later than the moment the content
                // was seen.
                local.readAt = NowNs();
                if (EntryStore::Read(ref, &local.item) != B_OK)
                    continue;
                EntrySyncState::Read(ref, &local.state);
                local.hash = EntrySyncState::ContentHash(local.item);
                local.loaded = true;
            }
            const bool task = local.item.kind == CalendarItem::Kind::kTask;
            if (task ? !tasks : !events)
                continue;
            fLocals.push_back(std::move(local));
        }
    }
}

void LocalEntries::KeepCache(SyncState* state) const
{
    // Starting from nothing drops the records of files that are gone.
    state->entries.clear();
    for (const Local& local : fLocals) {
        // The cache keeps no upload under way: such an entry is read again.
        if (local.written || local.ref.name.IsEmpty() || local.item.uid.IsEmpty() || !local.state.sent.empty()
            || local.state.unlisted || !local.state.taken.empty())
            continue;
        // Two hashes go in: that of the content as read, and that of the last sync, so an edit not
        // yet synced still shows when the next run takes the entry from here.
        state->entries[local.ref.Path().Std()]
            = { local.inode, local.changed, local.readAt, local.item.kind == CalendarItem::Kind::kTask,
                  local.item.uid.Std(), local.hash, local.state.href, local.state.etag, local.state.hash };
    }
}

bool LocalEntries::Load(Local* local)
{
    return local->loaded || Reread(local);
}

bool LocalEntries::Reread(Local* local)
{
    // Read into an item of its own, so a failed read leaves the Local as it was. Only the item and
    // its hash are renewed, not the sync state.
    CalendarItem item;
    if (EntryStore::Read(local->ref, &item) != B_OK)
        return false;
    local->item = item;
    local->hash = EntrySyncState::ContentHash(item);
    local->loaded = true;
    return true;
}

bool LocalEntries::Ours(const Local& local, const CalendarItem& theirs)
{
    // An empty sent means no upload is waiting for its answer, so nothing from the server can
    // match it.
    return !local.state.sent.empty() && EntrySyncState::ContentHash(theirs) == local.state.sent;
}

bool LocalEntries::StoreState(Local* local, const std::string& href, const std::string& etag, const std::string& hash,
    SyncReport* report, bool unlisted) const
{
    // The blank strings end any upload under way by clearing sent and taken. The file is written
    // first, and the copy in memory follows only when that worked.
    EntrySyncState state { href, etag, hash, std::string(), unlisted, std::string() };
    status_t status = EntrySyncState::Write(local->ref, state);
    if (status != B_OK) {
        report->errors.push_back(Name(*local) + ": its sync state could not be written (" + strerror_status(status)
            + "); the next sync compares it again");
        return false;
    }
    local->state = state;
    local->written = true;
    return true;
}

bool LocalEntries::Add(
    const CalendarItem& item, const std::string& href, const std::string& etag, size_t* index, SyncReport* report)
{
    entry_ref written;
    status_t status = EntryStore::Write(fFolder.c_str(), item, nullptr, &written);
    if (status != B_OK) {
        report->errors.push_back(Name(item) + " from the server could not be written here: " + strerror_status(status));
        return false;
    }
    Local local;
    local.ref = written;
    local.written = true;
    if (!Reread(&local)) {
        report->errors.push_back(Name(item) + " from the server could not be read back here");
        return false;
    }
    fLocals.push_back(local);
    *index = fLocals.size() - 1;
    // The hash is that of the entry as read back, not of the server's item, so a detail lost in
    // writing does not look like an edit made here later. If the state cannot be stored, the entry
    // still exists and Add still returns true.
    if (!href.empty())
        StoreState(&fLocals.back(), href, etag, fLocals.back().hash, report);
    return true;
}

std::string LocalEntries::Name(const CalendarItem& item)
{
    return "\"" + (item.summary.IsEmpty() ? std::string("(no summary)") : item.summary.Std()) + "\"";
}

std::string LocalEntries::Name(const Local& local) const
{
    std::string path = local.ref.Path().Std();
    // The slash is part of the comparison: with the folder "/a/b", "/a/b/c/x" becomes "c/x", while
    // "/a/bc/x" stays whole.
    if (path.compare(0, fFolder.size() + 1, fFolder + "/") == 0)
        path = path.substr(fFolder.size() + 1);
    return local.loaded ? Name(local.item) + " (" + path + ")" : path;
}
