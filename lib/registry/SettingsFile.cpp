/*
 * Reads and replaces one flattened message on disk, with writers kept apart by an exclusive flock
 * on its folder. Update takes fMutex, then the folder lock, reads the file, runs the caller's
 * change on the message and replaces the file only if the flattened bytes differ or a missing file
 * is to be created. fLast, refreshed by each successful Load and Update, stands in when the file
 * is empty or unloadable; an unloadable one is first set aside by KeepUnloadable.
 */
#include "registry/SettingsFile.h"

#include <storage/AtomicFile.h>
#include <storage/FindDirectory.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr size_t kMaxSize = 64 * 1024 * 1024;
// A writer holds the lock for one read and one replace; one that holds it longer is stuck.
constexpr auto kLockWait = std::chrono::seconds(5);
constexpr auto kLockPoll = std::chrono::milliseconds(5);

// "/a/b" gives "/a", "/b" gives "/", and a bare "b" gives "." for the working directory.
std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// An empty string means that flattening failed; Update relies on this before it replaces the file.
std::string Flattened(const BMessage& message)
{
    ssize_t size = message.FlattenedSize();
    if (size < 0)
        return std::string();
    std::string bytes(static_cast<size_t>(size), '\0');
    if (message.Flatten(bytes.data(), size) != B_OK)
        return std::string();
    return bytes;
}

} // namespace

// GetDefaultPath fills fPath while fStatus is initialised, which works because fPath is declared
// before it.
SettingsFile::SettingsFile()
    : fStatus(GetDefaultPath(&fPath))
    , fLast(static_cast<uint32>(0))
{
}

SettingsFile::SettingsFile(const char* path)
    : fPath(path != nullptr ? path : "")
    , fStatus(fPath.IsEmpty() ? B_BAD_VALUE : B_OK)
    , fLast(static_cast<uint32>(0))
{
}

status_t SettingsFile::GetDefaultPath(BString* path)
{
    if (path == nullptr)
        return B_BAD_VALUE;
    BString folder;
    status_t status = find_directory(B_USER_SETTINGS_DIRECTORY, &folder, true);
    if (status != B_OK)
        return status;
    *path = folder + BString("/") + BString(kFileName);
    return B_OK;
}

status_t SettingsFile::Load(BMessage* settings)
{
    if (settings == nullptr)
        return B_BAD_VALUE;
    if (fStatus != B_OK)
        return fStatus;
    std::lock_guard<std::mutex> guard(fMutex);
    AtomicFile file(fPath.String());
    std::string bytes;
    status_t status = file.Read(&bytes, kMaxSize);
    if (status != B_OK)
        return status;
    BMessage loaded;
    if (loaded.Unflatten(bytes.data(), static_cast<ssize_t>(bytes.size())) != B_OK)
        return B_BAD_DATA;
    // Reached only after a complete read and unflatten, so a failed Load changes neither fLast nor
    // the caller's message.
    fLast = loaded;
    *settings = loaded;
    return B_OK;
}

status_t SettingsFile::Lock(int* folderFd) const
{
    // The folder, not a file of its own: a lock file would be one more file to leave behind, and the
    // settings file itself is replaced by every write.
    int fd = -1;
    {
        AtomicFile file(fPath.String());
        if (file.InitCheck() != B_OK)
            return file.InitCheck();
        // The folder of the target, not of the path given, so that processes coming through
        // different links lock the same one. O_CLOEXEC keeps a program started meanwhile from
        // inheriting the descriptor and with it the lock.
        fd = open(FolderOf(file.Target().Std()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0)
        return status_from_errno(errno);
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    // flock has no timeout of its own, so it is tried without blocking and repeated until the
    // deadline. A lock held elsewhere or an interrupting signal means another try; other errors
    // end the wait.
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            status_t status = status_from_errno(errno);
            close(fd);
            return status;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            close(fd);
            return B_TIMED_OUT;
        }
        std::this_thread::sleep_for(kLockPoll);
    }
    *folderFd = fd;
    return B_OK;
}

status_t SettingsFile::KeepUnloadable(const BString& target, status_t why) const
{
    // A second name for the old file, then renamed over an older .bad: the settings path holds a file
    // at every moment. Where the folder takes no hard links, the file itself moves.
    const std::string bad = target.Std() + ".bad";
    // In the same folder, because neither a hard link nor a rename can cross file systems; the
    // process id keeps two processes from using one name.
    const std::string link = FolderOf(target.Std()) + "/.wendlow-bad-" + std::to_string(getpid());
    // link() fails when the new name exists, so a leftover from an earlier process with this id
    // has to go.
    unlink(link.c_str());
    status_t status = B_OK;
    if (::link(target.String(), link.c_str()) == 0) {
        if (rename(link.c_str(), bad.c_str()) != 0) {
            status = status_from_errno(errno);
            unlink(link.c_str());
        }
    } else if (rename(target.String(), bad.c_str()) != 0) {
        status = status_from_errno(errno);
    }
    if (status != B_OK)
        return status;
    fprintf(stderr, "%s: the settings file %s could not be read (%s); kept as %s and replaced\n",
        program_invocation_short_name, fPath.String(), strerror_status(why), bad.c_str());
    return B_OK;
}

status_t SettingsFile::Update(const Change& change, BMessage* result, bool create)
{
    if (!change)
        return B_BAD_VALUE;
    if (fStatus != B_OK)
        return fStatus;
    // Taken before the folder lock: each Lock opens its own descriptor, and flock makes those
    // exclude each other even within one process, so threads would otherwise spend the limited
    // wait on one another.
    std::lock_guard<std::mutex> guard(fMutex);
    int lockFd = -1;
    status_t status = Lock(&lockFd);
    if (status != B_OK)
        return status;

    // Examined under the lock, so that what another writer renamed there is what is read and replaced.
    AtomicFile file(fPath.String());
    status = file.InitCheck();
    BMessage current(static_cast<uint32>(0));
    status_t unloadable = B_OK;
    if (status == B_OK && file.Exists()) {
        std::string bytes;
        status_t read = file.Read(&bytes, kMaxSize);
        // A file of zero bytes gets no .bad copy; the change is applied to fLast instead.
        if (read == B_OK && bytes.empty()) {
            current = fLast; // nothing to keep
        } else if (read == B_OK) {
            if (current.Unflatten(bytes.data(), static_cast<ssize_t>(bytes.size())) != B_OK)
                unloadable = B_BAD_DATA;
        } else if (read == B_PERMISSION_DENIED || read == B_BUFFER_OVERFLOW) {
            unloadable = read;
        } else {
            // Other read errors skip the change altogether and are what Update returns.
            status = read;
        }
        // Also discards whatever a failed Unflatten left in current.
        if (unloadable != B_OK)
            current = fLast;
    }

    if (status == B_OK) {
        // Taken before the change runs, since comparing the bytes is how an edit without effect is
        // recognised.
        const std::string before = Flattened(current);
        status = change(&current);
        if (status == B_OK && (Flattened(current) != before || (create && !file.Exists()))) {
            if (unloadable != B_OK) {
                // Adds owner read and write to the mode for the new file: 0440 becomes 0640.
                file.SetMode(file.Mode() | S_IRUSR | S_IWUSR);
                // Must succeed before Replace, or the unreadable contents would be lost; if it
                // fails, the file is not replaced.
                status = KeepUnloadable(file.Target(), unloadable);
            }
            if (status == B_OK) {
                const std::string after = Flattened(current);
                status = after.empty() ? B_NO_MEMORY : file.Replace(after.data(), after.size());
            }
        }
        if (status == B_OK) {
            // Also done when nothing had to be written, so result and fLast then hold what was
            // read.
            fLast = current;
            if (result != nullptr)
                *result = current;
        }
    }
    // Closing the descriptor releases the folder lock, so it comes after the replace.
    close(lockFd);
    return status;
}
