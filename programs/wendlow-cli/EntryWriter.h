#pragma once

#include "catalog/EntryRow.h"

#include <support/String.h>
#include <support/SupportDefs.h>

#include <string>

class Appointment;
class PimEntry;

// Saves records through their own Save, as the editor windows do, so that the files come out the
// same. The records keep a file whole themselves: a save that fails puts back what it changed, and a
// new record's failed save removes the file it made.
class EntryWriter {
public:
    // Saves a record loaded from the file at path. A value that another program changed since the
    // record was read (a conflict) is overwritten: the command line named it. On failure *problem says
    // why, and the file holds what it held before.
    static bool SaveExisting(PimEntry& record, const std::string& path, std::string* problem);
    // Saves a new record into the kind's folder ("Tasks" or "Appointments") of the entries folder,
    // made when missing; *path receives the new file's absolute path.
    static bool SaveNew(
        PimEntry& record, const std::string& folder, entry_kind kind, std::string* path, std::string* problem);
};
