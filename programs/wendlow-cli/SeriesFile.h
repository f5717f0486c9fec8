#pragma once

#include "catalog/EntryRow.h"
#include "entries/PimEntry.h"
#include "recurrence/Series.h"

#include <memory>
#include <string>

class Task;

// The series of an entry file, for the commands that list or change occurrences.
class SeriesFile {
public:
    // How many of a repeating task's next occurrences its file keeps, for a program that does not
    // expand rules to mark it done; few, as the attributes of a file share a few KiB.
    static const size_t kUpcoming = 16;

    // Loads the record of the file and its series. False, with *problem, when the file does not read or
    // its series attributes do not.
    bool Load(const std::string& path, entry_kind kind, std::string* problem);
    // The occurrences of a repeating task still to come after its deadline, from its rule, into its
    // record; nothing for one that does not repeat.
    static bool RefreshUpcoming(Task* task, std::string* problem);

    // The occurrence of a loaded series that text names: its original start as `agenda` prints it (a
    // date alone for an all-day one, or a day's start). False, with *problem, for a date that does not
    // read, an entry that does not repeat, or a moment that is no occurrence.
    static bool FindOccurrence(const SeriesFile& file, entry_kind kind, const std::string& text, time_t* original,
        bool* is, Occurrence* occurrence, std::string* problem);

    PimEntry* Record() const { return fRecord.get(); }
    const Series& GetSeries() const { return fSeries; }
    // The series again from the record, after a change to it.
    bool Reload(std::string* problem);

private:
    std::unique_ptr<PimEntry> fRecord;
    entry_kind fKind = ENTRY_TASK;
    Series fSeries;
};
