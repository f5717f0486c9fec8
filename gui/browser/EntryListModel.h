#pragma once

#include "browser/EntryKeys.h"
#include "catalog/EntryCatalog.h"
#include "catalog/EntryFilter.h"
#include "catalog/EntryScanner.h"

#include <interface/ColumnRow.h>
#include <storage/NodeMonitor.h>
#include <support/String.h>
#include <support/SupportDefs.h>

#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// The browser's two lists as rows, apart from the views that show them: the entries of a folder (the
// catalog), the filters each list shows them by, the keys that name the rows, which rows each list
// holds, the categories present and the status line's counts. Each change (a scan's end, events, a
// filter chosen) comes back as an Update that the window hands to its list views as it is; the counts
// then tell what the lists hold. Needs no display: the rows are plain BColumnRow values.
//
// Threads: the model is its owner's (the window's thread); only its keys (Keys()) are shared, with the
// change reader. "Now" is real_time_clock() at each change.
class EntryListModel {
public:
    enum List : int { TASKS = 0, APPOINTMENTS = 1 };

    // What one list is to become: all of whole when given (its rows exactly these), then the keyed
    // changes: a row to add or change it, nothing to remove that key. A key noted twice: the last one
    // counts; the order is the one they were first noted in.
    struct ListUpdate {
        std::optional<std::vector<BColumnRow>> whole;
        std::vector<std::pair<uint64, std::optional<BColumnRow>>> changes;
        std::unordered_map<uint64, size_t> where; // key to its place in changes
        void Set(uint64 key, std::optional<BColumnRow>&& row);
        bool Empty() const { return !whole && changes.empty(); }
    };
    struct Update {
        ListUpdate lists[2];
        bool Empty() const { return lists[0].Empty() && lists[1].Empty(); }
    };
    // The status line and what each list says while it is empty.
    struct Status {
        BString line;
        BString emptyTasks;
        BString emptyAppointments;
    };

    // folder: absolute. Tasks: all; appointments: upcoming.
    explicit EntryListModel(const char* folder);

    const BString& Folder() const { return fFolder; }
    const EntryCatalog& Catalog() const { return fCatalog; }
    EntryKeys* Keys() { return &fKeys; }
    const EntryFilter& TaskFilter() const { return fFilters[TASKS]; }
    const EntryFilter& AppointmentFilter() const { return fFilters[APPOINTMENTS]; }

    // The filters; each change gives the lists it touches whole again.
    void SetSearch(const BString& text, Update* update);
    // all: every category; else none: entries without one; else that one.
    void SetCategory(bool all, bool none, const BString& category, Update* update);
    void SetTaskFilter(task_filter filter, Update* update);
    void SetAppointmentFilter(appointment_filter filter, Update* update);

    // An asynchronous scan (EntryScanner): begun, its batches as they come, then its end. The lists
    // get the scan's rows at its end, in one pass; events applied meanwhile show as they come.
    void BeginScan();
    void AddScanned(std::vector<EntryRow>&& batch);
    void FinishScan(const ScanSummary& summary, Update* update);
    // Reads the folder now, on this thread, for when no scan can be started.
    void Rescan(Update* update);
    // One node monitor event, with its file read already when given (EntryCatalog::Apply).
    void Apply(const node_monitor_event& event, EntryReading* reading, Update* update);
    // Whether a scan has ended (or a rescan was made) since the last BeginScan.
    bool ScanDone() const { return fScanDone; }
    // The folder's status at the last scan: B_OK, or why it could not be listed; B_NO_INIT before one.
    status_t FolderStatus() const { return fFolderStatus; }

    // The rows the list holds once every update given so far is handed to it.
    size_t CountShown(List list) const { return fShownCount[list]; }
    // The row a key names; null for none.
    const EntryRow* RowFor(uint64 key) const;
    // The categories the rows have, and whether some have none.
    void Categories(std::set<std::string>* present, bool* uncategorised) const;
    Status StatusText() const;

private:
    void Rebuild(Update* update, bool recount);
    void RebuildList(List list, Update* update);
    void Note(const std::vector<CatalogChange>& changes, Update* update);
    void Show(List list, uint64 key, const EntryRow* row, time_t now, Update* update);
    void Hide(List list, uint64 key, Update* update);
    BColumnRow RowOf(List list, const EntryRow& row, uint64 key, time_t now) const;
    void Count(uint64 key, const EntryRow* row);
    void Grow(uint64 key);
    void TakeNow();

    BString fFolder;
    EntryCatalog fCatalog;
    EntryFilter fFilters[2];
    EntryKeys fKeys;
    bool fScanDone = false;
    status_t fFolderStatus = B_NO_INIT;

    // By key: the list that holds its row (kNowhere, TASKS or APPOINTMENTS) and its category's place in
    // fCategories (kUncounted when it has no row).
    static constexpr uint8 kNowhere = 2;
    static constexpr uint32 kUncounted = UINT32_MAX;
    std::vector<uint8> fShownIn;
    std::vector<uint32> fCategoryOf;
    size_t fShownCount[2] = { 0, 0 };
    // The categories met, each with the rows that have it now ("" for rows without one).
    std::vector<std::pair<std::string, uint32>> fCategories;
    std::unordered_map<std::string, uint32> fCategoryPlace;
};
