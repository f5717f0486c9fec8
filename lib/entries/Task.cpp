#include "entries/Task.h"

#include "schema/EntryFormat.h"

#include <storage/File.h>
#include <storage/NodeInfo.h>
#include <support/TypeConstants.h>
#include <translation/Bitmap.h>
#include <translation/TranslationUtils.h>

#include <cstdio>
#include <memory>

namespace {

using namespace EntryFormat::TaskFormat;

} // namespace

Task::Task()
    : PimEntry(kFolder, Origin::kNew)
    , fPriority(0)
    , fStatus(0)
    , fDeadline(0)
{
}

Task::Task(entry_ref ref)
    : PimEntry(kFolder, Origin::kLoaded)
    , fPriority(0)
    , fStatus(0)
    , fDeadline(0)
{
    BFile file;
    if (!OpenToLoad(ref, &file))
        return;
    const StoredSnapshot stored = ReadSnapshot(file);

    LoadTime(stored, kDeadline, &fDeadline);
    LoadNumber(stored, kPriority, &fPriority, sizeof(fPriority));
    LoadNumber(stored, kStatus, &fStatus, sizeof(fStatus));
    LoadTexts(stored, kSummary, kDescription, kCategory);
    LoadAlarms(stored, EntryFormat::TaskFormat::kAlarms);
    LoadBase(stored);
}

Task* Task::NewIn(const BString& folder)
{
    Task* task = new Task();
    task->SetFolder(folder);
    return task;
}

Task::~Task() = default;

bool Task::Save()
{
    BFile file;
    bool created = false;
    status_t status = OpenForSave(&file, &created);
    if (status == B_OK)
        status = WriteStoredValues(file, created);
    BString category;
    if (status == B_OK) {
        // The icons mirror the priority the file now holds, which may be another program's (not in
        // a file this save made); a file that cannot take them loses nothing.
        uint32 priority = GetPriority();
        category = GetCategory();
        if (!created) {
            priority = 0;
            LoadNumber(file, kPriority, B_INT32_TYPE, &priority, sizeof(priority));
            category = LoadText(file, kCategory);
        }
        SetIcons(file, priority, created);
    }
    return FinishSave(status, created, category);
}

status_t Task::GetStoredValues(std::vector<StoredValue>* values) const
{
    values->clear();
    status_t status = B_OK;
    if (GetDeadline() != 0)
        status = AddTime(values, kDeadline, GetDeadline());
    else
        AddAbsent(values, kDeadline, B_TIME_TYPE, sizeof(int32));
    AddInt32(values, kPriority, static_cast<int32>(GetPriority()));
    AddInt16(values, kStatus, static_cast<int16>(GetStatus()));
    AddTexts(values, kSummary, kDescription, kCategory);
    AddOptionalText(values, EntryFormat::TaskFormat::kAlarms, GetAlarms());
    AddType(values, kMimeType);
    return status;
}

void Task::SetIcons(BNode& node, uint32 priority, bool created)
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

    // Without its bitmaps a file keeps no icon; a file this save made has none to remove.
    BNodeInfo info(&node);
    if (miniIcon || !created)
        info.SetIcon(miniIcon.get(), B_MINI_ICON);
    if (largeIcon || !created)
        info.SetIcon(largeIcon.get(), B_LARGE_ICON);
}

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
