/*
 * Holds one appointment and moves it between memory and the attributes of its entry file, using
 * the loading and writing helpers of PimEntry. A record is either new, with an id taken from the
 * clock and no file yet, or loaded through an entry_ref that later saves write back to. The
 * setters raise the modified flag only on a real change, and a successful Save clears it through
 * FinishSave.
 */
#include "entries/Appointment.h"

#include <File.h>
#include <TypeConstants.h>

namespace {

// The slash at the end is needed: the id is appended to the folder directly. The path is relative,
// so the working directory decides where new files go.
const char* const kFolder = "Appointments/";
const char* const kMimeType = "text/appointment";
const char* const kStart = "APPOINTMENT:start";
const char* const kEnd = "APPOINTMENT:end";
const char* const kSummary = "APPOINTMENT:summary";
const char* const kDescription = "APPOINTMENT:description";
const char* const kCategory = "APPOINTMENT:category";

const time_t kDefaultLength = 3600;

} // namespace

// fEnd is computed from fStart, so fStart must be declared before it in the class.
Appointment::Appointment()
    : fId(NewId())
    , fStart(time(nullptr))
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
    // Leaves fRef unset and fId empty, and OpenForSave refuses a Save in that state with
    // B_BAD_VALUE.
    if (file.InitCheck() != B_OK)
        return;
    fRef = ref;

    // The file holds times in 32 bits, so they are read into int32 and then widened to time_t. The
    // zeros stand when an attribute is missing.
    int32 start = 0;
    int32 end = 0;
    LoadNumber(file, kStart, B_TIME_TYPE, &start, sizeof(start));
    LoadNumber(file, kEnd, B_TIME_TYPE, &end, sizeof(end));
    fStart = start;
    fEnd = end;
    fSummary = LoadText(file, kSummary);
    fDescription = LoadText(file, kDescription);
    fCategory = LoadText(file, kCategory);
    fId = LoadId(*fRef);
}

// The caller owns the result. The folder must end in '/', as the id is appended to it as it is.
Appointment* Appointment::NewIn(const BString& folder)
{
    Appointment* entry = new Appointment();
    entry->fFolder = folder;
    return entry;
}

Appointment::~Appointment() = default;

bool Appointment::Save()
{
    BFile file;
    bool created = false;
    status_t opened = OpenForSave(&file, fRef ? &*fRef : nullptr, fFolder.String(), &fId, fFileMade, &created);
    // Nothing was created, so FinishSave only records the error and leaves the modified flag
    // alone.
    if (opened != B_OK)
        return FinishSave(opened, false, fFolder.String(), fId, &fFileMade, BString());

    time_t start = GetStart();
    time_t end = GetEnd();
    BString summary = GetSummary();
    BString description = GetDescription();
    BString category = GetCategory();

    // Every write is tried even after one fails; the first failure is what gets reported.
    status_t result = B_OK;
    // The start alone says whether the appointment has times at all.
    if (start != 0) {
        KeepFirstFailure(&result, WriteTime(file, kStart, start));
        KeepFirstFailure(&result, WriteTime(file, kEnd, end));
    } else {
        // With a start of 0 both attributes go, so an end set without a start is not stored.
        KeepFirstFailure(&result, RemoveAttribute(file, kStart));
        KeepFirstFailure(&result, RemoveAttribute(file, kEnd));
    }
    KeepFirstFailure(&result, WriteText(file, kSummary, summary));
    KeepFirstFailure(&result, WriteText(file, kDescription, description));
    KeepFirstFailure(&result, WriteText(file, kCategory, category));
    KeepFirstFailure(&result, WriteType(file, kMimeType));

    return FinishSave(result, created, fFolder.String(), fId, &fFileMade, category);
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
