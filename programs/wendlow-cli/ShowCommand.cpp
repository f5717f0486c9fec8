/*
 * Prints the details of the entry files named, as text or JSON, once all of them have been read,
 * so one bad argument means an error and no partial output.
 */
#include "wendlow-cli/CliContext.h"
#include "wendlow-cli/Commands.h"
#include "wendlow-cli/EntryFile.h"
#include "wendlow-cli/RowPrinter.h"

namespace {

const char* const kUsage = "show [--json] FILE...";

} // namespace

int RunShow(CliContext& context, const std::vector<std::string>& argumentList)
{
    Arguments arguments;
    if (!arguments.Parse(argumentList, { CliContext::kFolderOption, { "json", false } }))
        return context.UsageError(arguments.Problem(), kUsage);
    if (!context.TakeFolder(arguments))
        return CliContext::EXIT_USER_ERROR;
    if (arguments.Positional().empty())
        return context.UsageError("no FILE", kUsage);

    std::vector<EntryRow> rows;
    std::vector<std::string> repeats;
    for (const std::string& argument : arguments.Positional()) {
        EntryFile file;
        if (!file.SetTo(context, argument))
            return context.UserError(file.Problem());
        rows.push_back(file.Row());
        // An entry that does not repeat adds an empty string, which keeps repeats in step with
        // rows; PrintDetails looks both up by the same index.
        repeats.push_back(file.Row().Has(FIELD_REPEAT) ? file.Row().repeat.Std() : std::string());
    }
    // TABLE gives no columns here: PrintDetails writes "field: value" lines for it.
    RowPrinter(context.Out(), arguments.Has("json") ? RowPrinter::JSON : RowPrinter::TABLE)
        .PrintDetails(rows, &repeats);
    return CliContext::EXIT_DONE;
}
