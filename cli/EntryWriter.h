#pragma once

#include "catalog/EntryRow.h"

#include <String.h>
#include <SupportDefs.h>

#include <optional>
#include <string>
#include <vector>

class Appointment;
class PimEntry;

// Saves records through their own Save, as the editor windows do, so that the files come out the
// same. An existing file is never left half-written: the attributes a save of its kind rewrites (its
// fields, the MIME type, the icons) are read first, and put back as they were when the save fails. A
// new record's failed save removes the file it made (the records do that themselves).
class EntryWriter {
public:
    // Saves a record loaded from the file at path. On failure *problem says why, and the file holds
    // what it held before.
    static bool SaveExisting(PimEntry& record, const std::string& path, entry_kind kind, std::string* problem);
    // Saves a new record into the kind's folder ("Tasks" or "Appointments") of the entries folder,
    // made when missing; *path receives the new file's absolute path.
    static bool SaveNew(
        PimEntry& record, const std::string& folder, entry_kind kind, std::string* path, std::string* problem);

private:
    struct Saved {
        std::string name;
        std::optional<std::string> value; // none: the attribute was not there
    };
    static bool Snapshot(const std::string& path, entry_kind kind, std::vector<Saved>* saved, std::string* problem);
    static bool Restore(const std::string& path, const std::vector<Saved>& saved);
    static std::vector<std::string> AttributesOf(entry_kind kind);
};
