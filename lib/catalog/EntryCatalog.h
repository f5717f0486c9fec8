#pragma once

#include "catalog/EntryReader.h"
#include "catalog/EntryRow.h"
#include "catalog/EntryScanner.h"

#include <storage/NodeMonitor.h>
#include <support/String.h>
#include <support/SupportDefs.h>

#include <set>
#include <unordered_map>
#include <vector>

// What applying an event or a scan changed, for a view that updates itself.
struct CatalogChange {
    enum Kind : uint8 {
        ADDED, // a row for path is new
        CHANGED, // the row for path was read again and differs
        REMOVED, // the row for path is gone
        MOVED, // the row of oldPath is now at path (and may differ too)
        RESET, // all rows were replaced (a rescan): read them all again
    };
    Kind kind;
    BString path;
    BString oldPath;
};

// One file read for an event on another thread (the monitor's), to be applied on the catalog's.
struct EntryReading {
    entry_read result = READ_GONE;
    EntryRow row;
};

// The live set of entries (tasks and appointments) under one folder: the rows of a scan, kept current by
// node monitor events, each applied by reading again only the file it names (a folder's event: the
// entries under that folder).
// Unreadable files are counted, not kept as rows. An event after a queue overflow (B_RESCAN_NEEDED) makes
// one full rescan. Owned and used by one thread at a time (a window's looper, the reminder service's
// loop); Apply and Rescan read files on that thread (Rescan with reader threads, waiting for them).
// Typical use: Rescan (or Start an EntryScanner and AddRows its batches, then FinishScan), then watch
// Folder() with a BNodeMonitor (WatchFlags) and Apply each event. Start watching before the first scan
// ends so that nothing made meanwhile is missed; events for rows not read yet are harmless.
class EntryCatalog {
public:
    explicit EntryCatalog(const char* folder);

    const BString& Folder() const { return fFolder; }
    // The flags a BNodeMonitor should watch Folder() with.
    static uint32 WatchFlags();

    // Reads the whole folder again. The folder's status (B_OK or why it cannot be listed).
    status_t Rescan(std::vector<CatalogChange>* changes = nullptr);
    // An asynchronous scan's results, handed in on the owner's thread: BeginScan when the EntryScanner
    // starts, its batches as they come, then the summary, which ends the scan (rows the scan did not find
    // are dropped then: they are gone). Events applied meanwhile win over the scan's older reading of the
    // same file. A canceled scan's summary drops nothing.
    void BeginScan();
    void AddRows(std::vector<EntryRow>&& batch, std::vector<CatalogChange>* changes = nullptr);
    void FinishScan(const ScanSummary& summary, std::vector<CatalogChange>* changes = nullptr);

    // Applies one monitor event. changes (when given) receives what changed, nothing for an event that
    // changed no row (a save that rewrote the same values, a file that is no entry).
    void Apply(const node_monitor_event& event, std::vector<CatalogChange>* changes = nullptr);
    // The same with the file already read (EntryReader::Read of the event's path, after the event came)
    // for an event that ReadsFile; its row is taken. Null reads as Apply does.
    void Apply(const node_monitor_event& event, EntryReading* reading, std::vector<CatalogChange>* changes);
    // The events for which Apply reads one file, the event's: a file made or changed.
    static bool ReadsFile(const node_monitor_event& event);

    // The rows, in no particular order; indices are valid until the next change.
    const std::vector<EntryRow>& Rows() const { return fRows; }
    // The index of the row for a path, or -1.
    int32 IndexOf(const BString& path) const;
    const EntryRow* Find(const BString& path) const;
    uint32 CountUnreadable() const { return static_cast<uint32>(fUnreadable.size()); }
    // The folder's status at the last scan: B_OK, or why it could not be listed.
    status_t FolderStatus() const { return fFolderStatus; }
    // Rescans done, the first one included; for tests and for a status line.
    uint32 CountRescans() const { return fRescans; }

private:
    void Refresh(const BString& path, std::vector<CatalogChange>* changes, EntryReading* reading = nullptr,
        bool leaveGone = false);
    void RefreshTree(const BString& folder, std::vector<CatalogChange>* changes);
    void RemovePath(const BString& path, std::vector<CatalogChange>* changes);
    void RemoveTree(const BString& folder, std::vector<CatalogChange>* changes);
    void MoveTree(const BString& from, const BString& to, std::vector<CatalogChange>* changes);
    bool InWatchedTree(const BString& path) const;
    // The row's index.
    size_t Put(EntryRow&& row, std::vector<CatalogChange>* changes);
    void EraseAt(size_t index);

    BString fFolder;
    std::vector<EntryRow> fRows;
    std::unordered_map<std::string, size_t> fIndex; // path to index in fRows
    std::set<std::string> fUnreadable;
    // Beside each row: whether an asynchronous scan has handed it in so far (a flag a row rather than a
    // set of paths, which cost a copy of each path and a search of them all at the scan's end).
    std::vector<uint8> fScanSeen;
    std::set<std::string> fEventTouched; // paths events have read or removed during that scan
    bool fScanning = false;
    status_t fFolderStatus = B_NO_INIT;
    uint32 fRescans = 0;
};
