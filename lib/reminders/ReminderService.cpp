#include "reminders/ReminderService.h"

#include "catalog/EntryReader.h"
#include "reminders/EditorLauncher.h"
#include "reminders/ReminderState.h"
#include "reminders/ReminderText.h"
#include "reminders/SeriesReminder.h"

#include <kernel/OS.h>
#include <storage/Entry.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>

namespace {

constexpr const char* kProgram = "wendlow-cli remind";
// A notification of several lists this many entries at most, then how many more.
constexpr size_t kMissedListed = 8;
// With nothing to remind of, the timer still runs, a year out, so that a clock set back is seen.
constexpr time_t kIdleTimer = 366 * 24 * 3600;

bool IsFolder(const BString& path)
{
    struct stat info;
    return stat(path.String(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsLink(const BString& path)
{
    struct stat info;
    return lstat(path.String(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The folder a path names once its links are followed; empty when it names none.
BString Resolved(const BString& path)
{
    char resolved[PATH_MAX];
    if (!IsFolder(path) || realpath(path.String(), resolved) == nullptr)
        return BString();
    return BString(resolved);
}

// The state cannot be written there whoever tries again: reminding goes on without it.
bool Lasting(status_t status)
{
    return status == B_PERMISSION_DENIED || status == B_NOT_ALLOWED || status == B_READ_ONLY_DEVICE
        || status == B_NOT_A_DIRECTORY || status == B_LINK_LIMIT;
}

} // namespace

ReminderService::ReminderService(const Options& options)
    : fOptions(options)
    , fTable(options.folder, options.settings)
{
    fFolder = fTable.Folder();
    std::string folder = fFolder.Std();
    size_t slash = folder.rfind('/');
    fParent = BString(slash == 0 ? std::string("/") : folder.substr(0, slash));
}

ReminderService::~ReminderService()
{
    // The monitor's thread stops before what it posts to goes.
    fMonitor.reset();
    fClient.reset();
    for (int fd : { fTimer, fWake, fSignals }) {
        if (fd >= 0)
            close(fd);
    }
}

void ReminderService::Complain(const std::string& message)
{
    // A condition that lasts is said once, not at every attempt.
    if (message == fLastComplaint)
        return;
    fLastComplaint = message;
    fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
}

void ReminderService::NodeMonitorEvent(const node_monitor_event& event)
{
    {
        std::lock_guard<std::mutex> lock(fEventsLock);
        fEvents.push_back(event);
    }
    uint64_t one = 1;
    ssize_t written = write(fWake, &one, sizeof(one));
    (void)written;
}

bool ReminderService::Remember(status_t problem, const std::string& why)
{
    if (!fRemembering)
        return false;
    fRemembering = false;
    fprintf(stderr, "%s: %s: %s; reminding without remembering what was shown\n", kProgram, why.c_str(),
        strerror_status(problem));
    return false;
}

void ReminderService::WatchTarget(const BString& target)
{
    // Paths are kept relative to the folder, so what was shown and snoozed carries over.
    ReminderTable table(target, fOptions.settings);
    table.SetShownUntil(fTable.ShownUntil());
    for (const SnoozedReminder& snoozed : fTable.Snoozes())
        table.Snooze(snoozed.path, snoozed.at, snoozed.original);
    fTable = std::move(table);
}

void ReminderService::Unwatch()
{
    if (fFolderWatched)
        fMonitor->StopWatching(fTable.Folder().String());
    fFolderWatched = false;
}

status_t ReminderService::Watch(bool lookAgain)
{
    BString target = Resolved(fFolder);
    if (!target.IsEmpty()) {
        if (target != fTable.Folder())
            WatchTarget(target);
        status_t status = fMonitor->StartWatching(
            fTable.Folder().String(), B_WATCH_DIRECTORY | B_WATCH_RECURSIVELY | B_WATCH_SKIP_HIDDEN);
        if (status == B_OK) {
            fFolderWatched = true;
            // A link stays watched from its parent, so that it pointing elsewhere or going is seen.
            fLinked = IsLink(fFolder);
            if (fLinked && !fParentWatched) {
                fParentWatched = fMonitor->StartWatching(fParent.String(), B_WATCH_DIRECTORY) == B_OK;
            } else if (!fLinked && fParentWatched) {
                fMonitor->StopWatching(fParent.String());
                fParentWatched = false;
            }
            fTable.Rescan();
            return B_OK;
        }
        if (status != B_ENTRY_NOT_FOUND)
            return status;
    }
    // Not there yet: the parent says when it is made.
    fFolderWatched = false;
    fLinked = false;
    if (fTable.Folder() != fFolder)
        WatchTarget(fFolder);
    fTable.Rescan();
    status_t status = fParentWatched ? B_OK : fMonitor->StartWatching(fParent.String(), B_WATCH_DIRECTORY);
    if (status == B_OK)
        fParentWatched = true;
    // Made between the look above and the parent's watch, it comes with no event: looked at again once
    // the parent is watched.
    if (status == B_OK && lookAgain && !Resolved(fFolder).IsEmpty())
        return Watch(false);
    return status;
}

void ReminderService::DrainEvents()
{
    uint64_t count = 0;
    ssize_t got = read(fWake, &count, sizeof(count));
    (void)got;
    std::deque<node_monitor_event> events;
    {
        std::lock_guard<std::mutex> lock(fEventsLock);
        events.swap(fEvents);
    }
    for (const node_monitor_event& event : events) {
        BString path = event.ref.Path();
        if (!fFolderWatched) {
            if (event.opcode == B_RESCAN_NEEDED || path == fFolder)
                Watch();
            continue;
        }
        BString from = event.opcode == B_ENTRY_MOVED ? event.fromRef.Path() : BString();
        // The folder itself went, went elsewhere, or a link took its place or was pointed elsewhere: what
        // it held is no longer at its paths, and what is there now is read.
        bool replaced = (event.opcode == B_ENTRY_REMOVED && (path == fTable.Folder() || path == fFolder))
            || (event.opcode == B_ENTRY_MOVED && (from == fTable.Folder() || from == fFolder || path == fFolder))
            || (event.opcode == B_ENTRY_CREATED && path == fFolder)
            || (event.opcode == B_RESCAN_NEEDED && Resolved(fFolder) != fTable.Folder());
        if (replaced) {
            Unwatch();
            if (Watch() != B_OK)
                Complain(std::string("cannot watch ") + fFolder.String());
            continue;
        }
        fTable.Apply(event);
    }
}

void ReminderService::ArmTimer()
{
    time_t next = fTable.NextDue();
    if (!fWaiting.empty() && fClient->ServerAvailable()) {
        time_t retry = std::max(real_time_clock(), fRetryAt);
        if (next == 0 || retry < next)
            next = retry;
    }
    struct itimerspec when = {};
    next = next != 0 ? next : real_time_clock() + kIdleTimer;
    // The timer runs on the system's clock, which WENDLOW_NOW may set apart from ours; both read within
    // one of its seconds.
    time_t system = 0;
    time_t ours = 0;
    do {
        system = time(nullptr);
        ours = real_time_clock();
    } while (time(nullptr) != system);
    when.it_value.tv_sec = next - (ours - system);
    // At least a moment from the epoch: a zero value would disarm it.
    if (when.it_value.tv_sec <= 0)
        when.it_value.tv_nsec = 1;
    if (timerfd_settime(fTimer, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &when, nullptr) != 0)
        Complain(std::string("cannot set the timer: ") + strerror(errno));
}

void ReminderService::ClockChanged(time_t now)
{
    // Set forward, or woken from suspend: what fell due meanwhile is shown by the loop, the late ones
    // together. Set back: the table takes the clock's word.
    fTable.ClockSetBack(now);
}

BString ReminderService::BodyText(const BString& text) const
{
    return fClient->Supports("body-markup") ? NotificationClient::EscapeMarkup(text) : text;
}

bool ReminderService::Notify(const NotificationRequest& request, uint32* id)
{
    status_t status = fClient->Notify(request, id);
    if (status == B_OK) {
        fLastComplaint.clear();
        fRetryAt = 0;
        return true;
    }
    if (status == B_NAME_NOT_FOUND) {
        SayNoServer();
    } else {
        Complain(fClient->LastError());
        // A server that refuses is asked again later, not in a loop.
        fRetryAt = real_time_clock() + kRetry;
    }
    return false;
}

void ReminderService::SayNoServer()
{
    if (fSaidNoServer)
        return;
    fSaidNoServer = true;
    fprintf(stderr, "%s: no notification service on the session bus; waiting for one\n", kProgram);
}

bool ReminderService::ShowOne(const EntryRow& row, const std::string& path, time_t original, time_t now, bool late)
{
    NotificationRequest request;
    request.appName = "Wendlow";
    request.appIcon = "wendlow";
    request.desktopEntry = "wendlow";
    request.summary = ReminderText::Title(row, now, late);
    request.body = BodyText(ReminderText::Name(row));
    request.actions = { { "open", "Open" }, { "snooze", "Snooze" } };
    request.expireTimeout = 0;
    uint32 id = 0;
    if (!Notify(request, &id))
        return false;
    fShown[id] = { { path }, { original } };
    return true;
}

bool ReminderService::ShowTogether(const std::vector<std::pair<EntryRow, std::string>>& missed,
    const std::vector<time_t>& originals, time_t now, bool late)
{
    NotificationRequest request;
    request.appName = "Wendlow";
    request.appIcon = "wendlow";
    request.desktopEntry = "wendlow";
    request.summary = BString(std::to_string(missed.size()) + (late ? " missed reminders" : " reminders"));
    std::string body;
    for (size_t i = 0; i < missed.size() && i < kMissedListed; i++) {
        if (!body.empty())
            body += "\n";
        body += BodyText(ReminderText::Name(missed[i].first)).Std() + ": "
            + ReminderText::Title(missed[i].first, now, late).Std();
    }
    if (missed.size() > kMissedListed)
        body += "\nand " + std::to_string(missed.size() - kMissedListed) + " more";
    request.body = BString(body);
    request.actions = { { "open", "Open" }, { "snooze", "Snooze" } };
    request.expireTimeout = 0;
    uint32 id = 0;
    if (!Notify(request, &id))
        return false;
    Shown& shown = fShown[id];
    for (const auto& [row, path] : missed)
        shown.paths.push_back(path);
    shown.originals = originals;
    return true;
}

void ReminderService::Deliver(time_t now)
{
    // By path, so that many due at once (a hundred thousand) are merged in one pass.
    std::unordered_map<std::string, size_t> waitingAt;
    for (size_t i = 0; i < fWaiting.size(); i++)
        waitingAt.emplace(fWaiting[i].path, i);
    for (DueReminder& due : fTable.TakeDue(now)) {
        auto [same, added] = waitingAt.emplace(due.path, fWaiting.size());
        if (added) {
            fWaiting.push_back(std::move(due));
        } else if (due.at >= fWaiting[same->second].at) {
            fWaiting[same->second].at = due.at;
            fWaiting[same->second].original = due.original;
        }
    }
    if (fWaiting.empty())
        return;
    if (!fClient->ServerAvailable()) {
        SayNoServer();
        SaveState();
        return;
    }
    // On time, by the moment each fell due: those of one moment are shown together.
    std::map<time_t, std::vector<std::pair<EntryRow, std::string>>> onTime;
    std::vector<std::pair<EntryRow, std::string>> missed;
    std::vector<DueReminder> waiting;
    waiting.swap(fWaiting);
    for (const DueReminder& due : waiting) {
        EntryRow row;
        // Read now: what is shown is the entry as it is, and one done or gone meanwhile is not shown.
        if (EntryReader::Read(fTable.Absolute(due.path).String(), &row) != READ_ENTRY)
            continue;
        if (!ReminderTable::Remindable(row))
            continue;
        // An occurrence is shown at its own time, with its own summary; one cancelled meanwhile is not.
        if (due.original != 0 && !SeriesReminder::ApplyOccurrence(&row, due.original))
            continue;
        (now - due.at > kLate ? missed : onTime[due.at]).emplace_back(std::move(row), due.path);
    }
    std::unordered_map<std::string, size_t> waitingIndex;
    for (size_t i = 0; i < waiting.size(); i++)
        waitingIndex.emplace(waiting[i].path, i);
    auto keepWaiting = [this, &waiting, &waitingIndex](const std::string& path) {
        auto found = waitingIndex.find(path);
        if (found != waitingIndex.end())
            fWaiting.push_back(waiting[found->second]);
    };
    auto show = [&](const std::vector<std::pair<EntryRow, std::string>>& rows, bool late) {
        std::vector<time_t> originals;
        for (const auto& [row, path] : rows) {
            auto found = waitingIndex.find(path);
            originals.push_back(found != waitingIndex.end() ? waiting[found->second].original : 0);
        }
        if (rows.size() == 1) {
            if (!ShowOne(rows[0].first, rows[0].second, originals[0], now, late))
                keepWaiting(rows[0].second);
        } else if (!rows.empty() && !ShowTogether(rows, originals, now, late)) {
            for (const auto& [row, path] : rows)
                keepWaiting(path);
        }
    };
    for (const auto& [at, rows] : onTime)
        show(rows, false);
    show(missed, true);
    SaveState();
}

void ReminderService::SaveState()
{
    if (!fRemembering)
        return;
    ReminderState state;
    state.shownUntil = fTable.ShownUntil();
    state.snoozes = fTable.Snoozes();
    // Not shown yet: at the next start they are due at once.
    for (const DueReminder& due : fWaiting)
        state.snoozes.push_back({ due.path, due.at, due.original });
    status_t status = ReminderState::Save(fOptions.statePath.String(), fFolder, state);
    if (status != B_OK && Lasting(status))
        Remember(status, std::string("cannot write ") + fOptions.statePath.String());
    else if (status != B_OK)
        Complain(std::string("cannot save ") + fOptions.statePath.String() + ": " + strerror_status(status));
}

void ReminderService::NotificationServerChanged(bool present)
{
    if (!present) {
        fShown.clear();
        return;
    }
    fSaidNoServer = false;
    fRetryAt = 0;
    // What waited for a server is shown from the loop, once this call has returned.
}

void ReminderService::NotificationActionInvoked(uint32 id, const BString& action)
{
    auto shown = fShown.find(id);
    if (shown == fShown.end())
        return;
    std::vector<std::string> paths = shown->second.paths;
    std::vector<time_t> originals = shown->second.originals;
    if (action == "open" || action == "default") {
        // Those the notification lists: one editor each, and a hundred thousand due at once are not a
        // hundred thousand programs started by one click.
        if (paths.size() > kMissedListed)
            paths.resize(kMissedListed);
        std::vector<BString> files;
        for (const std::string& path : paths) {
            BString absolute = fTable.Absolute(path);
            if (access(absolute.String(), F_OK) == 0)
                files.push_back(absolute);
        }
        if (files.empty())
            return;
        status_t status = EditorLauncher::Open(files);
        if (status == B_ENTRY_NOT_FOUND)
            Complain("cannot open the entry: no wendlow program beside this one or in PATH");
        else if (status != B_OK)
            Complain(std::string("cannot run wendlow: ") + strerror_status(status));
    } else if (action == "snooze") {
        fTable.Snooze(paths, real_time_clock() + fOptions.settings.snooze, originals);
        fShown.erase(shown);
        fClient->Close(id);
        SaveState();
    }
}

void ReminderService::NotificationClosed(uint32 id, uint32)
{
    fShown.erase(id);
}

int ReminderService::Run()
{
    if (fOptions.statePath.IsEmpty()) {
        status_t status = ReminderState::PathFor(fFolder, &fOptions.statePath, false);
        if (status != B_OK) {
            Remember(status, "no folder for the reminders' state");
        } else if ((status = ReminderState::PathFor(fFolder, &fOptions.statePath, true)) != B_OK) {
            std::string path = fOptions.statePath.Std();
            Remember(status, "cannot keep the reminders' state in " + path.substr(0, path.rfind('/')));
        }
    }
    if (!IsFolder(fFolder) && !IsFolder(fParent)) {
        fprintf(stderr, "%s: %s: no such folder\n", kProgram, fFolder.String());
        return 1;
    }

    // One service per folder: a second (the autostart entry and the user unit both) leaves it be. Without
    // a state folder to lock in, the folder itself (or its parent, until it is made) is locked.
    int lock = -1;
    if (fRemembering) {
        std::string lockPath = fOptions.statePath.Std() + ".lock";
        lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lock < 0) {
            status_t status = status_from_errno(errno);
            if (!Lasting(status)) {
                fprintf(stderr, "%s: %s: %s\n", kProgram, lockPath.c_str(), strerror(errno));
                return 1;
            }
            Remember(status, "cannot write " + lockPath);
        }
    }
    if (lock < 0)
        lock = open((IsFolder(fFolder) ? fFolder : fParent).String(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock < 0) {
        fprintf(stderr, "%s: %s: %s\n", kProgram, fFolder.String(), strerror(errno));
        return 1;
    }
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        fprintf(stderr, "%s: already running for %s\n", kProgram, fFolder.String());
        close(lock);
        return 0;
    }

    // Blocked before any thread starts, so that every thread leaves them to the signalfd.
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : { SIGTERM, SIGINT, SIGHUP, SIGCHLD })
        sigaddset(&signals, signal);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &signals, &previous);
    int status = 1;
    fSignals = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    fWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    fTimer = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    fClient = std::make_unique<NotificationClient>(this);
    do {
        if (fSignals < 0 || fWake < 0 || fTimer < 0) {
            fprintf(stderr, "%s: %s\n", kProgram, strerror(errno));
            break;
        }
        if (fClient->Connect() != B_OK) {
            fprintf(stderr, "%s: %s\n", kProgram, fClient->LastError().c_str());
            break;
        }

        time_t now = real_time_clock();
        ReminderState state;
        status_t loaded = fRemembering ? ReminderState::Load(fOptions.statePath.String(), &state) : B_ENTRY_NOT_FOUND;
        if (loaded == B_NOT_ALLOWED || loaded == B_PERMISSION_DENIED)
            Remember(loaded, "cannot read " + fOptions.statePath.Std() + " (a link, or no file of its own)");
        // The first run starts from now: old deadlines are no news. A damaged file gives what could be
        // read of it, else now too, rather than every reminder of the past.
        if (loaded == B_OK || (loaded == B_BAD_DATA && state.shownUntil != 0))
            fTable.SetShownUntil(std::min(state.shownUntil, now));
        else
            fTable.SetShownUntil(now);
        for (const SnoozedReminder& snoozed : state.snoozes)
            fTable.Snooze(snoozed.path, snoozed.at, snoozed.original);

        fMonitor = std::make_unique<BNodeMonitor>(this);
        status_t watched = fMonitor->InitCheck() == B_OK ? Watch() : fMonitor->InitCheck();
        if (watched != B_OK) {
            fprintf(stderr, "%s: cannot watch %s: %s\n", kProgram, fFolder.String(), strerror_status(watched));
            break;
        }
        // Said at once, not only when a reminder is due: whoever starts it in a terminal wants to know.
        if (!fClient->StartServer())
            SayNoServer();
        Deliver(real_time_clock());
        SaveState();

        status = 0;
        bool running = true;
        while (running) {
            ArmTimer();
            struct pollfd fds[4] = {
                { fTimer, POLLIN, 0 },
                { fWake, POLLIN, 0 },
                { fSignals, POLLIN, 0 },
                { fClient->FileDescriptor(), fClient->PollEvents(), 0 },
            };
            if (poll(fds, 4, fClient->PollTimeout()) < 0) {
                if (errno == EINTR)
                    continue;
                fprintf(stderr, "%s: %s\n", kProgram, strerror(errno));
                status = 1;
                break;
            }
            if (fds[2].revents & POLLIN) {
                struct signalfd_siginfo info;
                while (read(fSignals, &info, sizeof(info)) == sizeof(info)) {
                    if (info.ssi_signo == SIGCHLD) {
                        while (waitpid(-1, nullptr, WNOHANG) > 0) { }
                    } else {
                        running = false;
                    }
                }
            }
            if (fds[0].revents & POLLIN) {
                uint64_t expirations = 0;
                if (read(fTimer, &expirations, sizeof(expirations)) < 0 && errno == ECANCELED)
                    ClockChanged(real_time_clock());
            }
            if (fds[1].revents & POLLIN)
                DrainEvents();
            if (fClient->Dispatch() != B_OK) {
                fprintf(stderr, "%s: %s\n", kProgram, fClient->LastError().c_str());
                status = 1;
                break;
            }
            time_t next = fTable.NextDue();
            now = real_time_clock();
            if ((next != 0 && next <= now) || (!fWaiting.empty() && fClient->ServerAvailable() && now >= fRetryAt))
                Deliver(now);
        }
        // Everything up to now has been seen, entries changed to a moment already past included: they are
        // not news at the next start.
        time_t end = real_time_clock();
        time_t next = fTable.NextDue();
        if (next != 0 && next <= end)
            end = next - 1;
        if (end > fTable.ShownUntil())
            fTable.SetShownUntil(end);
        SaveState();
    } while (false);

    fMonitor.reset();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    close(lock);
    return status;
}
