#include "icalendar/EntryIndex.h"

#include "icalendar/EntryStore.h"

#include <Node.h>

#include <algorithm>
#include <dirent.h>

std::vector<entry_ref> EntryIndex::List(CalendarItem::Kind kind)
{
    std::vector<entry_ref> refs;
    const char* folder = EntryStore::FolderOf(kind);
    entry_ref folderRef;
    DIR* directory = opendir(folder);
    if (directory == nullptr || get_ref_for_path(folder, &folderRef) != B_OK) {
        if (directory != nullptr)
            closedir(directory);
        return refs;
    }
    const BString path = folderRef.Path();
    while (struct dirent* entry = readdir(directory)) {
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN)
            continue;
        if (entry->d_name[0] == '.')
            continue;
        refs.emplace_back(path.String(), entry->d_name);
    }
    closedir(directory);
    std::sort(refs.begin(), refs.end(), [](const entry_ref& a, const entry_ref& b) { return a.name < b.name; });
    return refs;
}

void EntryIndex::Scan()
{
    for (CalendarItem::Kind folder : { CalendarItem::Kind::kTask, CalendarItem::Kind::kAppointment }) {
        for (const entry_ref& ref : List(folder)) {
            // An entry counts by its type, whichever folder it is in.
            CalendarItem::Kind kind;
            if (EntryStore::KindOf(ref, &kind) != B_OK)
                continue;
            BNode node(&ref);
            BString uid;
            if (node.InitCheck() == B_OK && node.ReadAttrString(EntryStore::kUid, &uid) == B_OK && !uid.IsEmpty())
                fEntries.emplace(std::make_pair(kind, uid.Std()), ref);
        }
    }
}

const entry_ref* EntryIndex::Find(CalendarItem::Kind kind, const BString& uid) const
{
    auto found = fEntries.find(std::make_pair(kind, uid.Std()));
    return found != fEntries.end() ? &found->second : nullptr;
}

void EntryIndex::Add(CalendarItem::Kind kind, const BString& uid, const entry_ref& ref)
{
    fEntries.emplace(std::make_pair(kind, uid.Std()), ref);
}
