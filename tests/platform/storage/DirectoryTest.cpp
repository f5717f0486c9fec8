#include "StorageFixture.h"

#include <storage/Directory.h>
#include <storage/Entry.h>

#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class DirectoryTest : public StorageFixture {
protected:
    // Reads from the current position until the first status other than B_OK, so afterwards the
    // directory stands at its end. The map makes the result independent of the order in which the
    // file system returns names.
    std::map<std::string, node_kind> List(BDirectory& directory)
    {
        std::map<std::string, node_kind> found;
        BString name;
        node_kind kind;
        while (directory.GetNextEntry(&name, &kind) == B_OK)
            found[name.Std()] = kind;
        return found;
    }
};

} // namespace

TEST_F(DirectoryTest, ListsEachEntryWithItsKindAndNeitherDotNorDotDot)
{
    MakeFile("task");
    MakeFolder("Tasks");
    ASSERT_EQ(symlink("task", PathOf("link").c_str()), 0);
    ASSERT_EQ(mkfifo(PathOf("fifo").c_str(), 0600), 0);

    BDirectory directory(Folder().c_str());
    ASSERT_EQ(directory.InitCheck(), B_OK);
    // The link is reported as a link although it leads to a regular file, so kinds are taken
    // without following.
    std::map<std::string, node_kind> expected
        = { { "task", B_NODE_FILE }, { "Tasks", B_NODE_DIRECTORY }, { "link", B_NODE_LINK }, { "fifo", B_NODE_OTHER } };
    EXPECT_EQ(List(directory), expected);
    EXPECT_EQ(directory.GetNextEntry(nullptr, nullptr), B_ENTRY_NOT_FOUND);

    EXPECT_EQ(directory.CountEntries(), 4);
    entry_ref ref;
    ASSERT_EQ(directory.GetNextRef(&ref), B_OK) << "CountEntries starts the listing over";
    EXPECT_EQ(ref.directory, BString(Folder()));
}

TEST_F(DirectoryTest, RefusesWhatIsNoFolderOfItsOwn)
{
    MakeFile("file");
    MakeFolder("real");
    ASSERT_EQ(symlink("real", PathOf("link").c_str()), 0);
    struct Case {
        std::string path;
        status_t expected;
    } cases[] = {
        { PathOf("file"), B_NOT_A_DIRECTORY },
        { PathOf("link"), B_LINK_LIMIT },
        { PathOf("missing"), B_ENTRY_NOT_FOUND },
        { "", B_BAD_VALUE },
    };
    for (const Case& c : cases) {
        BDirectory directory(c.path.c_str());
        EXPECT_EQ(directory.InitCheck(), c.expected) << c.path;
        EXPECT_EQ(directory.FileDescriptor(), -1) << c.path;
    }
}

TEST_F(DirectoryTest, OpensASubfolderRelativeToItsParentWithoutFollowingLinks)
{
    MakeFolder("Tasks");
    MakeFile("Tasks/1");
    MakeFolder("elsewhere");
    ASSERT_EQ(symlink(PathOf("elsewhere").c_str(), PathOf("link").c_str()), 0);
    BDirectory parent(Folder().c_str());
    ASSERT_EQ(parent.InitCheck(), B_OK);

    BDirectory child;
    ASSERT_EQ(child.SetTo(parent, "Tasks"), B_OK);
    EXPECT_EQ(child.Path(), BString(PathOf("Tasks")));
    EXPECT_EQ(List(child).count("1"), 1u);

    // A child is one plain name: no link, no path with a slash, no dot name and not empty. The
    // same object is reused after each refusal.
    for (const char* name : { "link", "..", ".", "Tasks/1", "" })
        EXPECT_NE(child.SetTo(parent, name), B_OK) << name;
    EXPECT_EQ(child.SetTo(parent, "link"), B_LINK_LIMIT);
}

TEST_F(DirectoryTest, ARelativePathIsTakenAgainstTheWorkingDirectory)
{
    MakeFolder("Tasks");
    // With a null buffer getcwd allocates the result, which is why it is freed below.
    char* previous = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(Folder().c_str()), 0);
    BDirectory directory("Tasks/");
    EXPECT_EQ(directory.InitCheck(), B_OK);
    EXPECT_EQ(directory.Path(), BString(PathOf("Tasks")));
    EXPECT_EQ(chdir(previous), 0);
    free(previous);
}
