/*
 * Gives each storage test a temporary folder and helpers to make entries in it, to read and write
 * extended attributes directly, and to run command line tools. Names given to MakeFile and
 * MakeFolder are resolved by PathOf; the other helpers take full paths.
 */
#include "StorageFixture.h"

#include "tests/support/Files.h"
#include "tests/support/TestProcess.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

void StorageFixture::SetUp()
{
    fFolder = fTemp.Path();
    ASSERT_FALSE(fFolder.empty());
}

void StorageFixture::TearDown()
{
    // An immutable file cannot be deleted, so the flags must be cleared before the folder is
    // removed.
    for (const std::string& path : fImmutable)
        EXPECT_TRUE(SetImmutable(path, false)) << "could not make " << path << " mutable again";
    EXPECT_TRUE(fTemp.Remove()) << "removing " << fFolder << ": something in it stayed";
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
    // Makes one level only, so a parent such as "Wendlow" must exist before "Wendlow/Tasks".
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
    // Larger than the kernel's limit of 65536 bytes, so no value is too long for it.
    std::vector<char> value(70000);
    ssize_t size = lgetxattr(path.c_str(), fullName.c_str(), value.data(), value.size());
    if (size < 0) {
        // A missing attribute is a normal answer; another error also gives nullopt but fails the
        // test.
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
    return ReadFile(path).value_or(std::string());
}

// The first element is the program and must be present. A status other than 0 gives nullopt, which
// callers use to skip.
std::optional<std::string> StorageFixture::Run(const std::vector<std::string>& argv)
{
    TestProcess::Options options;
    options.program = argv.at(0);
    options.arguments.assign(argv.begin() + 1, argv.end());
    TestProcess program(options);
    const TestProcess::Outcome& outcome = program.Finish();
    if (outcome.status != 0)
        return std::nullopt;
    return outcome.out;
}
