/*
 * Pins down where StatePath puts a state file: a fixed hash of the key, and a path under
 * XDG_STATE_HOME built from a prefix and that hash. The last key in the table is also used for the
 * path, so its hash reappears there as the file name.
 */
#include "keyvalue/StatePath.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace {

// The names that state files of earlier versions have: a change here loses every user's state.
TEST(StatePathTest, NamesStayWhatTheyWere)
{
    struct Case {
        std::string key;
        uint64_t hash;
    } cases[] = {
        { "", 0x14650fb0739d0383ull },
        { "a", 0x44bd8ad473cd9906ull },
        { "/home/ann/Wendlow", 0x04ffe1fc66126c48ull },
        { "/home/ann/Wendlow\nhttps://dav.example.com/", 0xbd09e43b6f863f50ull },
    };
    for (const Case& c : cases)
        EXPECT_EQ(StatePath::Hash(c.key), c.hash) << c.key;
}

TEST(StatePathTest, AFileInTheStateFolderMadeForItsOwnerOnly)
{
    TempFolder folder;
    const char* previous = getenv("XDG_STATE_HOME");
    // Copied at once, since the setenv below may invalidate the pointer from getenv.
    const std::string saved = previous != nullptr ? previous : "";
    setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
    BString before;
    BString made;
    const status_t looked = StatePath::For("sync", "/home/ann/Wendlow\nhttps://dav.example.com/", &before, false);
    const status_t created = StatePath::For("sync", "/home/ann/Wendlow\nhttps://dav.example.com/", &made, true);
    // Restored before the first ASSERT, which could otherwise leave the test with the variable
    // still changed for the tests after it.
    if (previous != nullptr)
        setenv("XDG_STATE_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_STATE_HOME");

    EXPECT_EQ(looked, B_OK);
    ASSERT_EQ(created, B_OK);
    EXPECT_EQ(made.Std(), folder / "state/wendlow/sync-bd09e43b6f863f50");
    EXPECT_EQ(before, made);
    struct stat info;
    ASSERT_EQ(stat((folder / "state/wendlow").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

} // namespace
