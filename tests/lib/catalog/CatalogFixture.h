/*
 * Base fixture that gives a test its own temporary folder and makes folders, empty files, tasks
 * and appointments in it. The makers take a name relative to that folder, which may lead into a
 * subfolder made before, and return the full path for later calls and comparisons.
 */
#pragma once

#include "tests/support/EntryFiles.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Xattr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Entry files written straight through the kernel, as another program would, in a fresh folder.
class CatalogFixture : public ::testing::Test {
protected:
    std::string MakeFolder(const std::string& name) const
    {
        std::string path = fFolder / name;
        // EXPECT rather than ASSERT, since ASSERT returns without a value and so cannot be used in
        // a function that returns a string. mkdir makes one level, so a parent has to exist
        // already.
        EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path;
        return path;
    }

    std::string MakeEmpty(const std::string& name) const
    {
        std::string path = fFolder / name;
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0) << path;
        if (fd >= 0)
            close(fd);
        return path;
    }

    std::string MakeTask(const std::string& name, const std::string& summary, int32_t priority = 2, int16_t status = 0,
        int32_t deadline = 0, const std::string& category = "", const std::string& description = "") const
    {
        // A deadline of 0 means none: the field is left unset rather than written as time zero.
        return WriteTask(fFolder.Path(), name,
            { .summary = summary,
                .description = description,
                .category = category,
                .priority = priority,
                .status = status,
                .deadline = deadline != 0 ? std::optional<int64_t>(deadline) : std::nullopt });
    }

    std::string MakeAppointment(const std::string& name, const std::string& summary, int32_t start, int32_t end,
        const std::string& category = "") const
    {
        AppointmentFields fields { .summary = summary, .description = "", .category = category };
        // A start of 0 leaves both times unset, whatever end says; with start 100 and end 200 both
        // are set.
        if (start != 0) {
            fields.start = start;
            fields.end = end;
        }
        return WriteAppointment(fFolder.Path(), name, fields);
    }

    const std::string& Folder() const { return fFolder.Path(); }
    std::string PathOf(const std::string& name) const { return fFolder / name; }

    TempFolder fFolder;
};
