/*
 * Reads the recurrence of a task or appointment file and finds single occurrences in it. Load
 * makes the record, and Reload derives the series from it, so Reload has to run again after the
 * record changes. RefreshUpcoming and FindOccurrence are static and work on what the caller passes
 * in.
 */
#include "wendlow-cli/SeriesFile.h"

#include "entries/Appointment.h"
#include "entries/SeriesStamp.h"
#include "entries/Task.h"
#include "schema/EntryFormat.h"
#include "wendlow-cli/DateText.h"

#include <kernel/OS.h>

#include <storage/Entry.h>

bool SeriesFile::Load(const std::string& path, entry_kind kind, std::string* problem)
{
    entry_ref ref;
    if (get_ref_for_path(path.c_str(), &ref) != B_OK) {
        *problem = "not a path to a file";
        return false;
    }
    // Set before Reload, which picks its cast by it; the kind and the type of the record must
    // agree.
    fKind = kind;
    if (kind == ENTRY_TASK)
        fRecord = std::make_unique<Task>(ref);
    else
        fRecord = std::make_unique<Appointment>(ref);
    return Reload(problem);
}

bool SeriesFile::Reload(std::string* problem)
{
    if (fKind == ENTRY_TASK)
        return fSeries.SetTo(*static_cast<Task*>(fRecord.get()), problem);
    return fSeries.SetTo(*static_cast<Appointment*>(fRecord.get()), problem);
}

bool SeriesFile::RefreshUpcoming(Task* task, std::string* problem)
{
    if (!task->GetSeries().Repeats())
        return true;
    // Built from the task as it stands in memory, so a rule or deadline just edited counts.
    Series series;
    if (!series.SetTo(*task, problem))
        return false;
    std::vector<time_t> upcoming;
    if (!series.OriginalsAfter(task->GetDeadline(), kUpcoming, &upcoming, problem))
        return false;
    // The fields are read and set as a whole, so that the others keep their values. Saving is left
    // to the caller.
    SeriesFields fields = task->GetSeries();
    fields.upcoming = SeriesStamp::FormatList(upcoming);
    task->SetSeries(fields);
    return true;
}

bool SeriesFile::FindOccurrence(const SeriesFile& file, entry_kind kind, const std::string& text, time_t* original,
    bool* is, Occurrence* occurrence, std::string* problem)
{
    if (!file.GetSeries().Repeats()) {
        *problem = "--occurrence: the entry does not repeat";
        return false;
    }
    // A date alone means the end of that day for a task and its start for an appointment.
    if (DateText::Parse(text.c_str(), kind == ENTRY_TASK ? DateText::END_OF_DAY : DateText::START_OF_DAY,
            real_time_clock(), original)
        != DateText::PARSED) {
        *problem = "--occurrence: " + text + " is no date (as agenda prints an occurrence's start)";
        return false;
    }
    if (!file.GetSeries().At(*original, is, occurrence, problem))
        return false;
    // False from At is a failure with its own message; here the lookup worked and the moment is
    // not in the series.
    if (!*is) {
        *problem = "--occurrence: " + text + " is no occurrence of the series";
        return false;
    }
    return true;
}
