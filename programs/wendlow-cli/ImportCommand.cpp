/*
 * Turns the FILE.ics arguments into entries in the chosen folder. One CalendarImport collects all
 * the files, Apply writes their entries and fills an ImportReport, and that report then drives the
 * printed lines, the exit status and the categories to register. Items that were not stored go to
 * stderr, the others and the summary to the context's output.
 */
#include "icalendar/CalendarImport.h"
#include "wendlow-cli/CategoryStore.h"
#include "wendlow-cli/CliContext.h"
#include "wendlow-cli/Commands.h"
#include "wendlow-cli/OutputText.h"

namespace {

const char* const kUsage = "import FILE.ics...";

} // namespace

int RunImport(CliContext& context, const std::vector<std::string>& argumentList)
{
    Arguments arguments;
    if (!arguments.Parse(argumentList, { CliContext::kFolderOption }))
        return context.UsageError(arguments.Problem(), kUsage);
    if (!context.TakeFolder(arguments))
        return CliContext::EXIT_USER_ERROR;
    if (arguments.Positional().empty())
        return context.UsageError("no FILE.ics", kUsage);
    if (context.Folder().empty())
        return context.UserError("no entries folder: give --folder DIR or set WENDLOW_HOME");

    // Every file is read and checked before anything is written: a malformed one changes nothing.
    CalendarImport import(context.Folder());
    for (const std::string& argument : arguments.Positional()) {
        std::string error;
        if (argument.empty())
            return context.UserError("an empty file name");
        if (!import.AddFile(context.Absolute(argument).c_str(), argument, &error))
            return context.UserError(OutputText::ForTerminal(BString(error)));
    }

    ImportReport report;
    import.Apply(&report);
    int exit = CliContext::EXIT_DONE;
    for (const ImportReport::Item& item : report.items) {
        // A description may carry text from the imported file; ForTerminal turns its line breaks
        // into spaces, so each item stays on one line.
        const std::string line = OutputText::ForTerminal(BString(ImportReport::Describe(item)));
        if (item.outcome == ImportReport::Outcome::kNotStored) {
            fprintf(stderr, "wendlow-cli: %s\n", line.c_str());
            // One item not stored is enough to change the exit status, but the loop goes on so
            // that the remaining items are still reported.
            exit = CliContext::EXIT_NOT_WRITTEN;
        } else {
            fprintf(context.Out(), "%s\n", line.c_str());
        }
    }
    fprintf(context.Out(), "%s\n", report.Summary().c_str());

    // As a window's save does, the categories of the entries written join the list.
    for (const BString& category : report.Categories()) {
        std::string problem;
        // The entries are already written by now, so a failure here is only a warning and leaves
        // the exit status alone.
        if (!CategoryStore::Register(category.Std(), &problem))
            fprintf(stderr, "wendlow-cli: the category %s was not added to the list of categories (%s)\n",
                OutputText::ForTerminal(category).c_str(), problem.c_str());
    }
    return exit;
}
