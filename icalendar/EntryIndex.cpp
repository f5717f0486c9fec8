/*
 * Builds a lookup of calendar entries in memory, by kind and UID. Scan walks the task folder, then
 * the appointment folder with List, reads each file through EntryStore and hands those with a UID
 * to Add; Find answers from the map alone.
 */
#include "icalendar/EntryIndex.h"

#include "icalendar/EntryStore.h"

#include <algorithm>
#include <dirent.h>
#include <string>

std::vector<entry_ref> EntryIndex::List(const char* folder, CalendarItem::Kind kind)
{
    std::vector<entry_ref> refs;
    const std::string path
        = std::string(folder != nullptr && folder[0] != '\0' ? folder : ".") + "/" + EntryStore::FolderOf(kind);
    entry_ref folderRef;
    DIR* directory = opendir(path.c_str());
    if (directory == nullptr || get_ref_for_path(path.c_str(), &folderRef) != B_OK) {
        if (directory != nullptr)
            closedir(directory);
        return refs;
    }
    const BString absolute = folderRef.Path();
    while (struct dirent* entry = readdir(directory)) {
        // Some file systems do not report a type, so unknown ones are let through and left for the
        // reader to judge.
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN)
            continue;
        if (entry->d_name[0] == '.')
            continue;
        refs.emplace_back(absolute.String(), entry->d_name);
    }
    closedir(directory);
    // readdir gives no set order. Sorting also settles which of two files with the same UID Scan
    // meets first.
    std::sort(refs.begin(), refs.end(), [](const entry_ref& a, const entry_ref& b) { return a.name < b.name; });
    return refs;
}

void EntryIndex::Scan(const char* folder)
{
    for (CalendarItem::Kind each : { CalendarItem::Kind::kTask, CalendarItem::Kind::kAppointment }) {
        for (const entry_ref& ref : List(folder, each)) {
            CalendarItem item;
            if (EntryStore::Read(ref, &item) == B_OK && !item.uid.IsEmpty())
                Add(ref, item);
        }
    }
}

const EntryIndex::Entry* EntryIndex::Find(CalendarItem::Kind kind, const BString& uid) const
{
    auto found = fEntries.find(std::make_pair(kind, uid.Std()));
    return found != fEntries.end() ? &found->second : nullptr;
}

void EntryIndex::Add(const entry_ref& ref, const CalendarItem& item)
{
    // emplace leaves an existing entry alone: the first with a given kind and UID stays.
    fEntries.emplace(std::make_pair(item.kind, item.uid.Std()), Entry { ref, item });
}
