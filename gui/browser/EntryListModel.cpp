/*
 * Keeps rows for two lists, tasks and appointments, in step with a folder's catalog. A scan's end,
 * a rescan or a catalog reset makes both lists whole again; other node monitor events note keyed
 * changes, and a filter setting makes the lists it touches whole. fKeys gives each path a key, and
 * fShownIn and fCategoryOf, indexed by that key, record which list holds the row and which
 * category it is counted under. Grow must have made room for a key before Show, Hide or Count use
 * it.
 */
#include "browser/EntryListModel.h"

#include "browser/EntryColumns.h"

#include <cstdio>
#include <kernel/OS.h>
#include <kernel/Parallel.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Gives a whole sentence with its full stop, since StatusText shows it as it is, both in the
// status line and in the empty lists.
BString folder_problem(const BString& folder, status_t status)
{
    const BString quoted = BString("\xE2\x80\x9C") + folder + BString("\xE2\x80\x9D");
    switch (status) {
    case B_ENTRY_NOT_FOUND:
        return BString("The folder ") + quoted + BString(" does not exist.");
    case B_PERMISSION_DENIED:
        return BString("The folder ") + quoted + BString(" cannot be read: permission denied.");
    case B_NOT_A_DIRECTORY:
        return quoted + BString(" is not a folder.");
    case B_LINK_LIMIT:
        return quoted + BString(" is a link; open the folder it points to.");
    default:
        return BString("The folder ") + quoted + BString(" cannot be read: ") + BString(strerror_status(status));
    }
}

std::string plural(size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Below this many rows a thread, starting threads costs more than it saves.
constexpr size_t kRowsAThread = 4096;

EntryListModel::List list_of(const EntryRow& row)
{
    return row.kind == ENTRY_TASK ? EntryListModel::TASKS : EntryListModel::APPOINTMENTS;
}

} // namespace

// A key has at most one place in changes, found through where. Noting 7, 9 and then 7 again leaves
// two changes: 7 with its newest row, then 9.
void EntryListModel::ListUpdate::Set(uint64 key, std::optional<BColumnRow>&& row)
{
    auto [place, added] = where.emplace(key, changes.size());
    if (added)
        changes.emplace_back(key, std::move(row));
    else
        changes[place->second].second = std::move(row);
}

EntryListModel::EntryListModel(const char* folder)
    : fFolder(folder)
    , fCatalog(folder)
{
    fFilters[APPOINTMENTS].SetKind(ENTRY_APPOINTMENT);
    fFilters[TASKS].SetTaskFilter(TASKS_ALL);
    fFilters[APPOINTMENTS].SetAppointmentFilter(APPOINTMENTS_UPCOMING);
}

void EntryListModel::SetSearch(const BString& text, Update* update)
{
    fFilters[TASKS].SetSearch(text);
    fFilters[APPOINTMENTS].SetSearch(text);
    RebuildList(TASKS, update);
    RebuildList(APPOINTMENTS, update);
}

void EntryListModel::SetCategory(bool all, bool none, const BString& category, Update* update)
{
    for (EntryFilter& filter : fFilters) {
        // all wins over none, and none over a name; the empty name stands for entries without a
        // category, as in fCategories.
        if (all)
            filter.ClearCategory();
        else
            filter.SetCategory(none ? BString() : category);
    }
    RebuildList(TASKS, update);
    RebuildList(APPOINTMENTS, update);
}

void EntryListModel::SetTaskFilter(task_filter filter, Update* update)
{
    fFilters[TASKS].SetTaskFilter(filter);
    RebuildList(TASKS, update);
}

void EntryListModel::SetAppointmentFilter(appointment_filter filter, Update* update)
{
    fFilters[APPOINTMENTS].SetAppointmentFilter(filter);
    RebuildList(APPOINTMENTS, update);
}

void EntryListModel::BeginScan()
{
    // The lists keep the rows they have; until FinishScan or Rescan sets this again, StatusText
    // says that entries are being read.
    fScanDone = false;
}

void EntryListModel::AddScanned(std::vector<EntryRow>&& batch)
{
    // Into the catalog alone: the lists get every row at the end, in one pass.
    fCatalog.AddRows(std::move(batch));
}

void EntryListModel::FinishScan(const ScanSummary& summary, Update* update)
{
    fCatalog.FinishScan(summary);
    fFolderStatus = summary.status;
    fScanDone = true;
    Rebuild(update, true);
}

void EntryListModel::Rescan(Update* update)
{
    fFolderStatus = fCatalog.Rescan();
    fScanDone = true;
    Rebuild(update, true);
}

void EntryListModel::Apply(const node_monitor_event& event, EntryReading* reading, Update* update)
{
    std::vector<CatalogChange> changes;
    // The catalog changes before Note runs, so Note looks rows up in the state after all of these
    // changes.
    fCatalog.Apply(event, reading, &changes);
    Note(changes, update);
}

const EntryRow* EntryListModel::RowFor(uint64 key) const
{
    BString path;
    return fKeys.PathOf(key, &path) ? fCatalog.Find(path) : nullptr;
}

void EntryListModel::Categories(std::set<std::string>* present, bool* uncategorised) const
{
    present->clear();
    *uncategorised = false;
    for (const auto& [name, count] : fCategories) {
        // Count leaves a category in place when its last row goes, so that the places held in
        // fCategoryOf stay right; such empty ones are passed over here.
        if (count == 0)
            continue;
        if (name.empty())
            *uncategorised = true;
        else
            present->insert(name);
    }
}

EntryListModel::Status EntryListModel::StatusText() const
{
    Status status;
    status.emptyTasks = "No tasks.";
    status.emptyAppointments = "No appointments.";
    if (!fScanDone) {
        status.line = "Reading entries\xE2\x80\xA6";
        status.emptyTasks = status.emptyAppointments = status.line;
    } else if (fCatalog.FolderStatus() != B_OK && fCatalog.FolderStatus() != B_NO_INIT) {
        // B_NO_INIT from the catalog does not end up here; the status of the last scan is asked
        // next.
        status.line = folder_problem(fFolder, fCatalog.FolderStatus());
        status.emptyTasks = status.emptyAppointments = status.line;
    } else if (fFolderStatus != B_OK) {
        status.line = folder_problem(fFolder, fFolderStatus);
        status.emptyTasks = status.emptyAppointments = status.line;
    } else {
        // Overdue among the tasks the search and the category let through, whatever the list shows.
        EntryFilter overdueFilter = fFilters[TASKS];
        overdueFilter.SetTaskFilter(TASKS_OVERDUE);
        overdueFilter.SetNow(real_time_clock());
        size_t overdue = 0;
        size_t tasks = 0;
        size_t appointments = 0;
        // Counted over the whole catalog, not the shown rows, so that an empty list can tell a
        // folder without tasks from filters that let none through.
        for (const EntryRow& row : fCatalog.Rows()) {
            (row.kind == ENTRY_TASK ? tasks : appointments)++;
            if (overdueFilter.Matches(row))
                overdue++;
        }
        std::string line = plural(fShownCount[TASKS], "task", "tasks") + " and "
            + plural(fShownCount[APPOINTMENTS], "appointment", "appointments") + " shown; " + std::to_string(overdue)
            + " overdue";
        if (fCatalog.CountUnreadable() > 0)
            line += "; " + plural(fCatalog.CountUnreadable(), "file", "files") + " could not be read";
        status.line = BString(line + ".");
        status.emptyTasks = tasks == 0
            ? "No tasks yet. To make one, click \xE2\x80\x9CNew Task\xE2\x80\x9D or press Ctrl+N."
            : "No tasks match. Clear the search or choose other filters to see more.";
        status.emptyAppointments = appointments == 0
            ? "No appointments yet. To make one, click \xE2\x80\x9CNew Appointment\xE2\x80\x9D or press Ctrl+N."
            : "No appointments match. Clear the search or choose other filters to see more.";
    }
    return status;
}

// Gives both filters one moment, which callers read back with Now() so that rows are made for the
// time they are matched at.
void EntryListModel::TakeNow()
{
    const time_t now = real_time_clock();
    fFilters[TASKS].SetNow(now);
    fFilters[APPOINTMENTS].SetNow(now);
}

void EntryListModel::Grow(uint64 key)
{
    // With 1000 places, key 1000 gives max(1001, 1500) = 1500 places. Both vectors keep one
    // length, and new places start as in no list and uncounted.
    if (key >= fShownIn.size()) {
        // In steps, so that keys made one by one cost no copy each.
        const size_t size = std::max<size_t>(key + 1, fShownIn.size() + fShownIn.size() / 2);
        fShownIn.resize(size, kNowhere);
        fCategoryOf.resize(size, kUncounted);
    }
}

// Takes back what was counted for the key before, then counts the row, if there is one. Calling it
// again for an unchanged row leaves the counts as they were.
void EntryListModel::Count(uint64 key, const EntryRow* row)
{
    uint32& place = fCategoryOf[key];
    if (place != kUncounted) {
        fCategories[place].second--;
        place = kUncounted;
    }
    if (row == nullptr)
        return;
    // The size before adding is the place a new category gets: with two known, a third name is
    // mapped to 2 and added at index 2.
    auto [found, added] = fCategoryPlace.try_emplace(row->category.Std(), static_cast<uint32>(fCategories.size()));
    if (added)
        fCategories.emplace_back(row->category.Std(), 0);
    fCategories[found->second].second++;
    place = found->second;
}

BColumnRow EntryListModel::RowOf(List list, const EntryRow& row, uint64 key, time_t now) const
{
    // Called from several threads at once by the rebuilds, so it must change nothing in the model.
    return list == TASKS ? EntryColumns::TaskRow(row, key, now) : EntryColumns::AppointmentRow(row, key);
}

void EntryListModel::Show(List list, uint64 key, const EntryRow* row, time_t now, Update* update)
{
    // The count goes up only if the row was not in this list yet; the row is noted either way,
    // since its cells may have changed.
    if (fShownIn[key] != list) {
        fShownIn[key] = static_cast<uint8>(list);
        fShownCount[list]++;
    }
    update->lists[list].Set(key, RowOf(list, *row, key, now));
}

void EntryListModel::Hide(List list, uint64 key, Update* update)
{
    // A key this list does not hold is left alone, so Note can call this for both lists without
    // upsetting the counts.
    if (fShownIn[key] != list)
        return;
    fShownIn[key] = kNowhere;
    fShownCount[list]--;
    update->lists[list].Set(key, std::nullopt);
}

void EntryListModel::Note(const std::vector<CatalogChange>& changes, Update* update)
{
    if (changes.empty())
        return;
    TakeNow();
    const time_t now = fFilters[TASKS].Now();
    for (const CatalogChange& change : changes) {
        if (change.kind == CatalogChange::RESET) {
            // Every row again: what was noted before is stale.
            Rebuild(update, true);
            // Changes after the reset need no work of their own: Rebuild reads the catalog, which
            // holds them already.
            return;
        }
        if (change.kind == CatalogChange::MOVED) {
            // The key goes with the entry, and so does its selection; the one it lands on goes.
            if (const uint64 taken = fKeys.Move(change.oldPath, change.path); taken != 0) {
                // KeyFor below gives the moved entry's key, so the displaced one has to be
                // uncounted and hidden here.
                Count(taken, nullptr);
                Hide(TASKS, taken, update);
                Hide(APPOINTMENTS, taken, update);
            }
        }
        const uint64 key = fKeys.KeyFor(change.path);
        Grow(key);
        // When Find gives null for another kind of change, the entry is treated as removed too.
        const EntryRow* row = change.kind == CatalogChange::REMOVED ? nullptr : fCatalog.Find(change.path);
        Count(key, row);
        if (row == nullptr) {
            Hide(TASKS, key, update);
            Hide(APPOINTMENTS, key, update);
            fKeys.Forget(change.path);
            continue;
        }
        const List list = list_of(*row);
        // This comes before Show because fShownIn holds one list for a key: once Show wrote the
        // new list, Hide would no longer see the old one as holding the row, and the row would
        // stay there.
        Hide(list == TASKS ? APPOINTMENTS : TASKS, key, update);
        if (fFilters[list].Matches(*row))
            Show(list, key, row, now, update);
        else
            Hide(list, key, update);
    }
}

void EntryListModel::RebuildList(List list, Update* update)
{
    TakeNow();
    const time_t now = fFilters[TASKS].Now();
    const std::vector<EntryRow>& rows = fCatalog.Rows();
    const std::vector<uint32> chosen = fFilters[list].Select(rows);
    std::vector<const BString*> paths;
    paths.reserve(chosen.size());
    for (uint32 index : chosen)
        paths.push_back(&rows[index].path);
    std::vector<uint64> keys;
    fKeys.KeysFor(paths, &keys);
    Grow(fKeys.Bound());
    // This list's old marks go before the new ones are set, or rows the filter no longer lets
    // through would still pass as held. The other list's marks stay.
    for (uint8& shown : fShownIn) {
        if (shown == list)
            shown = kNowhere;
    }
    // Sized beforehand, so that each thread assigns to places of its own and none makes the vector
    // move.
    std::vector<BColumnRow> whole(chosen.size());
    run_in_parallel(chosen.size(), kRowsAThread, [&](size_t first, size_t last) {
        for (size_t i = first; i < last; i++)
            whole[i] = RowOf(list, rows[chosen[i]], keys[i], now);
    });
    for (uint64 key : keys)
        fShownIn[key] = static_cast<uint8>(list);
    fShownCount[list] = whole.size();
    // Keyed changes noted earlier for this list are dropped, as the whole rows take their place.
    update->lists[list] = ListUpdate();
    update->lists[list].whole = std::move(whole);
}

void EntryListModel::Rebuild(Update* update, bool recount)
{
    TakeNow();
    const time_t now = fFilters[TASKS].Now();
    const std::vector<EntryRow>& rows = fCatalog.Rows();
    std::vector<const BString*> paths;
    paths.reserve(rows.size());
    for (const EntryRow& row : rows)
        paths.push_back(&row.path);
    // The keys (a search of the map a row) on a thread of their own while the rows are made.
    std::vector<uint64> keys;
    std::thread keying([&] { fKeys.KeysFor(paths, &keys); });
    // Which list each row goes to, and where, first; then the rows are made on a few threads (a row's
    // cells are plain functions of its entry), each into its own place.
    std::vector<uint32> place(rows.size());
    std::vector<uint8> in(rows.size(), kNowhere);
    run_in_parallel(rows.size(), kRowsAThread, [&](size_t first, size_t last) {
        for (size_t i = first; i < last; i++) {
            const List list = list_of(rows[i]);
            if (fFilters[list].Matches(rows[i]))
                in[i] = static_cast<uint8>(list);
        }
    });
    size_t counts[2] = { 0, 0 };
    // One pass in order, as a place depends on the rows before it: in = {0, 2, 1, 0} gives places
    // 0, none, 0 and 1, and counts of 2 and 1.
    for (size_t i = 0; i < rows.size(); i++) {
        if (in[i] != kNowhere)
            place[i] = static_cast<uint32>(counts[in[i]]++);
    }
    std::vector<BColumnRow> whole[2] = { std::vector<BColumnRow>(counts[0]), std::vector<BColumnRow>(counts[1]) };
    run_in_parallel(rows.size(), kRowsAThread, [&](size_t first, size_t last) {
        for (size_t i = first; i < last; i++) {
            if (in[i] != kNowhere)
                whole[in[i]][place[i]] = RowOf(static_cast<List>(in[i]), rows[i], 0, now);
        }
    });
    // The keys may be read from here on; until now the other thread was filling them, which is why
    // RowOf was given 0 as the key.
    keying.join();

    Grow(fKeys.Bound());
    std::fill(fShownIn.begin(), fShownIn.end(), kNowhere);
    if (recount) {
        // Cleared together with the counts: otherwise Count would take a row off a category
        // already at 0, and the unsigned count would wrap.
        std::fill(fCategoryOf.begin(), fCategoryOf.end(), kUncounted);
        for (auto& category : fCategories)
            category.second = 0;
    }
    // On one thread, since Count changes the shared category counts. Shown rows get their real key
    // here in place of the 0.
    for (size_t i = 0; i < rows.size(); i++) {
        if (recount)
            Count(keys[i], &rows[i]);
        if (in[i] != kNowhere) {
            whole[in[i]][place[i]].SetKey(keys[i]);
            fShownIn[keys[i]] = in[i];
        }
    }
    // Paths that are no entry any more keep no key (when there are more keys than rows).
    if (recount && fKeys.Count() != rows.size())
        fKeys.Retain([this](uint64 key) { return fCategoryOf[key] != kUncounted; });
    for (int list = TASKS; list <= APPOINTMENTS; list++) {
        // The size is read before the move below empties the vector.
        fShownCount[list] = whole[list].size();
        update->lists[list] = ListUpdate();
        update->lists[list].whole = std::move(whole[list]);
    }
}
