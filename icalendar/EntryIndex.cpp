#include "icalendar/EntryIndex.h"

#include "icalendar/EntryStore.h"

#include <Node.h>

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
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN)
            continue;
        if (entry->d_name[0] == '.')
            continue;
        refs.emplace_back(absolute.String(), entry->d_name);
    }
    closedir(directory);
    std::sort(refs.begin(), refs.end(), [](const entry_ref& a, const entry_ref& b) { return a.name < b.name; });
    return refs;
}

void EntryIndex::Scan(const char* folder)
{
    for (CalendarItem::Kind each : { CalendarItem::Kind::kTask, CalendarItem::Kind::kAppointment }) {
        for (const entry_ref& ref : List(folder, each)) {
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
