#pragma once

#include "wendlow-cli/Arguments.h"

#include <support/SupportDefs.h>

#include <cstdio>
#include <string>
#include <vector>

// What every command shares: the entries folder, the streams, and how a command ends. Exit statuses:
// EXIT_DONE; EXIT_USER_ERROR after one line on standard error that names the file or argument at fault,
// with nothing written; EXIT_NOT_WRITTEN when an entry could not be written (and was put back as it was).
class CliContext {
public:
    enum {
        EXIT_DONE = 0,
        EXIT_USER_ERROR = 1,
        EXIT_NOT_WRITTEN = 2,
    };

    // The option every command takes besides its own.
    static const Arguments::Option kFolderOption;

    // This program's own path; empty when it cannot be read.
    static std::string SelfPath();
    // A helper program of ours: name beside this program (the build tree), else fromBindir taken from
    // this program's folder (installed, libexec/wendlow/...). Empty when neither is an executable file.
    static std::string HelperProgram(const std::string& name, const std::string& fromBindir);

    CliContext();

    // The entries folder: --folder DIR, else $WENDLOW_HOME, else ~/Wendlow; always absolute. Empty
    // when none can be found (no home).
    const std::string& Folder() const { return fFolder; }
    // Takes --folder from parsed arguments; false, after the message, for an empty one.
    bool TakeFolder(const Arguments& arguments);
    // The working directory the command was started in, for relative FILE arguments.
    const std::string& WorkingDirectory() const { return fWorkingDirectory; }
    // An argument made absolute against the working directory, without resolving anything.
    std::string Absolute(const std::string& path) const;

    FILE* Out() const { return stdout; }
    bool OutIsTerminal() const { return fOutIsTerminal; }

    // Print "wendlow-cli: message" on standard error and give the status to exit with.
    int UserError(const std::string& message) const;
    int NotWritten(const std::string& message) const;
    // The message Arguments gave, with the usage line of the command.
    int UsageError(const std::string& problem, const char* usage) const;

private:
    std::string fFolder;
    std::string fWorkingDirectory;
    bool fOutIsTerminal;
};
