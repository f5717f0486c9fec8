/*
 * Loads a task from the attributes of its file, holds the values in memory and writes them back on
 * save. A task made without a file takes a new ID at once; one made from a ref reads its ID from
 * there and remembers the ref. The setters touch memory alone and mark the task modified when a
 * value differs. Save then writes the fields, the icons and the file type in one pass and hands
 * the outcome to FinishSave.
 */
#include "entries/Task.h"

#include <Bitmap.h>
#include <File.h>
#include <NodeInfo.h>
#include <TranslationUtils.h>
#include <TypeConstants.h>

#include <cstdio>
#include <memory>

namespace {

const char* const kFolder = "Tasks/";
const char* const kMimeType = "text/task";
// EntryStore.cpp reads the same attributes through its own copies of these names, so a change here
// has to be made there too.
const char* const kDeadline = "TASK:deadline";
const char* const kPriority = "TASK:priority";
const char* const kStatus = "TASK:status";
const char* const kSummary = "TASK:summary";
const char* const kDescription = "TASK:description";
const char* const kCategory = "TASK:category";

} // namespace

Task::Task()
    : fId(NewId())
    , fPriority(0)
    , fStatus(0)
    , fDeadline(0)
    , fFileMade(false)
    , fFolder(kFolder)
{
}

Task::Task(entry_ref ref)
    : fPriority(0)
    , fStatus(0)
    , fDeadline(0)
    , fFileMade(false)
    , fFolder(kFolder)
{
    // A file that does not open leaves the ID empty and the ref unset. UpdateRecord in
    // EntryStore.cpp tells a failed load by that empty ID.
    BFile file(&ref, B_READ_ONLY);
    if (file.InitCheck() != B_OK)
        return;
    fRef = ref;

    int32 deadline = 0;
    LoadNumber(file, kDeadline, B_TIME_TYPE, &deadline, sizeof(deadline));
    fDeadline = deadline;
    LoadNumber(file, kPriority, B_INT32_TYPE, &fPriority, sizeof(fPriority));
    LoadNumber(file, kStatus, B_INT16_TYPE, &fStatus, sizeof(fStatus));
    fSummary = LoadText(file, kSummary);
    fDescription = LoadText(file, kDescription);
    fCategory = LoadText(file, kCategory);
    fId = LoadId(*fRef);
}

// The caller owns the returned task. The folder replaces the default before any save and needs its
// closing slash, as in "Tasks/".
Task* Task::NewIn(const BString& folder)
{
    Task* entry = new Task();
    entry->fFolder = folder;
    return entry;
}

Task::~Task() = default;

bool Task::Save()
{
    BFile file;
    bool created = false;
    // Without a ref a null pointer is passed, and the folder and ID are what is left to find the
    // file by.
    status_t opened = OpenForSave(&file, fRef ? &*fRef : nullptr, fFolder.String(), &fId, fFileMade, &created);
    if (opened != B_OK)
        return FinishSave(opened, false, fFolder.String(), fId, &fFileMade, BString());

    time_t deadline = GetDeadline();
    uint32 priority = GetPriority();
    uint16 status = GetStatus();
    BString summary = GetSummary();
    BString description = GetDescription();
    BString category = GetCategory();

    status_t result = B_OK;
    // A deadline of 0 means none: the attribute is removed, so that an earlier deadline does not
    // stay in the file.
    if (deadline != 0)
        KeepFirstFailure(&result, WriteTime(file, kDeadline, deadline));
    else
        KeepFirstFailure(&result, RemoveAttribute(file, kDeadline));
    // The writes go on after a failure; result collects what goes wrong for FinishSave.
    KeepFirstFailure(&result, WriteInt32(file, kPriority, static_cast<int32>(priority)));
    KeepFirstFailure(&result, WriteInt16(file, kStatus, static_cast<int16>(status)));
    KeepFirstFailure(&result, WriteText(file, kSummary, summary));
    KeepFirstFailure(&result, WriteText(file, kDescription, description));
    KeepFirstFailure(&result, WriteText(file, kCategory, category));
    // The icons only mirror the priority; a file that cannot take them loses nothing.
    SetIcons(file, priority);
    KeepFirstFailure(&result, WriteType(file, kMimeType));

    return FinishSave(result, created, fFolder.String(), fId, &fFileMade, category);
}

// Priority 2 gives yellow and 3 red; any other value, such as 0, 1 or 7, gives green.
void Task::SetIcons(BNode& node, uint32 priority)
{
    const char* large = "green_large";
    const char* mini = "green_mini";
    if (priority == 2) {
        large = "yellow_large";
        mini = "yellow_mini";
    } else if (priority == 3) {
        large = "red_large";
        mini = "red_mini";
    }
    std::unique_ptr<BBitmap> largeIcon(BTranslationUtils::GetBitmap('bits', large));
    std::unique_ptr<BBitmap> miniIcon(BTranslationUtils::GetBitmap('bits', mini));
    if (largeIcon)
        printf("large ok\n");
    if (miniIcon)
        printf("small ok\n");

    BNodeInfo info(&node);
    info.SetIcon(miniIcon.get(), B_MINI_ICON);
    info.SetIcon(largeIcon.get(), B_LARGE_ICON);
}

// Setting the value already held leaves the modified flag as it was; the other setters work the
// same way.
void Task::SetPriority(uint32 priority)
{
    if (priority == fPriority)
        return;
    fPriority = priority;
    SetModified(true);
}

void Task::SetStatus(uint16 status)
{
    if (status == fStatus)
        return;
    fStatus = status;
    SetModified(true);
}

void Task::SetDeadline(time_t deadline)
{
    if (deadline == fDeadline)
        return;
    fDeadline = deadline;
    SetModified(true);
}

void Task::SetSummary(const BString& summary)
{
    if (summary == fSummary)
        return;
    fSummary = summary;
    SetModified(true);
}

void Task::SetDescription(const BString& description)
{
    if (description == fDescription)
        return;
    fDescription = description;
    SetModified(true);
}

void Task::SetCategory(const BString& category)
{
    if (category == fCategory)
        return;
    fCategory = category;
    SetModified(true);
}
