/*
 * Builds the text of one VCALENDAR, from entry files or from items already in memory. Both ways
 * write the same frame: head, zones, one component per item, tail, with CalendarMapping filling in
 * what lies between. The way from files first reads every entry, then sorts, then settles the
 * UIDs, and writes text only after that. An entry that fails to read is reported and passed over,
 * so one bad file does not stop the rest.
 */
#include "icalendar/CalendarExport.h"

#include "entries/EntryStore.h"
#include "icalendar/CalendarMapping.h"
#include "icalendar/EntryIndex.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

namespace {

// iCalendar ends its lines with CRLF and requires VERSION and PRODID in each VCALENDAR.
const char* const kHead = "BEGIN:VCALENDAR\r\n"
                          "VERSION:2.0\r\n"
                          "PRODID:-//Wendlow//Wendlow//EN\r\n";
const char* const kTail = "END:VCALENDAR\r\n";

} // namespace

void CalendarExport::Export(const std::vector<entry_ref>& refs, std::string* text, std::vector<Problem>* problems)
{
    struct Found {
        BString path;
        CalendarItem item;
    };
    std::vector<Found> found;
    found.reserve(refs.size());
    for (const entry_ref& ref : refs) {
        Found entry { ref.Path(), CalendarItem() };
        status_t kept = B_OK;
        status_t status = EntryStore::ReadKeepingUid(ref, &entry.item, &kept);
        if (status != B_OK) {
            problems->push_back(
                { ref, status == B_BAD_TYPE ? "not a task or an appointment" : strerror_status(status), true });
            continue;
        }
        // The read itself succeeded, so the entry stays in the export; kept tells only whether its
        // UID was stored.
        if (kept != B_OK)
            problems->push_back({ ref,
                std::string("its UID could not be kept (") + strerror_status(kept)
                    + "): a later export gives it another",
                false });
        if (CalendarMapping::NeedsCleaning(entry.item))
            problems->push_back({ ref,
                "its texts hold bytes that are not UTF-8 text, or control characters; they are written as U+FFFD",
                false, true });
        found.push_back(std::move(entry));
    }
    // This order also decides below which of two entries with one UID keeps it.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.item.kind != b.item.kind)
            return a.item.kind == CalendarItem::Kind::kTask;
        return a.path < b.path;
    });

    // A UID names one item of a kind. An entry whose file was copied with its attributes shares its UID
    // with the original: the first of them by path keeps it, the others get new ones. (A task and an
    // appointment may share one, as the import found them.)
    std::set<std::pair<CalendarItem::Kind, std::string>> uids;
    // With tasks a and b both holding UID x, a inserts (kTask, x); the insert for b fails, so b
    // goes on to ReplaceUid.
    for (Found& entry : found) {
        if (uids.insert({ entry.item.kind, entry.item.uid.Std() }).second)
            continue;
        entry_ref ref;
        get_ref_for_path(entry.path.String(), &ref);
        status_t status = EntryStore::ReplaceUid(ref, &entry.item);
        if (status != B_OK)
            problems->push_back({ ref,
                std::string("another entry has its UID, and a new one could not be kept (") + strerror_status(status)
                    + "): a later export gives it another",
                false });
        // Recorded too, so that a later entry holding this UID counts as a duplicate.
        uids.insert({ entry.item.kind, entry.item.uid.Std() });
    }

    text->clear();
    text->append(kHead);
    // These point into found, which must not grow or be reordered from here on.
    std::vector<const CalendarItem*> items;
    for (const Found& entry : found)
        items.push_back(&entry.item);
    CalendarMapping::AppendZones(items, text);
    for (const Found& entry : found)
        CalendarMapping::AppendComponent(entry.item, text);
    text->append(kTail);
}

std::vector<entry_ref> CalendarExport::EntriesOf(const char* folder, CalendarItem::Kind kind)
{
    return EntryIndex::List(folder, kind);
}

std::string CalendarExport::Resource(const CalendarItem& item)
{
    return Calendar({ item });
}

// Takes the items in the order given and with the UIDs they have: unlike Export, it neither sorts
// nor looks for duplicates.
std::string CalendarExport::Calendar(const std::vector<CalendarItem>& items)
{
    std::string text(kHead);
    std::vector<const CalendarItem*> used;
    for (const CalendarItem& item : items)
        used.push_back(&item);
    CalendarMapping::AppendZones(used, &text);
    for (const CalendarItem& item : items)
        CalendarMapping::AppendComponent(item, &text);
    text.append(kTail);
    return text;
}
