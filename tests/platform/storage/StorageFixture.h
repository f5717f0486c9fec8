#pragma once

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

// A fresh temporary folder per case, with helpers that look at files through the kernel directly. Files
// made immutable by a case are made mutable again before the folder is removed.
class StorageFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string PathOf(const std::string& name) const { return fFolder + "/" + name; }
    std::string MakeFile(const std::string& name, const std::string& content = "") const;
    std::string MakeFolder(const std::string& name) const;
    const std::string& Folder() const { return fFolder; }

    // Sets FS_IMMUTABLE_FL; false when the file system or the caller's rights do not allow it.
    bool MakeImmutable(const std::string& path);

    // The raw value by getxattr(2), or nothing when the attribute is missing.
    static std::optional<std::string> RawAttr(const std::string& path, const std::string& fullName);
    static void SetRawAttr(const std::string& path, const std::string& fullName, const std::string& value);
    static std::string FileContent(const std::string& path);
    // Runs a program without a shell and returns what it wrote to standard output, or nothing when it
    // could not run or did not exit with 0.
    static std::optional<std::string> Run(const std::vector<std::string>& argv);

private:
    TempFolder fTemp;
    std::string fFolder;
    std::vector<std::string> fImmutable;
};
