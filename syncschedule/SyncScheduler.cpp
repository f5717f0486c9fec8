#include "syncschedule/SyncScheduler.h"

#include "icalendar/EntryStore.h"
#include "syncing/EntrySyncState.h"
#include "syncing/SyncEngine.h"
#include "syncing/SyncSettings.h"
#include "syncing/SyncSetup.h"

#include <Entry.h>
#include <Looper.h>
#include <Message.h>
#include <NodeMonitor.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The settings file is read again this often, so that a sync set up while the instance runs starts.
constexpr std::chrono::seconds kSettingsCheck { 60 };
// Changed entries looked at before a sync after a change; beyond that many, the sync runs unasked.
constexpr size_t kMostPathsChecked = 50'000;
// How long the end of a run waits for the folder's events of what it wrote.
constexpr bigtime_t kFlushWait = 2'000'000;

std::string ClockTime()
{
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char text[16];
    strftime(text, sizeof(text), "%H:%M", &local);
    return text;
}

// Whether the entry at path differs from what its last sync left (or was never synced): something a
// sync would carry. Files that are no entries, or are gone, carry nothing.
bool NeedsSync(const std::string& path)
{
    entry_ref ref;
    if (get_ref_for_path(path.c_str(), &ref) != B_OK)
        return false;
    CalendarItem item;
    if (EntryStore::Read(ref, &item) != B_OK)
        return false;
    EntrySyncState state;
    EntrySyncState::Read(ref, &state);
    return !state.Synced() || EntrySyncState::ContentHash(item) != state.hash;
}

// Whether an entry under folder (in its subfolders too, those whose names begin with '.' left out, links not
// followed, as the sync finds entries) needs a sync; stops early when stop() says so.
bool AnyNeedsSync(const std::string& folder, const std::function<bool()>& stop, int depth = 0)
{
    constexpr int kDeepest = 64;
    if (depth > kDeepest || stop())
        return false;
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr)
        return false;
    bool found = false;
    while (!found) {
        const struct dirent* entry = readdir(directory);
        if (entry == nullptr)
            break;
        if (entry->d_name[0] == '.')
            continue;
        const std::string path = folder + "/" + entry->d_name;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
            found = AnyNeedsSync(path, stop, depth + 1);
        else if (S_ISREG(info.st_mode))
            found = NeedsSync(path);
    }
    closedir(directory);
    return found;
}

} // namespace

// What the thread, the monitor's thread and the owner share; all of it under lock but the folder.
struct SyncScheduler::Core : public NodeMonitorTarget {
    explicit Core(std::string theFolder)
        : folder(std::move(theFolder))
    {
    }

    void NodeMonitorEvent(const node_monitor_event& event) override;
    void Main(Clock::time_point started);
    void RunOnce();
    // With lock held.
    void Post(uint32 what, const std::string& text, bool failed);
    void Say(uint32 what, const std::string& text, bool failed);

    const std::string folder;

    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable ended;
    bool stopping = false;
    bool asked = false;
    bool running = false;
    bool finished = false;
    // Changes seen since the last sync: the paths of entries written, made or moved, and whether
    // something (a removal, lost events) can only be told by a sync.
    std::set<std::string> changedPaths;
    bool changedUnseen = false;
    Clock::time_point changedAt;
    uint64 changes = 0;
    std::vector<BLooper*> listeners;
    std::unique_ptr<BMessage> last;
    SyncEngine* engine = nullptr; // the run under way
};

void SyncScheduler::Core::NodeMonitorEvent(const node_monitor_event& event)
{
    std::lock_guard guard(lock);
    const bool pending = !changedPaths.empty() || changedUnseen;
    switch (event.opcode) {
    case B_RESCAN_NEEDED:
        changedUnseen = true;
        break;
    case B_ENTRY_REMOVED:
        // What a run removes is its own (entries deleted on the server go to the trash).
        if (event.isDirectory || running)
            return;
        changedUnseen = true;
        break;
    default:
        if (event.isDirectory)
            return;
        if (changedPaths.size() < kMostPathsChecked)
            changedPaths.insert(event.ref.Path().Std());
        else
            changedUnseen = true;
        break;
    }
    changedAt = Clock::now();
    // Later changes only put the sync off, which the thread reckons when it wakes: only the first wakes it.
    if (!pending) {
        changes++;
        wake.notify_all();
    }
}

void SyncScheduler::Core::Post(uint32 what, const std::string& text, bool failed)
{
    last = std::make_unique<BMessage>(what);
    last->AddString("text", text.c_str());
    last->AddBool("failed", failed);
    for (BLooper* looper : listeners)
        looper->PostMessage(last.get());
}

void SyncScheduler::Core::Say(uint32 what, const std::string& text, bool failed)
{
    std::lock_guard guard(lock);
    Post(what, text, failed);
}

void SyncScheduler::Core::Main(Clock::time_point started)
{
    std::unique_ptr<BNodeMonitor> monitor;
    // Without a run yet, the first interval is over soon after the start: the entries come up to date.
    std::optional<Clock::time_point> lastRun;
    for (;;) {
        SyncSettings settings;
        std::string problem;
        const bool configured = SyncSettings::Load(SyncSettings::DefaultPath().String(), &settings, &problem) == B_OK
            && settings.Configured();
        const bool afterSave = configured && settings.afterSave;
        // After the start-up, whose first window comes up meanwhile: the watch walks every subfolder.
        const Clock::time_point watchFrom = started + kFirstSyncDelay;
        if (afterSave && monitor == nullptr && Clock::now() >= watchFrom) {
            monitor = std::make_unique<BNodeMonitor>(this);
            if (monitor->InitCheck() != B_OK
                || monitor->StartWatching(folder.c_str(), B_WATCH_DIRECTORY | B_WATCH_RECURSIVELY | B_WATCH_SKIP_HIDDEN)
                    != B_OK) {
                // A folder missing now is tried again at the next look at the settings.
                monitor.reset();
            } else if (AnyNeedsSync(folder, [this] {
                           std::lock_guard guard(lock);
                           return stopping;
                       })) {
                // Changed while nobody watched (before the start, or before the settings asked for it).
                std::lock_guard guard(lock);
                changedUnseen = true;
                changedAt = Clock::now();
            }
        } else if (!afterSave && monitor != nullptr) {
            monitor.reset();
        }

        const Clock::time_point due
            = lastRun ? *lastRun + std::chrono::seconds(settings.interval) : started + kFirstSyncDelay;
        std::unique_lock guard(lock);
        if (!afterSave) {
            changedPaths.clear();
            changedUnseen = false;
        }
        const bool changed = !changedPaths.empty() || changedUnseen;
        Clock::time_point wakeAt = Clock::now() + kSettingsCheck;
        if (configured && settings.interval > 0)
            wakeAt = std::min(wakeAt, due);
        if (afterSave && changed)
            wakeAt = std::min(wakeAt, changedAt + kQuietAfterChange);
        if (afterSave && monitor == nullptr && watchFrom > Clock::now())
            wakeAt = std::min(wakeAt, watchFrom);
        // A first change sets a time for a sync: wake to reckon it.
        const uint64 seen = changes;
        wake.wait_until(guard, wakeAt, [&] { return stopping || asked || changes != seen; });
        if (stopping)
            break;
        const Clock::time_point now = Clock::now();
        const bool byHand = asked;
        const bool byInterval = configured && settings.interval > 0 && now >= due;
        const bool byChange = afterSave && changed && now >= changedAt + kQuietAfterChange;
        if (!byHand && !byInterval && !byChange)
            continue;
        std::set<std::string> paths;
        paths.swap(changedPaths);
        const bool unseen = changedUnseen;
        changedUnseen = false;
        asked = false;
        guard.unlock();

        // Only changes: a sync only when one of them is something to carry, not a run's own writes.
        if (!byHand && !byInterval && !unseen
            && std::none_of(paths.begin(), paths.end(), [](const std::string& path) { return NeedsSync(path); }))
            continue;

        guard.lock();
        running = true;
        guard.unlock();
        RunOnce();
        // What the run wrote has reached NodeMonitorEvent (and is told from the user's changes there)
        // before removals count again.
        if (monitor != nullptr)
            monitor->Flush(kFlushWait);
        guard.lock();
        running = false;
        guard.unlock();
        lastRun = Clock::now();
    }
    // Stopped before finished is said: its thread calls this object no more.
    monitor.reset();
    std::lock_guard guard(lock);
    finished = true;
    ended.notify_all();
}

void SyncScheduler::Core::RunOnce()
{
    SyncSettings settings;
    std::string problem;
    const BString path = SyncSettings::DefaultPath();
    status_t status = SyncSettings::Load(path.String(), &settings, &problem);
    if (status == B_ENTRY_NOT_FOUND) {
        // Short enough for the status line beside the counts; the home folder as "~".
        std::string shown = path.Std();
        const char* home = getenv("HOME");
        if (home != nullptr && *home != '\0' && shown.rfind(std::string(home) + "/", 0) == 0)
            shown = "~" + shown.substr(strlen(home));
        Say(kSyncFinished, "Sync is not set up: put your account into " + shown + ".", true);
        return;
    }
    SyncEngine::Options options;
    if (status != B_OK || !SyncSetup::MakeOptions(settings, folder, false, &options, &problem)) {
        Say(kSyncFinished, "Sync could not start: " + problem + ".", true);
        return;
    }
    // A window that waits for the end of a sync should not wait long.
    options.account.timeoutMs = 30'000;
    options.lockWaitMs = 1'000;
    options.progress
        = [this](const std::string& text) { Say(kSyncProgress, "Syncing: " + text + "\xE2\x80\xA6", false); };
    SyncEngine run(options);
    {
        std::lock_guard guard(lock);
        if (stopping)
            return;
        engine = &run;
        Post(kSyncProgress, "Syncing\xE2\x80\xA6", false);
    }
    SyncReport report;
    run.Run(&report);
    {
        std::lock_guard guard(lock);
        engine = nullptr;
    }

    std::string text = "Last sync at " + ClockTime() + ": " + report.Summary();
    if (!report.errors.empty())
        text += " \xE2\x80\x93 " + report.errors.front();
    else if (!report.conflicts.empty())
        text += " \xE2\x80\x93 " + report.conflicts.front();
    Say(kSyncFinished, text + ".", report.Failed());
}

SyncScheduler::SyncScheduler(std::string folder)
    : fFolder(std::move(folder))
    , fCore(std::make_shared<Core>(fFolder))
{
}

SyncScheduler::~SyncScheduler()
{
    Stop();
}

void SyncScheduler::Start()
{
    if (fThread.joinable())
        return;
    {
        std::lock_guard guard(fCore->lock);
        if (fCore->stopping)
            return;
    }
    std::shared_ptr<Core> core = fCore;
    const Clock::time_point started = Clock::now();
    fThread = std::thread([core, started] { core->Main(started); });
}

void SyncScheduler::Stop()
{
    {
        std::lock_guard guard(fCore->lock);
        fCore->stopping = true;
        fCore->listeners.clear();
        if (fCore->engine != nullptr)
            fCore->engine->Stop();
    }
    fCore->wake.notify_all();
    if (!fThread.joinable())
        return;
    bool finished;
    {
        std::unique_lock guard(fCore->lock);
        finished = fCore->ended.wait_for(guard, kStopWait, [this] { return fCore->finished; });
    }
    if (finished) {
        fThread.join();
        return;
    }
    // Still starting a run (a password command that waits for someone): it ends with the process.
    fprintf(stderr, "wendlow: the sync under way did not stop in time; it ends with the program\n");
    fThread.detach();
}

void SyncScheduler::SyncNow()
{
    {
        std::lock_guard guard(fCore->lock);
        fCore->asked = true;
    }
    fCore->wake.notify_all();
}

void SyncScheduler::AddListener(BLooper* looper)
{
    std::lock_guard guard(fCore->lock);
    if (fCore->stopping
        || std::find(fCore->listeners.begin(), fCore->listeners.end(), looper) != fCore->listeners.end())
        return;
    fCore->listeners.push_back(looper);
    if (fCore->last != nullptr)
        looper->PostMessage(fCore->last.get());
}

void SyncScheduler::RemoveListener(BLooper* looper)
{
    std::lock_guard guard(fCore->lock);
    fCore->listeners.erase(
        std::remove(fCore->listeners.begin(), fCore->listeners.end(), looper), fCore->listeners.end());
}
