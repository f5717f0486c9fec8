/*
 * Holds the table that ties each subcommand name to its usage line and function. Find walks the
 * rows that All returns and compares whole names, so "cat" doesn't find "categories".
 */
#include "wendlow-cli/CommandTable.h"

#include "wendlow-cli/Commands.h"

const std::vector<CliCommand>& CommandTable::All()
{
    // Built on the first call and kept until the program ends, so the pointers Find gives out stay
    // valid. The vector is const, as growing it could move the rows. The agenda and categories
    // commands keep their own copies of their usage text, which have to change with these rows.
    static const std::vector<CliCommand> commands = {
        { "list",
            "list [tasks|appointments] [--category NAME] [--open|--done|--overdue] [--before DATE] [--after DATE] "
            "[--search TEXT] [--sort FIELD] [--json]",
            RunList },
        { "agenda", "agenda [--from DATE] [--to DATE | --days N] [--category NAME] [--search TEXT] [--json]",
            RunAgenda },
        { "show", "show [--json] FILE...", RunShow },
        { "new", "new task|appointment [FIELD=VALUE...]", RunNew },
        { "set", "set FILE [--occurrence DATETIME] FIELD=VALUE...", RunSet },
        { "done", "done FILE...", RunDone },
        { "trash", "trash FILE... | trash FILE --occurrence DATETIME", RunTrash },
        { "categories", "categories [add NAME | delete NAME] [--json]", RunCategories },
        { "export", "export [tasks|appointments|FILE...] [-o OUT.ics]", RunExport },
        { "import", "import FILE.ics...", RunImport },
        { "remind",
            "remind [--task-before DURATION] [--appointment-before DURATION] [--snooze DURATION] | remind "
            "--enable | remind --disable",
            RunRemind },
        { "sync",
            "sync [--url URL --user NAME --password-command CMD] [--tasks COLLECTION] [--appointments COLLECTION] "
            "[--allow-insecure-http] [--allow-emptying]",
            RunSync },
    };
    return commands;
}

const CliCommand* CommandTable::Find(const std::string& name)
{
    for (const CliCommand& command : All()) {
        if (name == command.name)
            return &command;
    }
    return nullptr;
}
