/*
 * Saves one task under a row of priorities and checks the two icon attributes each save writes.
 * The fixture installs the resource reader after the base set-up, and the test compares each
 * stored value, type code plus pixels, with the colour expected for that priority. Priorities
 * outside 1 to 3 fall back to green.
 */
#include "entries/Task.h"
#include "tests/lib/entries/EntryFixture.h"

#include <translation/TranslationUtils.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// This binary carries the six priority bitmaps as resources; each is filled with one pixel value.
class TaskIconTest : public EntryFixture {
protected:
    void SetUp() override
    {
        EntryFixture::SetUp();
        BTranslationUtils::SetResourceReader(BTranslationUtils::ReadQtResource);
    }
};

TEST_F(TaskIconTest, IconsFollowThePriority)
{
    struct Row {
        uint32 priority;
        char large;
        char mini;
    };
    const char green = 0x21, yellow = 0x31, red = 0x41;
    const Row rows[] = {
        { 0, green, green + 1 },
        { 1, green, green + 1 },
        { 2, yellow, yellow + 1 },
        { 3, red, red + 1 },
        { 4, green, green + 1 },
        { 0xffffffff, green, green + 1 },
    };
    Task task;
    // One record is reused, so every save must replace the icons left by the row before: going
    // from 3 to 4 turns red into green.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.priority);
        task.SetPriority(row.priority);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(task.Save());
        fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "large ok\nsmall ok\n");

        std::string path = PathIn("Tasks", task.GetId());
        EXPECT_EQ(GetXattr(path, "user.BEOS:L:STD_ICON"), "ICON" + std::string(32 * 32, row.large));
        EXPECT_EQ(GetXattr(path, "user.BEOS:M:STD_ICON"), "MICN" + std::string(16 * 16, row.mini));
    }
}

} // namespace
