/*
 * Holds the entries that still have a reminder after fShownUntil, sorted by path, and beside them
 * the snoozes. Rescan fills the table from the folder and Apply keeps it current event by event;
 * MakeItem decides in both cases whether an entry is held. NextDue gives the moment to wait for,
 * and TakeDue hands out what is due, moves fShownUntil on and drops the used-up items or reads the
 * next occurrence of a series. MakeItem leaves out what lies at or before fShownUntil, so that
 * moment has to be set before the table is filled.
 */
#include "reminders/ReminderTable.h"

#include "catalog/EntryReader.h"
#include "catalog/EntryScanner.h"
#include "icalendar/EntryAlarms.h"
#include "reminders/SeriesReminder.h"

#include <algorithm>
#include <malloc.h>
#include <unordered_map>
#include <unordered_set>

namespace {

// Read on the owner's thread alone: reader threads would leave arenas and cached stacks resident in a
// process that stays for the whole session, for a scan that runs once at its start.
ScanOptions ScanOnThisThread()
{
    ScanOptions options;
    options.threads = 1;
    return options;
}

// The byte after the prefix has to be a slash: "Tasks/1" is under "Tasks", while "Tasks2/1" and
// "Tasks" itself are not.
bool IsUnder(const std::string& path, const std::string& folder)
{
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// A relative path whose folders (not its leaf) include a hidden one is outside the watched tree.
bool HiddenFolderOnTheWay(const std::string& path)
{
    // Each round looks at one folder name, and the part without a slash after it is the leaf. So
    // "a/.b/c" is hidden by its second part, while "a/.b" is not.
    for (size_t start = 0; start < path.size();) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            return false;
        if (path[start] == '.')
            return true;
        start = slash + 1;
    }
    return false;
}

} // namespace

ReminderTable::ReminderTable(const BString& folder, const ReminderSettings& settings)
    : fFolder(folder)
    , fSettings(settings)
{
    // IsUnder looks for the slash right after the folder's name, so with a trailing slash left on,
    // no path with single slashes would match.
    while (fFolder.Length() > 1 && fFolder.Std().back() == '/')
        fFolder = BString(fFolder.Std().substr(0, fFolder.Std().size() - 1));
}

std::string ReminderTable::Relative(const BString& absolute) const
{
    const std::string& path = absolute.Std();
    if (!IsUnder(path, fFolder.Std()))
        return std::string();
    std::string relative = path.substr(fFolder.Std().size() + 1);
    if (relative.empty() || HiddenFolderOnTheWay(relative))
        return std::string();
    return relative;
}

BString ReminderTable::Absolute(const std::string& relative) const
{
    return BString(fFolder.Std() + "/" + relative);
}

// The caller lends fixed for moments worked out from the settings, which are not stored. The
// pointer handed back is good only while both fixed and the item stay unchanged.
size_t ReminderTable::Moments(const Item& item, time_t fixed[2], const time_t** moments) const
{
    *moments = fixed;
    if (item.own) {
        *moments = item.own->data();
        return item.own->size();
    }
    if (item.kind == ENTRY_APPOINTMENT) {
        fixed[0] = item.time - fSettings.appointmentBefore;
        return 1;
    }
    // Without a lead time both moments would be the deadline, so one is given. With a deadline of
    // 10000 and a taskBefore of 900 the moments are 9100 and 10000, in ascending order as the
    // callers need.
    if (fSettings.taskBefore <= 0) {
        fixed[0] = item.time;
        return 1;
    }
    fixed[0] = item.time - fSettings.taskBefore;
    fixed[1] = item.time;
    return 2;
}

bool ReminderTable::Pending(const Item& item) const
{
    time_t fixed[2];
    const time_t* moments;
    size_t count = Moments(item, fixed, &moments);
    // The last moment is the latest, so it alone decides. The count is tested first because an
    // item may have no moments at all.
    return count != 0 && moments[count - 1] > fShownUntil;
}

bool ReminderTable::OwnMoments(const EntryRow& row, std::vector<time_t>* own)
{
    own->clear();
    if (!row.Has(FIELD_ALARMS))
        return false;
    std::vector<EntryAlarms::Trigger> triggers = EntryAlarms::ParseLenient(row.alarms);
    if (triggers.empty()) {
        // Off; or a text of which nothing is a trigger, which counts as absent, so that no reminder is lost.
        bool off = true;
        // Blank text ends as true with no moments, which switches the reminders off. Any other
        // character gives false, and the lead time applies.
        for (char c : row.alarms.Std())
            off = off && (c == ' ' || c == '\t');
        return off;
    }
    *own = EntryAlarms::Moments(triggers, row.kind == ENTRY_TASK ? row.deadline : row.start);
    return true;
}

// Does not look at fShownUntil, so an entry whose moments have all passed still counts. Rescan and
// Refresh rely on this to keep the snooze of such an entry.
bool ReminderTable::Remindable(const EntryRow& row)
{
    if (row.kind == ENTRY_TASK && row.IsDone())
        return false;
    std::vector<time_t> own;
    if (OwnMoments(row, &own))
        return !own.empty();
    return (row.kind == ENTRY_TASK ? row.deadline : row.start) != 0;
}

// Leaves item->path to the caller. When it returns false the item may be half filled and has to be
// thrown away.
bool ReminderTable::MakeItem(const EntryRow& row, Item* item) const
{
    item->kind = row.kind;
    if (SeriesReminder::Repeats(row)) {
        Occurrence occurrence;
        std::vector<time_t> moments;
        bool unreadable = false;
        if (SeriesReminder::NextToRemind(row, fShownUntil, fSettings.appointmentBefore, fSettings.taskBefore,
                &occurrence, &moments, &unreadable)) {
            // The occurrence's moments go into own, so Moments returns them as they are and works
            // out no lead time. The series flag makes TakeDue read the entry again once they have
            // passed.
            item->series = true;
            item->time = occurrence.start;
            item->original = occurrence.original;
            item->own = std::make_unique<std::vector<time_t>>(std::move(moments));
            return Pending(*item);
        }
        // Ended; or a series this version cannot read, reminded at the entry's own time rather than never.
        if (!unreadable)
            return false;
    }
    // A series that could not be read arrives here with the series flag still false, so it is
    // dropped after its moments like a plain entry.
    item->time = row.kind == ENTRY_TASK ? row.deadline : row.start;
    std::vector<time_t> own;
    if (OwnMoments(row, &own))
        item->own = std::make_unique<std::vector<time_t>>(std::move(own));
    return Pending(*item);
}

std::vector<ReminderTable::Item>::iterator ReminderTable::Find(const std::string& path)
{
    // Gives the first item not below the path, which may be another entry or the end. Callers
    // compare the path before they treat it as found.
    return std::lower_bound(
        fItems.begin(), fItems.end(), path, [](const Item& item, const std::string& key) { return item.path < key; });
}

std::vector<ReminderTable::Item>::const_iterator ReminderTable::Find(const std::string& path) const
{
    return std::lower_bound(
        fItems.begin(), fItems.end(), path, [](const Item& item, const std::string& key) { return item.path < key; });
}

void ReminderTable::Put(const EntryRow& row, const std::string& path)
{
    // One search serves both cases: it finds the item to replace, or the place where a new one
    // keeps the vector sorted.
    auto found = Find(path);
    bool present = found != fItems.end() && found->path == path;
    Item item;
    // Only the item goes here. A snooze of the path stays, since it may fall due after the entry's
    // own moments have passed.
    if (!Remindable(row) || !MakeItem(row, &item)) {
        if (present)
            fItems.erase(found);
        return;
    }
    if (present) {
        item.path = std::move(found->path);
        *found = std::move(item);
        return;
    }
    item.path = path;
    fItems.insert(found, std::move(item));
}

status_t ReminderTable::Rescan()
{
    std::vector<EntryRow> rows;
    ScanSummary summary;
    EntryScanner::Scan(fFolder.String(), &rows, &summary, ScanOnThisThread());
    fItems.clear();
    std::vector<std::string> remindable;
    for (const EntryRow& row : rows) {
        std::string path = Relative(row.path);
        if (path.empty() || !Remindable(row))
            continue;
        // Noted before MakeItem can turn the entry down. An appointment whose only reminder at
        // 9:45 was put off to 9:55 is no longer held as an item at 9:50, but its snooze has to
        // survive the scan.
        remindable.push_back(path);
        Item item;
        if (!MakeItem(row, &item))
            continue;
        item.path = std::move(path);
        fItems.push_back(std::move(item));
    }
    // Assigning an empty vector gives the memory back, where clear() would keep the capacity.
    rows = std::vector<EntryRow>();
    std::sort(fItems.begin(), fItems.end(), [](const Item& a, const Item& b) { return a.path < b.path; });
    fItems.shrink_to_fit();
    // binary_search below needs the paths in order.
    std::sort(remindable.begin(), remindable.end());
    std::erase_if(fSnoozes, [&remindable](const SnoozedReminder& snoozed) {
        return !std::binary_search(remindable.begin(), remindable.end(), snoozed.path);
    });
    remindable = std::vector<std::string>();
    // The scan's rows and the reader threads' arenas are garbage now; a resident service should not keep
    // the peak of its start.
    malloc_trim(0);
    return summary.status;
}

void ReminderTable::ClockSetBack(time_t now)
{
    if (now >= fShownUntil)
        return;
    // Has to be lowered before Rescan, which filters by it. With fShownUntil at 5000 and now at
    // 2000, an entry due at 3000 had been dropped and is held again after the scan.
    fShownUntil = now;
    // Entries whose reminders had all passed were not held.
    Rescan();
}

void ReminderTable::Refresh(const std::string& path)
{
    EntryRow row;
    // An entry that cannot be read, or a task now done, loses its snooze along with its item.
    if (EntryReader::Read(Absolute(path).String(), &row) != READ_ENTRY || !Remindable(row)) {
        Remove(path);
        return;
    }
    Put(row, path);
}

void ReminderTable::RefreshTree(const std::string& folder)
{
    std::vector<EntryRow> rows;
    ScanSummary summary;
    // A failed scan leaves the table as it was. A good one adds and updates but does not look for
    // items whose files are gone, so it suits folders that have just come into the tree.
    if (EntryScanner::Scan(Absolute(folder).String(), &rows, &summary, ScanOnThisThread()) != B_OK)
        return;
    for (const EntryRow& row : rows) {
        std::string path = Relative(row.path);
        if (!path.empty())
            Put(row, path);
    }
}

void ReminderTable::DropSnooze(const std::string& path)
{
    std::erase_if(fSnoozes, [&path](const SnoozedReminder& snoozed) { return snoozed.path == path; });
}

void ReminderTable::Remove(const std::string& path)
{
    auto found = Find(path);
    if (found != fItems.end() && found->path == path)
        fItems.erase(found);
    // Done even when no item was found, because a snoozed entry may have no moments of its own
    // left.
    DropSnooze(path);
}

void ReminderTable::RemoveTree(const std::string& folder)
{
    // The empty name stands for the whole folder. IsUnder could not serve for it, as it would look
    // for paths that begin with a slash.
    if (folder.empty()) {
        fItems.clear();
        fSnoozes.clear();
        return;
    }
    std::erase_if(fItems, [&folder](const Item& item) { return IsUnder(item.path, folder); });
    std::erase_if(fSnoozes, [&folder](const SnoozedReminder& snoozed) { return IsUnder(snoozed.path, folder); });
}

void ReminderTable::MoveTree(const std::string& from, const std::string& to)
{
    // No file is read, since a move changes no times. From "Work" to "Old/Work", the rest "/a" of
    // "Work/a" is kept with its slash and gives "Old/Work/a".
    for (Item& item : fItems) {
        if (IsUnder(item.path, from))
            item.path = to + item.path.substr(from.size());
    }
    // The new prefix may sort elsewhere, and Find needs the order.
    std::sort(fItems.begin(), fItems.end(), [](const Item& a, const Item& b) { return a.path < b.path; });
    for (SnoozedReminder& snoozed : fSnoozes) {
        if (IsUnder(snoozed.path, from))
            snoozed.path = to + snoozed.path.substr(from.size());
    }
}

void ReminderTable::Apply(const node_monitor_event& event)
{
    // Handled ahead of the name check, which would drop the event if it came without a name.
    if (event.opcode == B_RESCAN_NEEDED) {
        Rescan();
        return;
    }
    if (event.ref.name.IsEmpty())
        return;
    BString absolute = event.ref.Path();
    std::string path = Relative(absolute);
    // A hidden folder is outside the tree, wherever it is; a hidden file is an entry like any other.
    bool hidden = event.isDirectory && event.ref.name.String()[0] == '.';
    switch (event.opcode) {
    case B_ENTRY_CREATED:
    case B_ATTR_CHANGED:
    case B_ENTRY_WRITTEN:
        if (path.empty() || hidden)
            return;
        // A folder that arrives by a rename may already hold entries, so its tree is read. Other
        // folder events of these kinds change nothing in the table.
        if (!event.isDirectory)
            Refresh(path);
        else if (event.opcode == B_ENTRY_CREATED && event.byRename)
            RefreshTree(path);
        return;
    case B_ENTRY_REMOVED:
        // Tested before the empty path, because Relative gives an empty string for the watched
        // folder itself.
        if (absolute == fFolder)
            RemoveTree(std::string());
        else if (path.empty())
            return;
        else if (event.isDirectory)
            RemoveTree(path);
        else
            Remove(path);
        return;
    case B_ENTRY_MOVED: {
        std::string from = Relative(event.fromRef.Path());
        // Relative checks the folders above the leaf only, so a moved folder's own name has to be
        // tested here.
        bool fromHidden = event.isDirectory && event.fromRef.name.String()[0] == '.';
        bool fromInside = !from.empty() && !fromHidden;
        bool toInside = !path.empty() && !hidden;
        // A folder moved within the tree keeps its items under new paths. One that leaves, or
        // becomes hidden, is removed, and one that comes in, or is no longer hidden, is read.
        if (event.isDirectory) {
            if (fromInside && toInside)
                MoveTree(from, path);
            else if (fromInside)
                RemoveTree(from);
            else if (toInside)
                RefreshTree(path);
            return;
        }
        // A snooze goes with its entry; the entry's reminders come from reading it where it is now.
        std::vector<SnoozedReminder> snoozedAt;
        // Copied now because Remove(from) below drops the snooze.
        for (const SnoozedReminder& snoozed : fSnoozes) {
            if (fromInside && snoozed.path == from)
                snoozedAt.push_back(snoozed);
        }
        if (fromInside)
            Remove(from);
        if (!toInside)
            return;
        Refresh(path);
        EntryRow row;
        // Refresh does not tell whether the entry was accepted, so it is read once more; otherwise
        // a snooze could be left for a path that is not reminded at all.
        if (!snoozedAt.empty() && EntryReader::Read(absolute.String(), &row) == READ_ENTRY && Remindable(row))
            Snooze(path, snoozedAt.front().at, snoozedAt.front().original);
        return;
    }
    default:
        return;
    }
}

time_t ReminderTable::NextDue() const
{
    time_t next = 0;
    for (const Item& item : fItems) {
        time_t fixed[2];
        const time_t* moments;
        size_t count = Moments(item, fixed, &moments);
        for (size_t i = 0; i < count; i++) {
            // The moments ascend, so after a hit no later one of this item can be earlier.
            if (moments[i] > fShownUntil && (next == 0 || moments[i] < next)) {
                next = moments[i];
                break;
            }
        }
    }
    // Not compared with fShownUntil: a snooze whose moment has already passed stays in the list
    // until TakeDue hands it out, and so makes the result a moment in the past.
    for (const SnoozedReminder& snoozed : fSnoozes) {
        if (next == 0 || snoozed.at < next)
            next = snoozed.at;
    }
    return next;
}

std::vector<DueReminder> ReminderTable::TakeDue(time_t now)
{
    std::vector<DueReminder> due;
    // When now is not past fShownUntil the items have nothing new, but snoozes are still looked at
    // below.
    if (now > fShownUntil) {
        for (const Item& item : fItems) {
            time_t fixed[2];
            const time_t* moments;
            size_t count = Moments(item, fixed, &moments);
            time_t latest = 0;
            // Several missed moments become one reminder at the latest. With moments 9100 and
            // 10000, fShownUntil at 9000 and now at 10050, the entry is handed out once with
            // 10000.
            for (size_t i = 0; i < count; i++) {
                if (moments[i] > fShownUntil && moments[i] <= now)
                    latest = moments[i];
            }
            if (latest != 0)
                due.push_back({ item.path, latest, item.original });
        }
        // Belongs between the two passes: the one above needs the old value to find what fell due,
        // and Pending below needs the new one to tell which items are used up.
        fShownUntil = now;
        std::vector<std::string> moveOn;
        std::erase_if(fItems, [this, &moveOn](const Item& item) {
            if (Pending(item))
                return false;
            // Only noted here, since Refresh inserts into and erases from fItems and must not run
            // while erase_if walks it.
            if (item.series)
                moveOn.push_back(item.path);
            return true;
        });
        // A series whose occurrence has passed is held again at its next one.
        for (const std::string& path : moveOn)
            Refresh(path);
    }
    // Maps a path to its index in due, so that a snooze joins the reminder its entry already has
    // instead of adding a second.
    std::unordered_map<std::string, size_t> dueAt;
    for (size_t i = 0; i < due.size(); i++)
        dueAt.emplace(due[i].path, i);
    std::erase_if(fSnoozes, [&due, &dueAt, now](const SnoozedReminder& snoozed) {
        if (snoozed.at > now)
            return false;
        // due.size() is the index the new reminder gets if the path was not there and it is pushed
        // next.
        auto [same, added] = dueAt.emplace(snoozed.path, due.size());
        if (added) {
            due.push_back({ snoozed.path, snoozed.at, snoozed.original });
        } else if (snoozed.at >= due[same->second].at) {
            // The later moment wins, and on a tie the snooze with its occurrence. A moment at 1000
            // and a snooze at 1200 give one reminder at 1200; a snooze at 900 changes nothing, but
            // is used up all the same.
            due[same->second].at = snoozed.at;
            due[same->second].original = snoozed.original;
        }
        return true;
    });
    return due;
}

// Does not check that the entry is held, as its own moments have often passed by the time it is
// put off.
void ReminderTable::Snooze(const std::string& path, time_t at, time_t original)
{
    for (SnoozedReminder& snoozed : fSnoozes) {
        if (snoozed.path == path) {
            snoozed.at = at;
            snoozed.original = original;
            return;
        }
    }
    fSnoozes.push_back({ path, at, original });
}

void ReminderTable::Snooze(const std::vector<std::string>& paths, time_t at, const std::vector<time_t>& originals)
{
    std::unordered_set<std::string> snoozed(paths.begin(), paths.end());
    // Old snoozes of these paths go first, so the loop below can append without searching.
    std::erase_if(fSnoozes, [&snoozed](const SnoozedReminder& each) { return snoozed.count(each.path) != 0; });
    for (size_t i = 0; i < paths.size(); i++) {
        // Erasing from the set lets each path through once: for the paths a, b, a there are two
        // snoozes, and a takes the original at index 0. An index beyond originals gets 0, as for
        // an entry that does not repeat.
        if (snoozed.erase(paths[i]) != 0)
            fSnoozes.push_back({ paths[i], at, i < originals.size() ? originals[i] : 0 });
    }
}

std::vector<time_t> ReminderTable::MomentsOf(const std::string& path) const
{
    std::vector<time_t> result;
    auto found = Find(path);
    if (found == fItems.end() || found->path != path)
        return result;
    time_t fixed[2];
    const time_t* moments;
    size_t count = Moments(*found, fixed, &moments);
    for (size_t i = 0; i < count; i++) {
        // An item stays held for its last moment, so earlier ones may have passed: with 9100 and
        // 10000 and fShownUntil at 9500, only 10000 is given.
        if (moments[i] > fShownUntil)
            result.push_back(moments[i]);
    }
    return result;
}
