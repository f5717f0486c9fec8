/*
 * Lists the category names, or adds or deletes one. RunCategories checks the words and the name
 * before it calls CategoryStore::Apply, which does the work whichever operation was chosen. A
 * successful change prints nothing; only a listing reaches standard output, as JSON or as one name
 * a line.
 */
#include "wendlow-cli/CategoryStore.h"
#include "wendlow-cli/CliContext.h"
#include "wendlow-cli/Commands.h"
#include "wendlow-cli/OutputText.h"

#include "catalog/TextFold.h"

namespace {

// CommandTable.cpp repeats this text in its categories row, so the two change together.
const char* const kUsage = "categories [add NAME | delete NAME] [--json]";

} // namespace

int RunCategories(CliContext& context, const std::vector<std::string>& argumentList)
{
    Arguments arguments;
    if (!arguments.Parse(argumentList, { CliContext::kFolderOption, { "json", false } }))
        return context.UsageError(arguments.Problem(), kUsage);
    if (!context.TakeFolder(arguments))
        return CliContext::EXIT_USER_ERROR;
    const auto& positional = arguments.Positional();
    CategoryStore::Operation operation = CategoryStore::LIST;
    std::string name;
    if (!positional.empty()) {
        if (positional[0] == "add")
            operation = CategoryStore::ADD;
        else if (positional[0] == "delete")
            operation = CategoryStore::DELETE;
        else
            return context.UsageError(positional[0] + ": not add or delete", kUsage);
        // The size counts the operation too: "add Work" is 2, while a name with a space has to be
        // quoted to stay one argument.
        if (positional.size() != 2)
            return context.UsageError(positional[0] + " takes one NAME", kUsage);
        name = positional[1];
        if (name.empty())
            return context.UserError(positional[0] + ": an empty category name");
        if (!TextFold::IsValidUtf8(BString(name)))
            return context.UserError(positional[0] + ": the name is not UTF-8");
        // Listings print one name a line, so a line break inside a name would read as two
        // categories.
        if (name.find_first_of("\n\r") != std::string::npos)
            return context.UserError(positional[0] + ": a category name is one line");
    }

    std::vector<std::string> names;
    bool changed = false;
    std::string problem;
    status_t status = CategoryStore::Apply(operation, name, &names, &changed, &problem);
    // A failed listing had nothing to write and ends with EXIT_USER_ERROR; a failed change ends
    // with EXIT_NOT_WRITTEN.
    if (status != B_OK) {
        if (operation == CategoryStore::LIST)
            return context.UserError(problem);
        return context.NotWritten("categories " + positional[0] + " " + name + ": " + problem);
    }
    // Deleting a name that isn't there is an error, but adding one that is already held is not:
    // the wanted state is reached either way.
    if (operation == CategoryStore::DELETE && !changed)
        return context.UserError("delete: no category " + name);
    if (operation != CategoryStore::LIST)
        return CliContext::EXIT_DONE;

    std::string out;
    if (arguments.Has("json")) {
        out = "[";
        // The array stays on one line, as in ["Home","Work"], and an empty registry gives [].
        for (size_t i = 0; i < names.size(); i++)
            out += (i == 0 ? "" : ",") + OutputText::ForJson(BString(names[i]));
        out += "]\n";
    } else {
        for (const std::string& each : names)
            out += (context.OutIsTerminal() ? OutputText::ForTerminal(BString(each))
                                            : OutputText::ForTsv(BString(each)))
                + "\n";
    }
    fwrite(out.data(), 1, out.size(), context.Out());
    return CliContext::EXIT_DONE;
}
