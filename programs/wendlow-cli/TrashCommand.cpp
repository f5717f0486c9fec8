#include "wendlow-cli/CliContext.h"
#include "wendlow-cli/Commands.h"
#include "wendlow-cli/EntryFile.h"

#include <storage/Trash.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

const char* const kUsage = "trash FILE...";

} // namespace

int RunTrash(CliContext& context, const std::vector<std::string>& argumentList)
{
    Arguments arguments;
    if (!arguments.Parse(argumentList, { CliContext::kFolderOption }))
        return context.UsageError(arguments.Problem(), kUsage);
    if (!context.TakeFolder(arguments))
        return CliContext::EXIT_USER_ERROR;
    if (arguments.Positional().empty())
        return context.UsageError("no FILE", kUsage);

    // Every file is checked before any is moved. A link is not followed: trashing it would take the
    // entry away from where the link's owner does not look.
    std::vector<EntryFile> files;
    for (const std::string& argument : arguments.Positional()) {
        struct stat info;
        const std::string path = context.Absolute(argument);
        if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
            return context.UserError(argument + ": a link, not an entry file; trash the entry it names");
        EntryFile file;
        if (!file.SetTo(context, argument))
            return context.UserError(file.Problem());
        files.push_back(file);
    }
    int exit = CliContext::EXIT_DONE;
    for (const EntryFile& file : files) {
        BString problem;
        status_t status = move_to_trash(file.Path().c_str(), nullptr, &problem);
        if (status != B_OK)
            exit = context.NotWritten(file.Argument() + ": could not be moved to the trash ("
                + (problem.IsEmpty() ? std::string(strerror_status(status)) : problem.Std()) + ")");
    }
    return exit;
}
