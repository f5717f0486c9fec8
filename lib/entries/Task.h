#pragma once

#include "entries/PimEntry.h"
#include "entries/SeriesFields.h"

#include <storage/Entry.h>
#include <support/String.h>
#include <support/SupportDefs.h>

#include <ctime>
#include <vector>

// A to-do item, kept in a Task file: an empty file in "Tasks/" of type "text/task" whose data are the
// attributes TASK:deadline (TIME, only while there is a deadline), TASK:priority (LONG), TASK:status
// (SHRT), TASK:summary, TASK:description and TASK:category (CSTR). Its icons follow its priority. A
// repeating task carries the series attributes too (EntryFormat.h); its deadline is the occurrence due.
class Task : public PimEntry {
public:
    // A new task named by the current time.
    Task();
    // A task read from a Task file; blank, without id or ref, when the file does not open.
    explicit Task(entry_ref ref);
    // A new task whose file goes into the folder (a path ending in '/') instead of "Tasks/"
    // under the working directory.
    static Task* NewIn(const BString& folder);
    ~Task() override;

    // Writes the attributes and the type by the rules of PimEntry (what another program changed
    // meanwhile is kept, a conflict writes nothing, a failure puts the file back), then the icons of
    // the priority the file holds. A repeating task saved done (status 100) is first moved on to its next
    // occurrence, when its file knows one (SeriesFields::upcoming): the deadline done is remembered in
    // done, the deadline becomes the next one, the status 0. False when the file does not open, a write fails or there
    // is a conflict (GetLastError says which); the record then stays modified.
    bool Save() override;

    uint32 GetPriority() const { return fPriority; }
    uint16 GetStatus() const { return fStatus; }
    time_t GetDeadline() const { return fDeadline; }
    const SeriesFields& GetSeries() const { return fSeries; }

    // Each marks the record modified only when the value changes.
    void SetPriority(uint32 priority);
    void SetStatus(uint16 status);
    void SetDeadline(time_t deadline);
    void SetSeries(const SeriesFields& series);

protected:
    status_t GetStoredValues(std::vector<StoredValue>* values) const override;

private:
    static void SetIcons(BNode& node, uint32 priority, bool created);
    // Moves a repeating task saved done on to its next occurrence; false when there is none to move to.
    bool AdvanceSeries();
    bool SaveFile();

    uint32 fPriority;
    uint16 fStatus;
    time_t fDeadline;
    SeriesFields fSeries;
};
