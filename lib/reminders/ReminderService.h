#pragma once

#include "reminders/ReminderSettings.h"
#include "reminders/ReminderTable.h"

#include <notification/NotificationClient.h>
#include <storage/NodeMonitor.h>
#include <support/String.h>
#include <support/SupportDefs.h>

#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The resident reminder service: watches an entries folder and shows a notification when a task falls
// due or an appointment is about to begin, through the desktop's notification server.
//
// Run's thread owns everything but the event queue. It sleeps in poll(2) on a CLOCK_REALTIME timerfd set
// to the next reminder (cancelled by the kernel when the clock is set or the computer wakes), on an
// eventfd the node monitor's thread signals, on a signalfd (SIGTERM, SIGINT and SIGHUP end it; SIGCHLD
// reaps the editors it started) and on the session bus; it does nothing between reminders and changes.
// What has been shown is kept in the state file, so that a reminder is shown once across restarts, and
// what fell due while the service was not running or the computer slept is shown at once, together;
// reminders due at one moment are shown together too. Where the state cannot be kept (a read-only state
// folder, a link in the state file's place, which is never followed) it reminds without remembering.
// An entries folder replaced by a link while it runs is followed to the folder the link names.
class ReminderService : public NodeMonitorTarget, public NotificationListener {
public:
    struct Options {
        // The entries folder, absolute (Tasks/ and Appointments/ under it, or entries anywhere below).
        BString folder;
        ReminderSettings settings;
        // Where the state is kept; empty for the state folder's file of this folder.
        BString statePath;
    };

    explicit ReminderService(const Options& options);
    ~ReminderService() override;

    // Runs until SIGTERM, SIGINT or SIGHUP; the exit status (0, or 1 after a message on stderr).
    int Run();

    // How late a reminder may be shown and still count as on time; later ones are "missed".
    static constexpr time_t kLate = 60;
    // How long after a server refused a notification it is asked again.
    static constexpr time_t kRetry = 30;

private:
    // The monitor's thread.
    void NodeMonitorEvent(const node_monitor_event& event) override;

    void NotificationServerChanged(bool present) override;
    void NotificationActionInvoked(uint32 id, const BString& action) override;
    void NotificationClosed(uint32 id, uint32 reason) override;

    status_t Watch(bool lookAgain = true);
    void WatchTarget(const BString& target);
    void Unwatch();
    bool Remember(status_t problem, const std::string& why);
    void DrainEvents();
    void Deliver(time_t now);
    bool Notify(const NotificationRequest& request, uint32* id);
    void SayNoServer();
    bool ShowOne(const EntryRow& row, const std::string& path, time_t original, time_t now, bool late);
    // Several reminders in one notification: those missed, or those due at one moment.
    bool ShowTogether(const std::vector<std::pair<EntryRow, std::string>>& rows, const std::vector<time_t>& originals,
        time_t now, bool late);
    BString BodyText(const BString& text) const;
    void SaveState();
    void ArmTimer();
    void ClockChanged(time_t now);
    void Complain(const std::string& message);

    Options fOptions;
    // The folder as given; the table's folder is what it names, once a link put in its place is followed.
    BString fFolder;
    ReminderTable fTable;
    std::unique_ptr<NotificationClient> fClient;
    std::unique_ptr<BNodeMonitor> fMonitor;
    bool fFolderWatched = false;
    bool fParentWatched = false;
    // The given folder is a link: the parent is watched too, so that the link changing is seen.
    bool fLinked = false;
    BString fParent;
    // False once the state cannot be kept: reminding goes on without it.
    bool fRemembering = true;

    int fTimer = -1;
    int fWake = -1;
    int fSignals = -1;

    // Fell due but not shown yet (no server, or it refused): shown when the server comes.
    std::vector<DueReminder> fWaiting;
    // The entries of each notification on screen, by the server's id, and the occurrences of those
    // that repeat (0 for the others), index by index.
    struct Shown {
        std::vector<std::string> paths;
        std::vector<time_t> originals;
    };
    std::map<uint32, Shown> fShown;
    bool fSaidNoServer = false;
    time_t fRetryAt = 0;
    std::string fLastComplaint;

    std::mutex fEventsLock;
    std::deque<node_monitor_event> fEvents; // guarded by fEventsLock
};
