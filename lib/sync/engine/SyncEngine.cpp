/*
 * Runs one whole sync: it takes a lock file, loads the saved state, settles which collections to
 * use, scans the local entries, hands the collections one by one to a CollectionSync and saves the
 * state. FindTargets goes by the options, then by the cached discovery, then by the server;
 * fTargetsCached tells CollectionSync whether the cache was used, and when a collection turns out
 * to be gone Run has the server asked again. Stop works from another thread through fClient, which
 * fClientLock guards and which is set only while Run has its client. Failures end up in the
 * report, as Run returns nothing.
 */
#include "sync/engine/SyncEngine.h"

#include "entries/EntryStore.h"

#include <net/Url.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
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
        // Closing the descriptor also drops the lock. The file stays, so that the next run locks
        // the same one.
        if (fFd >= 0)
            close(fFd);
    }
    status_t Take(const std::string& path, int waitMs)
    {
        // O_NOFOLLOW refuses a symbolic link in the file's place; O_CLOEXEC keeps a program
        // started meanwhile from holding the lock on after this run.
        fFd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fFd < 0)
            return status_from_errno(errno);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        // Polls, as a blocking flock could not keep to the deadline. The lock is tried at least
        // once, even with a wait of 0; with 120 ms it is tried at about 0, 50, 100 and 150 ms, so
        // the wait may overrun by one sleep.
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

std::string Words(const std::string& what, const CalDavResult& result)
{
    return what + ": " + result.message;
}

} // namespace

SyncEngine::SyncEngine(Options options)
    : fOptions(std::move(options))
    , fControl(fOptions.progress, fOptions.stopRequested)
{
}

SyncEngine::~SyncEngine() = default;

void SyncEngine::Stop()
{
    // Under the lock there are two cases: the client is registered and is stopped here, or Run
    // registers it later and finds the flag set.
    std::lock_guard lock(fClientLock);
    fControl.Stop();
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
    std::string bodiesFolder = statePath.Std() + ".items";
    // A folder that exists already is fine. Any other failure does not end the run, which goes on
    // with an empty folder name.
    if (mkdir(bodiesFolder.c_str(), 0700) != 0 && errno != EEXIST)
        bodiesFolder.clear();
    const ItemBodies bodies(bodiesFolder);
    RunLock lock;
    // Taken before the state is loaded, so that a run that had to wait reads what the run before
    // it saved.
    status = lock.Take(statePath.Std() + ".lock", fOptions.lockWaitMs);
    if (status != B_OK) {
        report->errors.push_back(status == B_BUSY ? "another sync of this folder with this account is still running"
                                                  : std::string("the sync's lock file: ") + strerror_status(status));
        return;
    }
    // The hidden folders that new entries are made whole in go with the run, not with the process.
    struct StagingRelease {
        // Declared after the lock and so destroyed before it: the staging folders go while this
        // run still keeps others out.
        ~StagingRelease() { EntryStore::ReleaseStaging(); }
    } stagingRelease;
    SyncState state;
    status = SyncState::Load(statePath.String(), &state);
    // A missing state file is what a first sync finds, so it gets no note.
    if (status != B_OK && status != B_ENTRY_NOT_FOUND)
        report->notes.push_back("the state of the last sync could not be read, so every item is compared anew");

    fControl.Progress("Connecting to " + account);
    CalDavClient client(fOptions.account);
    // Stop reaches the client from another thread while this run has it.
    struct Reachable {
        SyncEngine* engine;
        Reachable(SyncEngine* theEngine, CalDavClient* client)
            : engine(theEngine)
        {
            std::lock_guard lock(engine->fClientLock);
            engine->fClient = client;
            // A Stop() that came before this point found no client to stop, so its flag is passed
            // on here.
            if (engine->fControl.Stopped())
                client->Stop();
        }
        ~Reachable()
        {
            // This runs before the client is destroyed, as it was declared after it, so Stop()
            // cannot reach a client that is gone.
            std::lock_guard lock(engine->fClientLock);
            engine->fClient = nullptr;
        }
    } reachable(this, &client);
    std::vector<Target> targets;
    // Returning here leaves the state file as it was.
    if (!FindTargets(client, &state, true, &targets, report))
        return;

    bool tasks = false;
    bool events = false;
    for (const Target& target : targets) {
        tasks = tasks || target.tasks;
        events = events || target.events;
    }
    fControl.Progress("Reading the entries");
    LocalEntries locals(fOptions.folder);
    locals.Scan(tasks, events, state);

    for (size_t t = 0; t < targets.size(); t++) {
        // Leaves the loop rather than the method, so that what the collections before this one
        // recorded is still saved below.
        if (fControl.Stopping(report))
            break;
        const CollectionSync::Settings settings { fOptions.folder, fOptions.allowEmptying, fTargetsCached };
        CollectionSync sync(
            client, targets[t], settings, &locals, bodies, fControl, &state.collections[targets[t].href], report);
        if (sync.Run() == CollectionSync::Outcome::kGone) {
            // A collection of last time's discovery has gone: ask the server again, once.
            std::vector<Target> found;
            if (!FindTargets(client, &state, false, &found, report))
                break;
            // The list just found was asked for without the cache, so fTargetsCached is false from
            // here on and the settings of the next round say so.
            targets = found;
            // The loop's t++ wraps this round to 0, so the new list is gone through from its
            // start, with any collection that was done before.
            t = static_cast<size_t>(-1);
            continue;
        }
        // With tasks and appointments in two collections, a failure in the first leaves the second
        // to the next run.
        if (report->failed)
            break;
    }

    // Comes before Save, so that what it puts in the state reaches the file.
    locals.KeepCache(&state);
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
    // Brings an href or a URL to a path that ends in a slash. Targets are compared as strings and
    // SyncPlan matches items by this prefix, so "/cal/work" and "/cal/work/" must come out the
    // same. An empty path stays empty, for the check below.
    auto hrefOf = [&](const std::string& value) {
        std::string href = Url::Path(Url::Resolve(fOptions.account.url, value));
        if (!href.empty() && href.back() != '/')
            href += '/';
        return href;
    };
    std::string tasks = fOptions.tasks.empty() ? std::string() : hrefOf(fOptions.tasks);
    std::string events = fOptions.appointments.empty() ? std::string() : hrefOf(fOptions.appointments);
    // An option that was given but yields no path ends the run; falling back to discovery could
    // sync with a collection the user did not choose.
    if ((!fOptions.tasks.empty() && tasks.empty()) || (!fOptions.appointments.empty() && events.empty())) {
        report->errors.push_back("the collections given are no addresses on the server");
        report->failed = true;
        return false;
    }

    // What discovery found from this address last time, for what the options leave open.
    const std::string from = fOptions.account.url + "\n" + tasks + "\n" + events;
    // The cache counts only for the same account URL and the same options, which is why all three
    // are in the key. Both hrefs must be there too: while a kind has no calendar, later runs ask
    // the server again and find one that was added since.
    if ((tasks.empty() || events.empty()) && useCache && state->discoveredFrom == from
        && !state->discoveredTasks.empty() && !state->discoveredEvents.empty()) {
        tasks = state->discoveredTasks;
        events = state->discoveredEvents;
        fTargetsCached = true;
    } else if (tasks.empty() || events.empty()) {
        fControl.Progress("Looking for the account's calendars");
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
            // With /a/ taking both kinds and then /b/ taking tasks only, tasks get /b/ and events
            // get /a/. Empty when no calendar takes the kind.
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
        // Once a discovery is on record no calendar is made, so one that the user deletes later
        // does not come back.
        if (firstTime && !home.empty() && (tasks.empty() || events.empty())) {
            const std::string made = home + "wendlow/";
            const std::string kinds = tasks.empty() && events.empty() ? "tasks and appointments"
                : tasks.empty()                                       ? "tasks"
                                                                      : "appointments";
            fControl.Progress("Making a calendar for " + kinds);
            result = client.MakeCalendar(made, "Wendlow", true, true);
            if (result.Ok()) {
                report->notes.push_back("the account had no calendar for " + kinds
                    + ", so the calendar \"Wendlow\" was made for them at " + client.UrlOf(made));
                // Only the kind that had none moves in: with tasks in /a/ and no place for events,
                // tasks stay in /a/.
                tasks = tasks.empty() ? made : tasks;
                events = events.empty() ? made : events;
            } else {
                // Only a note, as the other kind may still have a calendar to sync with.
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
    // When both kinds share an href this one target takes both, and the test below keeps the
    // collection from being synced twice.
    if (!tasks.empty())
        targets->push_back({ tasks, true, tasks == events });
    if (!events.empty() && events != tasks)
        targets->push_back({ events, false, true });
    // When Run's first call ends here nothing is saved, so the discovery recorded above is dropped
    // and the next run asks again.
    if (targets->empty()) {
        report->errors.push_back("the account has no calendar for tasks or appointments");
        report->failed = true;
        return false;
    }
    return true;
}
