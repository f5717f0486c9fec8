#include "StorageFixture.h"
#include "tests/support/Files.h"

#include <storage/AtomicFile.h>

#include <csignal>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Names = std::vector<std::string>;

class AtomicFileTest : public StorageFixture {
protected:
    // A folder that cannot be listed counts as empty, so a comparison with expected names fails
    // instead of throwing.
    Names Listing() const { return ListFolder(Folder()).value_or(Names {}); }
};

// Uses lstat, so a link is described itself and not what it leads to. The check is an EXPECT
// because a fatal ASSERT cannot be used in a function that returns a value; on failure the zeroed
// struct is returned.
struct stat StatOf(const std::string& path)
{
    struct stat info { };
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info;
}

// The AtomicFile is destroyed before the status reaches the caller, so a listing taken afterwards
// also covers what its destructor leaves behind.
status_t ReplaceWith(const std::string& path, const std::string& content)
{
    AtomicFile file(path.c_str());
    return file.Replace(content.data(), content.size());
}

} // namespace

TEST_F(AtomicFileTest, ReplaceWritesTheWholeContentWithTheOldPermissions)
{
    struct Row {
        const char* what;
        std::optional<mode_t> before; // nothing: no file yet
        std::optional<mode_t> asked;
        mode_t after;
    };
    const Row rows[] = {
        { "new file", std::nullopt, std::nullopt, 0600 },
        { "old file's bits", 0640, std::nullopt, 0640 },
        { "old file without any", 0000, std::nullopt, 0000 },
        { "asked for", 0644, 0600, 0600 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path = PathOf("settings");
        unlink(path.c_str());
        if (row.before) {
            MakeFile("settings", "old content");
            ASSERT_EQ(chmod(path.c_str(), *row.before), 0);
        }
        AtomicFile file(path.c_str());
        ASSERT_EQ(file.InitCheck(), B_OK);
        EXPECT_EQ(file.Exists(), row.before.has_value());
        if (row.asked)
            file.SetMode(*row.asked);
        const std::string content(100000, 'n');
        ASSERT_EQ(file.Replace(content.data(), content.size()), B_OK);
        EXPECT_EQ(StatOf(path).st_mode & 07777, row.after);
        // A file without any bits is read by root alone; its owner may give itself the right.
        if ((row.after & S_IRUSR) == 0) {
            ASSERT_EQ(chmod(path.c_str(), 0600), 0);
        }
        EXPECT_EQ(FileContent(path), content);
        EXPECT_EQ(Listing(), Names { "settings" }) << "no temporary is left";
    }
}

// Works because the name moves to a new inode while the open descriptor holds on to the old one.
// Writing in place would let this reader see "new" or a mixture.
TEST_F(AtomicFileTest, ReaderOfTheOldFileReadsItWhole)
{
    const std::string path = MakeFile("settings", "the old content");
    int reader = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(ReplaceWith(path, "new"), B_OK);
    char seen[64] = {};
    ssize_t got = pread(reader, seen, sizeof(seen), 0);
    close(reader);
    // A failed pread returns -1, which would become a huge length when cast, so it is turned into
    // an empty string; a good one gives the 15 bytes of the old content.
    EXPECT_EQ(std::string(seen, got > 0 ? static_cast<size_t>(got) : 0), "the old content");
    EXPECT_EQ(FileContent(path), "new");
}

TEST_F(AtomicFileTest, LinksAreFollowedToTheFileAndStayLinks)
{
    MakeFolder("dotfiles");
    MakeFolder("config");
    const std::string real = MakeFile("dotfiles/settings", "old");
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    // A relative link, taken from its own folder, to an absolute one.
    ASSERT_EQ(symlink(real.c_str(), PathOf("dotfiles/current").c_str()), 0);
    // The text is resolved from config, the folder that holds the link, giving
    // config/../dotfiles/current. Taken from the working directory it would miss the file.
    ASSERT_EQ(symlink("../dotfiles/current", PathOf("config/settings").c_str()), 0);

    AtomicFile file(PathOf("config/settings").c_str());
    ASSERT_EQ(file.InitCheck(), B_OK);
    // The target is the end of the chain, past both links, not the path that was passed in.
    EXPECT_EQ(file.Target(), BString(real.c_str()));
    EXPECT_TRUE(file.Exists());
    std::string read;
    ASSERT_EQ(file.Read(&read, 100), B_OK);
    EXPECT_EQ(read, "old");
    ASSERT_EQ(file.Replace("new", 3), B_OK);

    // A rename onto the path as given would have put a regular file where the link stood.
    EXPECT_TRUE(S_ISLNK(StatOf(PathOf("config/settings")).st_mode));
    EXPECT_TRUE(S_ISLNK(StatOf(PathOf("dotfiles/current")).st_mode));
    EXPECT_EQ(FileContent(real), "new");
    EXPECT_EQ(StatOf(real).st_mode & 07777, 0640u);
    EXPECT_EQ(ListFolder(PathOf("dotfiles")), (Names { "current", "settings" }));
}

// The folder dotfiles exists and just the leaf is missing, so the link leads to a place where a
// file can be made. It counts as a new file and gets 0600.
TEST_F(AtomicFileTest, DanglingLinkMakesTheFileItNames)
{
    MakeFolder("dotfiles");
    ASSERT_EQ(symlink("dotfiles/settings", PathOf("settings").c_str()), 0);
    ASSERT_EQ(ReplaceWith(PathOf("settings"), "first"), B_OK);
    EXPECT_TRUE(S_ISLNK(StatOf(PathOf("settings")).st_mode));
    EXPECT_EQ(FileContent(PathOf("dotfiles/settings")), "first");
    EXPECT_EQ(StatOf(PathOf("dotfiles/settings")).st_mode & 07777, 0600u);
}

// What is no regular file is left exactly as it was: no rename over it, no write into it, no temporary.
TEST_F(AtomicFileTest, AnythingButARegularFileIsNeverWritten)
{
    struct Row {
        const char* what;
        // An ASSERT inside one of these lambdas leaves the lambda alone, not the test that calls
        // it.
        std::function<void(const std::string& path)> make;
        std::string node; // what lstat examines afterwards
    };
    const Row rows[] = {
        { "link to the null device", [](const std::string& path) { ASSERT_EQ(symlink("/dev/null", path.c_str()), 0); },
            "/dev/null" },
        { "named pipe", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, "" },
        { "folder", [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }, "" },
        { "link to a folder", [](const std::string& path) { ASSERT_EQ(symlink("/tmp", path.c_str()), 0); }, "/tmp" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path = PathOf("settings");
        row.make(path);
        const std::string node = row.node.empty() ? path : row.node;
        // Taken before the AtomicFile exists, so a change made by merely examining the path would
        // show too.
        const struct stat before = StatOf(node);
        const Names listing = Listing();

        AtomicFile file(path.c_str());
        EXPECT_EQ(file.InitCheck(), B_NOT_ALLOWED);
        std::string read = "untouched";
        EXPECT_EQ(file.Read(&read, 100), B_NOT_ALLOWED);
        EXPECT_EQ(read, "untouched");
        EXPECT_EQ(file.Replace("new", 3), B_NOT_ALLOWED);

        const struct stat after = StatOf(node);
        // A rename over the node would change the inode, a chmod the mode, and a device made anew
        // the device number.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_rdev, before.st_rdev);
        EXPECT_EQ(Listing(), listing) << "nothing made beside it";
        // Clears the shared name for the next row. remove() takes folders as well as files, and
        // for a link it deletes the link and not its target.
        remove(path.c_str());
    }
}

// The constructor saw a free name, so its finding is out of date by the time Replace runs. Relying
// on it would rename a regular file over the pipe.
TEST_F(AtomicFileTest, NodeThatAppearsAfterTheExaminationIsNotRenamedOver)
{
    const std::string path = PathOf("settings");
    AtomicFile file(path.c_str());
    ASSERT_EQ(file.InitCheck(), B_OK);
    EXPECT_FALSE(file.Exists());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(file.Replace("new", 3), B_NOT_ALLOWED);
    EXPECT_TRUE(S_ISFIFO(StatOf(path).st_mode));
    EXPECT_EQ(Listing(), Names { "settings" });
}

TEST_F(AtomicFileTest, PathsThatNameNothingWritable)
{
    ASSERT_EQ(symlink("loop-b", PathOf("loop-a").c_str()), 0);
    ASSERT_EQ(symlink("loop-a", PathOf("loop-b").c_str()), 0);
    struct Row {
        const char* what;
        std::string path;
        status_t status;
    };
    // A missing folder passes InitCheck, as a missing file does, and shows up when Replace has to
    // write there. The other two rows fail at the examination already.
    const Row rows[] = {
        { "empty path", "", B_BAD_VALUE },
        { "loop of links", PathOf("loop-a"), B_LINK_LIMIT },
        { "missing folder", PathOf("nowhere/settings"), B_OK },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        AtomicFile file(row.path.c_str());
        EXPECT_EQ(file.InitCheck(), row.status);
        EXPECT_NE(file.Replace("new", 3), B_OK);
    }
    // The two links are all there is, so Replace did not make the folder "nowhere" either.
    EXPECT_EQ(Listing(), (Names { "loop-a", "loop-b" }));
}

// The limit is inclusive: ten bytes pass a limit of 10 and overflow a limit of 9, and no shortened
// content is returned.
TEST_F(AtomicFileTest, ReadKeepsToItsLimit)
{
    const std::string path = MakeFile("settings", "0123456789");
    AtomicFile file(path.c_str());
    std::string read;
    EXPECT_EQ(file.Read(&read, 10), B_OK);
    EXPECT_EQ(read, "0123456789");
    read = "kept";
    EXPECT_EQ(file.Read(&read, 9), B_BUFFER_OVERFLOW);
    EXPECT_EQ(read, "kept") << "a failed read hands nothing out";

    AtomicFile missing(PathOf("missing").c_str());
    EXPECT_EQ(missing.Read(&read, 10), B_ENTRY_NOT_FOUND);
}

TEST_F(AtomicFileTest, FailedReplaceLeavesTheOldFileAndNoTemporary)
{
    struct Row {
        const char* what;
        // Makes the write fail; false when that cannot be done here.
        std::function<bool()> spoil;
        // Undoes spoil. It also runs after a spoil that failed, so it has to work when nothing was
        // changed.
        std::function<void()> mend;
    };
    // The first two rows complement each other: root ignores the folder's permission bits, while
    // setting the immutable flag needs root. The size limit is the row that fails in the middle of
    // the content: 4096 of the 100000 bytes fit.
    const Row rows[] = {
        { "immutable folder", [this] { return MakeImmutable(Folder()); }, [this] { SetImmutable(Folder(), false); } },
        { "read-only folder", [this] { return geteuid() != 0 && chmod(Folder().c_str(), 0500) == 0; },
            [this] { chmod(Folder().c_str(), 0700); } },
        { "file size limit reached while writing",
            [] {
                // Going over the limit raises SIGXFSZ, which ends the process by default. With the
                // signal ignored, the write fails with an error instead.
                signal(SIGXFSZ, SIG_IGN);
                // Just the soft limit is lowered; with the hard one left unlimited, mend can raise
                // it again without root.
                rlimit limit { 4096, RLIM_INFINITY };
                return setrlimit(RLIMIT_FSIZE, &limit) == 0;
            },
            [] {
                rlimit limit { RLIM_INFINITY, RLIM_INFINITY };
                setrlimit(RLIMIT_FSIZE, &limit);
            } },
    };
    int ran = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Made before spoil, because the spoiled folder would refuse it.
        const std::string path = MakeFile("settings", "old content");
        const struct stat before = StatOf(path);
        if (!row.spoil()) {
            row.mend();
            continue;
        }
        ran++;
        const std::string content(100000, 'n');
        status_t status = ReplaceWith(path, content);
        // Undone before the checks, so that neither the size limit nor a locked folder is in force
        // for them or for the next row.
        row.mend();
        EXPECT_NE(status, B_OK);
        EXPECT_EQ(FileContent(path), "old content");
        EXPECT_EQ(StatOf(path).st_ino, before.st_ino);
        EXPECT_EQ(Listing(), Names { "settings" }) << "the temporary is removed";
    }
    // Two is what one run can usually reach: the size limit and the folder row that suits the
    // user. Checks that failed in the rows that did run are still reported.
    if (ran < 2)
        GTEST_SKIP() << "only " << ran << " of the failures could be made here";
}

// Root replacing a user's file leaves it the user's.
TEST_F(AtomicFileTest, ReplacedFileKeepsItsOwner)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    const std::string path = MakeFile("settings", "old");
    // Replace puts a new inode in place, which belongs to root unless the old owner and group are
    // carried over to it.
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    ASSERT_EQ(ReplaceWith(path, "new"), B_OK);
    EXPECT_EQ(StatOf(path).st_uid, 65534u);
    EXPECT_EQ(StatOf(path).st_gid, 65534u);
    EXPECT_EQ(FileContent(path), "new");
}
