#include "app/Wendlow.h"

#include <DataIO.h>
#include <File.h>
#include <FindDirectory.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kSignature = "application/x-vnd.wendlow";
const char* const kSettingsName = "wendlow_settings";

status_t WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return status_from_errno(errno);
        }
        if (written == 0)
            return B_IO_ERROR;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return B_OK;
}

// A link at path stands for the file it names, so that writing through it keeps the link.
std::string Resolved(const std::string& path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return path;
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr)
        return path;
    return resolved;
}

// Replaces the file at target by one holding data, so that a crash or a failed write at any moment
// leaves either the old file or the new one: a temporary file in the same folder is written in full,
// flushed and renamed over the old one, whose permission bits it takes (0600 for a new file).
status_t ReplaceFile(const std::string& target, const void* data, size_t size)
{
    struct stat info;
    mode_t mode = 0600;
    if (stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        mode = info.st_mode & 07777;
    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);

    std::string temporary = target + ".XXXXXX";
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return status_from_errno(errno);
    status_t status = WriteAll(fd, static_cast<const char*>(data), size);
    if (status == B_OK && fchmod(fd, mode) != 0)
        status = status_from_errno(errno);
    if (status == B_OK && fsync(fd) != 0)
        status = status_from_errno(errno);
    if (close(fd) != 0 && status == B_OK)
        status = status_from_errno(errno);
    if (status == B_OK && rename(temporary.c_str(), target.c_str()) != 0)
        status = status_from_errno(errno);
    if (status != B_OK) {
        unlink(temporary.c_str());
        return status;
    }

    // The rename itself is durable only once the folder is flushed.
    int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return status_from_errno(errno);
    if (fsync(folderFd) != 0)
        status = status_from_errno(errno);
    close(folderFd);
    return status;
}

} // namespace

Wendlow::Wendlow()
    : BApplication(kSignature)
    , fWindowCount(0)
    , fSettings(static_cast<uint32>(0))
{
    if (LoadSettings() == B_OK)
        InitSettings();
    CategoryRegistry::SetCurrent(&fCategories);
}

Wendlow::~Wendlow()
{
    SaveSettings();
    fCategories.ResignCurrent();
    fCategories.MakeEmpty();
    fSettings.MakeEmpty();
}

std::vector<BString> Wendlow::GetCategories() const
{
    return fCategories.GetCategories();
}

void Wendlow::AddCategory(const BString& name)
{
    fCategories.AddCategory(name);
}

void Wendlow::DeleteCategory(const BString& name)
{
    fCategories.DeleteCategory(name);
}

status_t Wendlow::GetSettingsPath(BString* path)
{
    if (path == nullptr)
        return B_BAD_VALUE;
    BString folder;
    status_t status = find_directory(B_USER_SETTINGS_DIRECTORY, &folder, true);
    if (status != B_OK)
        return status;
    *path = folder + BString("/") + BString(kSettingsName);
    return B_OK;
}

status_t Wendlow::LoadSettings()
{
    BString path;
    status_t status = GetSettingsPath(&path);
    if (status != B_OK)
        return status;
    BFile file(Resolved(path.Std()).c_str(), B_READ_ONLY);
    status = file.InitCheck();
    if (status != B_OK)
        return status;
    BMessage loaded;
    status = loaded.Unflatten(&file);
    if (status != B_OK)
        return status;
    fSettings = loaded;
    return B_OK;
}

void Wendlow::InitSettings()
{
    fCategories.ReadFrom(fSettings);
}

status_t Wendlow::SaveSettings()
{
    status_t status = fCategories.WriteTo(&fSettings);
    if (status != B_OK)
        return status;
    BString path;
    status = GetSettingsPath(&path);
    if (status != B_OK)
        return status;
    BMallocIO flattened;
    status = fSettings.Flatten(&flattened);
    if (status != B_OK)
        return status;
    return ReplaceFile(Resolved(path.Std()), flattened.Buffer(), flattened.BufferLength());
}
