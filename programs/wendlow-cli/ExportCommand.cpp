#include "icalendar/CalendarExport.h"
#include "wendlow-cli/CliContext.h"
#include "wendlow-cli/Commands.h"
#include "wendlow-cli/EntryFile.h"
#include "wendlow-cli/OutputText.h"

#include <storage/AtomicFile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <sys/stat.h>

namespace {

const char* const kUsage = "export [tasks|appointments|FILE...] [-o OUT.ics]";

// A new calendar file is as private as the umask makes a new file; one that is there keeps its mode.
mode_t NewFileMode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

} // namespace

int RunExport(CliContext& context, const std::vector<std::string>& argumentList)
{
    Arguments arguments;
    if (!arguments.Parse(argumentList, { CliContext::kFolderOption, { "o", true }, { "output", true } }))
        return context.UsageError(arguments.Problem(), kUsage);
    if (!context.TakeFolder(arguments))
        return CliContext::EXIT_USER_ERROR;
    std::string output = arguments.Has("o") ? arguments.Value("o") : arguments.Value("output");
    if ((arguments.Has("o") || arguments.Has("output")) && output.empty())
        return context.UserError("-o: an empty file name");

    // What to export: a kind, or both, of the entries folder; or the entry files named.
    std::vector<entry_ref> refs;
    const std::vector<std::string>& positional = arguments.Positional();
    const bool kindOnly = positional.size() == 1 && (positional[0] == "tasks" || positional[0] == "appointments");
    if (positional.empty() || kindOnly) {
        if (context.Folder().empty())
            return context.UserError("no entries folder: give --folder DIR or set WENDLOW_HOME");
        struct stat info;
        if (stat(context.Folder().c_str(), &info) != 0)
            return context.UserError(context.Folder() + ": " + strerror(errno));
        if (!S_ISDIR(info.st_mode))
            return context.UserError(context.Folder() + ": not a folder");
        if (!kindOnly || positional[0] == "tasks")
            refs = CalendarExport::EntriesOf(context.Folder().c_str(), CalendarItem::Kind::kTask);
        if (!kindOnly || positional[0] == "appointments") {
            for (const entry_ref& ref :
                CalendarExport::EntriesOf(context.Folder().c_str(), CalendarItem::Kind::kAppointment))
                refs.push_back(ref);
        }
    } else {
        // Every file is checked before any entry gets its UID; one named twice is exported once.
        std::set<std::string> seen;
        for (const std::string& argument : positional) {
            EntryFile file;
            if (!file.SetTo(context, argument))
                return context.UserError(file.Problem());
            entry_ref ref;
            if (get_ref_for_path(file.Path().c_str(), &ref) != B_OK)
                return context.UserError(argument + ": not an entry file");
            if (seen.insert(file.Path()).second)
                refs.push_back(ref);
        }
    }

    // The output is checked before anything is written: a device or a folder is no calendar file.
    const bool toFile = !output.empty() && output != "-";
    std::optional<AtomicFile> file;
    if (toFile) {
        file.emplace(context.Absolute(output).c_str());
        if (file->InitCheck() != B_OK)
            return context.UserError(output + ": "
                + (file->InitCheck() == B_NOT_ALLOWED ? std::string("not a regular file")
                                                      : std::string(strerror_status(file->InitCheck()))));
        if (!file->Exists())
            file->SetMode(NewFileMode());
    }

    std::string text;
    std::vector<CalendarExport::Problem> problems;
    CalendarExport::Export(refs, &text, &problems);
    bool leftOut = false;
    bool uidLost = false;
    for (const CalendarExport::Problem& problem : problems) {
        fprintf(stderr, "wendlow-cli: %s: %s%s\n", OutputText::ForTerminal(problem.ref.Path()).c_str(),
            OutputText::ForTerminal(BString(problem.message)).c_str(), problem.leftOut ? "; left out" : "");
        leftOut = leftOut || problem.leftOut;
        uidLost = uidLost || (!problem.leftOut && !problem.changed);
    }
    // A calendar without some of the entries would pass for a whole one (a backup, say): none is written.
    if (leftOut)
        return context.UserError("nothing exported: some entries could not be read (above)");

    if (toFile) {
        status_t status = file->Replace(text.data(), text.size());
        if (status != B_OK)
            return context.UserError(output + ": " + strerror_status(status));
    } else if (fwrite(text.data(), 1, text.size(), context.Out()) != text.size()) {
        return context.UserError(std::string("standard output: ") + strerror(errno));
    }
    return uidLost ? CliContext::EXIT_NOT_WRITTEN : CliContext::EXIT_DONE;
}
