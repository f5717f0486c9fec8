/*
 * Saves task and appointment records from the command line, so that a failed save of an existing
 * file is followed by an attempt to put its attributes back. SaveExisting copies the attributes
 * with Snapshot, calls the record's own Save, and hands the copy to Restore when that fails.
 * SaveNew makes the folders, moves the process into the entries folder and lets the record choose
 * its file name. Failures come back as false, with the reason in words in *problem.
 */
#include "cli/EntryWriter.h"

#include "entries/Appointment.h"
#include "entries/Task.h"

#include <File.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The largest value an extended attribute can hold on Linux.
const size_t kLargestValue = 65536;

std::string Why(status_t status)
{
    return strerror_status(status);
}

// Makes one level only, so the parent must exist already. A folder that is already there counts as
// success.
status_t MakeFolder(const std::string& path)
{
    if (mkdir(path.c_str(), 0755) == 0)
        return B_OK;
    if (errno != EEXIST)
        return status_from_errno(errno);
    // The name is taken, perhaps by a plain file. stat follows links, so a link to a folder is
    // accepted.
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return status_from_errno(errno);
    return S_ISDIR(info.st_mode) ? B_OK : B_NOT_A_DIRECTORY;
}

} // namespace

// Must name what the record's Save writes or removes: an attribute missing here is neither copied
// nor put back. Any kind other than ENTRY_TASK gets the appointment list.
std::vector<std::string> EntryWriter::AttributesOf(entry_kind kind)
{
    if (kind == ENTRY_TASK) {
        return { "user.TASK:deadline", "user.TASK:priority", "user.TASK:status", "user.TASK:summary",
            "user.TASK:description", "user.TASK:category", "user.mime_type", "user.BEOS:L:STD_ICON",
            "user.BEOS:M:STD_ICON" };
    }
    return { "user.APPOINTMENT:start", "user.APPOINTMENT:end", "user.APPOINTMENT:summary",
        "user.APPOINTMENT:description", "user.APPOINTMENT:category", "user.mime_type" };
}

bool EntryWriter::Snapshot(const std::string& path, entry_kind kind, std::vector<Saved>* saved, std::string* problem)
{
    BFile file(path.c_str(), B_READ_ONLY);
    if (file.InitCheck() != B_OK) {
        *problem = Why(file.InitCheck());
        return false;
    }
    std::vector<char> buffer(kLargestValue);
    for (const std::string& name : AttributesOf(kind)) {
        ssize_t size = file.ReadRawXattr(name.c_str(), buffer.data(), buffer.size());
        if (size == B_ENTRY_NOT_FOUND || size == B_NAME_NOT_FOUND) {
            // Absence is recorded too, so that Restore removes an attribute the failed save added.
            saved->push_back({ name, std::nullopt });
            continue;
        }
        // A negative size is an error code. The message drops the five characters of "user.", so
        // "user.TASK:status" is reported as "TASK:status".
        if (size < 0) {
            *problem = "its attribute " + name.substr(5) + " cannot be read (" + Why(static_cast<status_t>(size)) + ")";
            return false;
        }
        saved->push_back({ name, std::string(buffer.data(), static_cast<size_t>(size)) });
    }
    return true;
}

bool EntryWriter::Restore(const std::string& path, const std::vector<Saved>& saved)
{
    BFile file(path.c_str(), B_WRITE_ONLY);
    if (file.InitCheck() != B_OK)
        return false;
    // One failure does not end the work: the remaining attributes are still put back, and the
    // result tells whether all were.
    bool restored = true;
    // What the failed save removed or shrank is put back first, so that the room it needs is there.
    for (const Saved& attribute : saved) {
        if (!attribute.value) {
            status_t status = file.RemoveRawXattr(attribute.name.c_str());
            if (status != B_OK && status != B_ENTRY_NOT_FOUND && status != B_NAME_NOT_FOUND)
                restored = false;
        }
    }
    for (const Saved& attribute : saved) {
        if (attribute.value
            && file.WriteRawXattr(attribute.name.c_str(), attribute.value->data(), attribute.value->size()) != B_OK)
            restored = false;
    }
    return restored;
}

bool EntryWriter::SaveExisting(PimEntry& record, const std::string& path, entry_kind kind, std::string* problem)
{
    // The copy has to be complete before Save touches the file; if it cannot be made, nothing is
    // written.
    std::vector<Saved> saved;
    if (!Snapshot(path, kind, &saved, problem))
        return false;
    if (record.Save())
        return true;
    *problem = Why(record.GetLastError());
    if (!Restore(path, saved))
        *problem += "; and it could not be put back as it was";
    else
        *problem += "; left as it was";
    return false;
}

bool EntryWriter::SaveNew(
    PimEntry& record, const std::string& folder, entry_kind kind, std::string* path, std::string* problem)
{
    const char* kindFolder = kind == ENTRY_TASK ? "Tasks" : "Appointments";
    status_t status = MakeFolder(folder);
    // The entries folder comes first, since MakeFolder does not make parents.
    if (status == B_OK)
        status = MakeFolder(folder + "/" + kindFolder);
    if (status != B_OK) {
        *problem = Why(status);
        return false;
    }
    // The records make new files in Tasks/ or Appointments/ of the working directory.
    if (chdir(folder.c_str()) != 0) {
        *problem = strerror(errno);
        return false;
    }
    if (!record.Save()) {
        *problem = Why(record.GetLastError());
        return false;
    }
    // Read after Save, which may have moved the id on past a taken name. The casts rely on kind
    // matching the record's real class.
    BString id = kind == ENTRY_TASK ? static_cast<Task&>(record).GetId() : static_cast<Appointment&>(record).GetId();
    *path = folder + "/" + kindFolder + "/" + id.Std();
    return true;
}
