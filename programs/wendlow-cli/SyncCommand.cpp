/*
 * Checks the command line of `sync` and then replaces the running process with the wendlow-sync
 * program, which does the sync itself. RunSync parses the words, takes the entries folder into the
 * context, rejects combinations that make no sense, and rebuilds a clean argument list for execv.
 * On success it does not return, so the exit status the caller sees is that of wendlow-sync.
 */
#include "wendlow-cli/CliContext.h"
#include "wendlow-cli/Commands.h"

#include <cerrno>
#include <cstring>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kUsage = "sync [--url URL --user NAME --password-command CMD] [--tasks COLLECTION] "
                           "[--appointments COLLECTION] [--allow-insecure-http] [--allow-emptying]";

} // namespace

int RunSync(CliContext& context, const std::vector<std::string>& argumentList)
{
    Arguments arguments;
    const std::vector<Arguments::Option> valued = { { "url", true }, { "user", true }, { "password-command", true },
        { "tasks", true }, { "appointments", true } };
    const std::vector<Arguments::Option> flags = { { "allow-insecure-http", false }, { "allow-emptying", false } };
    // The same two lists drive the parsing here and the forwarding below, so an option added to
    // one is both accepted and passed on; wendlow-sync must know its name too.
    std::vector<Arguments::Option> known = { CliContext::kFolderOption };
    known.insert(known.end(), valued.begin(), valued.end());
    known.insert(known.end(), flags.begin(), flags.end());
    if (!arguments.Parse(argumentList, known))
        return context.UsageError(arguments.Problem(), kUsage);
    if (!context.TakeFolder(arguments))
        return CliContext::EXIT_USER_ERROR;
    if (!arguments.Positional().empty())
        return context.UsageError("\"" + arguments.Positional().front() + "\": sync takes no FILE", kUsage);
    // With --url the account comes from the command line and needs all three options; without it
    // wendlow-sync reads the settings file, where a lone --user would have no place.
    const bool oneRun = arguments.Has("url");
    if (oneRun && (!arguments.Has("user") || !arguments.Has("password-command")))
        return context.UsageError("--url goes with --user and --password-command", kUsage);
    if (!oneRun && (arguments.Has("user") || arguments.Has("password-command")))
        return context.UsageError("--user and --password-command go with --url", kUsage);
    if (context.Folder().empty())
        return context.UserError("sync: no entries folder (no home folder; give --folder DIR)");
    std::string program = CliContext::HelperProgram("wendlow-sync", WENDLOW_SYNC_FROM_BINDIR);
    if (program.empty())
        return context.UserError("sync: wendlow-sync, the sync's program, is not installed beside wendlow-cli");

    std::vector<std::string> words = { program, "--folder", context.Folder() };
    for (const Arguments::Option& option : valued) {
        if (arguments.Has(option.name)) {
            words.push_back(std::string("--") + option.name);
            words.push_back(arguments.Value(option.name));
        }
    }
    for (const Arguments::Option& option : flags) {
        if (arguments.Has(option.name))
            words.push_back(std::string("--") + option.name);
    }
    // These pointers lead into the strings of words, which must not change or grow before execv.
    // The null pointer ends the list, as execv requires.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // Buffered output would be lost when execv replaces the process image.
    fflush(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv failed, with errno still telling why.
    return context.UserError("sync: cannot run " + program + ": " + strerror(errno));
}
