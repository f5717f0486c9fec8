/*
 * A thread of its own loops in Main: it reads the settings, sleeps until a sync is due or a flag
 * changes, and calls RunOnce without the lock. SyncNow and EntriesChanged only set state under
 * fLock and wake it, so their caller does not wait for a sync. RunOnce reads the settings afresh,
 * runs the engine and reports through Post. The thread lives from Start until the destructor sets
 * fStopping and joins it.
 */
#include "browser/SyncScheduler.h"

#include "syncing/SyncEngine.h"
#include "syncing/SyncSettings.h"
#include "syncing/SyncSetup.h"

#include <Looper.h>
#include <Message.h>

#include <ctime>

namespace {

// The settings file is read again this often, so that a sync set up while the window is open starts.
constexpr std::chrono::seconds kSettingsCheck { 60 };

std::string ClockTime()
{
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char text[16];
    strftime(text, sizeof(text), "%H:%M", &local);
    return text;
}

// A last of min() means no run yet and gives the clock's epoch, taken as long past, so the first
// sync is due at once. With a last run at second 100 and an interval of 900, the next is due at
// 1000.
std::chrono::steady_clock::time_point Due(std::chrono::steady_clock::time_point last, time_t interval)
{
    if (last == std::chrono::steady_clock::time_point::min())
        return std::chrono::steady_clock::time_point();
    return last + std::chrono::seconds(interval);
}

} // namespace

SyncScheduler::SyncScheduler(std::string folder, BLooper* target)
    : fFolder(std::move(folder))
    , fTarget(target)
{
}

SyncScheduler::~SyncScheduler()
{
    {
        std::lock_guard lock(fLock);
        fStopping = true;
    }
    fWake.notify_all();
    // Joined before the members are destroyed, since the thread uses them to its end; without a
    // Start there is no thread to join.
    if (fThread.joinable())
        fThread.join();
}

void SyncScheduler::Start()
{
    if (!fThread.joinable())
        fThread = std::thread([this] { Main(); });
}

void SyncScheduler::SyncNow()
{
    {
        std::lock_guard lock(fLock);
        fAsked = true;
    }
    fWake.notify_all();
}

void SyncScheduler::EntriesChanged()
{
    {
        std::lock_guard lock(fLock);
        fChanged = true;
        fChangedAt = Clock::now();
        fChanges++;
    }
    fWake.notify_all();
}

void SyncScheduler::Post(uint32 what, const std::string& text, bool failed)
{
    BMessage message(what);
    message.AddString("text", text.c_str());
    message.AddBool("failed", failed);
    fTarget->PostMessage(&message);
}

void SyncScheduler::Main()
{
    // Without a run yet, the first interval is over at once: a window that opens brings its entries up to date.
    Clock::time_point lastRun = Clock::time_point::min();
    for (;;) {
        SyncSettings settings;
        std::string problem;
        const bool configured = SyncSettings::Load(SyncSettings::DefaultPath().String(), &settings, &problem) == B_OK
            && settings.Configured();

        std::unique_lock lock(fLock);
        Clock::time_point wake = Clock::now() + kSettingsCheck;
        if (configured && settings.interval > 0)
            wake = std::min(wake, Due(lastRun, settings.interval));
        if (configured && settings.afterSave && fChanged)
            wake = std::min(wake, fChangedAt + kQuietAfterChange);
        // A change moves the time of the next sync: wake to reckon it again.
        const uint64 seen = fChanges;
        // With saves at seconds 100 and 103, the first sets the wake to 105; the second ends that
        // wait and sets it to 108, so a burst of saves gives one sync, 5 seconds after the last.
        fWake.wait_until(lock, wake, [&] { return fStopping || fAsked || fChanges != seen; });
        if (fStopping)
            return;
        const Clock::time_point now = Clock::now();
        bool due = fAsked;
        if (configured && settings.interval > 0 && now >= Due(lastRun, settings.interval))
            due = true;
        if (configured && settings.afterSave && fChanged && now >= fChangedAt + kQuietAfterChange)
            due = true;
        if (!due)
            continue;
        // Cleared before the run and not again after it, so that a SyncNow during a sync brings
        // one more.
        fAsked = false;
        fChanged = false;
        lock.unlock();

        RunOnce();
        // Set after a failed run too: the interval to the next try counts from the end of this
        // one.
        lastRun = Clock::now();
        // What the sync itself changed here is no news to the next one.
        std::lock_guard relock(fLock);
        fChanged = false;
    }
}

void SyncScheduler::RunOnce()
{
    SyncSettings settings;
    std::string problem;
    const BString path = SyncSettings::DefaultPath();
    status_t status = SyncSettings::Load(path.String(), &settings, &problem);
    if (status == B_ENTRY_NOT_FOUND) {
        Post(kSyncFinished,
            "Sync is not set up: write the server\xE2\x80\x99s address, your user name and a password command into "
                + path.Std() + ".",
            true);
        return;
    }
    SyncEngine::Options options;
    if (status != B_OK || !SyncSetup::MakeOptions(settings, fFolder, false, &options, &problem)) {
        Post(kSyncFinished, "Sync could not start: " + problem + ".", true);
        return;
    }
    // A window that waits for the end of a sync should not wait long.
    options.account.timeoutMs = 30'000;
    options.lockWaitMs = 1'000;
    options.progress
        = [this](const std::string& text) { Post(kSyncProgress, "Syncing: " + text + "\xE2\x80\xA6", false); };
    // The engine may call this during its run, so Main has to let fLock go before RunOnce: the
    // mutex is not recursive.
    options.stopRequested = [this] {
        std::lock_guard lock(fLock);
        return fStopping;
    };
    Post(kSyncProgress, "Syncing\xE2\x80\xA6", false);
    SyncEngine engine(options);
    SyncReport report;
    engine.Run(&report);

    std::string text = "Last sync at " + ClockTime() + ": " + report.Summary();
    if (!report.errors.empty())
        text += " \xE2\x80\x93 " + report.errors.front();
    else if (!report.conflicts.empty())
        text += " \xE2\x80\x93 " + report.conflicts.front();
    Post(kSyncFinished, text + ".", report.Failed());
}
