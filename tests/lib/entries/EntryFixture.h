#pragma once

#include "registry/CategoryRegistry.h"
#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestProcess.h"
#include "tests/support/Xattr.h"

#include <storage/Entry.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

// Each case works in a fresh folder holding "Tasks" and "Appointments", with a registry of its own
// standing in for the application's.
class EntryFixture : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(fFolder.Path().empty());
        fCwd.emplace(fFolder.Path());
        ASSERT_EQ(mkdir("Tasks", 0755), 0);
        ASSERT_EQ(mkdir("Appointments", 0755), 0);
        CategoryRegistry::SetCurrent(&fRegistry);
    }
    void TearDown() override
    {
        CategoryRegistry::SetCurrent(nullptr);
        fCwd.reset();
    }

    std::string PathIn(const std::string& folder, const BString& id) const
    {
        return fFolder / (folder + "/" + id.Std());
    }

    static entry_ref RefFor(const std::string& path)
    {
        entry_ref ref;
        EXPECT_EQ(get_ref_for_path(path.c_str(), &ref), B_OK) << path;
        return ref;
    }

    // The names in a folder of the case, sorted.
    std::vector<std::string> Files(const std::string& folder) const
    {
        return ListFolder(fFolder / folder).value_or(std::vector<std::string> {});
    }

    static bool Exists(const std::string& path)
    {
        struct stat info;
        return lstat(path.c_str(), &info) == 0;
    }

    static off_t SizeOf(const std::string& path)
    {
        struct stat info;
        return lstat(path.c_str(), &info) == 0 ? info.st_size : -1;
    }

    static std::string Lines(const std::vector<std::string>& lines)
    {
        std::string all;
        for (const std::string& line : lines)
            all += line + "\n";
        return all;
    }

    TempFolder fFolder;
    std::optional<WorkingDirectory> fCwd;
    CategoryRegistry fRegistry;
};

// Runs the real getfattr on a file and returns its lines without the "# file:" header, sorted; nothing
// when getfattr is not installed.
inline std::optional<std::vector<std::string>> GetfattrLines(const std::string& path)
{
    TestProcess::Options options;
    options.program = "getfattr";
    options.arguments = { "-d", "-m", "-", "-e", "text", "--", path };
    TestProcess getfattr(options);
    const TestProcess::Outcome& outcome = getfattr.Finish();
    if (outcome.status != 0)
        return std::nullopt;
    std::vector<std::string> lines;
    for (const std::string& line : ::Lines(outcome.out)) {
        if (!line.empty() && line.rfind("# file:", 0) != 0)
            lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

inline bool HaveGetfattr()
{
    return !TestProcess::FindProgram("getfattr").empty();
}
