#include "StorageFixture.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/fs.h>
#include <spawn.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

extern char** environ;

namespace {

bool SetImmutable(const std::string& path, bool on)
{
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return done;
}

} // namespace

void StorageFixture::SetUp()
{
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/wendlow-storage-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    ASSERT_NE(mkdtemp(buffer.data()), nullptr) << "mkdtemp: " << strerror(errno);
    fFolder = buffer.data();
}

void StorageFixture::TearDown()
{
    for (const std::string& path : fImmutable)
        EXPECT_TRUE(SetImmutable(path, false)) << "could not make " << path << " mutable again";
    if (!fFolder.empty()) {
        std::error_code error;
        std::filesystem::remove_all(fFolder, error);
        EXPECT_FALSE(error) << "removing " << fFolder << ": " << error.message();
    }
}

std::string StorageFixture::MakeFile(const std::string& name, const std::string& content) const
{
    std::string path = PathOf(name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string StorageFixture::MakeFolder(const std::string& name) const
{
    std::string path = PathOf(name);
    EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path << ": " << strerror(errno);
    return path;
}

bool StorageFixture::MakeImmutable(const std::string& path)
{
    if (!SetImmutable(path, true))
        return false;
    fImmutable.push_back(path);
    return true;
}

std::optional<std::string> StorageFixture::RawAttr(const std::string& path, const std::string& fullName)
{
    std::vector<char> value(70000);
    ssize_t size = lgetxattr(path.c_str(), fullName.c_str(), value.data(), value.size());
    if (size < 0) {
        EXPECT_EQ(errno, ENODATA) << fullName << " on " << path << ": " << strerror(errno);
        return std::nullopt;
    }
    return std::string(value.data(), static_cast<size_t>(size));
}

void StorageFixture::SetRawAttr(const std::string& path, const std::string& fullName, const std::string& value)
{
    ASSERT_EQ(lsetxattr(path.c_str(), fullName.c_str(), value.data(), value.size(), 0), 0)
        << fullName << " on " << path << ": " << strerror(errno);
}

std::string StorageFixture::FileContent(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

std::optional<std::string> StorageFixture::Run(const std::vector<std::string>& argv)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string output;
    if (error == 0) {
        char chunk[4096];
        ssize_t count;
        while ((count = read(pipeFds[0], chunk, sizeof(chunk))) > 0 || (count < 0 && errno == EINTR)) {
            if (count > 0)
                output.append(chunk, static_cast<size_t>(count));
        }
    }
    close(pipeFds[0]);
    if (error != 0)
        return std::nullopt;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return output;
}
