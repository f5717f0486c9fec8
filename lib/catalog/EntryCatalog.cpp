/*
 * Keeps a table of the entries under one folder current from full scans, the batches of an
 * asynchronous scan and node monitor events. fRows, fScanSeen and fIndex describe the same rows
 * and must change together; outside a full rescan, Put adds rows and EraseAt removes them. Apply
 * sends a file's event to Refresh or RemovePath and a folder's to the tree functions. While a scan
 * runs, these note paths in fEventTouched, and AddRows and FinishScan leave such paths alone so
 * that the newer reading wins.
 */
#include "catalog/EntryCatalog.h"

#include "catalog/EntryReader.h"

#include <storage/Entry.h>

namespace {

// Strictly below: a folder is not under itself, and the slash wanted after the prefix keeps
// "/a/bc" out of "/a/b".
bool IsUnder(const std::string& path, const std::string& folder)
{
    if (folder == "/")
        return path.size() > 1 && path[0] == '/';
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// Decides in Put whether a row read again counts as changed. A field missing here would be neither
// stored nor noted when it alone differs, so a new field of EntryRow belongs in this comparison.
bool SameRow(const EntryRow& a, const EntryRow& b)
{
    return a.path == b.path && a.kind == b.kind && a.priority == b.priority && a.status == b.status
        && a.deadline == b.deadline && a.start == b.start && a.end == b.end && a.summary == b.summary
        && a.description == b.description && a.category == b.category && a.alarms == b.alarms && a.repeat == b.repeat
        && a.fieldsRead == b.fieldsRead && a.fieldsNotUtf8 == b.fieldsNotUtf8;
}

void Note(std::vector<CatalogChange>* changes, CatalogChange::Kind kind, const BString& path,
    const BString& oldPath = BString())
{
    if (changes != nullptr)
        changes->push_back(CatalogChange { kind, path, oldPath });
}

} // namespace

// A folder that cannot be resolved leaves fFolder empty, and Rescan then returns the stored status
// without reading or noting anything.
EntryCatalog::EntryCatalog(const char* folder)
{
    entry_ref ref;
    if (folder != nullptr && std::string(folder) == "/")
        fFolder = "/";
    else if (folder != nullptr && get_ref_for_path(folder, &ref) == B_OK)
        fFolder = ref.Path();
    else
        fFolderStatus = B_BAD_VALUE;
}

uint32 EntryCatalog::WatchFlags()
{
    return B_WATCH_DIRECTORY | B_WATCH_RECURSIVELY | B_WATCH_SKIP_HIDDEN;
}

status_t EntryCatalog::Rescan(std::vector<CatalogChange>* changes)
{
    if (fFolder.IsEmpty())
        return fFolderStatus;
    std::vector<EntryRow> rows;
    ScanSummary summary;
    EntryScanner::Scan(fFolder.String(), &rows, &summary);
    fRows = std::move(rows);
    fIndex.clear();
    fIndex.reserve(fRows.size());
    for (size_t i = 0; i < fRows.size(); i++)
        fIndex[fRows[i].path.Std()] = i;
    fUnreadable.clear();
    for (const BString& path : summary.unreadablePaths)
        fUnreadable.insert(path.Std());
    fFolderStatus = summary.status;
    fScanning = false;
    fScanSeen.assign(fRows.size(), 0);
    fEventTouched.clear();
    fRescans++;
    Note(changes, CatalogChange::RESET, BString());
    return fFolderStatus;
}

void EntryCatalog::BeginScan()
{
    fScanning = true;
    fScanSeen.assign(fRows.size(), 0);
    fEventTouched.clear();
}

void EntryCatalog::AddRows(std::vector<EntryRow>&& batch, std::vector<CatalogChange>* changes)
{
    if (!fScanning)
        BeginScan();
    for (EntryRow& row : batch) {
        // A reference into row, so it must not be used once Put has moved the row away.
        const std::string& path = row.path.Std();
        if (!fEventTouched.empty() && fEventTouched.count(path) != 0)
            continue;
        if (!fUnreadable.empty())
            fUnreadable.erase(path);
        fScanSeen[Put(std::move(row), changes)] = 1;
    }
}

void EntryCatalog::FinishScan(const ScanSummary& summary, std::vector<CatalogChange>* changes)
{
    if (!fScanning)
        BeginScan();
    // A canceled scan may have read only part of the folder, so an unseen row proves nothing:
    // rows, folder status and rescan count stay.
    if (!summary.canceled) {
        std::vector<BString> gone;
        // Paths are gathered first because EraseAt moves the last row into the gap, which would
        // upset a walk by index.
        for (size_t i = 0; i < fRows.size(); i++) {
            const BString& path = fRows[i].path;
            if (fScanSeen[i] == 0 && fEventTouched.count(path.Std()) == 0)
                gone.push_back(path);
        }
        for (const BString& path : gone) {
            int32 index = IndexOf(path);
            if (index >= 0) {
                EraseAt(static_cast<size_t>(index));
                Note(changes, CatalogChange::REMOVED, path);
            }
        }
        // For a path that an event touched, the current set holds the verdict; for the others the
        // scan's list does. Older unreadable paths that neither confirms drop out.
        std::set<std::string> unreadable;
        for (const std::string& path : fUnreadable) {
            if (fEventTouched.count(path) != 0)
                unreadable.insert(path);
        }
        for (const BString& path : summary.unreadablePaths) {
            if (fEventTouched.count(path.Std()) == 0)
                unreadable.insert(path.Std());
        }
        fUnreadable = std::move(unreadable);
        fFolderStatus = summary.status;
        fRescans++;
    }
    fScanning = false;
    fScanSeen.assign(fRows.size(), 0);
    fEventTouched.clear();
}

void EntryCatalog::Apply(const node_monitor_event& event, std::vector<CatalogChange>* changes)
{
    Apply(event, nullptr, changes);
}

// Must match the cases in Apply that pass reading on to Refresh. A move is left out, as Apply
// reads its file itself.
bool EntryCatalog::ReadsFile(const node_monitor_event& event)
{
    return !event.isDirectory && !event.ref.name.IsEmpty()
        && (event.opcode == B_ENTRY_CREATED || event.opcode == B_ATTR_CHANGED || event.opcode == B_ENTRY_WRITTEN);
}

void EntryCatalog::Apply(const node_monitor_event& event, EntryReading* reading, std::vector<CatalogChange>* changes)
{
    // Tested before the name, or a rescan event that names no file would be dropped by the next
    // check.
    if (event.opcode == B_RESCAN_NEEDED) {
        Rescan(changes);
        return;
    }
    if (event.ref.name.IsEmpty())
        return;
    BString path = event.ref.Path();
    // A hidden folder is outside, wherever it is.
    auto inside = [this, &event](const BString& candidate, const entry_ref& ref) {
        // The leaf name is tested here because InWatchedTree sees only a path and cannot tell a
        // hidden file, which it accepts, from a hidden folder.
        return InWatchedTree(candidate) && !(event.isDirectory && ref.name.String()[0] == '.');
    };
    switch (event.opcode) {
    case B_ENTRY_CREATED:
    case B_ATTR_CHANGED:
    case B_ENTRY_WRITTEN:
        if (!inside(path, event.ref))
            return;
        // A file gone before it was read is left as it is: its removal or rename is an event of its own,
        // and a rename keeps the row (and the view its key).
        if (!event.isDirectory)
            Refresh(path, changes, reading, true);
        else if (event.opcode == B_ENTRY_CREATED && event.byRename)
            RefreshTree(path, changes);
        return;
    case B_ENTRY_REMOVED:
        if (path == fFolder) {
            RemoveTree(fFolder, changes);
            fFolderStatus = B_ENTRY_NOT_FOUND;
        } else if (event.isDirectory) {
            RemoveTree(path, changes);
        } else {
            RemovePath(path, changes);
        }
        return;
    case B_ENTRY_MOVED: {
        BString from = event.fromRef.Path();
        // A folder that leaves the tree or becomes hidden counts as removed, one that arrives or
        // stops being hidden is scanned, and one that stays inside only has its rows renamed,
        // without reading a file.
        if (event.isDirectory) {
            if (!inside(path, event.ref))
                RemoveTree(from, changes);
            else if (!inside(from, event.fromRef))
                RefreshTree(path, changes);
            else
                MoveTree(from, path, changes);
            return;
        }
        // changes may hold earlier entries, so the pair is found by position: with 3 before,
        // REMOVED is at 3 and ADDED at 4, and one MOVED at 3 replaces both. A move onto a path
        // that already had a row gives no ADDED and is not merged.
        bool had = IndexOf(from) >= 0;
        size_t before = changes != nullptr ? changes->size() : 0;
        RemovePath(from, changes);
        if (InWatchedTree(path))
            Refresh(path, changes);
        else
            RemovePath(path, changes);
        // One row that changed its path is one move for the view, not a removal and an addition.
        if (changes != nullptr && had && changes->size() == before + 2
            && (*changes)[before + 1].kind == CatalogChange::ADDED) {
            changes->resize(before);
            Note(changes, CatalogChange::MOVED, path, from);
        }
        return;
    }
    default:
        return;
    }
}

int32 EntryCatalog::IndexOf(const BString& path) const
{
    auto found = fIndex.find(path.Std());
    return found == fIndex.end() ? -1 : static_cast<int32>(found->second);
}

// The pointer goes into fRows: adding or removing a row can leave it dangling or on another entry.
const EntryRow* EntryCatalog::Find(const BString& path) const
{
    int32 index = IndexOf(path);
    return index < 0 ? nullptr : &fRows[static_cast<size_t>(index)];
}

void EntryCatalog::Refresh(
    const BString& path, std::vector<CatalogChange>* changes, EntryReading* reading, bool leaveGone)
{
    if (fScanning)
        fEventTouched.insert(path.Std());
    EntryRow row;
    entry_read result;
    if (reading != nullptr) {
        result = reading->result;
        row = std::move(reading->row);
    } else {
        result = EntryReader::Read(path.String(), &row);
    }
    switch (result) {
    case READ_ENTRY:
        fUnreadable.erase(path.Std());
        Put(std::move(row), changes);
        break;
    case READ_UNREADABLE: {
        // RemovePath also takes the path out of fUnreadable, so the insert must come after it.
        RemovePath(path, changes);
        fUnreadable.insert(path.Std());
        break;
    }
    case READ_GONE:
        if (!leaveGone)
            RemovePath(path, changes);
        break;
    case READ_NOT_AN_ENTRY:
        RemovePath(path, changes);
        break;
    }
}

// A failed scan changes nothing. Otherwise rows are put as found, and only files that turn out
// unreadable lose theirs.
void EntryCatalog::RefreshTree(const BString& folder, std::vector<CatalogChange>* changes)
{
    std::vector<EntryRow> rows;
    ScanSummary summary;
    if (EntryScanner::Scan(folder.String(), &rows, &summary) != B_OK)
        return;
    for (EntryRow& row : rows) {
        if (fScanning)
            fEventTouched.insert(row.path.Std());
        fUnreadable.erase(row.path.Std());
        Put(std::move(row), changes);
    }
    for (const BString& path : summary.unreadablePaths) {
        RemovePath(path, changes);
        fUnreadable.insert(path.Std());
    }
}

void EntryCatalog::RemovePath(const BString& path, std::vector<CatalogChange>* changes)
{
    if (fScanning)
        fEventTouched.insert(path.Std());
    fUnreadable.erase(path.Std());
    int32 index = IndexOf(path);
    if (index < 0)
        return;
    EraseAt(static_cast<size_t>(index));
    Note(changes, CatalogChange::REMOVED, path);
}

// Paths are copied before the first removal, as RemovePath can reorder fRows. Unreadable files
// have no row and need a pass of their own.
void EntryCatalog::RemoveTree(const BString& folder, std::vector<CatalogChange>* changes)
{
    std::vector<BString> gone;
    for (const EntryRow& row : fRows) {
        if (IsUnder(row.path.Std(), folder.Std()))
            gone.push_back(row.path);
    }
    for (const BString& path : gone)
        RemovePath(path, changes);
    for (auto it = fUnreadable.begin(); it != fUnreadable.end();) {
        if (IsUnder(*it, folder.Std()))
            it = fUnreadable.erase(it);
        else
            ++it;
    }
}

void EntryCatalog::MoveTree(const BString& from, const BString& to, std::vector<CatalogChange>* changes)
{
    const std::string& source = from.Std();
    for (size_t i = 0; i < fRows.size(); i++) {
        std::string old = fRows[i].path.Std();
        if (!IsUnder(old, source))
            continue;
        // Moving "/a/b" to "/a/c" turns "/a/b/x" into "/a/c" plus "/x", the text from index 4 on.
        std::string moved = to.Std() + old.substr(source.size());
        fIndex.erase(old);
        fRows[i].path = BString(moved);
        fIndex[moved] = i;
        // Both names are marked, since the scan may have met the file under either: it must
        // neither bring back the old row nor drop the new one.
        if (fScanning) {
            fEventTouched.insert(old);
            fEventTouched.insert(moved);
        }
        Note(changes, CatalogChange::MOVED, fRows[i].path, BString(old));
    }
    std::set<std::string> unreadable;
    for (const std::string& path : fUnreadable)
        unreadable.insert(IsUnder(path, source) ? to.Std() + path.substr(source.size()) : path);
    fUnreadable = std::move(unreadable);
}

bool EntryCatalog::InWatchedTree(const BString& path) const
{
    const std::string& full = path.Std();
    if (!IsUnder(full, fFolder.Std()))
        return false;
    // Hidden folders between the top and the leaf are not part of it; a hidden leaf folder neither.
    size_t start = fFolder == "/" ? 1 : fFolder.Std().size() + 1;
    while (start < full.size()) {
        // A name that starts with a dot is refused only when more path follows: under "/a",
        // "/a/.b/c" is out and "/a/.b" is in.
        if (full[start] == '.')
            return full.find('/', start) != std::string::npos ? false : true;
        size_t slash = full.find('/', start);
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return true;
}

size_t EntryCatalog::Put(EntryRow&& row, std::vector<CatalogChange>* changes)
{
    // The index offered is where push_back will put a new row: 5 when there are 5 rows. A known
    // path keeps its stored index, and an equal row is not noted.
    auto [place, added] = fIndex.try_emplace(row.path.Std(), fRows.size());
    if (!added) {
        EntryRow& existing = fRows[place->second];
        if (SameRow(existing, row))
            return place->second;
        existing = std::move(row);
        Note(changes, CatalogChange::CHANGED, existing.path);
        return place->second;
    }
    fRows.push_back(std::move(row));
    fScanSeen.push_back(0);
    Note(changes, CatalogChange::ADDED, fRows.back().path);
    return place->second;
}

// Fills the gap with the last row: erasing 1 of 5 moves row 4 to 1, along with its flag and index
// entry. The erased path must leave fIndex first, while its row still holds it.
void EntryCatalog::EraseAt(size_t index)
{
    fIndex.erase(fRows[index].path.Std());
    if (index + 1 != fRows.size()) {
        fRows[index] = std::move(fRows.back());
        fScanSeen[index] = fScanSeen.back();
        fIndex[fRows[index].path.Std()] = index;
    }
    fRows.pop_back();
    fScanSeen.pop_back();
}
