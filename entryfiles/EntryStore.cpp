/*
 * Maps entry files to calendar items and back, on top of the records' attributes. Reading opens
 * the node once, takes the kind from the MIME type and then that kind's attributes, along with the
 * extra ones for UID, further categories and all-day. Writing goes through Task or Appointment, so
 * the record's own save does the work: an existing file is backed up, changed and restored on
 * failure, while a new one is made in the folder of its kind. UIDs are random and stored in the
 * file, so a call that has to supply one changes the file.
 */
#include "entryfiles/EntryStore.h"

#include "entries/Appointment.h"
#include "entries/Task.h"
#include "entryfiles/AttributeBackup.h"

#include <Node.h>
#include <NodeInfo.h>
#include <TypeConstants.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

const char* const EntryStore::kUid = "ICALENDAR:uid";
const char* const EntryStore::kCategories = "ICALENDAR:categories";
const char* const EntryStore::kAllDay = "ICALENDAR:all_day";

namespace {

// A time as the records read it: 4 or 8 bytes whatever the stored type; any other width reads as 0.
time_t ReadTime(const BNode& node, const char* name)
{
    // One byte more than the widest valid time, so that a longer attribute is not taken for an
    // 8-byte one.
    char data[sizeof(int64) + 1];
    ssize_t got = node.ReadAttr(name, B_TIME_TYPE, 0, data, sizeof(data));
    time_t when = 0;
    if (got < 0 || !PimEntry::DecodeTime(data, static_cast<size_t>(got), &when))
        return 0;
    return when;
}

// The type and attribute names for tasks repeat those in Task.cpp. If the two drift apart, KindOf
// refuses files that Task::Save wrote, or fields read as missing.
const char* const kTaskType = "text/task";
const char* const kAppointmentType = "text/appointment";
// The records' attributes, which an item is read from in one go.
const char* const kTaskDeadline = "TASK:deadline";
const char* const kTaskPriority = "TASK:priority";
const char* const kTaskStatus = "TASK:status";
const char* const kTaskSummary = "TASK:summary";
const char* const kTaskDescription = "TASK:description";
const char* const kTaskCategory = "TASK:category";
const char* const kAppointmentStart = "APPOINTMENT:start";
const char* const kAppointmentEnd = "APPOINTMENT:end";
const char* const kAppointmentSummary = "APPOINTMENT:summary";
const char* const kAppointmentDescription = "APPOINTMENT:description";
const char* const kAppointmentCategory = "APPOINTMENT:category";

// The aim is that the attribute is gone, so one that was not there counts as success.
status_t Remove(BNode& node, const char* name)
{
    status_t status = node.RemoveAttr(name);
    return status == B_ENTRY_NOT_FOUND ? B_OK : status;
}

// A negative count is itself the error code. A short write, say 0 bytes of 1, becomes B_IO_ERROR,
// since part of a value is no use.
status_t CheckWrite(ssize_t written, size_t length)
{
    if (written < 0)
        return static_cast<status_t>(written);
    return static_cast<size_t>(written) == length ? B_OK : B_IO_ERROR;
}

// Writes the mapping's attributes of an item, removing those it does not need.
status_t WriteExtras(BNode& node, const CalendarItem& item)
{
    // Stops at the first failure, with the earlier attributes already changed; Write puts them
    // back from its backup.
    status_t status = node.WriteAttrString(EntryStore::kUid, &item.uid);
    if (status == B_OK)
        status = item.otherCategories.IsEmpty() ? Remove(node, EntryStore::kCategories)
                                                : node.WriteAttrString(EntryStore::kCategories, &item.otherCategories);
    if (status == B_OK) {
        // All-day is stored as a single byte 1 or not at all. ReadItem takes a missing attribute
        // as false.
        const uint8 allDay = 1;
        status = item.allDay ? CheckWrite(node.WriteAttr(EntryStore::kAllDay, B_BOOL_TYPE, 0, &allDay, 1), 1)
                             : Remove(node, EntryStore::kAllDay);
    }
    return status;
}

// The record's own save, of a record loaded from a file or new.
template <typename Record> status_t SaveRecord(Record* record)
{
    if (record->Save())
        return B_OK;
    // Save has returned false here, so a last error of B_OK must not pass for success and is
    // turned into B_ERROR.
    status_t status = record->GetLastError();
    return status == B_OK ? B_ERROR : status;
}

// Works through the setters, so a value equal to the loaded one does not mark the task modified.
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
    // Loads the record first and then lays the item over it, so what Fill does not set keeps its
    // loaded value.
    Record record(ref);
    // An empty ID means that the file could not be loaded. Saving such a record would not update
    // the entry at ref.
    if (record.GetId().IsEmpty())
        return B_ENTRY_NOT_FOUND;
    Fill(&record, item);
    return SaveRecord(&record);
}

// A new entry in the kind's folder, made and filled by the record's own save as a window's save does,
// with the mapping's attributes in the same save: one that does not fit leaves no file. *path names it.
template <typename Record>
status_t MakeRecord(const std::string& kindFolder, const CalendarItem& item, std::string* path)
{
    // NewIn hands over a raw pointer, which is owned here until the function returns. The slash is
    // added because the record expects its folder to end in one.
    std::unique_ptr<Record> record(Record::NewIn(BString(kindFolder + "/")));
    Fill(record.get(), item);
    // The length takes in the closing NUL: a UID of "abc" is given as 4 bytes.
    record->SetExtraAttribute(EntryStore::kUid, B_STRING_TYPE, item.uid.String(), item.uid.Length() + 1);
    if (!item.otherCategories.IsEmpty()) {
        record->SetExtraAttribute(
            EntryStore::kCategories, B_STRING_TYPE, item.otherCategories.String(), item.otherCategories.Length() + 1);
    }
    if (item.allDay) {
        const uint8 allDay = 1;
        record->SetExtraAttribute(EntryStore::kAllDay, B_BOOL_TYPE, &allDay, 1);
    }
    // A new record's save writes every attribute, changed or not.
    record->SetModified(true);
    status_t status = SaveRecord(record.get());
    // The path is filled in on success alone. Write relies on this: a path that is not empty means
    // there is a file to remove if a later step fails.
    if (status == B_OK)
        *path = kindFolder + "/" + record->GetId().Std();
    return status;
}

// Makes folder when it is missing; *made tells whether this call did.
status_t MakeFolder(const std::string& folder, bool* made)
{
    *made = false;
    if (mkdir(folder.c_str(), 0777) == 0) {
        *made = true;
        return B_OK;
    }
    // Another process may have made the folder in the meantime, so an existing name is no failure
    // yet.
    if (errno != EEXIST)
        return status_from_errno(errno);
    // The existing name may belong to a plain file. stat follows symbolic links, so a link to a
    // folder is accepted.
    struct stat info;
    if (stat(folder.c_str(), &info) != 0)
        return status_from_errno(errno);
    return S_ISDIR(info.st_mode) ? B_OK : B_NOT_A_DIRECTORY;
}

} // namespace

status_t EntryStore::KindOf(const entry_ref& ref, CalendarItem::Kind* kind)
{
    BNode node(&ref);
    if (node.InitCheck() != B_OK)
        return node.InitCheck();
    return KindOf(node, kind);
}

// Goes by the MIME type alone, not by the folder or the attributes present. A file with no type or
// another one gives B_BAD_TYPE and leaves *kind untouched.
status_t EntryStore::KindOf(BNode& node, CalendarItem::Kind* kind)
{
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

// Leaves the file unchanged: an item without a UID comes back with an empty one.
status_t EntryStore::Read(const entry_ref& ref, CalendarItem* item)
{
    return ReadItem(ref, false, item, nullptr);
}

// Gives an item without a UID a new one and stores it in the file. The return value tells about
// the read, *kept about the storing.
status_t EntryStore::ReadKeepingUid(const entry_ref& ref, CalendarItem* item, status_t* kept)
{
    return ReadItem(ref, true, item, kept);
}

// One open for the whole item: an export reads thousands of entries.
status_t EntryStore::ReadItem(const entry_ref& ref, bool keepUid, CalendarItem* item, status_t* kept)
{
    *item = CalendarItem();
    if (kept != nullptr)
        *kept = B_OK;
    BNode node(&ref);
    status_t status = node.InitCheck();
    if (status != B_OK)
        return status;
    status = KindOf(node, &item->kind);
    if (status != B_OK)
        return status;

    // The UID first: keeping it changes the file, and the item's change time must come after.
    node.ReadAttrString(kUid, &item->uid);
    if (keepUid && item->uid.IsEmpty()) {
        item->uid = NewUid();
        // A failed write does not end the read. The item then carries a UID that the file lacks,
        // and a later read would make a different one.
        status_t written = node.WriteAttrString(kUid, &item->uid);
        if (kept != nullptr)
            *kept = written;
    }

    // As the records load their own: numbers whatever their stored type, texts up to their NUL.
    if (item->kind == CalendarItem::Kind::kTask) {
        item->deadline = ReadTime(node, kTaskDeadline);
        // A read that fails leaves the value that CalendarItem() set, so a missing attribute is no
        // error.
        node.ReadAttr(kTaskPriority, B_INT32_TYPE, 0, &item->priority, sizeof(item->priority));
        node.ReadAttr(kTaskStatus, B_INT16_TYPE, 0, &item->status, sizeof(item->status));
        node.ReadAttrString(kTaskSummary, &item->summary);
        node.ReadAttrString(kTaskDescription, &item->description);
        node.ReadAttrString(kTaskCategory, &item->category);
    } else {
        item->start = ReadTime(node, kAppointmentStart);
        item->end = ReadTime(node, kAppointmentEnd);
        node.ReadAttrString(kAppointmentSummary, &item->summary);
        node.ReadAttrString(kAppointmentDescription, &item->description);
        node.ReadAttrString(kAppointmentCategory, &item->category);
    }
    node.ReadAttrString(kCategories, &item->otherCategories);
    uint8 allDay = 0;
    // Needs exactly one byte read and that byte not 0; a missing or unreadable attribute means not
    // all-day.
    item->allDay = node.ReadAttr(kAllDay, B_BOOL_TYPE, 0, &allDay, 1) == 1 && allDay != 0;

    struct stat info;
    if (fstat(node.FileDescriptor(), &info) != 0)
        return status_from_errno(errno);
    // The inode change time is used because writing attributes moves it, while the modification
    // time follows the file's content.
    item->changed = info.st_ctim.tv_sec;
    return B_OK;
}

// The new UID is put into the item before the file is opened, so on failure the item no longer
// holds the UID the file has.
status_t EntryStore::ReplaceUid(const entry_ref& ref, CalendarItem* item)
{
    item->uid = NewUid();
    BNode node(&ref);
    status_t status = node.InitCheck();
    if (status == B_OK)
        status = node.WriteAttrString(kUid, &item->uid);
    struct stat info;
    // Storing the UID has moved the change time, so the item takes the new one; otherwise the
    // entry would look edited since it was read.
    if (status == B_OK && fstat(node.FileDescriptor(), &info) == 0)
        item->changed = info.st_ctim.tv_sec;
    return status;
}

// A UID that is already there is returned without a write, which leaves the change time alone. On
// failure *uid still holds a new UID, but the file does not have it.
status_t EntryStore::EnsureUid(const entry_ref& ref, BString* uid)
{
    BNode node(&ref);
    status_t status = node.InitCheck();
    if (status == B_OK && node.ReadAttrString(kUid, uid) == B_OK && !uid->IsEmpty())
        return B_OK;
    *uid = NewUid();
    if (status != B_OK)
        return status;
    return node.WriteAttrString(kUid, uid);
}

// *written is meant to be used after B_OK. With existing set, folder is ignored and the entry
// stays where it is.
status_t EntryStore::Write(const char* folder, const CalendarItem& item, const entry_ref* existing, entry_ref* written)
{
    const bool task = item.kind == CalendarItem::Kind::kTask;

    if (existing != nullptr) {
        // This node stays open through the update, so that Restore can put the attributes back on
        // the same file.
        BNode node(existing);
        AttributeBackup backup;
        status_t status = node.InitCheck();
        if (status == B_OK)
            status = backup.Keep(node);
        if (status != B_OK)
            return status;
        // The mapping's attributes go first: should they not fit, the record is not touched at all.
        status = WriteExtras(node, item);
        if (status == B_OK)
            status = task ? UpdateRecord<Task>(item, *existing) : UpdateRecord<Appointment>(item, *existing);
        if (status != B_OK) {
            backup.Restore(node);
            return status;
        }
        *written = *existing;
        return B_OK;
    }

    // A null or empty folder means the current one. With "cal", a task of ID 17 ends up as
    // "cal/Tasks/17".
    const std::string top = folder != nullptr && folder[0] != '\0' ? folder : ".";
    const std::string kindFolder = top + "/" + FolderOf(item.kind);
    std::string path;
    // The folders are made only when the first try finds them missing: an import writes thousands.
    status_t status
        = task ? MakeRecord<Task>(kindFolder, item, &path) : MakeRecord<Appointment>(kindFolder, item, &path);
    bool madeTop = false;
    bool madeKind = false;
    // Other errors, such as a full disk, are not cured by making folders and go straight to the
    // clean-up.
    if (status == B_ENTRY_NOT_FOUND) {
        // mkdir makes one level at a time, so the top folder has to come before the kind's folder.
        status = MakeFolder(top, &madeTop);
        if (status == B_OK)
            status = MakeFolder(kindFolder, &madeKind);
        if (status == B_OK)
            status
                = task ? MakeRecord<Task>(kindFolder, item, &path) : MakeRecord<Appointment>(kindFolder, item, &path);
    }
    if (status == B_OK)
        status = get_ref_for_path(path.c_str(), written);
    if (status != B_OK) {
        // Reached with a path when the record was saved but no ref could be made for it. The new
        // file goes, so a failed call leaves no entry behind.
        if (!path.empty())
            unlink(path.c_str());
        // Takes back just the folders this call made, the inner one first, as rmdir removes none
        // that still has something in it.
        if (madeKind)
            rmdir(kindFolder.c_str());
        if (madeTop)
            rmdir(top.c_str());
    }
    return status;
}

BString EntryStore::NewUid()
{
    unsigned char bytes[16] = {};
    size_t got = 0;
    // getrandom may give fewer bytes than asked or be interrupted by a signal, so the loop asks
    // for the rest: after 10 bytes, for 6 more at offset 10.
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
    // Keeps the low six bits and sets the top two to 10: 0xff becomes 0xbf. The fourth group of
    // the text thus starts with 8, 9, a or b.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    // 32 hex digits, 4 dashes and the closing NUL.
    char text[37];
    snprintf(text, sizeof(text), "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
        bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10], bytes[11],
        bytes[12], bytes[13], bytes[14], bytes[15]);
    return BString(text);
}

// The name has no slash; MakeRecord adds it. For tasks it has to agree with the default folder in
// Task.cpp.
const char* EntryStore::FolderOf(CalendarItem::Kind kind)
{
    return kind == CalendarItem::Kind::kTask ? "Tasks" : "Appointments";
}
