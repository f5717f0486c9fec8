/*
 * Resolves one command-line argument to a real file and reads it as an entry. SetTo tests the
 * name, the path, the kind of file and then its content, and the first test that fails ends it
 * with a line in fProblem. The row, and with it Path and Kind, counts only after SetTo has
 * returned true.
 */
#include "wendlow-cli/EntryFile.h"

#include "catalog/EntryReader.h"
#include "schema/EntryFormat.h"
#include "wendlow-cli/CliContext.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

bool EntryFile::SetTo(const CliContext& context, const std::string& argument)
{
    fArgument = argument;
    if (argument.empty()) {
        fProblem = "an empty file name";
        return false;
    }
    const std::string absolute = context.Absolute(argument);
    char* resolved = realpath(absolute.c_str(), nullptr);
    if (resolved == nullptr) {
        fProblem = argument + ": " + strerror(errno);
        return false;
    }
    // realpath allocated the buffer, so it is copied and freed before the checks below can return.
    const std::string path = resolved;
    free(resolved);

    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        fProblem = argument + ": " + strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        fProblem
            = argument + ": not an entry file (" + (S_ISDIR(info.st_mode) ? "a folder" : "not a regular file") + ")";
        return false;
    }
    switch (EntryReader::Read(path.c_str(), &fRow)) {
    case READ_ENTRY:
        return true;
    case READ_NOT_AN_ENTRY:
        fProblem = argument + ": not a task or an appointment (its type is neither "
            + EntryFormat::TaskFormat::kMimeType + " nor " + EntryFormat::AppointmentFormat::kMimeType + ")";
        return false;
    // The file was there for stat and vanished before the read; it gets the words of a name that
    // never existed.
    case READ_GONE:
        fProblem = argument + ": " + strerror(ENOENT);
        return false;
    case READ_UNREADABLE:
    default:
        fProblem = argument + ": its attributes cannot be read";
        return false;
    }
}
