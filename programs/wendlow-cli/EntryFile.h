#pragma once

#include "catalog/EntryRow.h"

#include <string>

class CliContext;

// An entry file named on the command line. The argument is a path, taken against the working
// directory, links followed to the file they name; it must name a regular file whose type is a task's
// or an appointment's. Nothing is opened for writing and nothing blocks (a FIFO is refused unopened).
class EntryFile {
public:
    // False, with Problem() saying why in a line that names the argument.
    bool SetTo(const CliContext& context, const std::string& argument);

    const std::string& Argument() const { return fArgument; }
    // The entry file itself, absolute, links resolved.
    const std::string& Path() const { return fRow.path.Std(); }
    entry_kind Kind() const { return fRow.kind; }
    // The entry as it was read.
    const EntryRow& Row() const { return fRow; }
    const std::string& Problem() const { return fProblem; }

private:
    std::string fArgument;
    EntryRow fRow;
    std::string fProblem;
};
