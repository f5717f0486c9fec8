/*
 * Reads the command line of wendlow-cli and hands the rest of it to one command from CommandTable.
 * Options before the command are collected first and applied to the CliContext, which the command
 * then receives with its own arguments. Help and version requests are answered on the way and end
 * the program. After the command has run, the output is flushed and checked before its status is
 * returned.
 */
#include "wendlow-cli/CliContext.h"
#include "wendlow-cli/CommandTable.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

void PrintUsage(FILE* out)
{
    fputs("usage: wendlow-cli [--folder DIR] COMMAND [ARGUMENTS]\n       wendlow-cli --help | --version\n\ncommands:\n",
        out);
    for (const CliCommand& command : CommandTable::All())
        fprintf(out, "  wendlow-cli %s\n", command.usage);
    fputs("\nThe entries folder is --folder DIR, else $WENDLOW_HOME, else ~/Wendlow.\n"
          "FIELD is summary, description, category, priority (1-3), status (0-100), deadline, start, end,\n"
          "alarm (-PT15M,-P1D,PT0S before or at the start; 20270105T090000Z; off; default) or\n"
          "repeat (an RRULE such as FREQ=WEEKLY;BYDAY=MO, or none).\n"
          "DATE is YYYY-MM-DD[THH:MM[:SS]] in local time, today, tomorrow or +3d.\n"
          "DATETIME names an occurrence of a series by its original start, as agenda prints it.\n",
        out);
}

} // namespace

int main(int argc, char** argv)
{
    // The collation and character classes of the user's locale, for sorting and searching.
    setlocale(LC_ALL, "");

    CliContext context;
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // Options before the command are the ones every command takes.
    std::vector<std::string> leading;
    // For `--folder /data list` this leaves `--folder /data` in leading and `list` in arguments. A
    // lone \"-\" is too short to count as an option and ends the loop.
    while (!arguments.empty() && arguments.front().size() > 1 && arguments.front()[0] == '-') {
        const std::string option = arguments.front();
        if (option == "--help" || option == "-h") {
            PrintUsage(stdout);
            return CliContext::EXIT_DONE;
        }
        if (option == "--version") {
            printf("wendlow-cli %s\n", WENDLOW_VERSION);
            return fflush(stdout) == 0 ? CliContext::EXIT_DONE : CliContext::EXIT_USER_ERROR;
        }
        arguments.erase(arguments.begin());
        leading.push_back(option);
        // The word after --folder is its value even if it starts with a dash. If there is none,
        // --folder goes to the parser alone.
        if (option == "--folder" && !arguments.empty()) {
            leading.push_back(arguments.front());
            arguments.erase(arguments.begin());
        }
    }
    if (!leading.empty()) {
        Arguments global;
        // Parsing can succeed and still leave a positional word; Problem() is empty then, and the
        // fixed text stands in for it.
        if (!global.Parse(leading, { CliContext::kFolderOption }) || !global.Positional().empty())
            return context.UserError(global.Problem().empty() ? "a COMMAND comes first" : global.Problem());
        if (!context.TakeFolder(global))
            return CliContext::EXIT_USER_ERROR;
    }
    // A missing command is an error, so the usage goes to stderr; asked for with help, it goes to
    // stdout with a status of success.
    if (arguments.empty()) {
        PrintUsage(stderr);
        return CliContext::EXIT_USER_ERROR;
    }
    if (arguments.front() == "help") {
        PrintUsage(stdout);
        return CliContext::EXIT_DONE;
    }
    const CliCommand* command = CommandTable::Find(arguments.front());
    if (command == nullptr)
        return context.UserError(arguments.front() + ": no such command (wendlow-cli --help lists them)");
    arguments.erase(arguments.begin());

    int status = command->run(context, arguments);
    // Output is buffered, so a full disk or a closed pipe may show only at this flush. The
    // command's own failure status is kept; only a success turns into an error.
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "wendlow-cli: standard output: %s\n", strerror(errno));
        if (status == CliContext::EXIT_DONE)
            status = CliContext::EXIT_USER_ERROR;
    }
    return status;
}
