/*
 * Declares the functions the command table points to. They share the signature of CliCommand::run,
 * so each can stand in a row as it is: it takes the arguments after the command's name and returns
 * the exit status.
 */
#pragma once

#include <string>
#include <vector>

// A forward declaration is enough for references and spares the table the context's headers.
class CliContext;

// The subcommands, one source file each; CommandTable.cpp names them.
int RunList(CliContext& context, const std::vector<std::string>& arguments);
int RunAgenda(CliContext& context, const std::vector<std::string>& arguments);
int RunShow(CliContext& context, const std::vector<std::string>& arguments);
int RunNew(CliContext& context, const std::vector<std::string>& arguments);
int RunSet(CliContext& context, const std::vector<std::string>& arguments);
int RunDone(CliContext& context, const std::vector<std::string>& arguments);
int RunCategories(CliContext& context, const std::vector<std::string>& arguments);
int RunTrash(CliContext& context, const std::vector<std::string>& arguments);
int RunExport(CliContext& context, const std::vector<std::string>& arguments);
int RunImport(CliContext& context, const std::vector<std::string>& arguments);
int RunRemind(CliContext& context, const std::vector<std::string>& arguments);
int RunSync(CliContext& context, const std::vector<std::string>& arguments);
