#include "wendlow-cli/CategoryStore.h"
#include "wendlow-cli/CliContext.h"
#include "wendlow-cli/Commands.h"
#include "wendlow-cli/EntryEdit.h"
#include "wendlow-cli/EntryFile.h"
#include "wendlow-cli/EntryWriter.h"

#include "entries/Appointment.h"
#include "entries/Task.h"

#include <kernel/OS.h>
#include <storage/Entry.h>

#include <ctime>
#include <memory>

namespace {

const char* const kSetUsage = "set FILE FIELD=VALUE...";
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
        edit.ApplyTo(task.get());
        record = std::move(task);
    } else {
        auto appointment = std::make_unique<Appointment>(ref);
        if (!edit.ApplyTo(appointment.get()))
            return context.UserError(file.Argument() + ": " + edit.Problem());
        record = std::move(appointment);
    }
    if (!record->IsModified())
        return CliContext::EXIT_DONE;
    std::string problem;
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
    if (!arguments.Parse(argumentList, { CliContext::kFolderOption }))
        return context.UsageError(arguments.Problem(), kSetUsage);
    if (!context.TakeFolder(arguments))
        return CliContext::EXIT_USER_ERROR;
    std::vector<std::string> assignments = arguments.Positional();
    if (assignments.size() < 2)
        return context.UsageError(assignments.empty() ? "no FILE" : "no FIELD=VALUE", kSetUsage);
    EntryFile file;
    if (!file.SetTo(context, assignments.front()))
        return context.UserError(file.Problem());
    assignments.erase(assignments.begin());
    EntryEdit edit;
    if (!edit.Parse(file.Kind(), assignments, real_time_clock()))
        return context.UserError(file.Argument() + ": " + edit.Problem());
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
    for (const std::string& argument : arguments.Positional()) {
        EntryFile file;
        if (!file.SetTo(context, argument))
            return context.UserError(file.Problem());
        if (file.Kind() != ENTRY_TASK)
            return context.UserError(argument + ": an appointment, not a task");
        files.push_back(file);
    }
    int exit = CliContext::EXIT_DONE;
    for (const EntryFile& file : files) {
        EntryEdit edit;
        edit.Parse(ENTRY_TASK, { "status=100" }, 0);
        const int status = Edit(context, file, edit);
        if (status != CliContext::EXIT_DONE)
            exit = status;
    }
    return exit;
}
