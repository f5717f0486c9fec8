#include "StorageFixture.h"

#include <storage/Entry.h>
#include <storage/File.h>

#include <unistd.h>

using namespace std::string_literals;

namespace {

class EntryTest : public StorageFixture { };

} // namespace

TEST_F(EntryTest, RefNamesOneLeafOfAnAbsoluteFolder)
{
    MakeFolder("sub");
    MakeFile("sub/inner", "x");
    struct Case {
        BString directory;
        BString name;
        status_t status;
    } cases[] = {
        { Folder().c_str(), "sub", B_OK },
        { Folder().c_str(), "sub/inner", B_BAD_VALUE },
        { (Folder() + "/sub").c_str(), "..", B_BAD_VALUE },
        { Folder().c_str(), ".", B_BAD_VALUE },
        { Folder().c_str(), "", B_BAD_VALUE },
        { "relative", "sub", B_BAD_VALUE },
        { "", "sub", B_BAD_VALUE },
        { Folder().c_str(), BString("sub\0/inner"s), B_BAD_VALUE },
        { Folder().c_str(), std::string(B_FILE_NAME_LENGTH, 'n').c_str(), B_NAME_TOO_LONG },
    };
    for (const Case& c : cases) {
        // The name is assigned to the field so that it keeps its full length. Passed as a C
        // string, "sub\0/inner" would end at the NUL and look like the valid "sub".
        entry_ref ref(c.directory.String(), "");
        ref.name = c.name;
        EXPECT_EQ(BEntry(&ref).InitCheck(), c.status) << c.directory.String() << " + " << c.name.String();
        if (c.status != B_OK) {
            EXPECT_EQ(BFile(&ref, B_READ_ONLY).InitCheck(), c.status) << c.name.String();
        }
    }
}

// The folder part is tidied as text: "//a/./b/../c" becomes "/a" and "c" although neither a nor b
// exists. The link leads to "/", so resolving it would lose the leaf.
TEST_F(EntryTest, RefForPathKeepsTheLeafUnresolved)
{
    std::string link = PathOf("link");
    ASSERT_EQ(symlink("/", link.c_str()), 0);
    struct Case {
        std::string path;
        std::string directory;
        std::string name;
    } cases[] = {
        { link, Folder(), "link" },
        { Folder() + "//a/./b/../c", Folder() + "/a", "c" },
        { "/etc", "/", "etc" },
    };
    for (const Case& c : cases) {
        entry_ref ref;
        ASSERT_EQ(get_ref_for_path(c.path.c_str(), &ref), B_OK) << c.path;
        EXPECT_EQ(ref.directory, c.directory.c_str()) << c.path;
        EXPECT_EQ(ref.name, c.name.c_str()) << c.path;
    }
    entry_ref ref;
    EXPECT_EQ(get_ref_for_path("", &ref), B_BAD_VALUE);
    // The root has no leaf to name.
    EXPECT_EQ(get_ref_for_path("/", &ref), B_BAD_VALUE);
    EXPECT_EQ(get_ref_for_path(nullptr, &ref), B_BAD_VALUE);
}
