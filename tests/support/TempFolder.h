#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// Sets or clears the immutable flag of a file or folder; false where the filesystem or the user's
// rights do not allow it.
inline bool SetImmutable(const std::string& path, bool immutable)
{
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return done;
}

// A fresh folder for one test case. It is removed with all it holds, after whatever a case made
// immutable or read-only in it has been given back.
class TempFolder {
public:
    TempFolder()
    {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/wendlow-test-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "mkdtemp: " << strerror(errno);
        else
            fPath = pattern;
    }
    ~TempFolder() { Remove(); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Empty when the folder could not be made (the case has failed then).
    const std::string& Path() const { return fPath; }
    std::string operator/(const std::string& name) const { return fPath + "/" + name; }

    // Removes it now; false when something in it could not be removed. Path() is empty afterwards.
    bool Remove()
    {
        if (fPath.empty())
            return true;
        nftw(fPath.c_str(), Restore, 16, FTW_PHYS);
        nftw(fPath.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
        struct stat info;
        const bool gone = lstat(fPath.c_str(), &info) != 0 && errno == ENOENT;
        fPath.clear();
        return gone;
    }

private:
    static int Restore(const char* path, const struct stat* info, int type, struct FTW*)
    {
        if (type == FTW_SL || type == FTW_SLN)
            return 0;
        SetImmutable(path, false);
        if (type == FTW_D || type == FTW_DNR)
            chmod(path, (info->st_mode & 07777) | S_IRWXU);
        return 0;
    }
    static int RemoveOne(const char* path, const struct stat*, int, struct FTW*)
    {
        remove(path);
        return 0;
    }

    std::string fPath;
};

// Changes the working directory for one scope.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& path)
    {
        char* previous = getcwd(nullptr, 0);
        if (previous != nullptr) {
            fPrevious = previous;
            free(previous);
        }
        if (chdir(path.c_str()) != 0)
            ADD_FAILURE() << "chdir " << path << ": " << strerror(errno);
    }
    ~WorkingDirectory()
    {
        if (!fPrevious.empty() && chdir(fPrevious.c_str()) != 0)
            ADD_FAILURE() << "chdir back: " << strerror(errno);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::string fPrevious;
};
