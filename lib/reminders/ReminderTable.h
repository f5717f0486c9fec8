#pragma once

#include "catalog/EntryRow.h"
#include "reminders/ReminderSettings.h"

#include <storage/NodeMonitor.h>
#include <support/String.h>
#include <support/SupportDefs.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

// A reminder that has fallen due: its entry (a path relative to the table's folder) and the latest of
// the entry's reminder moments that passed, so that the caller can tell a late one from one on time.
struct DueReminder {
    std::string path;
    time_t at = 0;
    // A repeating entry's occurrence, by its original start; 0 for an entry that does not repeat.
    time_t original = 0;
};

// A reminder put off by the user, due again at a moment of its own.
struct SnoozedReminder {
    std::string path;
    time_t at = 0;
    time_t original = 0; // as DueReminder's
};

// The reminders still to come for the entries under one folder. An entry with alarms of its own
// (EntryFormat.h) is reminded at each of them instead of the settings' lead time, and not at all when they
// are off, kept small: only entries with a reminder
// after ShownUntil() are held, each as its path and its time, and nothing else of the file (what a
// notification shows is read when it is due). Kept current by node monitor events, each applied by
// reading again only the entries it names; a queue overflow (B_RESCAN_NEEDED) reads the whole folder.
// A repeating entry is held as the one occurrence whose reminders come next (SeriesReminder), and read
// again once they have passed: nothing is kept for the occurrences after it.
// Every reminder moment at or before ShownUntil() counts as handled: TakeDue moves it on. One thread
// owns a table; Rescan and Apply read files on it.
class ReminderTable {
public:
    ReminderTable(const BString& folder, const ReminderSettings& settings);

    const BString& Folder() const { return fFolder; }

    time_t ShownUntil() const { return fShownUntil; }
    void SetShownUntil(time_t moment) { fShownUntil = moment; }

    // Reads the whole folder again. The folder's status (B_OK or why it cannot be listed).
    status_t Rescan();
    // The clock was set back to now, before ShownUntil(): what comes again from now on is reminded of
    // again, rather than nothing until the clock catches up with a moment it should never have reached.
    void ClockSetBack(time_t now);
    // Applies one monitor event of the folder's recursive watch.
    void Apply(const node_monitor_event& event);

    // The earliest moment after ShownUntil() at which something falls due (snoozes included), or 0.
    time_t NextDue() const;
    // What fell due after ShownUntil() up to now, one item per entry, snoozes that came due included;
    // then ShownUntil() is now.
    std::vector<DueReminder> TakeDue(time_t now);

    // Puts an entry's reminder off until the moment at; a second snooze of one entry replaces the first.
    // original: the occurrence put off, of a repeating entry.
    void Snooze(const std::string& path, time_t at, time_t original = 0);
    // The same for many entries at once (a notification of several), in one pass; originals, when
    // given, go with the paths of the same index.
    void Snooze(const std::vector<std::string>& paths, time_t at, const std::vector<time_t>& originals = {});
    const std::vector<SnoozedReminder>& Snoozes() const { return fSnoozes; }

    // Whether an entry is reminded at all: a task not done with a deadline, an appointment with a start,
    // each unless its own alarms say otherwise.
    static bool Remindable(const EntryRow& row);
    // The moments of an entry's own alarms, earliest first, into own; false when it has none of its own
    // (then the lead time applies). Off gives true and no moments.
    static bool OwnMoments(const EntryRow& row, std::vector<time_t>* own);

    // Entries held (those with a reminder still to come), for tests and benchmarks.
    size_t CountEntries() const { return fItems.size(); }
    // The entry's reminder moments, earliest first; for tests.
    std::vector<time_t> MomentsOf(const std::string& path) const;
    // The path relative to Folder(), or empty when it is not inside the watched tree.
    std::string Relative(const BString& absolute) const;
    BString Absolute(const std::string& relative) const;

private:
    struct Item {
        std::string path;
        time_t time = 0; // the deadline or the start (of the occurrence held)
        time_t original = 0; // of the occurrence held; 0 when the entry does not repeat
        entry_kind kind = ENTRY_TASK;
        bool series = false;
        // The moments of the entry's own alarms, when it has them; most entries have none, and cost a
        // pointer.
        std::unique_ptr<std::vector<time_t>> own;
    };

    // The moments of an item, earliest first: *moments points at them, in fixed or in the item.
    size_t Moments(const Item& item, time_t fixed[2], const time_t** moments) const;
    bool Pending(const Item& item) const;
    // False when the entry has nothing to remind after ShownUntil().
    bool MakeItem(const EntryRow& row, Item* item) const;
    void Put(const EntryRow& row, const std::string& path);
    void Refresh(const std::string& path);
    void RefreshTree(const std::string& folder);
    void Remove(const std::string& path);
    void RemoveTree(const std::string& folder);
    void MoveTree(const std::string& from, const std::string& to);
    void DropSnooze(const std::string& path);
    std::vector<Item>::iterator Find(const std::string& path);
    std::vector<Item>::const_iterator Find(const std::string& path) const;

    BString fFolder;
    ReminderSettings fSettings;
    time_t fShownUntil = 0;
    std::vector<Item> fItems; // sorted by path
    std::vector<SnoozedReminder> fSnoozes;
};
