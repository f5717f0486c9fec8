/*
 * Creates one task or appointment from FIELD=VALUE words and prints the path of the file written.
 * The first word picks the kind, EntryEdit parses the rest and applies them to a fresh record, and
 * EntryWriter saves it. Nothing is written until every assignment has been parsed and applied.
 */
#include "wendlow-cli/CategoryStore.h"
#include "wendlow-cli/CliContext.h"
#include "wendlow-cli/Commands.h"
#include "wendlow-cli/EntryEdit.h"
#include "wendlow-cli/EntryWriter.h"
#include "wendlow-cli/SeriesFile.h"

#include "entries/Appointment.h"
#include "entries/Task.h"

#include <ctime>
#include <kernel/OS.h>
#include <memory>

namespace {

const char* const kUsage = "new task|appointment [FIELD=VALUE...]";

} // namespace

int RunNew(CliContext& context, const std::vector<std::string>& argumentList)
{
    Arguments arguments;
    if (!arguments.Parse(argumentList, { CliContext::kFolderOption }))
        return context.UsageError(arguments.Problem(), kUsage);
    if (!context.TakeFolder(arguments))
        return CliContext::EXIT_USER_ERROR;
    // A copy, because the kind is taken off the front and only the assignments are left for
    // EntryEdit.
    std::vector<std::string> assignments = arguments.Positional();
    if (assignments.empty())
        return context.UsageError("task or appointment?", kUsage);
    const std::string kindName = assignments.front();
    assignments.erase(assignments.begin());
    entry_kind kind;
    if (kindName == "task")
        kind = ENTRY_TASK;
    else if (kindName == "appointment")
        kind = ENTRY_APPOINTMENT;
    else
        return context.UsageError(kindName + ": not task or appointment", kUsage);
    if (context.Folder().empty())
        return context.UserError("no entries folder: give --folder DIR or set WENDLOW_HOME");

    EntryEdit edit;
    if (!edit.Parse(kind, assignments, real_time_clock()))
        return context.UserError(edit.Problem());

    std::unique_ptr<PimEntry> record;
    if (kind == ENTRY_TASK) {
        auto task = std::make_unique<Task>();
        std::string problem;
        // Two steps can fail here, and problem tells them apart: when ApplyTo fails,
        // RefreshUpcoming is not run and problem is still empty, so the message comes from the
        // edit.
        if (!edit.ApplyTo(task.get()) || !SeriesFile::RefreshUpcoming(task.get(), &problem))
            return context.UserError(problem.empty() ? edit.Problem() : problem);
        record = std::move(task);
    } else {
        auto appointment = std::make_unique<Appointment>();
        if (!edit.ApplyTo(appointment.get()))
            return context.UserError(edit.Problem());
        record = std::move(appointment);
    }

    std::string path;
    std::string problem;
    if (!EntryWriter::SaveNew(*record, context.Folder(), kind, &path, &problem))
        return context.NotWritten(
            context.Folder() + ": the new " + kindName + " could not be written (" + problem + ")");
    fprintf(context.Out(), "%s\n", path.c_str());
    // Category() is tested before it is dereferenced, so an entry given no category registers
    // nothing. The entry is already saved at this point, which is why a failure only warns and the
    // command still ends with EXIT_DONE.
    if (edit.Category() && !CategoryStore::Register(*edit.Category(), &problem))
        fprintf(stderr, "wendlow-cli: the category was not added to the list of categories (%s)\n", problem.c_str());
    return CliContext::EXIT_DONE;
}
