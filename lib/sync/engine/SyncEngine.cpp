#include "sync/engine/SyncEngine.h"

#include "entries/EntryStore.h"
#include "icalendar/CalendarComponent_p.h"
#include "icalendar/CalendarExport.h"
#include "icalendar/EntryIndex.h"
#include "sync/engine/ResourceMerge.h"

#include <libical/ical.h>
#include <net/Url.h>
#include <storage/Node.h>
#include <storage/Trash.h>
#include <support/Utf8Text.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

const char* const SyncEngine::kConflictSuffix = " (conflicting copy)";

namespace {

using Kind = CalDavResult::Kind;

// Holds the run's lock file while it lives.
class RunLock {
public:
    ~RunLock()
    {
        if (fFd >= 0)
            close(fFd);
    }
    status_t Take(const std::string& path, int waitMs)
    {
        fFd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fFd < 0)
            return status_from_errno(errno);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (flock(fFd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR)
                return status_from_errno(errno);
            if (std::chrono::steady_clock::now() >= deadline)
                return B_BUSY;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return B_OK;
    }

private:
    int fFd = -1;
};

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
    constexpr int kDeepest = 64;
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr)
        return;
    while (struct dirent* entry = readdir(directory)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string path = folder + "/" + entry->d_name;
        unsigned char type = entry->d_type;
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

// The failures that say nothing about one item but about the account or the connection: the run stops.
bool StopsTheRun(const CalDavResult& result)
{
    switch (result.kind) {
    case Kind::kUnauthorized:
    case Kind::kNetwork:
    case Kind::kTimedOut:
    case Kind::kNotAllowed:
    case Kind::kServerError:
    case Kind::kCutShort:
        return true;
    default:
        return false;
    }
}

// The first VTODO or VEVENT of a calendar object resource, as an entry would hold it.
bool ParseResource(const std::string& data, CalendarItem* item, std::string* why)
{
    for (size_t i = 0; i < data.size();) {
        const size_t length = Utf8Text::SequenceLength(data, i);
        if (length == 0) {
            *why = "it is not UTF-8 text (byte " + std::to_string(i) + ")";
            return false;
        }
        i += length;
    }
    std::unique_ptr<icalcomponent, void (*)(icalcomponent*)> root(CalendarComponent::Parse(data), icalcomponent_free);
    if (!root) {
        *why = "it is not iCalendar that can be read";
        return false;
    }
    icalcomponent* calendar = root.get();
    if (icalcomponent_isa(calendar) != ICAL_VCALENDAR_COMPONENT)
        calendar = icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT);
    if (calendar == nullptr) {
        *why = "it holds no calendar";
        return false;
    }
    for (icalcomponent* c = icalcomponent_get_first_component(calendar, ICAL_ANY_COMPONENT); c != nullptr;
         c = icalcomponent_get_next_component(calendar, ICAL_ANY_COMPONENT)) {
        icalcomponent_kind kind = icalcomponent_isa(c);
        if (kind != ICAL_VTODO_COMPONENT && kind != ICAL_VEVENT_COMPONENT)
            continue;
        // A changed occurrence of a series goes with its series, whose component has no RECURRENCE-ID.
        if (icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY) != nullptr)
            continue;
        return CalendarComponent::Read(c, calendar, item, why);
    }
    *why = "it holds no task or event";
    return false;
}

std::string Words(const std::string& what, const CalDavResult& result)
{
    return what + ": " + result.message;
}

} // namespace

SyncEngine::SyncEngine(Options options)
    : fOptions(std::move(options))
{
}

SyncEngine::~SyncEngine() = default;

std::string SyncEngine::BodyPath(const std::string& href) const
{
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : href) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char name[32];
    snprintf(name, sizeof(name), "/%016llx.ics", static_cast<unsigned long long>(hash));
    return fBodies + name;
}

void SyncEngine::KeepBody(const std::string& href, const std::string& data) const
{
    if (fBodies.empty())
        return;
    // Written whole or not at all; a copy lost in a crash only means the next upload keeps less.
    const std::string path = BodyPath(href);
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << href << '\n' << data;
        if (!out)
            return;
    }
    rename(temporary.c_str(), path.c_str());
}

std::string SyncEngine::LoadBody(const std::string& href) const
{
    if (fBodies.empty())
        return std::string();
    std::ifstream in(BodyPath(href), std::ios::binary);
    std::string first;
    if (!in || !std::getline(in, first) || first != href)
        return std::string();
    std::ostringstream rest;
    rest << in.rdbuf();
    return rest.str();
}

void SyncEngine::DropBody(const std::string& href) const
{
    if (!fBodies.empty())
        unlink(BodyPath(href).c_str());
}

void SyncEngine::Progress(const std::string& text)
{
    if (fOptions.progress)
        fOptions.progress(text);
}

bool SyncEngine::Stopping(SyncReport* report)
{
    if (!fStopped.load() && (!fOptions.stopRequested || !fOptions.stopRequested()))
        return false;
    if (!report->failed)
        report->errors.push_back("stopped before the end; the next sync goes on from here");
    report->failed = true;
    return true;
}

std::string SyncEngine::Name(const CalendarItem& item) const
{
    return "\"" + (item.summary.IsEmpty() ? std::string("(no summary)") : item.summary.Std()) + "\"";
}

std::string SyncEngine::Name(const Local& local) const
{
    std::string path = local.ref.Path().Std();
    if (path.compare(0, fOptions.folder.size() + 1, fOptions.folder + "/") == 0)
        path = path.substr(fOptions.folder.size() + 1);
    return local.loaded ? Name(local.item) + " (" + path + ")" : path;
}

void SyncEngine::Stop()
{
    std::lock_guard lock(fClientLock);
    fStopped.store(true);
    if (fClient != nullptr)
        fClient->Stop();
}

void SyncEngine::Run(SyncReport* report)
{
    *report = SyncReport();
    const std::string account = Url::Display(fOptions.account.url);
    BString statePath;
    status_t status = SyncState::PathFor(fOptions.folder, account, &statePath, true);
    if (status != B_OK) {
        report->errors.push_back(std::string("no folder for the sync's state: ") + strerror_status(status));
        return;
    }
    fBodies = statePath.Std() + ".items";
    if (mkdir(fBodies.c_str(), 0700) != 0 && errno != EEXIST)
        fBodies.clear();
    RunLock lock;
    status = lock.Take(statePath.Std() + ".lock", fOptions.lockWaitMs);
    if (status != B_OK) {
        report->errors.push_back(status == B_BUSY ? "another sync of this folder with this account is still running"
                                                  : std::string("the sync's lock file: ") + strerror_status(status));
        return;
    }
    // The hidden folders that new entries are made whole in go with the run, not with the process.
    struct StagingRelease {
        ~StagingRelease() { EntryStore::ReleaseStaging(); }
    } stagingRelease;
    SyncState state;
    status = SyncState::Load(statePath.String(), &state);
    if (status != B_OK && status != B_ENTRY_NOT_FOUND)
        report->notes.push_back("the state of the last sync could not be read, so every item is compared anew");

    Progress("Connecting to " + account);
    CalDavClient client(fOptions.account);
    // Stop reaches the client from another thread while this run has it.
    struct Reachable {
        SyncEngine* engine;
        Reachable(SyncEngine* theEngine, CalDavClient* client)
            : engine(theEngine)
        {
            std::lock_guard lock(engine->fClientLock);
            engine->fClient = client;
            if (engine->fStopped.load())
                client->Stop();
        }
        ~Reachable()
        {
            std::lock_guard lock(engine->fClientLock);
            engine->fClient = nullptr;
        }
    } reachable(this, &client);
    std::vector<Target> targets;
    if (!FindTargets(client, &state, true, &targets, report))
        return;

    bool tasks = false;
    bool events = false;
    for (const Target& target : targets) {
        tasks = tasks || target.tasks;
        events = events || target.events;
    }
    Progress("Reading the entries");
    ScanLocal(tasks, events, state);

    for (size_t t = 0; t < targets.size(); t++) {
        if (Stopping(report))
            break;
        SyncTarget(client, targets[t], &state.collections[targets[t].href], report);
        if (fTargetsStale) {
            // A collection of last time's discovery has gone: ask the server again, once.
            fTargetsStale = false;
            std::vector<Target> found;
            if (!FindTargets(client, &state, false, &found, report))
                break;
            targets = found;
            t = static_cast<size_t>(-1);
            continue;
        }
        if (report->failed)
            break;
    }

    KeepCache(&state);
    status = SyncState::Save(statePath.String(), fOptions.folder, account, state);
    if (status != B_OK)
        report->errors.push_back(std::string("the sync's state could not be kept (") + strerror_status(status)
            + "): the next sync compares every item anew, and loses nothing");
}

bool SyncEngine::FindTargets(
    CalDavClient& client, SyncState* state, bool useCache, std::vector<Target>* targets, SyncReport* report)
{
    targets->clear();
    fTargetsCached = false;
    auto hrefOf = [&](const std::string& value) {
        std::string href = Url::Path(Url::Resolve(fOptions.account.url, value));
        if (!href.empty() && href.back() != '/')
            href += '/';
        return href;
    };
    std::string tasks = fOptions.tasks.empty() ? std::string() : hrefOf(fOptions.tasks);
    std::string events = fOptions.appointments.empty() ? std::string() : hrefOf(fOptions.appointments);
    if ((!fOptions.tasks.empty() && tasks.empty()) || (!fOptions.appointments.empty() && events.empty())) {
        report->errors.push_back("the collections given are no addresses on the server");
        report->failed = true;
        return false;
    }

    // What discovery found from this address last time, for what the options leave open.
    const std::string from = fOptions.account.url + "\n" + tasks + "\n" + events;
    if ((tasks.empty() || events.empty()) && useCache && state->discoveredFrom == from
        && !state->discoveredTasks.empty() && !state->discoveredEvents.empty()) {
        tasks = state->discoveredTasks;
        events = state->discoveredEvents;
        fTargetsCached = true;
    } else if (tasks.empty() || events.empty()) {
        Progress("Looking for the account's calendars");
        std::vector<CalendarCollection> calendars;
        std::string home;
        // The sync asks for the tokens itself, when it needs them.
        CalDavResult result = client.Discover(&calendars, false, &home);
        if (!result.Ok()) {
            report->errors.push_back(Words("finding the calendars at " + Url::Display(fOptions.account.url), result));
            report->failed = true;
            return false;
        }
        // A calendar of one kind only is the better match; the first of those, else the first that takes it.
        auto pick = [&](bool wantTasks) {
            std::string any;
            for (const CalendarCollection& calendar : calendars) {
                const bool takes = wantTasks ? calendar.tasks : calendar.events;
                const bool other = wantTasks ? calendar.events : calendar.tasks;
                if (takes && !other)
                    return calendar.href;
                if (takes && any.empty())
                    any = calendar.href;
            }
            return any;
        };
        if (tasks.empty())
            tasks = pick(true);
        if (events.empty())
            events = pick(false);
        // A first sync to an account without a calendar for a kind makes one, for both kinds.
        const bool firstTime = state->discoveredFrom.empty();
        if (firstTime && !home.empty() && (tasks.empty() || events.empty())) {
            const std::string made = home + "wendlow/";
            const std::string kinds = tasks.empty() && events.empty() ? "tasks and appointments"
                : tasks.empty()                                       ? "tasks"
                                                                      : "appointments";
            Progress("Making a calendar for " + kinds);
            result = client.MakeCalendar(made, "Wendlow", true, true);
            if (result.Ok()) {
                report->notes.push_back("the account had no calendar for " + kinds
                    + ", so the calendar \"Wendlow\" was made for them at " + client.UrlOf(made));
                tasks = tasks.empty() ? made : tasks;
                events = events.empty() ? made : events;
            } else {
                report->notes.push_back(Words("a calendar for " + kinds + " could not be made", result));
            }
        }
        state->discoveredFrom = from;
        state->discoveredTasks = tasks;
        state->discoveredEvents = events;
    }
    if (tasks.empty())
        report->notes.push_back("tasks are not synced: the account has no calendar that takes tasks");
    if (events.empty())
        report->notes.push_back("appointments are not synced: the account has no calendar that takes events");
    if (!tasks.empty())
        targets->push_back({ tasks, true, tasks == events });
    if (!events.empty() && events != tasks)
        targets->push_back({ events, false, true });
    if (targets->empty()) {
        report->errors.push_back("the account has no calendar for tasks or appointments");
        report->failed = true;
        return false;
    }
    return true;
}

void SyncEngine::ScanLocal(bool tasks, bool events, const SyncState& state)
{
    fLocals.clear();
    std::vector<std::string> paths;
    ListFiles(fOptions.folder, 0, &paths);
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
            if (cached != state.entries.end() && cached->second.inode == local.inode
                && cached->second.changed == local.changed && local.changed + kRacyNs < cached->second.readAt) {
                const SyncState::CachedEntry& entry = cached->second;
                local.item.kind = entry.task ? CalendarItem::Kind::kTask : CalendarItem::Kind::kAppointment;
                local.item.uid = BString(entry.uid.c_str());
                local.hash = entry.hash;
                local.state = { entry.href, entry.etag, entry.syncedHash, std::string(), false, std::string() };
                local.readAt = entry.readAt;
            } else {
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

void SyncEngine::KeepCache(SyncState* state) const
{
    state->entries.clear();
    for (const Local& local : fLocals) {
        // The cache keeps no upload under way: such an entry is read again.
        if (local.written || local.ref.name.IsEmpty() || local.item.uid.IsEmpty() || !local.state.sent.empty()
            || local.state.unlisted || !local.state.taken.empty())
            continue;
        state->entries[local.ref.Path().Std()]
            = { local.inode, local.changed, local.readAt, local.item.kind == CalendarItem::Kind::kTask,
                  local.item.uid.Std(), local.hash, local.state.href, local.state.etag, local.state.hash };
    }
}

bool SyncEngine::Load(Local* local)
{
    return local->loaded || Reread(local);
}

bool SyncEngine::Reread(Local* local)
{
    CalendarItem item;
    if (EntryStore::Read(local->ref, &item) != B_OK)
        return false;
    local->item = item;
    local->hash = EntrySyncState::ContentHash(item);
    local->loaded = true;
    return true;
}

bool SyncEngine::Ours(const Local& local, const CalendarItem& theirs)
{
    return !local.state.sent.empty() && EntrySyncState::ContentHash(theirs) == local.state.sent;
}

bool SyncEngine::StoreState(Local* local, const std::string& href, const std::string& etag, const std::string& hash,
    SyncReport* report, bool unlisted)
{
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

bool SyncEngine::AddEntry(
    const CalendarItem& item, const std::string& href, const std::string& etag, size_t* index, SyncReport* report)
{
    entry_ref written;
    status_t status = EntryStore::Write(fOptions.folder.c_str(), item, nullptr, &written);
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
    if (!href.empty())
        StoreState(&fLocals.back(), href, etag, fLocals.back().hash, report);
    return true;
}

bool SyncEngine::KeepBoth(size_t index, const CalendarItem& theirs, const std::string& href, const std::string& etag,
    std::vector<SyncPlan::Upload>* uploads, SyncReport* report)
{
    CalendarItem copy = theirs;
    copy.uid = EntryStore::NewUid();
    copy.summary = BString((theirs.summary.Std() + kConflictSuffix).c_str());
    size_t copyIndex = 0;
    if (!AddEntry(copy, std::string(), std::string(), &copyIndex, report))
        return false;
    // The server's version is safe in the copy now: the entry here goes up over it. Its hash stays the
    // last sync's, so that should this run stop here, the next one sends it without another copy.
    Local& local = fLocals[index];
    StoreState(&local, href, etag, local.state.href == href ? local.state.hash : std::string(), report);
    report->conflicts.push_back(Name(local) + " changed here and on the server; the server's version is the new entry "
        + Name(fLocals[copyIndex]));
    uploads->push_back({ copyIndex, std::string(), std::string(), false });
    uploads->push_back({ index, href, etag, false });
    return true;
}

void SyncEngine::SyncTarget(
    CalDavClient& client, const Target& target, SyncState::Collection* state, SyncReport* report)
{
    std::vector<size_t> mine;
    for (size_t i = 0; i < fLocals.size(); i++) {
        const bool task = fLocals[i].item.kind == CalendarItem::Kind::kTask;
        if (task ? target.tasks : target.events)
            mine.push_back(i);
    }

    Progress("Asking the server what changed");
    SyncChanges changes;
    CalDavResult result = client.SyncCollection(target.href, state->token, &changes);
    if (!result.Ok() && result.kind == Kind::kInvalidSyncToken && !state->token.empty())
        result = client.SyncCollection(target.href, std::string(), &changes);
    if (!result.Ok() && result.kind == Kind::kNotFound && fTargetsCached) {
        fTargetsStale = true;
        return;
    }
    if (!result.Ok()) {
        report->errors.push_back(Words("asking " + client.UrlOf(target.href) + " what changed", result));
        report->failed = true;
        return;
    }

    // Entries that never had a UID get one now, once the server has answered: a run that cannot reach
    // it changes nothing here.
    std::vector<size_t> withUid;
    for (size_t i : mine) {
        Local& local = fLocals[i];
        if (local.item.uid.IsEmpty()) {
            status_t status = EntryStore::EnsureUid(local.ref, &local.item.uid);
            if (status != B_OK) {
                report->errors.push_back(
                    Name(local) + ": its UID could not be kept (" + strerror_status(status) + "), so it is not synced");
                continue;
            }
            local.hash = EntrySyncState::ContentHash(local.item);
            local.written = true;
        }
        withUid.push_back(i);
    }
    mine.swap(withUid);

    std::vector<SyncPlan::Entry> entries;
    for (size_t i : mine) {
        const Local& local = fLocals[i];
        // The server's version, written here by a run that stopped before it could say so: no change here.
        const bool taken = !local.state.taken.empty() && local.state.taken == local.hash;
        entries.push_back({ local.item.uid.Std(), local.hash, local.state.href, local.state.etag,
            taken ? local.hash : local.state.hash, local.state.unlisted });
    }
    SyncPlan plan(target.href, entries, changes, state->known, state->skipped);
    bool tokenMayMove = true;
    for (const std::string& problem : changes.problems)
        report->skipped.push_back(problem);
    for (size_t i : plan.listed) {
        // Named by a listing at last; what else its state says stays.
        Local& local = fLocals[mine[i]];
        EntrySyncState listed = local.state;
        listed.unlisted = false;
        local.written = true;
        if (EntrySyncState::Write(local.ref, listed) == B_OK)
            local.state = listed;
    }
    for (size_t i : plan.resent) {
        Local& local = fLocals[mine[i]];
        Load(&local);
        report->notes.push_back(Name(local) + " is not on the server, though the server took it, so it is sent again");
    }
    // Room for every entry this run can add, so that references into fLocals hold.
    fLocals.reserve(fLocals.size() + 2 * (plan.downloads.size() + plan.uploads.size()) + 16);

    // One side emptied whole looks like a folder that is not there, or a server that lost its data, more
    // than like a user who deleted everything: nothing is deleted on the other side without being told.
    size_t synced = 0;
    for (const SyncPlan::Entry& entry : entries)
        synced += entry.href.empty() ? 0 : 1;
    if (!fOptions.allowEmptying && plan.remoteDeletes.size() >= 2 && plan.remoteDeletes.size() == state->known.size()
        && synced == 0) {
        report->errors.push_back("none of the " + std::to_string(plan.remoteDeletes.size())
            + " entries of the last sync with " + client.UrlOf(target.href) + " is in " + fOptions.folder
            + " any more, so nothing is deleted on the server; if they were deleted on purpose, sync once with "
              "--allow-emptying");
        plan.remoteDeletes.clear();
        tokenMayMove = false;
    }
    if (!fOptions.allowEmptying && plan.localDeletes.size() >= 2 && plan.localDeletes.size() == synced) {
        report->errors.push_back("every one of the " + std::to_string(plan.localDeletes.size()) + " items of "
            + client.UrlOf(target.href)
            + " is gone from the server, so nothing is deleted here; if they were deleted on purpose, sync once with "
              "--allow-emptying");
        plan.localDeletes.clear();
        tokenMayMove = false;
    }

    for (size_t i : plan.renewed) {
        Local& local = fLocals[mine[i]];
        if (!Load(&local))
            continue;
        BNode node(&local.ref);
        BString uid = EntryStore::NewUid();
        if (node.InitCheck() != B_OK || node.WriteAttrString(EntryStore::kUid, &uid) != B_OK
            || EntrySyncState::Write(local.ref, EntrySyncState()) != B_OK) {
            report->errors.push_back(
                Name(local) + " is a copy of another entry and could not be given a UID of its own");
            continue;
        }
        local.item.uid = uid;
        local.state = EntrySyncState();
        local.written = true;
        local.hash = EntrySyncState::ContentHash(local.item);
    }

    // Uploads by the index into fLocals; the plan's are into `mine`.
    std::vector<SyncPlan::Upload> uploads;
    std::set<size_t> renewedSet(plan.renewed.begin(), plan.renewed.end());
    std::map<std::string, size_t> newByUid;
    for (SyncPlan::Upload upload : plan.uploads) {
        upload.entry = mine[upload.entry];
        if (upload.href.empty())
            newByUid[fLocals[upload.entry].item.uid.Std()] = uploads.size();
        uploads.push_back(upload);
    }

    // Downloads.
    if (!plan.downloads.empty()) {
        // What came with the listing is taken as it came; the rest is fetched.
        std::map<std::string, const CalendarResource*> byHref;
        std::map<std::string, const CalendarResource*> listed;
        for (const CalendarResource& resource : changes.bodies)
            listed[resource.href] = &resource;
        std::vector<std::string> hrefs;
        for (const SyncPlan::Download& download : plan.downloads) {
            auto body = listed.find(download.href);
            if (body != listed.end() && body->second->etag == download.etag)
                byHref[download.href] = body->second;
            else
                hrefs.push_back(download.href);
        }
        std::vector<CalendarResource> found;
        if (!hrefs.empty()) {
            Progress("Fetching " + std::to_string(hrefs.size()) + (hrefs.size() == 1 ? " item" : " items"));
            std::vector<std::string> missing;
            std::vector<std::pair<std::string, std::string>> unreadable;
            result = client.Multiget(target.href, hrefs, &found, &missing, &unreadable);
            if (!result.Ok()) {
                report->errors.push_back(Words("fetching from " + client.UrlOf(target.href), result));
                report->failed = true;
                return;
            }
            // Each left on the server, said once for the version it has.
            for (const auto& [href, why] : unreadable) {
                for (const SyncPlan::Download& download : plan.downloads) {
                    if (download.href == href)
                        state->skipped[href] = download.etag;
                }
                report->skipped.push_back(why);
            }
            // Gone since the listing: the next run sees them gone.
            if (!missing.empty())
                tokenMayMove = false;
        }
        for (const CalendarResource& resource : found)
            byHref[resource.href] = &resource;

        if (!byHref.empty())
            Progress("Storing " + std::to_string(byHref.size()) + (byHref.size() == 1 ? " item" : " items"));
        std::set<size_t> dropped;
        for (const SyncPlan::Download& download : plan.downloads) {
            if (Stopping(report))
                return;
            auto fetched = byHref.find(download.href);
            if (fetched == byHref.end())
                continue;
            const CalendarResource& resource = *fetched->second;
            CalendarItem theirs;
            std::string why;
            if (!ParseResource(resource.data, &theirs, &why)) {
                state->skipped[resource.href] = resource.etag;
                report->skipped.push_back(client.UrlOf(resource.href) + ": " + why);
                continue;
            }
            const bool task = theirs.kind == CalendarItem::Kind::kTask;
            if (task ? !target.tasks : !target.events) {
                // Another kind than this collection is synced for: another program's business.
                state->skipped[resource.href] = resource.etag;
                continue;
            }
            state->skipped.erase(resource.href);

            if (download.why == SyncPlan::Fetch::kNew) {
                auto pending = newByUid.find(theirs.uid.Std());
                if (pending != newByUid.end() && fLocals[uploads[pending->second].entry].item.kind == theirs.kind) {
                    // The same UID made on both sides (an upload whose answer was lost, or the same import).
                    const size_t index = uploads[pending->second].entry;
                    Local& local = fLocals[index];
                    Load(&local);
                    KeepBody(resource.href, resource.data);
                    if (local.loaded && local.item.SameContent(theirs)) {
                        StoreState(&local, resource.href, resource.etag, local.hash, report);
                        dropped.insert(pending->second);
                    } else if (local.loaded && Ours(local, theirs)) {
                        // What an earlier run sent, changed here since: it goes up over it.
                        StoreState(&local, resource.href, resource.etag, local.state.sent, report);
                        uploads[pending->second].href = resource.href;
                        uploads[pending->second].ifMatch = resource.etag;
                    } else {
                        dropped.insert(pending->second);
                        KeepBoth(index, theirs, resource.href, resource.etag, &uploads, report);
                    }
                    newByUid.erase(pending);
                    continue;
                }
            }

            if (download.why == SyncPlan::Fetch::kNew || download.why == SyncPlan::Fetch::kRestore) {
                size_t index = 0;
                if (AddEntry(theirs, resource.href, resource.etag, &index, report)) {
                    KeepBody(resource.href, resource.data);
                    report->downloaded++;
                    if (download.why == SyncPlan::Fetch::kRestore)
                        report->kept.push_back(
                            Name(fLocals[index]) + " was deleted here but changed on the server, so it is here again");
                } else {
                    tokenMayMove = false;
                }
                continue;
            }

            const size_t index = mine[download.entry];
            Local& local = fLocals[index];
            const std::string scanned = local.hash;
            if (!Reread(&local)) {
                tokenMayMove = false;
                continue;
            }
            // Changed here since the scan, or before it: both sides changed.
            const bool changedHere = download.why == SyncPlan::Fetch::kConflict || local.hash != scanned;
            KeepBody(resource.href, resource.data);
            if (local.item.SameContent(theirs) && local.item.uid == theirs.uid) {
                StoreState(&local, resource.href, resource.etag, local.hash, report);
                // An upload planned for it is no longer needed.
                for (size_t u = 0; u < uploads.size(); u++) {
                    if (uploads[u].entry == index)
                        dropped.insert(u);
                }
                continue;
            }
            if (changedHere && Ours(local, theirs)) {
                // The server holds what an earlier run sent, and the entry changed since: no conflict.
                StoreState(&local, resource.href, resource.etag, local.state.sent, report);
                uploads.push_back({ index, resource.href, resource.etag, false });
                continue;
            }
            if (changedHere) {
                KeepBoth(index, theirs, resource.href, resource.etag, &uploads, report);
                continue;
            }
            entry_ref written;
            local.written = true;
            // Noted first: should the run stop before the state below, the next one knows the entry unchanged.
            EntrySyncState taking = local.state;
            taking.taken = EntrySyncState::ContentHash(theirs);
            status_t status = EntrySyncState::Write(local.ref, taking);
            if (status == B_OK)
                status = EntryStore::Write(fOptions.folder.c_str(), theirs, &local.ref, &written);
            if (status != B_OK || !Reread(&local)) {
                report->errors.push_back(Name(local) + ": the server's change could not be written here ("
                    + strerror_status(status == B_OK ? B_IO_ERROR : status) + ")");
                tokenMayMove = false;
                continue;
            }
            KeepBody(resource.href, resource.data);
            if (StoreState(&local, resource.href, resource.etag, local.hash, report))
                report->downloaded++;
        }
        if (!dropped.empty()) {
            std::vector<SyncPlan::Upload> kept;
            for (size_t u = 0; u < uploads.size(); u++) {
                if (dropped.count(u) == 0)
                    kept.push_back(uploads[u]);
            }
            uploads.swap(kept);
        }
    }

    // Uploads, with one more try for those a concurrent writer got in before.
    for (int round = 0; round < 2 && !uploads.empty() && !Stopping(report) && !report->failed; round++) {
        // Only what can be read now goes up; an entry gone since the scan is the next run's deletion.
        std::vector<SyncPlan::Upload> readable;
        for (const SyncPlan::Upload& upload : uploads) {
            if (Load(&fLocals[upload.entry]))
                readable.push_back(upload);
        }
        uploads.swap(readable);
        if (uploads.empty())
            break;
        // What goes up is noted first, so that a run stopped before the answer knows it as its own.
        std::vector<SyncPlan::Upload> noted;
        for (const SyncPlan::Upload& upload : uploads) {
            Local& local = fLocals[upload.entry];
            EntrySyncState sending = local.state;
            sending.sent = local.hash;
            local.written = true;
            const status_t status = EntrySyncState::Write(local.ref, sending);
            if (status != B_OK) {
                report->errors.push_back(Name(local) + " is not sent: its sync state could not be written ("
                    + strerror_status(status) + ")");
                continue;
            }
            local.state = sending;
            noted.push_back(upload);
        }
        uploads.swap(noted);
        if (uploads.empty())
            break;
        std::vector<CalDavClient::Upload> requests;
        for (SyncPlan::Upload& upload : uploads) {
            Local& local = fLocals[upload.entry];
            if (upload.href.empty())
                upload.href = CalDavClient::ItemHref(target.href, local.item.uid.Std());
            // Over an item of the server: what it has beyond the entry stays.
            const std::string ours = CalendarExport::Resource(local.item);
            requests.push_back({ upload.href,
                upload.ifMatch.empty() ? ours : ResourceMerge::Merge(LoadBody(upload.href), ours), upload.ifMatch });
        }
        Progress("Sending " + std::to_string(requests.size()) + (requests.size() == 1 ? " item" : " items"));
        std::vector<CalDavClient::UploadResult> results;
        client.PutAll(requests, &results);
        std::vector<SyncPlan::Upload> again;
        for (size_t u = 0; u < uploads.size(); u++) {
            const SyncPlan::Upload& upload = uploads[u];
            Local& local = fLocals[upload.entry];
            const CalDavResult& put = results[u].result;
            if (put.Ok()) {
                KeepBody(upload.href, requests[u].data);
                if (StoreState(&local, upload.href, results[u].etag, local.hash, report, upload.ifMatch.empty())) {
                    report->uploaded++;
                    if (upload.revived)
                        report->kept.push_back(
                            Name(local) + " was deleted on the server but changed here, so it is there again");
                }
                continue;
            }
            if (put.kind != Kind::kPreconditionFailed) {
                report->errors.push_back(Words(Name(local) + " could not be sent", put));
                if (StopsTheRun(put))
                    report->failed = true;
                continue;
            }
            // Someone else wrote the item after the listing: fetch what they wrote, never overwrite it.
            CalendarResource resource;
            CalDavResult got = client.Get(upload.href, &resource);
            if (got.kind == Kind::kNotFound) {
                again.push_back({ upload.entry, upload.href, std::string(), upload.revived });
                continue;
            }
            CalendarItem theirs;
            std::string why;
            if (!got.Ok() || round == 1 || !ParseResource(resource.data, &theirs, &why)) {
                report->errors.push_back(
                    Name(local) + " changed on the server while it was being sent; the next sync takes it up again");
                if (!got.Ok() && StopsTheRun(got))
                    report->failed = true;
                tokenMayMove = false;
                continue;
            }
            KeepBody(upload.href, resource.data);
            if (local.item.SameContent(theirs)) {
                StoreState(&local, upload.href, resource.etag, local.hash, report);
                continue;
            }
            if (Ours(local, theirs)) {
                // An earlier run's upload, taken after all: this one goes over it.
                again.push_back({ upload.entry, upload.href, resource.etag, upload.revived });
                continue;
            }
            std::vector<SyncPlan::Upload> both;
            if (KeepBoth(upload.entry, theirs, upload.href, resource.etag, &both, report))
                again.insert(again.end(), both.begin(), both.end());
        }
        uploads.swap(again);
    }

    // Deletions on the server, of items deleted here.
    std::map<std::string, std::string> stillKnown;
    for (size_t d = 0; d < plan.remoteDeletes.size() && !Stopping(report) && !report->failed; d++) {
        const SyncPlan::RemoteDelete& gone = plan.remoteDeletes[d];
        Progress("Deleting " + std::to_string(d + 1) + " of " + std::to_string(plan.remoteDeletes.size()));
        CalDavResult deleted = client.Delete(gone.href, gone.etag);
        if (deleted.Ok() || deleted.kind == Kind::kNotFound) {
            DropBody(gone.href);
            report->deletedThere++;
            continue;
        }
        // Changed meanwhile (412): still known, so that the next run brings it back here.
        stillKnown[gone.href] = gone.etag;
        if (deleted.kind != Kind::kPreconditionFailed) {
            report->errors.push_back(Words(client.UrlOf(gone.href) + " could not be deleted on the server", deleted));
            if (StopsTheRun(deleted))
                report->failed = true;
        }
        tokenMayMove = false;
    }

    // Deletions here, of entries deleted on the server: into the trash, where they can be got back.
    for (size_t i : plan.localDeletes) {
        Local& local = fLocals[mine[i]];
        const std::string scanned = local.hash;
        if (!Reread(&local))
            continue;
        if (local.hash != scanned) {
            // Changed since the scan: the next run sends it up again.
            tokenMayMove = false;
            continue;
        }
        status_t status = move_to_trash(local.ref.Path().String());
        if (status == B_OK || status == B_ENTRY_NOT_FOUND) {
            DropBody(local.state.href);
            report->deletedHere++;
            local.state = EntrySyncState();
            local.ref = entry_ref();
        } else {
            report->errors.push_back(Name(local)
                + " was deleted on the server but could not be moved to the trash here: " + strerror_status(status));
        }
    }

    // What has an entry now.
    state->known = stillKnown;
    for (const Local& local : fLocals) {
        const bool task = local.item.kind == CalendarItem::Kind::kTask;
        if ((task ? target.tasks : target.events) && local.state.Synced()
            && local.state.href.compare(0, target.href.size(), target.href) == 0)
            state->known[local.state.href] = local.state.etag;
    }
    if (tokenMayMove && !report->failed && report->errors.empty())
        state->token = changes.token;
}
