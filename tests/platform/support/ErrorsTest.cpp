#include "tests/support/TempFolder.h"

#include <support/SupportDefs.h>

#include <gtest/gtest.h>

#include <string>
#include <sys/vfs.h>

// A lack of room is said as what it is: the disk, or the attribute room of one file.
TEST(ErrorsTest, ALackOfRoomIsToldApartByTheFileSystemsFreeSpace)
{
    TempFolder folder;
    struct statfs info;
    ASSERT_EQ(statfs(folder.Path().c_str(), &info), 0);
    const bool ext = info.f_type == 0xEF53;
    const std::string attributes = "Too large for the room this file system keeps for one file's attributes";
    struct Case {
        const char* what;
        std::string path;
        std::string starts;
        std::string holds;
    } cases[] = {
        { "a folder whose disk has room", folder.Path(), attributes,
            ext ? "about " + std::to_string(info.f_bsize) + " bytes in all (the disk itself has room)"
                : "(the disk itself has room)" },
        { "a file not made yet: its folder's disk", folder / "missing/file", attributes, "the disk itself has room" },
        // procfs has no blocks, none of them free: a file system as full as one can be.
        { "a file system without a free block", "/proc/self/status", "The disk is full", "" },
    };
    for (const Case& c : cases) {
        const std::string text = strerror_status_at(B_DEVICE_FULL, c.path.c_str());
        EXPECT_EQ(text.rfind(c.starts, 0), 0u) << c.what << ": " << text;
        EXPECT_NE(text.find(c.holds), std::string::npos) << c.what << ": " << text;
    }
    // Other failures, and no path, are said as always.
    EXPECT_EQ(strerror_status_at(B_PERMISSION_DENIED, folder.Path().c_str()), "Permission denied");
    EXPECT_EQ(strerror_status_at(B_DEVICE_FULL, nullptr), strerror_status(B_DEVICE_FULL));
    EXPECT_EQ(strerror_status_at(B_DEVICE_FULL, "relative/nowhere"), strerror_status(B_DEVICE_FULL));
    EXPECT_STRNE(strerror_status(B_NOT_ALLOWED), "General error");
    EXPECT_STRNE(strerror_status(B_NAME_IN_USE), "General error");
}
