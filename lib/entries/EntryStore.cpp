#include "entries/EntryStore.h"

#include "entries/Appointment.h"
#include "entries/AttributeBackup.h"
#include "entries/Task.h"
#include "schema/EntryFormat.h"

#include <storage/Node.h>
#include <storage/NodeInfo.h>
#include <support/TypeConstants.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

const char* const EntryStore::kUid = EntryFormat::CalendarFormat::kUid;
const char* const EntryStore::kCategories = EntryFormat::CalendarFormat::kCategories;
const char* const EntryStore::kAllDay = EntryFormat::CalendarFormat::kAllDay;
const char* const EntryStore::kLocation = EntryFormat::CalendarFormat::kLocation;
const char* const EntryStore::kAttendees = EntryFormat::CalendarFormat::kAttendees;
const char* const EntryStore::kStagingPrefix = ".import-";

namespace {

// A time as the records read it: 4 or 8 bytes whatever the stored type; any other width reads as 0.
time_t ReadTime(const BNode& node, const char* name)
{
    char data[sizeof(int64) + 1];
    ssize_t got = node.ReadAttr(name, B_TIME_TYPE, 0, data, sizeof(data));
    time_t when = 0;
    if (got < 0 || !PimEntry::DecodeTime(data, static_cast<size_t>(got), &when))
        return 0;
    return when;
}

const char* const kTaskType = EntryFormat::TaskFormat::kMimeType;
const char* const kAppointmentType = EntryFormat::AppointmentFormat::kMimeType;
// The records' attributes, which an item is read from in one go.
const char* const kTaskDeadline = EntryFormat::TaskFormat::kDeadline;
const char* const kTaskPriority = EntryFormat::TaskFormat::kPriority;
const char* const kTaskStatus = EntryFormat::TaskFormat::kStatus;
const char* const kTaskSummary = EntryFormat::TaskFormat::kSummary;
const char* const kTaskDescription = EntryFormat::TaskFormat::kDescription;
const char* const kTaskCategory = EntryFormat::TaskFormat::kCategory;
const char* const kAppointmentStart = EntryFormat::AppointmentFormat::kStart;
const char* const kAppointmentEnd = EntryFormat::AppointmentFormat::kEnd;
const char* const kAppointmentSummary = EntryFormat::AppointmentFormat::kSummary;
const char* const kAppointmentDescription = EntryFormat::AppointmentFormat::kDescription;
const char* const kAppointmentCategory = EntryFormat::AppointmentFormat::kCategory;

// Tests only: called between the writes of an entry.
EntryStore::Fault sFault = nullptr;

status_t Injected(const char* step, const std::string& path)
{
    return sFault != nullptr ? sFault(step, path.c_str()) : B_OK;
}

status_t Remove(BNode& node, const char* name)
{
    status_t status = node.RemoveAttr(name);
    return status == B_ENTRY_NOT_FOUND ? B_OK : status;
}

status_t CheckWrite(ssize_t written, size_t length)
{
    if (written < 0)
        return static_cast<status_t>(written);
    return static_cast<size_t>(written) == length ? B_OK : B_IO_ERROR;
}

// The series attributes of a kind, as the records keep them; none when the entry has no rule.
void ReadSeries(BNode& node, bool task, SeriesFields* series)
{
    namespace T = EntryFormat::TaskFormat;
    namespace A = EntryFormat::AppointmentFormat;
    *series = SeriesFields();
    if (node.ReadAttrString(task ? T::kRepeat : A::kRepeat, &series->rule) != B_OK || series->rule.IsEmpty()) {
        series->rule = "";
        return;
    }
    node.ReadAttrString(task ? T::kRepeatAdded : A::kRepeatAdded, &series->added);
    node.ReadAttrString(task ? T::kRepeatCancelled : A::kRepeatCancelled, &series->cancelled);
    node.ReadAttrString(task ? T::kRepeatChanged : A::kRepeatChanged, &series->changed);
    node.ReadAttrString(task ? T::kRepeatZone : A::kRepeatZone, &series->zone);
}

// The alarms attribute, absent or a text (an empty one too).
void ReadAlarms(BNode& node, const char* name, std::optional<BString>* alarms)
{
    BString text;
    if (node.ReadAttrString(name, &text) == B_OK)
        *alarms = text;
    else
        alarms->reset();
}

// Writes the mapping's attributes of an item, removing those it does not need.
status_t WriteExtras(BNode& node, const CalendarItem& item)
{
    status_t status = node.WriteAttrString(EntryStore::kUid, &item.uid);
    if (status == B_OK)
        status = item.otherCategories.IsEmpty() ? Remove(node, EntryStore::kCategories)
                                                : node.WriteAttrString(EntryStore::kCategories, &item.otherCategories);
    if (status == B_OK) {
        const uint8 allDay = 1;
        status = item.allDay ? CheckWrite(node.WriteAttr(EntryStore::kAllDay, B_BOOL_TYPE, 0, &allDay, 1), 1)
                             : Remove(node, EntryStore::kAllDay);
    }
    for (const auto& [name, text] : { std::make_pair(EntryStore::kLocation, &item.location),
             std::make_pair(EntryStore::kAttendees, &item.attendees) }) {
        if (status == B_OK)
            status = text->IsEmpty() ? Remove(node, name) : node.WriteAttrString(name, text);
    }
    return status;
}

// The record's own save, of a record loaded from a file or new.
template <typename Record> status_t SaveRecord(Record* record)
{
    if (record->Save())
        return B_OK;
    status_t status = record->GetLastError();
    return status == B_OK ? B_ERROR : status;
}

// The texts both kinds hold.
void FillTexts(PimEntry* record, const CalendarItem& item)
{
    record->SetSummary(item.summary);
    record->SetDescription(item.description);
    record->SetCategory(item.category);
    // A calendar item without alarms leaves the entry's own as they are: no reminder is lost to it.
    if (item.alarms)
        record->SetAlarms(item.alarms);
}

void Fill(Task* task, const CalendarItem& item)
{
    FillTexts(task, item);
    task->SetPriority(item.priority);
    task->SetStatus(item.status);
    task->SetDeadline(item.deadline);
    // The occurrences done and still to come are the entry's, not the calendar's: kept while the series
    // is the same one.
    SeriesFields series = item.series;
    const SeriesFields& had = task->GetSeries();
    if (series.Repeats() && had.rule == series.rule && had.start == series.start) {
        series.done = had.done;
        series.upcoming = had.upcoming;
    }
    task->SetSeries(series);
}

void Fill(Appointment* appointment, const CalendarItem& item)
{
    FillTexts(appointment, item);
    appointment->SetStart(item.start);
    appointment->SetEnd(item.end);
    appointment->SetSeries(item.series);
}

template <typename Record> status_t UpdateRecord(const CalendarItem& item, const entry_ref& ref)
{
    Record record(ref);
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
    std::unique_ptr<Record> record(Record::NewIn(BString(kindFolder + "/")));
    Fill(record.get(), item);
    record->SetExtraAttribute(EntryStore::kUid, B_STRING_TYPE, item.uid.String(), item.uid.Length() + 1);
    if (!item.otherCategories.IsEmpty()) {
        record->SetExtraAttribute(
            EntryStore::kCategories, B_STRING_TYPE, item.otherCategories.String(), item.otherCategories.Length() + 1);
    }
    if (item.allDay) {
        const uint8 allDay = 1;
        record->SetExtraAttribute(EntryStore::kAllDay, B_BOOL_TYPE, &allDay, 1);
    }
    for (const auto& [name, text] : { std::make_pair(EntryStore::kLocation, &item.location),
             std::make_pair(EntryStore::kAttendees, &item.attendees) }) {
        if (!text->IsEmpty())
            record->SetExtraAttribute(name, B_STRING_TYPE, text->String(), text->Length() + 1);
    }
    // A new record's save writes every attribute, changed or not.
    record->SetModified(true);
    status_t status = SaveRecord(record.get());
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
    if (errno != EEXIST)
        return status_from_errno(errno);
    struct stat info;
    if (stat(folder.c_str(), &info) != 0)
        return status_from_errno(errno);
    return S_ISDIR(info.st_mode) ? B_OK : B_NOT_A_DIRECTORY;
}

// Removes every file in a folder and the folder itself.
void RemoveFolder(const std::string& folder)
{
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* listed = readdir(dir)) {
            const std::string name = listed->d_name;
            if (name != "." && name != "..")
                unlink((folder + "/" + name).c_str());
        }
        closedir(dir);
    }
    rmdir(folder.c_str());
}

// The hidden folder in which new entries of one write are made whole before they move into the kind's
// folder, locked while it is in use: a folder that can be locked is what a killed writer left behind.
class Staging {
public:
    explicit Staging(const std::string& kindFolder)
    {
        std::string name = kindFolder + "/" + EntryStore::kStagingPrefix + "XXXXXX";
        if (mkdtemp(name.data()) == nullptr) {
            fStatus = status_from_errno(errno);
            return;
        }
        fPath = name;
        fFd = open(fPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fFd < 0 || flock(fFd, LOCK_EX) != 0) {
            fStatus = status_from_errno(errno);
            return;
        }
        fStatus = B_OK;
    }
    ~Staging()
    {
        if (!fPath.empty())
            RemoveFolder(fPath);
        if (fFd >= 0)
            close(fFd);
    }
    status_t InitCheck() const { return fStatus; }
    const std::string& Path() const { return fPath; }

private:
    std::string fPath;
    int fFd = -1;
    status_t fStatus = B_ERROR;
};

// Moves a file into folder under its own name, or the next free number when that is taken; a file
// there is never replaced. *leaf is the name it has then. The next number tried is remembered per
// folder: an import makes thousands of entries within one second, all first named by it.
status_t MoveInto(const std::string& from, const std::string& folder, std::string* leaf)
{
    static std::mutex lock;
    static std::map<std::string, unsigned long long> next;
    char* end = nullptr;
    errno = 0;
    const unsigned long long id = strtoull(leaf->c_str(), &end, 10);
    const bool numbered = errno == 0 && end != nullptr && *end == '\0' && !leaf->empty();
    unsigned long long candidate = id;
    if (numbered) {
        std::lock_guard<std::mutex> guard(lock);
        auto hint = next.find(folder);
        if (hint != next.end() && hint->second > candidate && hint->second - candidate < 1000000)
            candidate = hint->second;
    }
    for (int attempt = 0; attempt < 100000; attempt++, candidate++) {
        const std::string name = numbered ? std::to_string(candidate) : *leaf;
        const std::string to = folder + "/" + name;
        int result = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
        if (result != 0 && errno == EINVAL) {
            // A file system without the flag: a link is as exclusive.
            result = link(from.c_str(), to.c_str());
            if (result == 0)
                unlink(from.c_str());
        }
        if (result == 0) {
            *leaf = name;
            if (numbered) {
                std::lock_guard<std::mutex> guard(lock);
                next[folder] = candidate + 1;
            }
            return B_OK;
        }
        if (errno != EEXIST || !numbered)
            return status_from_errno(errno);
    }
    return B_FILE_EXISTS;
}

} // namespace

void EntryStore::CleanLeftovers(const char* kindFolder)
{
    DIR* dir = opendir(kindFolder);
    if (dir == nullptr)
        return;
    std::vector<std::string> found;
    const size_t prefix = strlen(kStagingPrefix);
    while (dirent* listed = readdir(dir)) {
        if (strncmp(listed->d_name, kStagingPrefix, prefix) == 0)
            found.push_back(std::string(kindFolder) + "/" + listed->d_name);
    }
    closedir(dir);
    for (const std::string& folder : found) {
        int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Locked: a writer is still at work in it.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            RemoveFolder(folder);
        close(fd);
    }
}

void EntryStore::SetFaultForTesting(Fault fault)
{
    sFault = fault;
}

status_t EntryStore::KindOf(const entry_ref& ref, CalendarItem::Kind* kind)
{
    BNode node(&ref);
    if (node.InitCheck() != B_OK)
        return node.InitCheck();
    return KindOf(node, kind);
}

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

status_t EntryStore::Read(const entry_ref& ref, CalendarItem* item)
{
    return ReadItem(ref, false, item, nullptr);
}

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
        status_t written = node.WriteAttrString(kUid, &item->uid);
        if (kept != nullptr)
            *kept = written;
    }

    // As the records load their own: numbers whatever their stored type, texts up to their NUL.
    if (item->kind == CalendarItem::Kind::kTask) {
        item->deadline = ReadTime(node, kTaskDeadline);
        node.ReadAttr(kTaskPriority, B_INT32_TYPE, 0, &item->priority, sizeof(item->priority));
        node.ReadAttr(kTaskStatus, B_INT16_TYPE, 0, &item->status, sizeof(item->status));
        node.ReadAttrString(kTaskSummary, &item->summary);
        node.ReadAttrString(kTaskDescription, &item->description);
        node.ReadAttrString(kTaskCategory, &item->category);
        ReadSeries(node, true, &item->series);
        ReadAlarms(node, EntryFormat::TaskFormat::kAlarms, &item->alarms);
        if (item->series.Repeats())
            item->series.start = ReadTime(node, EntryFormat::TaskFormat::kRepeatStart);
    } else {
        item->start = ReadTime(node, kAppointmentStart);
        item->end = ReadTime(node, kAppointmentEnd);
        node.ReadAttrString(kAppointmentSummary, &item->summary);
        node.ReadAttrString(kAppointmentDescription, &item->description);
        node.ReadAttrString(kAppointmentCategory, &item->category);
        ReadSeries(node, false, &item->series);
        ReadAlarms(node, EntryFormat::AppointmentFormat::kAlarms, &item->alarms);
    }
    node.ReadAttrString(kCategories, &item->otherCategories);
    node.ReadAttrString(kLocation, &item->location);
    node.ReadAttrString(kAttendees, &item->attendees);
    uint8 allDay = 0;
    item->allDay = node.ReadAttr(kAllDay, B_BOOL_TYPE, 0, &allDay, 1) == 1 && allDay != 0;

    struct stat info;
    if (fstat(node.FileDescriptor(), &info) != 0)
        return status_from_errno(errno);
    item->changed = info.st_ctim.tv_sec;
    return B_OK;
}

status_t EntryStore::ReplaceUid(const entry_ref& ref, CalendarItem* item)
{
    item->uid = NewUid();
    BNode node(&ref);
    status_t status = node.InitCheck();
    if (status == B_OK)
        status = node.WriteAttrString(kUid, &item->uid);
    struct stat info;
    if (status == B_OK && fstat(node.FileDescriptor(), &info) == 0)
        item->changed = info.st_ctim.tv_sec;
    return status;
}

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

status_t EntryStore::Write(const char* folder, const CalendarItem& item, const entry_ref* existing, entry_ref* written)
{
    const bool task = item.kind == CalendarItem::Kind::kTask;

    if (existing != nullptr) {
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
            status = Injected("extras", existing->Path().Std());
        if (status == B_OK)
            status = task ? UpdateRecord<Task>(item, *existing) : UpdateRecord<Appointment>(item, *existing);
        if (status != B_OK) {
            backup.Restore(node);
            return status;
        }
        *written = *existing;
        return B_OK;
    }

    const std::string top = folder != nullptr && folder[0] != '\0' ? folder : ".";
    const std::string kindFolder = top + "/" + FolderOf(item.kind);
    bool madeTop = false;
    bool madeKind = false;
    status_t status = MakeFolder(top, &madeTop);
    if (status == B_OK)
        status = MakeFolder(kindFolder, &madeKind);
    if (status == B_OK)
        CleanLeftoversOnce(kindFolder);
    std::string staged;
    std::string placed;
    if (status == B_OK) {
        // Made whole under a hidden name, then moved into place: a writer killed half-way leaves no
        // entry with some of its attributes, only a hidden folder that scans skip and a later write clears.
        std::string staging;
        status = StagingFolder(kindFolder, false, &staging);
        if (status == B_OK)
            status = task ? MakeRecord<Task>(staging, item, &staged) : MakeRecord<Appointment>(staging, item, &staged);
        if (status == B_ENTRY_NOT_FOUND) {
            // Someone removed the hidden folder meanwhile.
            status = StagingFolder(kindFolder, true, &staging);
            if (status == B_OK)
                status
                    = task ? MakeRecord<Task>(staging, item, &staged) : MakeRecord<Appointment>(staging, item, &staged);
        }
        if (status == B_OK)
            status = Injected("staged", staged);
        if (status == B_OK) {
            std::string leaf = staged.substr(staged.rfind('/') + 1);
            status = MoveInto(staged, kindFolder, &leaf);
            if (status == B_OK)
                placed = kindFolder + "/" + leaf;
        }
    }
    if (status == B_OK)
        status = get_ref_for_path(placed.c_str(), written);
    if (status != B_OK) {
        if (!placed.empty())
            unlink(placed.c_str());
        else if (!staged.empty())
            unlink(staged.c_str());
        if (madeKind) {
            ReleaseStaging();
            rmdir(kindFolder.c_str());
        }
        if (madeTop)
            rmdir(top.c_str());
    }
    return status;
}

namespace {

// The hidden folder of each kind's folder that this process makes its new entries in, kept until
// ReleaseStaging or the process's end: a folder per entry would cost ext4 twenty times the writes.
std::mutex sStagingLock;
std::map<std::string, std::unique_ptr<Staging>> sStaging;

} // namespace

status_t EntryStore::StagingFolder(const std::string& kindFolder, bool again, std::string* path)
{
    std::lock_guard<std::mutex> guard(sStagingLock);
    std::unique_ptr<Staging>& staging = sStaging[kindFolder];
    if (again)
        staging.reset();
    if (!staging)
        staging = std::make_unique<Staging>(kindFolder);
    status_t status = staging->InitCheck();
    if (status != B_OK) {
        staging.reset();
        return status;
    }
    *path = staging->Path();
    return B_OK;
}

void EntryStore::ReleaseStaging()
{
    std::lock_guard<std::mutex> guard(sStagingLock);
    sStaging.clear();
}

void EntryStore::CleanLeftoversOnce(const std::string& kindFolder)
{
    static std::mutex lock;
    static std::set<std::string> cleaned;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!cleaned.insert(kindFolder).second)
            return;
    }
    CleanLeftovers(kindFolder.c_str());
}

BString EntryStore::NewUid()
{
    unsigned char bytes[16] = {};
    size_t got = 0;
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
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    char text[37];
    snprintf(text, sizeof(text), "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
        bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10], bytes[11],
        bytes[12], bytes[13], bytes[14], bytes[15]);
    return BString(text);
}

const char* EntryStore::FolderOf(CalendarItem::Kind kind)
{
    return kind == CalendarItem::Kind::kTask ? EntryFormat::TaskFormat::kFolder
                                             : EntryFormat::AppointmentFormat::kFolder;
}
