/*
 * Turns the scan of an entries folder into sorted refs of one kind, or into a map from kind and
 * UID to the entry read whole. List and Scan both start from Rows; Scan then reads each entry and
 * hands it to Add, which fills the map that Find looks in. Scan adds to what the map holds and
 * clears nothing.
 */
#include "icalendar/EntryIndex.h"

#include "catalog/EntryScanner.h"
#include "entries/EntryStore.h"

#include <algorithm>
#include <string>

namespace {

// Every entry under the folder, as the other commands and the browser find them: in any subfolder, by
// their type alone.
std::vector<EntryRow> Rows(const char* folder)
{
    std::vector<EntryRow> rows;
    ScanSummary summary;
    // Only the paths and kinds are used: the items are read whole afterwards.
    ScanOptions options;
    options.skipFields = FIELD_SUMMARY | FIELD_DESCRIPTION | FIELD_CATEGORY | FIELD_ALARMS;
    // A null or empty folder means the current one.
    EntryScanner::Scan(folder != nullptr && folder[0] != '\0' ? folder : ".", &rows, &summary, options);
    return rows;
}

bool KindIs(const EntryRow& row, CalendarItem::Kind kind)
{
    // Every row that is not a task matches any kind but kTask.
    return (row.kind == ENTRY_TASK) == (kind == CalendarItem::Kind::kTask);
}

} // namespace

std::vector<entry_ref> EntryIndex::List(const char* folder, CalendarItem::Kind kind)
{
    std::vector<entry_ref> refs;
    for (const EntryRow& row : Rows(folder)) {
        entry_ref ref;
        if (KindIs(row, kind) && get_ref_for_path(row.path.String(), &ref) == B_OK)
            refs.push_back(ref);
    }
    std::sort(refs.begin(), refs.end(), [](const entry_ref& a, const entry_ref& b) { return a.Path() < b.Path(); });
    return refs;
}

void EntryIndex::Scan(const char* folder)
{
    for (const EntryRow& row : Rows(folder)) {
        entry_ref ref;
        CalendarItem item;
        if (get_ref_for_path(row.path.String(), &ref) == B_OK && EntryStore::Read(ref, &item) == B_OK
            && !item.uid.IsEmpty())
            Add(ref, item);
    }
}

const EntryIndex::Entry* EntryIndex::Find(CalendarItem::Kind kind, const BString& uid) const
{
    auto found = fEntries.find(std::make_pair(kind, uid.Std()));
    return found != fEntries.end() ? &found->second : nullptr;
}

void EntryIndex::Add(const entry_ref& ref, const CalendarItem& item)
{
    // The first entry with a kind and UID stays: emplace changes nothing when a second one comes.
    fEntries.emplace(std::make_pair(item.kind, item.uid.Std()), Entry { ref, item });
}
