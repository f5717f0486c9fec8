/*
 * Moves one entry into a trash on the entry's own file system, so that a rename is enough and no
 * data is copied. move_to_trash resolves the folder, compares device numbers to choose between the
 * home trash and a top-level one, and opens files and info below it. It then claims a name by
 * creating the info file, and only after that renames the entry; when the rename fails, the info
 * file is removed again. Folders are held as descriptors, so later steps act on the folders that
 * were checked.
 */
#include "Trash.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <kernel/OS.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int kNameAttempts = 10000;
const char* const kInfoSuffix = ".trashinfo";

// An open folder descriptor, closed with its scope.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd)
        : fFd(fd)
    {
    }
    ~Fd()
    {
        if (fFd >= 0)
            close(fFd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(int fd)
    {
        if (fFd >= 0)
            close(fFd);
        fFd = fd;
        return *this;
    }
    int Get() const { return fFd; }

private:
    int fFd = -1;
};

std::string HomeFolder()
{
    const char* home = getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return home;
    struct passwd* entry = getpwuid(getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

std::string DataHome()
{
    const char* data = getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/')
        return data;
    std::string home = HomeFolder();
    return home.empty() ? "" : home + "/.local/share";
}

// Makes a folder and its missing parents with mode 0700, as a user's data folder is made.
status_t MakeFolders(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) ? B_OK : B_NOT_A_DIRECTORY;
    // Parents first: for "/a/b/c" the recursion goes to "/a/b" and "/a", and stops there because
    // its only slash is at 0.
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        status_t status = MakeFolders(path.substr(0, slash));
        if (status != B_OK)
            return status;
    }
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return status_from_errno(errno);
    return B_OK;
}

// Opens (making it with 0700 when missing) the folder name in parent, never through a link, and checks
// that it is a folder of ours that nobody else may write to.
// why, when given, receives the reason of a failure in words.
status_t OpenOwnFolder(int parent, const char* name, Fd* folder, std::string* why = nullptr)
{
    std::string ignored;
    std::string& reason = why != nullptr ? *why : ignored;
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        // Losing the race to make the folder is fine; the second open and the checks below judge
        // whatever stands there now.
        if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST) {
            status_t status = status_from_errno(errno);
            reason = std::string("cannot be made: ") + strerror_status(status);
            return status;
        }
        fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
        // With O_DIRECTORY and O_NOFOLLOW a link and a plain file may give the same errno, so the
        // entry itself is looked at to word the reason.
        if (errno == ELOOP || errno == ENOTDIR) {
            struct stat what;
            bool link = fstatat(parent, name, &what, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(what.st_mode);
            reason = link ? "a link, which is not followed" : "not a folder";
            return B_NOT_ALLOWED;
        }
        status_t status = status_from_errno(errno);
        reason = strerror_status(status);
        return status;
    }
    *folder = fd;
    // folder owns fd from here on, so the returns below need not close it. The descriptor is
    // examined, not the name, which could meanwhile stand for something else.
    struct stat info;
    if (fstat(fd, &info) != 0) {
        status_t status = status_from_errno(errno);
        reason = strerror_status(status);
        return status;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        reason = info.st_uid != getuid() ? "another user's folder" : "a folder that others may write to";
        return B_NOT_ALLOWED;
    }
    return B_OK;
}

// The key's value escaped as in a URL: all but unreserved characters and '/'.
std::string PercentEncode(const std::string& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string result;
    // Bytes are taken as unsigned so that c >> 4 stays within 0 to 15. A space (0x20) becomes
    // "%20", and a two-byte UTF-8 character becomes two escapes.
    for (unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_' || c == '~' || c == '/') {
            result += static_cast<char>(c);
        } else {
            result += '%';
            result += hex[c >> 4];
            result += hex[c & 0xf];
        }
    }
    return result;
}

std::string DeletionDate()
{
    time_t now = real_time_clock();
    struct tm local;
    localtime_r(&now, &local);
    char text[32];
    strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// A leaf name shortened, at a character's start, so that it and the longest suffix still make a name.
std::string FitName(const std::string& name, size_t room)
{
    if (name.size() <= room)
        return name;
    size_t cut = room;
    // name[cut] is the first byte dropped; a UTF-8 continuation byte (10xxxxxx) there means the
    // cut splits a character. With room 4, "abcé" has five bytes, name[4] is a continuation byte,
    // and the cut goes back to 3, leaving "abc".
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        cut--;
    return name.substr(0, cut);
}

// write may take only part of the text, so the loop goes on from done. A result of 0 counts as
// failure, or the loop might never end.
bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t written = write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

// Opens a top-level trash of the file system whose top is topdir: .Trash/$uid when .Trash is a real,
// sticky folder, else .Trash-$uid. trashPath receives its path.
status_t OpenTopTrash(const std::string& topdir, Fd* trash, std::string* trashPath, std::string* why)
{
    Fd top(open(topdir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (top.Get() < 0) {
        status_t status = status_from_errno(errno);
        *trashPath = topdir;
        *why = strerror_status(status);
        return status;
    }
    std::string uid = std::to_string(getuid());
    std::string base = topdir == "/" ? "" : topdir;

    Fd shared(openat(top.Get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info;
    // The sticky bit keeps users from removing or renaming each other's folders in the shared
    // .Trash; without it the folder is passed over.
    if (shared.Get() >= 0 && fstat(shared.Get(), &info) == 0 && S_ISDIR(info.st_mode)
        && (info.st_mode & S_ISVTX) != 0) {
        // A refusal here is not final and its reason is dropped: the code falls through to
        // .Trash-$uid, whose result is the one reported.
        if (OpenOwnFolder(shared.Get(), uid.c_str(), trash) == B_OK) {
            *trashPath = base + "/.Trash/" + uid;
            return B_OK;
        }
    }
    status_t status = OpenOwnFolder(top.Get(), (".Trash-" + uid).c_str(), trash, why);
    *trashPath = base + "/.Trash-" + uid;
    return status;
}

// The top of the file system that holds folder (a real path): the highest folder on the same device.
std::string TopOf(const std::string& folder, dev_t device)
{
    std::string current = folder;
    // Climbs while the parent is on the same device. With a disk mounted at /media/disk,
    // /media/disk/a/b goes to /media/disk/a and /media/disk, then stops as /media has another
    // device number. A parent that cannot be examined ends the climb too.
    while (current != "/") {
        size_t slash = current.rfind('/');
        std::string parent = slash == 0 ? "/" : current.substr(0, slash);
        struct stat info;
        if (stat(parent.c_str(), &info) != 0 || info.st_dev != device)
            break;
        current = parent;
    }
    return current;
}

} // namespace

status_t move_to_trash(const char* path, BString* trashedPath, BString* problem)
{
    // What failed, as the folder it failed in and why.
    auto fail = [problem](status_t status, const std::string& folder, const std::string& why) {
        if (problem != nullptr)
            *problem = BString(folder + ": " + (why.empty() ? std::string(strerror_status(status)) : why));
        return status;
    };
    if (path == nullptr || path[0] == '\0')
        return B_BAD_VALUE;
    std::string given(path);
    // "/a/b/" becomes "/a/b", giving leaf "b" in folder "/a"; "b" alone gives folder ".". A slash
    // left at the end would give an empty leaf.
    while (given.size() > 1 && given.back() == '/')
        given.pop_back();
    size_t slash = given.rfind('/');
    std::string leaf = slash == std::string::npos ? given : given.substr(slash + 1);
    std::string folderGiven = slash == std::string::npos ? "." : (slash == 0 ? "/" : given.substr(0, slash));
    if (leaf.empty() || leaf == "." || leaf == ".." || given == "/")
        return B_BAD_VALUE;

    // The folder's links are the user's own way to it; the leaf is moved as it is, a link as a link.
    char* real = realpath(folderGiven.c_str(), nullptr);
    if (real == nullptr) {
        const status_t status = status_from_errno(errno);
        return fail(status, folderGiven, "");
    }
    std::string folder(real);
    free(real);
    Fd source(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (source.Get() < 0) {
        const status_t status = status_from_errno(errno);
        return fail(status, folder, "");
    }
    struct stat entry;
    if (fstatat(source.Get(), leaf.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        const status_t status = status_from_errno(errno);
        return fail(status, folder, "");
    }
    std::string original = folder == "/" ? "/" + leaf : folder + "/" + leaf;

    Fd trash;
    std::string trashPath;
    std::string recorded = original;
    std::string dataHome = DataHome();
    struct stat home;
    bool inHome = false;
    // When the data folder cannot be made or examined, inHome stays false and a top-level trash is
    // tried instead of giving up.
    if (!dataHome.empty() && MakeFolders(dataHome) == B_OK && stat(dataHome.c_str(), &home) == 0)
        inHome = home.st_dev == entry.st_dev;
    if (inHome) {
        Fd data(open(dataHome.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (data.Get() < 0) {
            const status_t status = status_from_errno(errno);
            return fail(status, dataHome, "");
        }
        trashPath = dataHome + "/Trash";
        std::string why;
        status_t status = OpenOwnFolder(data.Get(), "Trash", &trash, &why);
        if (status != B_OK)
            return fail(status, trashPath, why);
    } else {
        std::string top = TopOf(folder, entry.st_dev);
        std::string why;
        status_t status = OpenTopTrash(top, &trash, &trashPath, &why);
        // Lacking the right to write at the top of a disk is reported as B_NOT_ALLOWED: this file
        // system offers no usable trash.
        if (status != B_OK)
            return fail(
                status == B_PERMISSION_DENIED || status == B_READ_ONLY_DEVICE ? B_NOT_ALLOWED : status, trashPath, why);
        // In a top-level trash the path is relative to the top, so that the disk may be mounted elsewhere.
        recorded = top == "/" ? original.substr(1) : original.substr(top.size() + 1);
    }

    Fd files, info;
    std::string why;
    status_t status = OpenOwnFolder(trash.Get(), "files", &files, &why);
    if (status != B_OK)
        return fail(status, trashPath + "/files", why);
    status = OpenOwnFolder(trash.Get(), "info", &info, &why);
    if (status != B_OK)
        return fail(status, trashPath + "/info", why);

    std::string content = "[Trash Info]\nPath=" + PercentEncode(recorded) + "\nDeletionDate=" + DeletionDate() + "\n";
    // 255 (NAME_MAX) less 10 for ".trashinfo" and 6 for ".10000" leaves 239 bytes, so even the
    // last attempt's info name fits.
    std::string base = FitName(leaf, NAME_MAX - strlen(kInfoSuffix) - 6);
    for (int attempt = 1; attempt <= kNameAttempts; attempt++) {
        std::string name = attempt == 1 ? base : base + "." + std::to_string(attempt);
        std::string infoName = name + kInfoSuffix;
        // O_EXCL makes this file the claim on the name: of two programs trashing the same leaf
        // name at once, one gets EEXIST and tries the next suffix.
        int fd = openat(info.Get(), infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            const status_t failed = status_from_errno(errno);
            return fail(failed, trashPath + "/info", "");
        }
        // The contents are flushed before the entry moves; close is checked as well, since some
        // file systems report a failed write only there.
        bool written = WriteAll(fd, content) && fsync(fd) == 0;
        if (close(fd) != 0)
            written = false;
        if (!written) {
            unlinkat(info.Get(), infoName.c_str(), 0);
            return fail(B_IO_ERROR, trashPath + "/info", "the trash's information file could not be written");
        }
        // files/ may hold a name that has no info file, so the claim alone is not enough;
        // RENAME_NOREPLACE refuses to overwrite it and the loop goes on with the next suffix.
        if (renameat2(source.Get(), leaf.c_str(), files.Get(), name.c_str(), RENAME_NOREPLACE) == 0) {
            if (trashedPath != nullptr)
                *trashedPath = BString(trashPath + "/files/" + name);
            return B_OK;
        }
        // Saved first, because unlinkat may change errno. The info file goes, as it would list an
        // entry that never arrived.
        int error = errno;
        unlinkat(info.Get(), infoName.c_str(), 0);
        if (error == EEXIST)
            continue;
        // status_from_errno has no case for EXDEV and would make it a plain B_ERROR.
        if (error == EXDEV)
            return fail(B_NOT_ALLOWED, trashPath + "/files", "on another file system than the file");
        return fail(status_from_errno(error), trashPath + "/files", "");
    }
    return fail(B_NAME_IN_USE, trashPath + "/files", "no free name for it");
}
