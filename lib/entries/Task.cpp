/*
 * Loads a to-do item from the attributes of its file, holds it in memory and writes it back. The
 * loading constructor takes its fields from one snapshot of the file. Save first lets
 * AdvanceSeries move a finished repeating task on, then SaveFile opens the file, writes the
 * values, sets the icons and finishes. GetStoredValues lists what belongs in the file, including
 * attributes that must be absent. The setters mark the record modified only on a real change.
 */
#include "entries/Task.h"

#include "entries/SeriesStamp.h"
#include "schema/EntryFormat.h"

#include <storage/File.h>
#include <storage/NodeInfo.h>
#include <support/TypeConstants.h>
#include <translation/Bitmap.h>
#include <translation/TranslationUtils.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

using namespace EntryFormat::TaskFormat;
namespace Format = EntryFormat::TaskFormat;

const SeriesNames kSeriesNames
    = { Format::kRepeat, Format::kRepeatAdded, Format::kRepeatCancelled, Format::kRepeatChanged, Format::kRepeatZone };

// The occurrences done that a file remembers, the latest ones: a file's attributes share a few KiB on
// most file systems (4 KiB on ext4), and a daily task would otherwise fill them within a year.
const size_t kRememberedDone = 32;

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
    // The members already hold their defaults here, so a file that does not open leaves a blank
    // task.
    if (!OpenToLoad(ref, &file))
        return;
    const StoredSnapshot stored = ReadSnapshot(file);

    LoadTime(stored, kDeadline, &fDeadline);
    LoadNumber(stored, kPriority, &fPriority, sizeof(fPriority));
    LoadNumber(stored, kStatus, &fStatus, sizeof(fStatus));
    LoadTexts(stored, kSummary, kDescription, kCategory);
    LoadAlarms(stored, EntryFormat::TaskFormat::kAlarms);
    LoadSeriesTexts(stored, kSeriesNames, &fSeries);
    // The start and the two lists mean something only beside a rule; without one they stay at
    // their defaults.
    if (fSeries.Repeats()) {
        LoadTime(stored, Format::kRepeatStart, &fSeries.start);
        fSeries.done = LoadText(stored, Format::kRepeatDone);
        fSeries.upcoming = LoadText(stored, Format::kRepeatUpcoming);
    }
    LoadBase(stored);
}

Task* Task::NewIn(const BString& folder)
{
    Task* task = new Task();
    task->SetFolder(folder);
    return task;
}

Task::~Task() = default;

// With the deadline on the 10th and upcoming 10, 17 and 24, the 10 is dropped from upcoming and
// added to done, the deadline becomes the 17th, upcoming keeps 24 and the status returns to 0.
bool Task::AdvanceSeries()
{
    if (!fSeries.Repeats() || fStatus < 100)
        return false;
    // Both lists are parsed into copies before a member changes, so a list that does not read
    // leaves the task done and untouched.
    std::vector<time_t> upcoming;
    std::vector<time_t> done;
    if (!SeriesStamp::ParseList(fSeries.upcoming, &upcoming) || !SeriesStamp::ParseList(fSeries.done, &done))
        return false;
    // Occurrences at or before the deadline are passed over, so the next deadline is later than
    // the current one. This relies on the ascending order that ParseList gives.
    while (!upcoming.empty() && upcoming.front() <= fDeadline)
        upcoming.erase(upcoming.begin());
    // With no later occurrence the series is at its end, and the task stays at status 100.
    if (upcoming.empty())
        return false;
    if (fDeadline != 0)
        done.push_back(fDeadline);
    // The deadline just added may be earlier than remembered ones. Sorting puts the oldest first,
    // so trimming from the front keeps the latest: of 33 moments the first goes and 32 stay.
    std::sort(done.begin(), done.end());
    if (done.size() > kRememberedDone)
        done.erase(done.begin(), done.end() - kRememberedDone);
    fSeries.done = SeriesStamp::FormatList(done);
    fDeadline = upcoming.front();
    upcoming.erase(upcoming.begin());
    fSeries.upcoming = SeriesStamp::FormatList(upcoming);
    fStatus = 0;
    return true;
}

bool Task::Save()
{
    // A failed save leaves the record as it was, done and not moved on.
    const SeriesFields series = fSeries;
    const time_t deadline = fDeadline;
    const uint16 status = fStatus;
    const bool advanced = AdvanceSeries();
    const bool saved = SaveFile();
    // Only what AdvanceSeries changed needs to be put back. Without this a retry would find status
    // 0 on the next occurrence, although the file never recorded the finished one.
    if (!saved && advanced) {
        fSeries = series;
        fDeadline = deadline;
        fStatus = status;
    }
    return saved;
}

bool Task::SaveFile()
{
    BFile file;
    bool created = false;
    // The status is passed along: each step runs only while it is B_OK, and FinishSave is reached
    // with the first failure as well as with success.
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
            // Starts from 0 instead of this record's priority, so that the icons do not show a
            // value the file lacks; 0 selects green.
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
    // A deadline of 0 means none. It is listed as absent instead of being written as a time in
    // 1970.
    if (GetDeadline() != 0)
        status = AddTime(values, kDeadline, GetDeadline());
    else
        AddAbsent(values, kDeadline, B_TIME_TYPE, sizeof(int32));
    AddInt32(values, kPriority, static_cast<int32>(GetPriority()));
    AddInt16(values, kStatus, static_cast<int16>(GetStatus()));
    AddTexts(values, kSummary, kDescription, kCategory);
    AddOptionalText(values, EntryFormat::TaskFormat::kAlarms, GetAlarms());
    AddSeriesTexts(values, kSeriesNames, fSeries);
    const bool repeats = fSeries.Repeats();
    if (repeats && fSeries.start != 0) {
        const status_t added = AddTime(values, Format::kRepeatStart, fSeries.start);
        // Keeps the first error: a failure from the deadline is not replaced by the result for the
        // series start.
        if (status == B_OK)
            status = added;
    } else {
        AddAbsent(values, Format::kRepeatStart, B_TIME_TYPE, sizeof(int32));
    }
    AddSeriesText(values, repeats, Format::kRepeatDone, fSeries.done);
    AddSeriesText(values, repeats, Format::kRepeatUpcoming, fSeries.upcoming);
    AddType(values, kMimeType);
    return status;
}

void Task::SetIcons(BNode& node, uint32 priority, bool created)
{
    // Green serves priorities other than 2 (yellow) and 3 (red), including 0 and values out of
    // range.
    const char* large = "green_large";
    const char* mini = "green_mini";
    if (priority == 2) {
        large = "yellow_large";
        mini = "yellow_mini";
    } else if (priority == 3) {
        large = "red_large";
        mini = "red_mini";
    }
    // GetBitmap hands over ownership of the bitmap, or returns null when it finds none; the
    // unique_ptr frees it after SetIcon has stored its data.
    std::unique_ptr<BBitmap> largeIcon(BTranslationUtils::GetBitmap('bits', large));
    std::unique_ptr<BBitmap> miniIcon(BTranslationUtils::GetBitmap('bits', mini));
    if (largeIcon)
        printf("large ok\n");
    if (miniIcon)
        printf("small ok\n");

    // Without its bitmaps a file keeps no icon; a file this save made has none to remove.
    BNodeInfo info(&node);
    // SetIcon with a null bitmap removes the stored icon, which is how an existing file loses one
    // that no longer fits its priority.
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

// Setting 100 on a repeating task does not move it on; that happens in Save.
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

void Task::SetSeries(const SeriesFields& series)
{
    if (series == fSeries)
        return;
    fSeries = series;
    SetModified(true);
}
