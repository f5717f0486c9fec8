/*
 * Moves entry files to the trash, or cancels a single occurrence of a series by rewriting its
 * file. RunTrash chooses between the two by --occurrence. Whole files go through two passes, one
 * that checks and one that moves, so a bad argument stops the command before anything has changed.
 * CancelOccurrence loads the series, edits its record in memory and saves it as the last step.
 */
#include "wendlow-cli/CliContext.h"
#include "wendlow-cli/Commands.h"
#include "wendlow-cli/EntryFile.h"
#include "wendlow-cli/EntryWriter.h"
#include "wendlow-cli/SeriesFile.h"

#include "entries/Appointment.h"
#include "entries/SeriesStamp.h"
#include "entries/Task.h"

#include <storage/Trash.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

const char* const kUsage = "trash FILE... | trash FILE --occurrence DATETIME";

// Cancels one occurrence of a series; the file stays. A task whose occurrence due is cancelled is due at
// the next one.
int CancelOccurrence(CliContext& context, const EntryFile& file, const std::string& when)
{
    SeriesFile series;
    std::string problem;
    if (!series.Load(file.Path(), file.Kind(), &problem))
        return context.UserError(file.Argument() + ": " + problem);
    bool is = false;
    time_t original = 0;
    Occurrence current;
    if (!SeriesFile::FindOccurrence(series, file.Kind(), when, &original, &is, &current, &problem))
        return context.UserError(file.Argument() + ": " + problem);
    // A change recorded for this occurrence goes when the occurrence is cancelled; the changes of
    // the other occurrences are kept.
    std::vector<OccurrenceChange> changes = series.GetSeries().Changes();
    changes.erase(std::remove_if(changes.begin(), changes.end(),
                      [&](const OccurrenceChange& change) { return change.original == original; }),
        changes.end());
    // Shared by tasks and appointments, which hold the same SeriesFields. It adds the original
    // start to the cancelled ones already listed and writes back the filtered changes.
    auto cancel = [&](SeriesFields* fields) {
        std::vector<time_t> cancelled;
        SeriesStamp::ParseList(fields->cancelled, &cancelled);
        cancelled.push_back(original);
        fields->cancelled = SeriesStamp::FormatList(cancelled);
        fields->changed = OccurrenceChange::FormatAll(changes);
    };
    // The casts below rely on file.Kind(), the same kind the series was loaded with.
    PimEntry* record = series.Record();
    if (file.Kind() == ENTRY_TASK) {
        Task* task = static_cast<Task*>(record);
        SeriesFields fields = task->GetSeries();
        cancel(&fields);
        task->SetSeries(fields);
        // Only cancelling the occurrence the task is now due at moves the deadline. With
        // occurrences on 4, 11 and 18 January and the deadline on the 4th, cancelling the 4th
        // makes it the 11th, while cancelling the 11th leaves the deadline alone.
        if (original == task->GetDeadline()) {
            std::vector<time_t> next;
            // The fields with the cancellation are set on the record before this reload, and the
            // search asks for just one occurrence later than the cancelled one.
            if (!series.Reload(&problem) || !series.GetSeries().OriginalsAfter(original, 1, &next, &problem))
                return context.UserError(file.Argument() + ": " + problem);
            // A task needs a deadline to stand at, so its last occurrence can't be cancelled this
            // way. Nothing has been saved yet, and the file stays as it was.
            if (next.empty())
                return context.UserError(
                    file.Argument() + ": the task has no occurrence after this one; trash it without --occurrence");
            task->SetDeadline(next.front());
        }
        // Comes after the deadline is settled, since it works on the task as it will be saved.
        if (!SeriesFile::RefreshUpcoming(task, &problem))
            return context.UserError(file.Argument() + ": " + problem);
    } else {
        Appointment* appointment = static_cast<Appointment*>(record);
        SeriesFields fields = appointment->GetSeries();
        cancel(&fields);
        appointment->SetSeries(fields);
    }
    // The failures above return before this save, so they leave the file unchanged.
    if (!EntryWriter::SaveExisting(*record, file.Path(), &problem))
        return context.NotWritten(file.Argument() + ": could not be written (" + problem + ")");
    return CliContext::EXIT_DONE;
}

} // namespace

int RunTrash(CliContext& context, const std::vector<std::string>& argumentList)
{
    Arguments arguments;
    if (!arguments.Parse(argumentList, { CliContext::kFolderOption, { "occurrence", true } }))
        return context.UsageError(arguments.Problem(), kUsage);
    if (!context.TakeFolder(arguments))
        return CliContext::EXIT_USER_ERROR;
    if (arguments.Positional().empty())
        return context.UsageError("no FILE", kUsage);
    if (arguments.Has("occurrence")) {
        // An occurrence is named by its start within one series, so a second FILE would make the
        // request ambiguous.
        if (arguments.Positional().size() != 1)
            return context.UsageError("--occurrence: one FILE only", kUsage);
        EntryFile file;
        if (!file.SetTo(context, arguments.Positional().front()))
            return context.UserError(file.Problem());
        return CancelOccurrence(context, file, arguments.Value("occurrence"));
    }

    // Every file is checked before any is moved. A link is not followed: trashing it would take the
    // entry away from where the link's owner does not look.
    std::vector<EntryFile> files;
    for (const std::string& argument : arguments.Positional()) {
        struct stat info;
        const std::string path = context.Absolute(argument);
        // lstat looks at the link itself, where stat would report the file behind it. A path that
        // lstat can't read passes on to SetTo, whose problem is then reported.
        if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
            return context.UserError(argument + ": a link, not an entry file; trash the entry it names");
        EntryFile file;
        if (!file.SetTo(context, argument))
            return context.UserError(file.Problem());
        files.push_back(file);
    }
    int exit = CliContext::EXIT_DONE;
    // A failed move doesn't stop the loop: if the second of three files fails, the third is still
    // tried, and the exit status tells of the failure.
    for (const EntryFile& file : files) {
        BString problem;
        status_t status = move_to_trash(file.Path().c_str(), nullptr, &problem);
        if (status != B_OK)
            exit = context.NotWritten(file.Argument() + ": could not be moved to the trash ("
                + (problem.IsEmpty() ? std::string(strerror_status(status)) : problem.Std()) + ")");
    }
    return exit;
}
