#include "sync/schedule/SyncScheduler.h"

#include "entries/EntryStore.h"
#include "sync/settings/EntrySyncState.h"
#include "sync/settings/SyncSettings.h"

#include <app/Looper.h>
#include <app/Message.h>
#include <kernel/OS.h>
#include <storage/Entry.h>
#include <storage/NodeMonitor.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <optional>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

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
    time_t now = real_time_clock();
    struct tm local;
    localtime_r(&now, &local);
    char text[16];
    strftime(text, sizeof(text), "%H:%M", &local);
    return text;
}

// wendlow-sync beside the running program's own file (both are in libexec/wendlow once installed).
std::string ProgramBesideSelf()
{
    const std::string folder = program_folder();
    return folder.empty() ? std::string() : folder + "wendlow-sync";
}

// A text of wendlow-sync's events as it was before the escaping of its framing.
std::string Unescaped(const std::string& text)
{
    std::string plain;
    plain.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            plain += text[i];
            continue;
        }
        switch (text[++i]) {
        case 't':
            plain += '\t';
            break;
        case 'n':
            plain += '\n';
            break;
        case 'r':
            plain += '\r';
            break;
        default:
            plain += text[i];
            break;
        }
    }
    return plain;
}

// What a run of wendlow-sync said: its events as they came, and how it ended.
struct RunOutcome {
    bool unstarted = false;
    bool summarised = false;
    bool failed = false;
    std::string problem;
    std::string summary;
    std::string error;
    std::string conflict;
};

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
    Core(std::string theFolder, std::string theProgram)
        : folder(std::move(theFolder))
        , program(std::move(theProgram))
        , giveUp(eventfd(0, EFD_CLOEXEC))
    {
    }
    ~Core() override
    {
        if (giveUp >= 0)
            close(giveUp);
    }

    void NodeMonitorEvent(const node_monitor_event& event) override;
    void Main(Clock::time_point started);
    void RunOnce();
    // Takes the lines of a run's output from the pipe until it ends, or until Stop gives up on it.
    void ReadRun(int output, RunOutcome* outcome);
    void TakeEvent(const std::string& line, RunOutcome* outcome);
    // With lock held.
    void Post(uint32 what, const std::string& text, bool failed);
    void Say(uint32 what, const std::string& text, bool failed);

    const std::string folder;
    const std::string program;
    // Readable once Stop gives up waiting for a run's output (and has killed the run).
    const int giveUp;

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
    // The run under way, until it is reaped: it may be signalled until then, and not after.
    pid_t child = 0;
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
        // Never on its own into an account set up for another folder.
        const bool configured = SyncSettings::Load(SyncSettings::DefaultPath().String(), &settings, &problem) == B_OK
            && settings.Configured() && settings.FolderProblem(folder).empty();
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
    if (status != B_OK) {
        Say(kSyncFinished, "Sync could not start: " + problem + ".", true);
        return;
    }
    problem = settings.FolderProblem(folder);
    if (!problem.empty()) {
        Say(kSyncFinished, "Sync is not for this folder: " + problem + ".", true);
        return;
    }

    // Never a path the working directory would finish.
    if (program.empty() || program[0] != '/') {
        Say(kSyncFinished,
            "Sync could not start: cannot run " + (program.empty() ? std::string("wendlow-sync") : program)
                + " (not an absolute path).",
            true);
        return;
    }
    // The sync runs in wendlow-sync, so that this process loads no network library. Its output comes
    // on a pipe; it reads nothing, and gets no other descriptor of ours.
    std::vector<std::string> words = { program, "--for-instance", "--folder", folder };
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        Say(kSyncFinished, std::string("Sync could not start: ") + strerror(errno) + ".", true);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    for (int signal : { SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD })
        sigaddset(&signals, signal);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    int spawned;
    {
        // Under the lock, so that Stop finds the run it must stop.
        std::lock_guard guard(lock);
        spawned
            = stopping ? ECANCELED : posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
        if (spawned == 0)
            child = pid;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        if (spawned != ECANCELED)
            Say(kSyncFinished, "Sync could not start: cannot run " + program + " (" + strerror(spawned) + ").", true);
        return;
    }

    RunOutcome outcome;
    ReadRun(pipeEnds[0], &outcome);
    close(pipeEnds[0]);
    // Waited for without reaping, so that the pid stays the run's while Stop may signal it.
    siginfo_t info {};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) { }
    {
        std::lock_guard guard(lock);
        child = 0;
    }
    int waitStatus = 0;
    while (waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) { }

    if (outcome.unstarted) {
        Say(kSyncFinished, "Sync could not start: " + outcome.problem + ".", true);
        return;
    }
    if (!outcome.summarised) {
        std::string how;
        if (WIFSIGNALED(waitStatus)) {
            const char* name = strsignal(WTERMSIG(waitStatus));
            how = "it was killed by signal " + std::to_string(WTERMSIG(waitStatus))
                + (name != nullptr ? std::string(" (") + name + ")" : std::string());
        } else if (WIFEXITED(waitStatus)) {
            how = "it exited with status " + std::to_string(WEXITSTATUS(waitStatus)) + " without saying what it did";
        } else {
            how = "it said nothing of what it did";
        }
        Say(kSyncFinished, "Sync ended unexpectedly: " + how + ".", true);
        return;
    }
    std::string text = "Last sync at " + ClockTime() + ": " + outcome.summary;
    if (!outcome.error.empty())
        text += " \xE2\x80\x93 " + outcome.error;
    else if (!outcome.conflict.empty())
        text += " \xE2\x80\x93 " + outcome.conflict;
    Say(kSyncFinished, text + ".", outcome.failed);
}

void SyncScheduler::Core::ReadRun(int output, RunOutcome* outcome)
{
    std::string pending;
    char buffer[4096];
    for (;;) {
        pollfd waits[2] = { { output, POLLIN, 0 }, { giveUp, POLLIN, 0 } };
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if ((waits[1].revents & POLLIN) != 0)
            return;
        const ssize_t got = read(output, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        pending.append(buffer, static_cast<size_t>(got));
        size_t start = 0;
        for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
            TakeEvent(pending.substr(start, end - start), outcome);
        pending.erase(0, start);
    }
    // A last line without its newline is a run cut short: it is not taken.
}

void SyncScheduler::Core::TakeEvent(const std::string& line, RunOutcome* outcome)
{
    const size_t tab = line.find('\t');
    const std::string name = line.substr(0, tab);
    const std::string text = tab == std::string::npos ? std::string() : Unescaped(line.substr(tab + 1));
    if (name == "started") {
        Say(kSyncProgress, "Syncing\xE2\x80\xA6", false);
    } else if (name == "progress") {
        Say(kSyncProgress, "Syncing: " + text + "\xE2\x80\xA6", false);
    } else if (name == "unstarted") {
        outcome->unstarted = true;
        outcome->problem = text;
    } else if (name == "error") {
        outcome->error = text;
    } else if (name == "conflict") {
        outcome->conflict = text;
    } else if (name == "failed") {
        outcome->failed = true;
    } else if (name == "summary") {
        outcome->summarised = true;
        outcome->summary = text;
    }
}

const std::string& SyncScheduler::Program() const
{
    return fCore->program;
}

SyncScheduler::SyncScheduler(std::string folder, std::string program)
    : fFolder(std::move(folder))
    , fCore(std::make_shared<Core>(fFolder, program.empty() ? ProgramBesideSelf() : std::move(program)))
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
        // wendlow-sync ends its run as an interruption ends it.
        if (fCore->child > 0)
            kill(fCore->child, SIGTERM);
    }
    fCore->wake.notify_all();
    if (!fThread.joinable())
        return;
    std::unique_lock guard(fCore->lock);
    bool finished = fCore->ended.wait_for(guard, kStopWait, [this] { return fCore->finished; });
    if (!finished) {
        // A run that does not stop (a password command that waits for someone) is killed: the sync
        // keeps both sides consistent whenever it ends.
        if (fCore->child > 0)
            kill(fCore->child, SIGKILL);
        const uint64_t one = 1;
        if (write(fCore->giveUp, &one, sizeof(one)) != sizeof(one))
            fprintf(stderr, "wendlow: cannot tell the sync's thread to stop waiting: %s\n", strerror(errno));
        finished = fCore->ended.wait_for(guard, kStopWait, [this] { return fCore->finished; });
    }
    guard.unlock();
    if (finished) {
        fThread.join();
        return;
    }
    fprintf(stderr, "wendlow: the sync's thread did not stop in time; it ends with the program\n");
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
