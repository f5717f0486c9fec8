#pragma once

#include "entries/PimEntry.h"
#include "entries/SeriesFields.h"

#include <storage/Entry.h>
#include <support/String.h>
#include <support/SupportDefs.h>

#include <ctime>
#include <vector>

// A stretch of time, kept in an Appointment file: an empty file in "Appointments/" of type
// "text/appointment" whose data are the attributes APPOINTMENT:start and APPOINTMENT:end (TIME, both
// only while the start is set), APPOINTMENT:summary, APPOINTMENT:description and
// APPOINTMENT:category (CSTR). A save leaves the file's icons alone. A repeating appointment carries the
// series attributes too (EntryFormat.h); its start and end are its first occurrence's.
class Appointment : public PimEntry {
public:
    // A new appointment named by the current time, starting now and one hour long.
    Appointment();
    // An appointment read from an Appointment file; blank, without id or ref, when it does not open.
    explicit Appointment(entry_ref ref);
    // A new appointment whose file goes into the folder (a path ending in '/') instead of "Appointments/"
    // under the working directory.
    static Appointment* NewIn(const BString& folder);
    ~Appointment() override;

    // Writes the attributes and the type by the rules of PimEntry (what another program changed
    // meanwhile is kept, a conflict writes nothing, a failure puts the file back). False when the file
    // does not open, a write fails or there is a conflict (GetLastError says which); the record then
    // stays modified.
    bool Save() override;

    time_t GetStart() const { return fStart; }
    time_t GetEnd() const { return fEnd; }
    const SeriesFields& GetSeries() const { return fSeries; }

    // Each marks the record modified only when the value changes.
    void SetStart(time_t start);
    void SetEnd(time_t end);
    // The task's fields of SeriesFields (start, done, upcoming) are not an appointment's and stay empty.
    void SetSeries(const SeriesFields& series);
    // While set, saves leave both times as the file holds them (a lone start or end included), so that
    // an editor that cannot show them writes nothing of them back.
    void SetTimesLeftAlone(bool leave);

protected:
    status_t GetStoredValues(std::vector<StoredValue>* values) const override;

private:
    time_t fStart;
    time_t fEnd;
    SeriesFields fSeries;
};
