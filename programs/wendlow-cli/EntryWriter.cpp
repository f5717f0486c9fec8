/*
 * Saves a changed or a new record and turns a failure into text for the user. SaveNew makes the
 * folders, then enters the entries folder, which changes the working directory of the whole
 * process: relative paths must be resolved before it is called.
 */
#include "wendlow-cli/EntryWriter.h"

#include "entries/PimEntry.h"
#include "schema/EntryFormat.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Said of the file or folder at path, so that a lack of room says which room is lacking.
std::string Why(status_t status, const std::string& path)
{
    return strerror_status_at(status, path.c_str());
}

status_t MakeFolder(const std::string& path)
{
    if (mkdir(path.c_str(), 0755) == 0)
        return B_OK;
    // EEXIST says only that the name is taken; stat follows a link and tells a folder from a file.
    // Trying mkdir first means that a folder made by another process meanwhile is no error.
    if (errno != EEXIST)
        return status_from_errno(errno);
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return status_from_errno(errno);
    return S_ISDIR(info.st_mode) ? B_OK : B_NOT_A_DIRECTORY;
}

} // namespace

bool EntryWriter::SaveExisting(PimEntry& record, const std::string& path, std::string* problem)
{
    if (record.Save())
        return true;
    // Only a conflict gets a second try, and only one; other errors are reported at once.
    if (record.GetLastError() == B_MISMATCHED_VALUES) {
        record.OverrideConflicts();
        if (record.Save())
            return true;
    }
    *problem = Why(record.GetLastError(), path) + "; left as it was";
    return false;
}

bool EntryWriter::SaveNew(
    PimEntry& record, const std::string& folder, entry_kind kind, std::string* path, std::string* problem)
{
    const char* kindFolder
        = kind == ENTRY_TASK ? EntryFormat::TaskFormat::kFolder : EntryFormat::AppointmentFormat::kFolder;
    // mkdir makes a single level: the parent of the entries folder must exist, and that folder
    // comes before the one inside it.
    status_t status = MakeFolder(folder);
    if (status == B_OK)
        status = MakeFolder(folder + "/" + kindFolder);
    if (status != B_OK) {
        *problem = Why(status, folder);
        return false;
    }
    // The records make new files in Tasks/ or Appointments/ of the working directory.
    if (chdir(folder.c_str()) != 0) {
        *problem = strerror(errno);
        return false;
    }
    if (!record.Save()) {
        *problem = Why(record.GetLastError(), folder + "/" + kindFolder);
        return false;
    }
    *path = folder + "/" + kindFolder + "/" + record.GetId().Std();
    return true;
}
