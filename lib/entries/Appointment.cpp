/*
 * Loads, changes and saves an appointment's times, texts and series on top of PimEntry. Loading
 * takes its fields from one snapshot of the file. Saving goes through the base class, for which
 * GetStoredValues lists what the file should hold, and the setters mark the record modified so
 * that a change is noticed.
 */
#include "entries/Appointment.h"

#include "schema/EntryFormat.h"

#include <kernel/OS.h>
#include <storage/File.h>
#include <support/TypeConstants.h>

namespace {

using namespace EntryFormat::AppointmentFormat;
namespace Format = EntryFormat::AppointmentFormat;

// Filled by position, so the order must follow the members of SeriesNames.
const SeriesNames kSeriesNames
    = { Format::kRepeat, Format::kRepeatAdded, Format::kRepeatCancelled, Format::kRepeatChanged, Format::kRepeatZone };

const time_t kDefaultLength = 3600;

} // namespace

// The end is computed from fStart, which must therefore stay declared before fEnd: a start of 1000
// gives an end of 4600.
Appointment::Appointment()
    : PimEntry(kFolder, Origin::kNew)
    , fStart(real_time_clock())
    , fEnd(fStart + kDefaultLength)
{
}

Appointment::Appointment(entry_ref ref)
    : PimEntry(kFolder, Origin::kLoaded)
    , fStart(0)
    , fEnd(0)
{
    BFile file;
    if (!OpenToLoad(ref, &file))
        return;
    const StoredSnapshot stored = ReadSnapshot(file);

    LoadTime(stored, kStart, &fStart);
    LoadTime(stored, kEnd, &fEnd);
    LoadTexts(stored, kSummary, kDescription, kCategory);
    LoadAlarms(stored, EntryFormat::AppointmentFormat::kAlarms);
    LoadSeriesTexts(stored, kSeriesNames, &fSeries);
    LoadBase(stored);
}

Appointment* Appointment::NewIn(const BString& folder)
{
    Appointment* appointment = new Appointment();
    appointment->SetFolder(folder);
    return appointment;
}

Appointment::~Appointment() = default;

bool Appointment::Save()
{
    BFile file;
    bool created = false;
    // Later steps run only while status is B_OK, but FinishSave is reached on every path and gets
    // the first error, with an empty category.
    status_t status = OpenForSave(&file, &created);
    if (status == B_OK)
        status = WriteStoredValues(file, created);
    BString category;
    // The category the file now holds is registered, which may be another program's.
    if (status == B_OK)
        category = created ? GetCategory() : LoadText(file, kCategory);
    return FinishSave(status, created, category);
}

status_t Appointment::GetStoredValues(std::vector<StoredValue>* values) const
{
    values->clear();
    status_t status = B_OK;
    // The start alone says whether the appointment has times at all.
    if (GetStart() != 0) {
        status = AddTime(values, kStart, GetStart());
        if (status == B_OK)
            status = AddTime(values, kEnd, GetEnd());
    } else {
        // An end without a start is not stored: with start 0 and end 500 both attributes are
        // listed as absent.
        AddAbsent(values, kStart, B_TIME_TYPE, sizeof(int32));
        AddAbsent(values, kEnd, B_TIME_TYPE, sizeof(int32));
    }
    AddTexts(values, kSummary, kDescription, kCategory);
    AddOptionalText(values, EntryFormat::AppointmentFormat::kAlarms, GetAlarms());
    AddSeriesTexts(values, kSeriesNames, fSeries);
    AddType(values, kMimeType);
    // A time that could not be added is reported here, after the texts have been listed, so values
    // is incomplete unless this is B_OK.
    return status;
}

void Appointment::SetStart(time_t start)
{
    // The end does not follow the start; moving an appointment takes both setters.
    if (start == fStart)
        return;
    fStart = start;
    SetModified(true);
}

void Appointment::SetEnd(time_t end)
{
    if (end == fEnd)
        return;
    fEnd = end;
    SetModified(true);
}

void Appointment::SetTimesLeftAlone(bool leave)
{
    SetLeftAlone(kStart, leave);
    SetLeftAlone(kEnd, leave);
}

void Appointment::SetSeries(const SeriesFields& series)
{
    // Comparing this reduced copy, not the argument, means that a difference in the task's fields
    // alone does not mark the record modified.
    SeriesFields own;
    own.rule = series.rule;
    own.added = series.added;
    own.cancelled = series.cancelled;
    own.changed = series.changed;
    own.zone = series.zone;
    if (own == fSeries)
        return;
    fSeries = own;
    SetModified(true);
}
