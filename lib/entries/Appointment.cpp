#include "entries/Appointment.h"

#include "schema/EntryFormat.h"

#include <kernel/OS.h>
#include <storage/File.h>
#include <support/TypeConstants.h>

namespace {

const char* const kFolder = "Appointments/";
const char* const kMimeType = "text/appointment";
const char* const kStart = "APPOINTMENT:start";
const char* const kEnd = "APPOINTMENT:end";
const char* const kSummary = "APPOINTMENT:summary";
const char* const kDescription = "APPOINTMENT:description";
const char* const kCategory = "APPOINTMENT:category";
namespace Format = EntryFormat::AppointmentFormat;

const time_t kDefaultLength = 3600;

} // namespace

Appointment::Appointment()
    : fId(NewId())
    , fStart(real_time_clock())
    , fEnd(fStart + kDefaultLength)
    , fFileMade(false)
    , fFolder(kFolder)
{
}

Appointment::Appointment(entry_ref ref)
    : fStart(0)
    , fEnd(0)
    , fFileMade(false)
    , fFolder(kFolder)
{
    BFile file(&ref, B_READ_ONLY);
    if (file.InitCheck() != B_OK)
        return;
    fRef = ref;
    const StoredSnapshot stored = ReadSnapshot(file);

    LoadTime(stored, kStart, &fStart);
    LoadTime(stored, kEnd, &fEnd);
    fSummary = LoadText(stored, kSummary);
    fDescription = LoadText(stored, kDescription);
    fCategory = LoadText(stored, kCategory);
    fSeries.rule = LoadText(stored, Format::kRepeat);
    if (fSeries.Repeats()) {
        fSeries.added = LoadText(stored, Format::kRepeatAdded);
        fSeries.cancelled = LoadText(stored, Format::kRepeatCancelled);
        fSeries.changed = LoadText(stored, Format::kRepeatChanged);
        fSeries.zone = LoadText(stored, Format::kRepeatZone);
    }
    fId = LoadId(*fRef);
    LoadBase(stored);
}

Appointment* Appointment::NewIn(const BString& folder)
{
    Appointment* entry = new Appointment();
    entry->fFolder = folder;
    return entry;
}

Appointment::~Appointment() = default;

BString Appointment::GetSavePath() const
{
    return SavePath(fRef ? &*fRef : nullptr, fFolder.String(), fId);
}

bool Appointment::Save()
{
    BFile file;
    bool created = false;
    status_t status = OpenForSave(&file, fRef ? &*fRef : nullptr, fFolder.String(), &fId, fFileMade, &created);
    if (status == B_OK)
        status = WriteStoredValues(file, created);
    BString category;
    // The category the file now holds is registered, which may be another program's.
    if (status == B_OK)
        category = created ? GetCategory() : LoadText(file, kCategory);
    return FinishSave(status, created, fFolder.String(), fId, &fFileMade, category);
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
        AddAbsent(values, kStart, B_TIME_TYPE, sizeof(int32));
        AddAbsent(values, kEnd, B_TIME_TYPE, sizeof(int32));
    }
    AddText(values, kSummary, GetSummary());
    AddText(values, kDescription, GetDescription());
    AddText(values, kCategory, GetCategory());
    // An appointment that does not repeat carries no series attribute; ending a series removes them all.
    const bool repeats = fSeries.Repeats();
    auto text = [&](const char* name, const BString& value) {
        if (repeats && !value.IsEmpty())
            AddText(values, name, value);
        else
            AddAbsent(values, name, B_STRING_TYPE);
    };
    text(Format::kRepeat, fSeries.rule);
    text(Format::kRepeatAdded, fSeries.added);
    text(Format::kRepeatCancelled, fSeries.cancelled);
    text(Format::kRepeatChanged, fSeries.changed);
    text(Format::kRepeatZone, fSeries.zone);
    AddType(values, kMimeType);
    return status;
}

void Appointment::SetStart(time_t start)
{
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

void Appointment::SetSummary(const BString& summary)
{
    if (summary == fSummary)
        return;
    fSummary = summary;
    SetModified(true);
}

void Appointment::SetDescription(const BString& description)
{
    if (description == fDescription)
        return;
    fDescription = description;
    SetModified(true);
}

void Appointment::SetCategory(const BString& category)
{
    if (category == fCategory)
        return;
    fCategory = category;
    SetModified(true);
}

void Appointment::SetTimesLeftAlone(bool leave)
{
    SetLeftAlone(kStart, leave);
    SetLeftAlone(kEnd, leave);
}

void Appointment::SetSeries(const SeriesFields& series)
{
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
