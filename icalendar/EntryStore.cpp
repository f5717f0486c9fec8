/*
 * Stores a calendar item as an entry file and reads it back. The Task and Appointment records hold
 * the main fields, while the UID, the further categories and the all-day mark live in attributes
 * beside them, which Extras handles as one group. Write orders the two parts differently for an
 * existing entry and a new one, so that a failure can be rolled back. New entries go to a folder
 * relative to the working directory.
 */
#include "icalendar/EntryStore.h"

#include "entries/Appointment.h"
#include "entries/Task.h"

#include <Node.h>
#include <NodeInfo.h>
#include <TypeConstants.h>

#include <cerrno>
#include <cstdio>
#include <linux/limits.h>
#include <optional>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

const char* const EntryStore::kUid = "ICALENDAR:uid";
const char* const EntryStore::kCategories = "ICALENDAR:categories";
const char* const EntryStore::kAllDay = "ICALENDAR:all_day";

namespace {

const char* const kTaskType = "text/task";
const char* const kAppointmentType = "text/appointment";

std::string FullName(const char* name)
{
    // The raw attribute calls take the name with its Linux namespace: "ICALENDAR:uid" becomes
    // "user.ICALENDAR:uid".
    return std::string("user.") + name;
}

// The raw value of one of the mapping's attributes, type code included; nothing when it is not there.
status_t ReadRaw(const BNode& node, const char* name, std::optional<std::string>* value)
{
    // XATTR_SIZE_MAX is the largest value Linux allows, so a single read holds any attribute and
    // needs no size query first.
    std::string buffer(XATTR_SIZE_MAX, '\0');
    ssize_t size = node.ReadRawXattr(FullName(name).c_str(), buffer.data(), buffer.size());
    // Absence is an answer here, not an error: the empty optional stays distinct from an attribute
    // that exists with no bytes.
    if (size == B_ENTRY_NOT_FOUND) {
        value->reset();
        return B_OK;
    }
    if (size < 0)
        return static_cast<status_t>(size);
    buffer.resize(static_cast<size_t>(size));
    *value = std::move(buffer);
    return B_OK;
}

status_t Remove(BNode& node, const char* name)
{
    // Removing what is not there counts as done, so callers need not check first.
    status_t status = node.RemoveAttr(name);
    return status == B_ENTRY_NOT_FOUND ? B_OK : status;
}

status_t CheckWrite(ssize_t written, size_t length)
{
    if (written < 0)
        return static_cast<status_t>(written);
    // A short write is a failure too, or a cut value would pass as stored.
    return static_cast<size_t>(written) == length ? B_OK : B_IO_ERROR;
}

// The mapping's attributes of one item, written or removed together.
class Extras {
public:
    // Must match the list in Name; fOld is indexed the same way.
    static constexpr int kCount = 3;

    explicit Extras(const CalendarItem& item)
        : fItem(item)
    {
    }

    // Remembers what the node holds now, so that Undo can put it back.
    status_t Keep(const BNode& node)
    {
        // Must succeed before Write is called: with a slot left unread, Undo would take its
        // attribute for absent and remove it.
        for (int i = 0; i < kCount; i++) {
            status_t status = ReadRaw(node, Name(i), &fOld[i]);
            if (status != B_OK)
                return status;
        }
        return B_OK;
    }

    status_t Write(BNode& node)
    {
        // Each step runs only if the one before succeeded. Empty categories and a false all-day
        // mark are stored as no attribute at all, so an update also clears what an earlier version
        // of the item left.
        status_t status = node.WriteAttrString(EntryStore::kUid, &fItem.uid);
        if (status == B_OK)
            status = fItem.otherCategories.IsEmpty()
                ? Remove(node, EntryStore::kCategories)
                : node.WriteAttrString(EntryStore::kCategories, &fItem.otherCategories);
        if (status == B_OK) {
            const uint8 allDay = 1;
            status = fItem.allDay ? CheckWrite(node.WriteAttr(EntryStore::kAllDay, B_BOOL_TYPE, 0, &allDay, 1), 1)
                                  : Remove(node, EntryStore::kAllDay);
        }
        return status;
    }

    // Puts back what Keep found; what was absent is removed first, so that there is room for the rest.
    void Undo(BNode& node)
    {
        for (int i = 0; i < kCount; i++) {
            if (!fOld[i])
                node.RemoveRawXattr(FullName(Name(i)).c_str());
        }
        // The bytes go back just as Keep read them, so the type needs no separate handling.
        for (int i = 0; i < kCount; i++) {
            if (fOld[i])
                node.WriteRawXattr(FullName(Name(i)).c_str(), fOld[i]->data(), fOld[i]->size());
        }
    }

private:
    static const char* Name(int index)
    {
        const char* const names[kCount] = { EntryStore::kUid, EntryStore::kCategories, EntryStore::kAllDay };
        return names[index];
    }

    // A reference, not a copy: the item must outlive this object.
    const CalendarItem& fItem;
    std::optional<std::string> fOld[kCount];
};

// The record's own save, of a record loaded from a file or new.
template <typename Record> status_t SaveRecord(Record* record)
{
    if (record->Save())
        return B_OK;
    // A save that fails without leaving an error code still has to come out as a failure, hence
    // B_ERROR in place of B_OK.
    status_t status = record->GetLastError();
    return status == B_OK ? B_ERROR : status;
}

// Sets only what the record itself keeps; UID, further categories and the all-day mark are left to
// Extras.
void Fill(Task* task, const CalendarItem& item)
{
    task->SetSummary(item.summary);
    task->SetDescription(item.description);
    task->SetCategory(item.category);
    task->SetPriority(item.priority);
    task->SetStatus(item.status);
    task->SetDeadline(item.deadline);
}

void Fill(Appointment* appointment, const CalendarItem& item)
{
    appointment->SetSummary(item.summary);
    appointment->SetDescription(item.description);
    appointment->SetCategory(item.category);
    appointment->SetStart(item.start);
    appointment->SetEnd(item.end);
}

template <typename Record> status_t UpdateRecord(const CalendarItem& item, const entry_ref& ref)
{
    Record record(ref);
    // An empty id is taken as a record that did not load; stopping here keeps Fill and Save from
    // running on it.
    if (record.GetId().IsEmpty())
        return B_ENTRY_NOT_FOUND;
    Fill(&record, item);
    return SaveRecord(&record);
}

// Makes a new entry file by the record's own save; *id names it in its folder.
template <typename Record> status_t MakeRecord(const CalendarItem& item, BString* id)
{
    Record record;
    Fill(&record, item);
    // A new record's save writes every attribute, changed or not.
    record.SetModified(true);
    status_t status = SaveRecord(&record);
    *id = record.GetId();
    return status;
}

} // namespace

// The MIME type alone decides, not the folder or file name. A file with no type or another one
// gives B_BAD_TYPE, and *kind is then left as it was.
status_t EntryStore::KindOf(const entry_ref& ref, CalendarItem::Kind* kind)
{
    BNode node(&ref);
    if (node.InitCheck() != B_OK)
        return node.InitCheck();
    BNodeInfo info(&node);
    char type[B_MIME_TYPE_LENGTH];
    if (info.GetType(type) != B_OK)
        return B_BAD_TYPE;
    if (BString(type) == kTaskType)
        *kind = CalendarItem::Kind::kTask;
    else if (BString(type) == kAppointmentType)
        *kind = CalendarItem::Kind::kAppointment;
    else
        return B_BAD_TYPE;
    return B_OK;
}

status_t EntryStore::Read(const entry_ref& ref, CalendarItem* item)
{
    *item = CalendarItem();
    status_t status = KindOf(ref, &item->kind);
    if (status != B_OK)
        return status;

    if (item->kind == CalendarItem::Kind::kTask) {
        Task task(ref);
        if (task.GetId().IsEmpty())
            return B_ENTRY_NOT_FOUND;
        item->summary = task.GetSummary();
        item->description = task.GetDescription();
        item->category = task.GetCategory();
        item->priority = task.GetPriority();
        item->status = task.GetStatus();
        item->deadline = task.GetDeadline();
    } else {
        Appointment appointment(ref);
        if (appointment.GetId().IsEmpty())
            return B_ENTRY_NOT_FOUND;
        item->summary = appointment.GetSummary();
        item->description = appointment.GetDescription();
        item->category = appointment.GetCategory();
        item->start = appointment.GetStart();
        item->end = appointment.GetEnd();
    }

    BNode node(&ref);
    if (node.InitCheck() != B_OK)
        return node.InitCheck();
    // The results are not checked, because an entry that never went through the mapping lacks
    // these attributes and is still a valid one.
    node.ReadAttrString(kUid, &item->uid);
    node.ReadAttrString(kCategories, &item->otherCategories);
    uint8 allDay = 0;
    // True only when exactly one byte was read and it is not zero; a missing attribute reads as
    // false.
    item->allDay = node.ReadAttr(kAllDay, B_BOOL_TYPE, 0, &allDay, 1) == 1 && allDay != 0;

    struct stat info;
    if (fstat(node.FileDescriptor(), &info) != 0)
        return status_from_errno(errno);
    // The inode's change time, unlike the modification time, also moves when only an attribute is
    // written.
    item->changed = info.st_ctim.tv_sec;
    return B_OK;
}

status_t EntryStore::EnsureUid(const entry_ref& ref, BString* uid)
{
    BNode node(&ref);
    status_t status = node.InitCheck();
    // An entry that already has a UID keeps it, so repeated calls give the same one.
    if (status == B_OK && node.ReadAttrString(kUid, uid) == B_OK && !uid->IsEmpty())
        return B_OK;
    *uid = NewUid();
    // The caller has a fresh UID even when the node cannot be opened; the status tells that it was
    // not stored.
    if (status != B_OK)
        return status;
    return node.WriteAttrString(kUid, uid);
}

status_t EntryStore::Write(const CalendarItem& item, const entry_ref* existing, entry_ref* written)
{
    const bool task = item.kind == CalendarItem::Kind::kTask;
    Extras extras(item);

    if (existing != nullptr) {
        // The mapping's attributes go first: should they not fit, the record is not touched at all.
        BNode node(existing);
        status_t status = node.InitCheck();
        if (status == B_OK)
            status = extras.Keep(node);
        if (status != B_OK)
            return status;
        status = extras.Write(node);
        if (status == B_OK)
            status = task ? UpdateRecord<Task>(item, *existing) : UpdateRecord<Appointment>(item, *existing);
        if (status != B_OK) {
            // Reached whether the attributes or the record failed; Keep has succeeded by now, so
            // the old values are all known.
            extras.Undo(node);
            return status;
        }
        *written = *existing;
        return B_OK;
    }

    const char* folder = FolderOf(item.kind);
    bool madeFolder = false;
    struct stat info;
    // lstat looks at the name itself, so a link counts as present even if its target is missing,
    // and no folder is made over it.
    if (lstat(folder, &info) != 0 && errno == ENOENT) {
        if (mkdir(folder, 0777) != 0 && errno != EEXIST)
            return status_from_errno(errno);
        madeFolder = true;
    }

    BString id;
    status_t status = task ? MakeRecord<Task>(item, &id) : MakeRecord<Appointment>(item, &id);
    std::string path = std::string(folder) + "/" + id.Std();
    if (status == B_OK) {
        // The reverse of the order for an existing entry: the attributes need a file to sit on,
        // and only the record's save makes it.
        BNode node(path.c_str());
        status = node.InitCheck();
        if (status == B_OK)
            status = extras.Write(node);
        // The record made the file; a failure of the mapping's part takes it away again.
        if (status != B_OK)
            unlink(path.c_str());
    }
    if (status == B_OK)
        status = get_ref_for_path(path.c_str(), written);
    // rmdir removes only an empty directory, so entries that arrived there meanwhile are not lost.
    if (status != B_OK && madeFolder)
        rmdir(folder);
    return status;
}

BString EntryStore::NewUid()
{
    unsigned char bytes[16] = {};
    size_t got = 0;
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on from where it got to.
    while (got < sizeof(bytes)) {
        ssize_t n = getrandom(bytes + got, sizeof(bytes) - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    // Version 4, variant 1.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    // The top two bits become 10 and the other six stay random: 0xff gives 0x3f, then 0xbf. The
    // fourth group of the text therefore starts with 8, 9, a or b.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    // 32 hex digits, 4 dashes and the closing null.
    char text[37];
    snprintf(text, sizeof(text), "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
        bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10], bytes[11],
        bytes[12], bytes[13], bytes[14], bytes[15]);
    return BString(text);
}

const char* EntryStore::FolderOf(CalendarItem::Kind kind)
{
    return kind == CalendarItem::Kind::kTask ? "Tasks" : "Appointments";
}
