/*
 * Changes entry files from the command line: set applies FIELD=VALUE assignments to one file, done
 * marks tasks as finished. Both parse their arguments, resolve the files and build an EntryEdit
 * before a record is touched. Edit then applies it to the entry itself, while EditOccurrence
 * stores it as a change to one occurrence of a series. Either way the file is written when the
 * record was modified, and a category is added to the list after that.
 */
#include "wendlow-cli/CategoryStore.h"
#include "wendlow-cli/CliContext.h"
#include "wendlow-cli/Commands.h"
#include "wendlow-cli/EntryEdit.h"
#include "wendlow-cli/EntryFile.h"
#include "wendlow-cli/EntryWriter.h"
#include "wendlow-cli/SeriesFile.h"

#include "entries/Appointment.h"
#include "entries/Task.h"

#include <kernel/OS.h>
#include <storage/Entry.h>

#include <algorithm>
#include <ctime>
#include <memory>

namespace {

const char* const kSetUsage = "set FILE [--occurrence DATETIME] FIELD=VALUE...";
const char* const kDoneUsage = "done FILE...";

// Loads the record of an entry file, applies the edit and saves it; the exit status.
int Edit(CliContext& context, const EntryFile& file, EntryEdit& edit)
{
    entry_ref ref;
    if (get_ref_for_path(file.Path().c_str(), &ref) != B_OK)
        return context.UserError(file.Argument() + ": not a path to a file");
    std::unique_ptr<PimEntry> record;
    if (file.Kind() == ENTRY_TASK) {
        auto task = std::make_unique<Task>(ref);
        // The edit goes first, since RefreshUpcoming counts from the deadline and the rule, which
        // the edit may have changed.
        if (!edit.ApplyTo(task.get()))
            return context.UserError(file.Argument() + ": " + edit.Problem());
        // Marked done, a repeating task moves on to the next of these as it saves.
        std::string problem;
        if (!SeriesFile::RefreshUpcoming(task.get(), &problem))
            return context.UserError(file.Argument() + ": " + problem);
        record = std::move(task);
    } else {
        auto appointment = std::make_unique<Appointment>(ref);
        if (!edit.ApplyTo(appointment.get()))
            return context.UserError(file.Argument() + ": " + edit.Problem());
        record = std::move(appointment);
    }
    // An edit that changes nothing counts as done: the file is not written and no category is
    // registered.
    if (!record->IsModified())
        return CliContext::EXIT_DONE;
    std::string problem;
    if (!EntryWriter::SaveExisting(*record, file.Path(), &problem))
        return context.NotWritten(file.Argument() + ": could not be written (" + problem + ")");
    // By now the entry is saved, so a failure here is a warning on stderr and the exit status
    // stays that of success.
    if (edit.Category() && !CategoryStore::Register(*edit.Category(), &problem))
        fprintf(stderr, "wendlow-cli: the category was not added to the list of categories (%s)\n", problem.c_str());
    return CliContext::EXIT_DONE;
}

// Changes one occurrence of a series alone.
int EditOccurrence(CliContext& context, const EntryFile& file, const std::string& when, EntryEdit& edit)
{
    SeriesFile series;
    std::string problem;
    // The kind passed here decides the type of the record, which the casts further down rely on.
    if (!series.Load(file.Path(), file.Kind(), &problem))
        return context.UserError(file.Argument() + ": " + problem);
    bool is = false;
    time_t original = 0;
    Occurrence current;
    if (!SeriesFile::FindOccurrence(series, file.Kind(), when, &original, &is, &current, &problem))
        return context.UserError(file.Argument() + ": " + problem);
    // A copy to work on: if the edit fails below, the record has not been touched.
    std::vector<OccurrenceChange> changes = series.GetSeries().Changes();
    // Changes are matched by the original start, not the present one, so an occurrence that was
    // moved before is found again and keeps a single change.
    auto found = std::find_if(
        changes.begin(), changes.end(), [&](const OccurrenceChange& change) { return change.original == original; });
    if (found == changes.end()) {
        changes.push_back(OccurrenceChange());
        changes.back().original = original;
        // push_back may have moved the elements, which makes the old iterator invalid, so it is
        // set anew to the last one.
        found = changes.end() - 1;
    }
    // The edit gets the occurrence as it now stands and adds to the change already recorded for
    // it, if there is one.
    if (!edit.ApplyTo(file.Kind(), current, &*found))
        return context.UserError(file.Argument() + ": " + edit.Problem());
    PimEntry* record = series.Record();
    if (file.Kind() == ENTRY_TASK) {
        Task* task = static_cast<Task*>(record);
        // The list of changes is written anew as a whole; the other series fields are read first
        // and go back as they were.
        SeriesFields fields = task->GetSeries();
        fields.changed = OccurrenceChange::FormatAll(changes);
        task->SetSeries(fields);
    } else {
        Appointment* appointment = static_cast<Appointment*>(record);
        SeriesFields fields = appointment->GetSeries();
        fields.changed = OccurrenceChange::FormatAll(changes);
        appointment->SetSeries(fields);
    }
    // As in Edit, a record left as it was is not written.
    if (!record->IsModified())
        return CliContext::EXIT_DONE;
    if (!EntryWriter::SaveExisting(*record, file.Path(), &problem))
        return context.NotWritten(file.Argument() + ": could not be written (" + problem + ")");
    if (edit.Category() && !CategoryStore::Register(*edit.Category(), &problem))
        fprintf(stderr, "wendlow-cli: the category was not added to the list of categories (%s)\n", problem.c_str());
    return CliContext::EXIT_DONE;
}

} // namespace

int RunSet(CliContext& context, const std::vector<std::string>& argumentList)
{
    Arguments arguments;
    if (!arguments.Parse(argumentList, { CliContext::kFolderOption, { "occurrence", true } }))
        return context.UsageError(arguments.Problem(), kSetUsage);
    if (!context.TakeFolder(arguments))
        return CliContext::EXIT_USER_ERROR;
    std::vector<std::string> assignments = arguments.Positional();
    // The first word is the file and the rest are assignments, so two is the least. With none the
    // message is "no FILE", with one it is "no FIELD=VALUE".
    if (assignments.size() < 2)
        return context.UsageError(assignments.empty() ? "no FILE" : "no FIELD=VALUE", kSetUsage);
    EntryFile file;
    if (!file.SetTo(context, assignments.front()))
        return context.UserError(file.Problem());
    // What remains is assignments alone, as Parse expects.
    assignments.erase(assignments.begin());
    EntryEdit edit;
    // The file comes before the edit because the fields are parsed for its kind.
    if (!edit.Parse(file.Kind(), assignments, real_time_clock()))
        return context.UserError(file.Argument() + ": " + edit.Problem());
    // With --occurrence the same edit goes to one occurrence and the rest of the series stays as
    // it is.
    if (arguments.Has("occurrence"))
        return EditOccurrence(context, file, arguments.Value("occurrence"), edit);
    return Edit(context, file, edit);
}

int RunDone(CliContext& context, const std::vector<std::string>& argumentList)
{
    Arguments arguments;
    if (!arguments.Parse(argumentList, { CliContext::kFolderOption }))
        return context.UsageError(arguments.Problem(), kDoneUsage);
    if (!context.TakeFolder(arguments))
        return CliContext::EXIT_USER_ERROR;
    if (arguments.Positional().empty())
        return context.UsageError("no FILE", kDoneUsage);

    // Every file is checked before any is written.
    std::vector<EntryFile> files;
    // A wrong path or an appointment ends the command here, with all the files still untouched.
    for (const std::string& argument : arguments.Positional()) {
        EntryFile file;
        if (!file.SetTo(context, argument))
            return context.UserError(file.Problem());
        if (file.Kind() != ENTRY_TASK)
            return context.UserError(argument + ": an appointment, not a task");
        files.push_back(file);
    }
    // A file that fails does not stop those after it. The status is that of the last failure: if
    // the second of three fails and the third succeeds, the second's is returned.
    int exit = CliContext::EXIT_DONE;
    for (const EntryFile& file : files) {
        EntryEdit edit;
        // An assignment like any given to set, so a repeating task gets the same treatment in
        // Edit. It names no date, and 0 is passed for the time.
        edit.Parse(ENTRY_TASK, { "status=100" }, 0);
        const int status = Edit(context, file, edit);
        if (status != CliContext::EXIT_DONE)
            exit = status;
    }
    return exit;
}
