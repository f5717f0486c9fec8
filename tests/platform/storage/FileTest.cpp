#include "StorageFixture.h"

#include <storage/Entry.h>
#include <storage/File.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class FileTest : public StorageFixture { };

// With lstat a dangling link counts as existing.
bool Exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// Restores the umask a case changed.
class UmaskScope {
public:
    // umask sets the new mask and returns the old one, so a single call does both the change and
    // the saving.
    explicit UmaskScope(mode_t mask)
        : fOld(umask(mask))
    {
    }
    ~UmaskScope() { umask(fOld); }

private:
    mode_t fOld;
};

} // namespace

TEST_F(FileTest, OpenModes)
{
    // B_ERASE_FILE and B_FAIL_IF_EXISTS do not create anything by themselves: erasing a missing
    // file fails, and B_FAIL_IF_EXISTS without B_CREATE_FILE opens an existing one. The last three
    // cases are invalid modes, which must be refused before the file is touched, so "old" survives
    // even with the erase bit set.
    struct Case {
        const char* what;
        uint32 mode;
        bool existsBefore;
        status_t status;
        bool existsAfter;
        // Null means there is no file to read afterwards.
        const char* content;
    } cases[] = {
        { "read-only, missing", B_READ_ONLY, false, B_ENTRY_NOT_FOUND, false, nullptr },
        { "read-only, existing", B_READ_ONLY, true, B_OK, true, "old" },
        { "write-only, missing, not created", B_WRITE_ONLY, false, B_ENTRY_NOT_FOUND, false, nullptr },
        { "write-only, existing, kept", B_WRITE_ONLY, true, B_OK, true, "old" },
        { "create, missing", B_WRITE_ONLY | B_CREATE_FILE, false, B_OK, true, "" },
        { "create, existing, kept", B_WRITE_ONLY | B_CREATE_FILE, true, B_OK, true, "old" },
        { "erase, existing", B_READ_WRITE | B_ERASE_FILE, true, B_OK, true, "" },
        { "erase, missing", B_WRITE_ONLY | B_ERASE_FILE, false, B_ENTRY_NOT_FOUND, false, nullptr },
        { "fail if exists, existing", B_WRITE_ONLY | B_CREATE_FILE | B_FAIL_IF_EXISTS, true, B_FILE_EXISTS, true,
            "old" },
        { "fail if exists, missing", B_WRITE_ONLY | B_CREATE_FILE | B_FAIL_IF_EXISTS, false, B_OK, true, "" },
        { "fail if exists without create", B_WRITE_ONLY | B_FAIL_IF_EXISTS, true, B_OK, true, "old" },
        { "erase with read-only", B_READ_ONLY | B_ERASE_FILE, true, B_BAD_VALUE, true, "old" },
        { "no such access mode", 3, true, B_BAD_VALUE, true, "old" },
        { "unknown mode bit", B_READ_WRITE | 0x8000, true, B_BAD_VALUE, true, "old" },
    };
    // A name per case, so that a file left by one is not found by the next.
    int index = 0;
    for (const Case& c : cases) {
        std::string path = PathOf("case" + std::to_string(index++));
        // MakeFile takes a name inside the folder, so the part after the last slash is cut out of
        // the path, "case3" for example.
        if (c.existsBefore)
            MakeFile(path.substr(path.rfind('/') + 1), "old");
        BFile file(path.c_str(), c.mode);
        EXPECT_EQ(file.InitCheck(), c.status) << c.what;
        EXPECT_EQ(file.FileDescriptor() >= 0, c.status == B_OK) << c.what;
        EXPECT_EQ(Exists(path), c.existsAfter) << c.what;
        if (c.content != nullptr) {
            EXPECT_EQ(FileContent(path), c.content) << c.what;
        }
    }
}

TEST_F(FileTest, OpenAtEndAppends)
{
    std::string path = MakeFile("log", "abc");
    BFile file(path.c_str(), B_WRITE_ONLY | B_OPEN_AT_END);
    ASSERT_EQ(file.InitCheck(), B_OK);
    EXPECT_EQ(file.Write("d", 1), 1);
    // Read through a second descriptor while the BFile is still open, so Write must not hold bytes
    // back.
    EXPECT_EQ(FileContent(path), "abcd");
}

TEST_F(FileTest, OpensByRef)
{
    std::string path = MakeFile("Groceries", "x");
    entry_ref ref;
    ASSERT_EQ(get_ref_for_path(path.c_str(), &ref), B_OK);
    BFile file(&ref, B_READ_ONLY);
    ASSERT_EQ(file.InitCheck(), B_OK);
    char byte = 0;
    EXPECT_EQ(file.Read(&byte, 1), 1);
    EXPECT_EQ(byte, 'x');
}

// The system's open accepts a folder for reading, so B_READ_ONLY is the mode that needs a check of
// its own.
TEST_F(FileTest, FolderDoesNotOpenAsFile)
{
    std::string folder = MakeFolder("Tasks");
    entry_ref ref;
    ASSERT_EQ(get_ref_for_path(folder.c_str(), &ref), B_OK);
    // The casts give the elements one type, without which the list's type cannot be deduced.
    for (uint32 mode :
        { uint32(B_READ_ONLY), uint32(B_WRITE_ONLY), uint32(B_READ_WRITE), B_WRITE_ONLY | B_CREATE_FILE }) {
        BFile byPath(folder.c_str(), mode);
        EXPECT_EQ(byPath.InitCheck(), B_IS_A_DIRECTORY) << "mode " << mode;
        EXPECT_EQ(byPath.FileDescriptor(), -1);
        BFile byRef(&ref, mode);
        EXPECT_EQ(byRef.InitCheck(), B_IS_A_DIRECTORY) << "mode " << mode;
    }
}

TEST_F(FileTest, LinkAtTheLeafIsNotFollowed)
{
    std::string target = MakeFile("target", "secret");
    std::string link = PathOf("link");
    std::string dangling = PathOf("dangling");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(symlink(PathOf("nowhere").c_str(), dangling.c_str()), 0);
    entry_ref ref;
    ASSERT_EQ(get_ref_for_path(link.c_str(), &ref), B_OK);

    EXPECT_EQ(BFile(&ref, B_READ_ONLY).InitCheck(), B_LINK_LIMIT);
    // Following the link here would empty the target, which the next line looks for.
    EXPECT_EQ(BFile(link.c_str(), B_WRITE_ONLY | B_ERASE_FILE).InitCheck(), B_LINK_LIMIT);
    EXPECT_EQ(FileContent(target), "secret");
    // A plain creating open would follow the dangling link and make the file it names.
    EXPECT_EQ(BFile(dangling.c_str(), B_WRITE_ONLY | B_CREATE_FILE).InitCheck(), B_LINK_LIMIT);
    EXPECT_FALSE(Exists(PathOf("nowhere"))) << "a new file must not be made through a link";
    EXPECT_EQ(BNode(&ref).InitCheck(), B_LINK_LIMIT);
}

TEST_F(FileTest, FifoIsRefusedWithoutBlocking)
{
    std::string fifo = PathOf("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // An ordinary open for reading waits until somebody opens the pipe for writing, so blocking
    // would hang the test.
    EXPECT_EQ(BFile(fifo.c_str(), B_READ_ONLY).InitCheck(), B_BAD_TYPE);
    // Any error will do: with no reader, a non-blocking open for writing already fails in the
    // system, before the kind of node can be examined.
    EXPECT_LT(BFile(fifo.c_str(), B_WRITE_ONLY).InitCheck(), 0);
    EXPECT_EQ(BNode(fifo.c_str()).InitCheck(), B_OK) << "a node may be any kind of file";
}

TEST_F(FileTest, NewFileModeIs0644LessTheUmask)
{
    // The mask takes bits away from 0644: 077 leaves 0600, while 022 and 0 both leave 0644,
    // because no write bit for group or others is asked for in the first place.
    struct Case {
        mode_t mask;
        mode_t mode;
    } cases[] = { { 022, 0644 }, { 077, 0600 }, { 0, 0644 } };
    for (const Case& c : cases) {
        std::string path = PathOf("mode" + std::to_string(c.mask));
        {
            // The block ends before the checks, and the old umask also returns when the ASSERT
            // leaves the test early.
            UmaskScope scope(c.mask);
            ASSERT_EQ(BFile(path.c_str(), B_WRITE_ONLY | B_CREATE_FILE).InitCheck(), B_OK);
        }
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.mode) << "umask " << std::oct << c.mask;
    }
}

TEST_F(FileTest, DescriptorIsClosedOnExecAndBlocking)
{
    BFile file(MakeFile("f").c_str(), B_READ_WRITE);
    ASSERT_EQ(file.InitCheck(), B_OK);
    EXPECT_NE(fcntl(file.FileDescriptor(), F_GETFD) & FD_CLOEXEC, 0);
    // Opening has to avoid waiting on a pipe, but later reads and writes should wait as usual, so
    // the flag must not remain on the descriptor.
    EXPECT_EQ(fcntl(file.FileDescriptor(), F_GETFL) & O_NONBLOCK, 0);
}

TEST_F(FileTest, ReadWriteAndSize)
{
    std::string path = PathOf("data");
    BFile file(path.c_str(), B_READ_WRITE | B_CREATE_FILE);
    ASSERT_EQ(file.InitCheck(), B_OK);
    EXPECT_EQ(file.Write("hello", 5), 5);
    EXPECT_EQ(file.Sync(), B_OK);
    // Starts at a value no file can have, so a GetSize that stores nothing is noticed.
    off_t size = -1;
    EXPECT_EQ(file.GetSize(&size), B_OK);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(FileContent(path), "hello");

    BFile writeOnly(path.c_str(), B_WRITE_ONLY);
    char buffer[5];
    // Errors come back as negative values in place of a byte count.
    EXPECT_LT(writeOnly.Read(buffer, sizeof(buffer)), 0);
    BFile readOnly(path.c_str(), B_READ_ONLY);
    EXPECT_LT(readOnly.Write("x", 1), 0);
    EXPECT_EQ(FileContent(path), "hello");

    BFile unset;
    EXPECT_EQ(unset.Read(buffer, 1), B_NO_INIT);
    EXPECT_EQ(unset.GetSize(&size), B_NO_INIT);
}

// SetTo gives up the old file even when the new open fails, so the object ends up closed and not
// still reading "first". It can be set again after that.
TEST_F(FileTest, SetToAgainReplacesTheOpenFile)
{
    std::string first = MakeFile("first", "1");
    BFile file(first.c_str(), B_READ_ONLY);
    ASSERT_EQ(file.InitCheck(), B_OK);
    EXPECT_EQ(file.SetTo(PathOf("missing").c_str(), B_READ_ONLY), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(file.InitCheck(), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(file.FileDescriptor(), -1);
    EXPECT_EQ(file.SetTo(first.c_str(), B_READ_ONLY), B_OK);
}
