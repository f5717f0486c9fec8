#pragma once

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
        std::string path = MakeEmpty(name);
        EXPECT_TRUE(SetXattr(path, "user.mime_type", "text/task"));
        if (deadline != 0) {
            EXPECT_TRUE(SetXattr(path, "user.TASK:deadline", TypedNumber("TIME", deadline)));
        }
        EXPECT_TRUE(SetXattr(path, "user.TASK:priority", TypedNumber("LONG", priority)));
        EXPECT_TRUE(SetXattr(path, "user.TASK:status", TypedNumber("SHRT", status)));
        EXPECT_TRUE(SetXattr(path, "user.TASK:summary", TypedText(summary)));
        EXPECT_TRUE(SetXattr(path, "user.TASK:description", TypedText(description)));
        EXPECT_TRUE(SetXattr(path, "user.TASK:category", TypedText(category)));
        return path;
    }

    std::string MakeAppointment(const std::string& name, const std::string& summary, int32_t start, int32_t end,
        const std::string& category = "") const
    {
        std::string path = MakeEmpty(name);
        EXPECT_TRUE(SetXattr(path, "user.mime_type", "text/appointment"));
        if (start != 0) {
            EXPECT_TRUE(SetXattr(path, "user.APPOINTMENT:start", TypedNumber("TIME", start)));
            EXPECT_TRUE(SetXattr(path, "user.APPOINTMENT:end", TypedNumber("TIME", end)));
        }
        EXPECT_TRUE(SetXattr(path, "user.APPOINTMENT:summary", TypedText(summary)));
        EXPECT_TRUE(SetXattr(path, "user.APPOINTMENT:description", TypedText("")));
        EXPECT_TRUE(SetXattr(path, "user.APPOINTMENT:category", TypedText(category)));
        return path;
    }

    const std::string& Folder() const { return fFolder.Path(); }
    std::string PathOf(const std::string& name) const { return fFolder / name; }

    TempFolder fFolder;
};
