#pragma once

#include <string>
#include <vector>

class CliContext;

// A subcommand: its name as scripts type it, its usage line, and the function that runs it with the
// arguments after its name and gives the exit status. A new command is one more row of the table in
// CommandTable.cpp and a function of its own (Commands.h).
struct CliCommand {
    const char* name;
    const char* usage;
    int (*run)(CliContext& context, const std::vector<std::string>& arguments);
};

class CommandTable {
public:
    static const std::vector<CliCommand>& All();
    // Null for a name that is no command.
    static const CliCommand* Find(const std::string& name);
};
