/*
 * Exercises move_to_trash on real files in a temporary folder and checks the outcome with plain
 * system calls. Cases on the folder's own file system point XDG_DATA_HOME into it, then look in
 * Trash/files for the moved entry and in Trash/info for its record. The TopTrashTest cases mount a
 * tmpfs below that folder, so the file lies on another file system and is expected in a trash at
 * the top of that mount. A case that cannot get such a mount is skipped, not failed.
 */
#include "StorageFixture.h"
#include "tests/support/LocalTime.h"

#include <kernel/testing/ClockSetting.h>
#include <storage/Trash.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Places the home trash inside the case's folder, away from the user's real one. The data folder
// is only named here: most cases leave its creation to move_to_trash, and one builds part of it
// beforehand.
class TrashTest : public StorageFixture {
protected:
    void SetUp() override
    {
        StorageFixture::SetUp();
        const char* previous = getenv("XDG_DATA_HOME");
        // The value is copied because the setenv below may invalidate getenv's pointer. Unset is
        // kept apart from empty, so that TearDown can restore either state.
        fPreviousDataHome = previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
        fDataHome = PathOf("data");
        setenv("XDG_DATA_HOME", fDataHome.c_str(), 1);
        fTrash = fDataHome + "/Trash";
    }
    void TearDown() override
    {
        if (fPreviousDataHome)
            setenv("XDG_DATA_HOME", fPreviousDataHome->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        StorageFixture::TearDown();
    }

    static bool Exists(const std::string& path)
    {
        // lstat does not follow a link, so a dangling one counts as existing. A failure of any
        // kind counts as absent.
        struct stat info;
        return lstat(path.c_str(), &info) == 0;
    }

    std::optional<std::string> fPreviousDataHome;
    std::string fDataHome;
    std::string fTrash;
};

// The info file's lines, the date checked against the local time around the move.
void ExpectInfo(const std::string& info, const std::string& encodedPath, time_t before, time_t after)
{
    const std::string head = "[Trash Info]\nPath=";
    // A failed ASSERT leaves only this helper; the calling case runs on.
    ASSERT_EQ(info.compare(0, head.size(), head), 0) << info;
    size_t pathEnd = info.find('\n', head.size());
    ASSERT_NE(pathEnd, std::string::npos) << info;
    EXPECT_EQ(info.substr(head.size(), pathEnd - head.size()), encodedPath);
    const std::string dateKey = "DeletionDate=";
    ASSERT_EQ(info.compare(pathEnd + 1, dateKey.size(), dateKey), 0) << info;
    // Takes everything after the key, not just one line, so the size check also rejects extra
    // lines: 19 characters of date and the newline make 20.
    std::string date = info.substr(pathEnd + 1 + dateKey.size());
    // YYYY-MM-DDThh:mm:ss, no zone, then the last newline
    ASSERT_EQ(date.size(), 20u) << info;
    ASSERT_EQ(date.back(), '\n') << info;
    date.pop_back();
    struct tm local = {};
    const char* rest = strptime(date.c_str(), "%Y-%m-%dT%H:%M:%S", &local);
    ASSERT_NE(rest, nullptr) << info;
    EXPECT_EQ(*rest, '\0') << info;
    const time_t when
        = LocalTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    EXPECT_GE(when, before - 1);
    EXPECT_LE(when, after + 1);
}

} // namespace

TEST_F(TrashTest, MovesTheFileWithItsAttributesAndWritesItsInfo)
{
    // This zone is 5:30 ahead of UTC. The moment used below is 2028-02-29 23:59:59 in UTC but
    // 2028-03-01 05:29:59 here, so a date written in UTC would be 19800 seconds off, far beyond
    // the one second ExpectInfo tolerates.
    setenv("TZ", "Asia/Kolkata", 1);
    tzset();
    MakeFolder("Tasks");
    std::string file = MakeFile("Tasks/1");
    // The explicit length keeps the final NUL in the value: 4 bytes of CSTR, 8 of text and 1 NUL
    // make 13.
    SetRawAttr(file, "user.TASK:summary", std::string("CSTRBuy milk\0", 13));
    SetRawAttr(file, "user.mime_type", "text/task");
    struct stat original;
    ASSERT_EQ(lstat(file.c_str(), &original), 0);

    // The last second of 29 February.
    const time_t before = 1835481599;
    const time_t after = before;
    ClockSetting now(before);
    BString trashed;
    ASSERT_EQ(move_to_trash(file.c_str(), &trashed), B_OK);

    EXPECT_FALSE(Exists(file));
    EXPECT_EQ(trashed, BString(fTrash + "/files/1"));
    struct stat moved;
    ASSERT_EQ(lstat((fTrash + "/files/1").c_str(), &moved), 0);
    // A rename within one file system keeps the inode number; a copy would have its own.
    EXPECT_EQ(moved.st_ino, original.st_ino) << "renamed, not copied";
    EXPECT_EQ(RawAttr(fTrash + "/files/1", "user.TASK:summary"), std::string("CSTRBuy milk\0", 13));
    EXPECT_EQ(RawAttr(fTrash + "/files/1", "user.mime_type"), std::string("text/task"));
    ExpectInfo(FileContent(fTrash + "/info/1.trashinfo"), file, before, after);
    for (const char* folder : { "", "/files", "/info" }) {
        struct stat info;
        ASSERT_EQ(lstat((fTrash + folder).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
    unsetenv("TZ");
    tzset();
}

TEST_F(TrashTest, ThePathIsPercentEncoded)
{
    std::string folder = MakeFolder("Été 100% #1");
    std::string file = MakeFile("Été 100% #1/a b?c");
    ASSERT_EQ(move_to_trash(file.c_str()), B_OK);
    // Each UTF-8 byte is encoded by itself, so É becomes %C3%89, while slashes stay as they are.
    // Folder() is inserted unencoded, which works only while the temporary path has no character
    // that needs encoding. The info file's own name is not encoded.
    std::string encodedFolder = Folder() + "/%C3%89t%C3%A9%20100%25%20%231";
    std::string info = FileContent(fTrash + "/info/a b?c.trashinfo");
    EXPECT_NE(info.find("\nPath=" + encodedFolder + "/a%20b%3Fc\n"), std::string::npos) << info;
}

TEST_F(TrashTest, ANameTakenInTheTrashGetsANumberAndNothingIsReplaced)
{
    MakeFolder("one");
    MakeFolder("two");
    MakeFolder("three");
    std::string first = MakeFile("one/note", "first");
    std::string second = MakeFile("two/note", "second");
    std::string third = MakeFile("three/note", "third");
    ASSERT_EQ(move_to_trash(first.c_str()), B_OK);
    BString trashed;
    ASSERT_EQ(move_to_trash(second.c_str(), &trashed), B_OK);
    // The first duplicate gets the number 2, not 1.
    EXPECT_EQ(trashed, BString(fTrash + "/files/note.2"));
    // A file left in files/ without its info, by another program, is not replaced either.
    ASSERT_EQ(rename((fTrash + "/files/note.2").c_str(), PathOf("kept").c_str()), 0);
    MakeFile("data/Trash/files/note.3", "orphan");
    ASSERT_EQ(unlink((fTrash + "/info/note.2.trashinfo").c_str()), 0);
    MakeFile("data/Trash/files/note.2", "orphan too");
    // The name note is taken in both folders. note.2 and note.3 have no info file but are occupied
    // in files/, so each must be given up after its info name looked free. note.4 is the first
    // name free in both.
    ASSERT_EQ(move_to_trash(third.c_str(), &trashed), B_OK);
    EXPECT_EQ(trashed, BString(fTrash + "/files/note.4"));

    EXPECT_EQ(FileContent(fTrash + "/files/note"), "first");
    EXPECT_EQ(FileContent(fTrash + "/files/note.2"), "orphan too");
    EXPECT_EQ(FileContent(fTrash + "/files/note.3"), "orphan");
    EXPECT_EQ(FileContent(fTrash + "/files/note.4"), "third");
    EXPECT_FALSE(Exists(fTrash + "/info/note.2.trashinfo")) << "the info of a failed try is taken back";
    EXPECT_FALSE(Exists(fTrash + "/info/note.3.trashinfo"));
    EXPECT_NE(FileContent(fTrash + "/info/note.4.trashinfo").find("Path=" + third), std::string::npos);
}

TEST_F(TrashTest, LinksPlantedInTheTrashAreNotFollowed)
{
    std::string target = MakeFolder("target");
    MakeFolder("data");
    MakeFolder("data/Trash");
    ASSERT_EQ(symlink(target.c_str(), (fTrash + "/info").c_str()), 0);
    std::string file = MakeFile("task");
    // With info itself a link, the whole move is refused and the file stays where it was.
    EXPECT_EQ(move_to_trash(file.c_str()), B_NOT_ALLOWED);
    EXPECT_TRUE(Exists(file));
    EXPECT_FALSE(Exists(target + "/task.trashinfo"));

    ASSERT_EQ(unlink((fTrash + "/info").c_str()), 0);
    MakeFolder("data/Trash/info");
    // Now info is a real folder and only the entry for this name is a link, which costs the name
    // but not the move: the file becomes task.2.
    ASSERT_EQ(symlink(target.c_str(), (fTrash + "/info/task.trashinfo").c_str()), 0);
    ASSERT_EQ(move_to_trash(file.c_str()), B_OK) << "a link in the way is a name taken";
    EXPECT_TRUE(Exists(fTrash + "/info/task.2.trashinfo"));
    EXPECT_FALSE(Exists(target + "/task.trashinfo"));
}

TEST_F(TrashTest, ALinkIsTrashedAsALink)
{
    std::string file = MakeFile("task", "data");
    ASSERT_EQ(symlink(file.c_str(), PathOf("link").c_str()), 0);
    ASSERT_EQ(move_to_trash(PathOf("link").c_str()), B_OK);
    EXPECT_TRUE(Exists(file));
    struct stat info;
    // stat would follow the link and report the regular file it points to.
    ASSERT_EQ(lstat((fTrash + "/files/link").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

TEST_F(TrashTest, MissingFilesAndBadPathsAreRefused)
{
    EXPECT_EQ(move_to_trash(PathOf("missing").c_str()), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(move_to_trash(""), B_BAD_VALUE);
    EXPECT_EQ(move_to_trash("/"), B_BAD_VALUE);
    EXPECT_EQ(move_to_trash((Folder() + "/..").c_str()), B_BAD_VALUE);
    // Refusal has to come before any trash folder is created, even for the missing file.
    EXPECT_FALSE(Exists(fTrash + "/info")) << "nothing was made for them";
}

// Writes `text` into the file at `path`, as /proc's maps want it: in one write.
bool WriteWhole(const char* path, const std::string& text)
{
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close comes first in the condition so that it runs even after a failed write, and its own
    // failure counts too.
    return close(fd) == 0 && written;
}

// A mount namespace of this process alone; a user that is not root gets one inside a user namespace
// of its own, where its ids stay what they are, so that it may mount there too.
bool UnshareMounts(std::string* why)
{
    // Root needs no user namespace. In both branches the change lasts for the rest of the process,
    // so later cases run inside it as well.
    if (geteuid() == 0) {
        if (unshare(CLONE_NEWNS) == 0)
            return true;
        *why = std::string("no mount namespace of our own: ") + strerror(errno);
        return false;
    }
    // The ids are read before unshare, because in a new user namespace without a mapping the
    // kernel reports the overflow id instead.
    const std::string uid = std::to_string(geteuid());
    const std::string gid = std::to_string(getegid());
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        *why = std::string("no user namespace of our own to mount a tmpfs in: ") + strerror(errno);
        return false;
    }
    // The order matters: an unprivileged process may write gid_map only after setgroups is denied.
    // A map line holds the inner id, the outer id and a count, so user 1000 writes "1000 1000 1"
    // and keeps its number.
    if (!WriteWhole("/proc/self/setgroups", "deny") || !WriteWhole("/proc/self/uid_map", uid + " " + uid + " 1\n")
        || !WriteWhole("/proc/self/gid_map", gid + " " + gid + " 1\n")) {
        *why = std::string("the user namespace's ids could not be mapped: ") + strerror(errno);
        return false;
    }
    return true;
}

// A file system of its own: a tmpfs in a mount namespace of this process alone, so that nothing is left
// mounted whatever happens.
class TopTrashTest : public TrashTest {
protected:
    void SetUp() override
    {
        TrashTest::SetUp();
        std::string why;
        // A skip here returns from SetUp and the case body does not run, but TearDown still does;
        // fMounted tells it whether there is anything to unmount.
        if (!UnshareMounts(&why))
            GTEST_SKIP() << why;
        // Without private propagation, a mount made here could spread to the namespace this one
        // was copied from.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            GTEST_SKIP() << "mounts cannot be made private: " << strerror(errno);
        fTop = MakeFolder("disk");
        if (mount("tmpfs", fTop.c_str(), "tmpfs", 0, "mode=0755,size=4m") != 0)
            GTEST_SKIP() << "no tmpfs could be mounted: " << strerror(errno);
        fMounted = true;
        // Made after the mount, since anything put in disk earlier would be hidden beneath the
        // tmpfs.
        MakeFolder("disk/Tasks");
        fFile = MakeFile("disk/Tasks/1");
    }
    void TearDown() override
    {
        // Unmounting precedes the base TearDown because a mount point cannot be removed as a
        // folder. MNT_DETACH succeeds even while something in it is still open.
        if (fMounted)
            umount2(fTop.c_str(), MNT_DETACH);
        TrashTest::TearDown();
    }

    std::string fTop;
    std::string fFile;
    bool fMounted = false;
};

TEST_F(TopTrashTest, AFileOnAnotherFileSystemGoesToTheTrashAtItsTop)
{
    // Whether tmpfs accepts user attributes depends on the kernel, so the result decides if they
    // are checked after the move.
    bool attributes = setxattr(fFile.c_str(), "user.TASK:summary", "CSTRx", 6, 0) == 0;
    const time_t before = 2145916740; // 2037-12-31 23:59
    ClockSetting now(before);
    BString trashed;
    ASSERT_EQ(move_to_trash(fFile.c_str(), &trashed), B_OK);
    std::string trash = fTop + "/.Trash-" + std::to_string(getuid());
    EXPECT_EQ(trashed, BString(trash + "/files/1"));
    EXPECT_FALSE(Exists(fTrash)) << "the home trash is not used";
    // In a trash at the top of a mount, Path is relative to that top; the home trash records an
    // absolute path.
    ExpectInfo(FileContent(trash + "/info/1.trashinfo"), "Tasks/1", before, before);
    struct stat info;
    ASSERT_EQ(lstat(trash.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    if (attributes)
        EXPECT_EQ(RawAttr(trash + "/files/1", "user.TASK:summary"), std::string("CSTRx\0", 6));
    else
        std::printf("this kernel's tmpfs keeps no user attributes; only the move was checked\n");
}

TEST_F(TopTrashTest, ASharedStickyTrashHoldsAFolderPerUser)
{
    std::string shared = fTop + "/.Trash";
    ASSERT_EQ(mkdir(shared.c_str(), 01777), 0);
    // mkdir's mode is cut by the umask; chmod sets all the bits, the sticky one included.
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(move_to_trash(fFile.c_str()), B_OK);
    EXPECT_TRUE(Exists(shared + "/" + std::to_string(getuid()) + "/files/1"));
}

TEST_F(TopTrashTest, ASharedTrashThatIsALinkOrNotStickyIsPassedOver)
{
    std::string elsewhere = MakeFolder("disk/elsewhere");
    // The link's target is itself sticky and open to all, so being a link is the sole reason to
    // pass it over.
    ASSERT_EQ(chmod(elsewhere.c_str(), 01777), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), (fTop + "/.Trash").c_str()), 0);
    ASSERT_EQ(move_to_trash(fFile.c_str()), B_OK);
    std::string uid = std::to_string(getuid());
    EXPECT_TRUE(Exists(fTop + "/.Trash-" + uid + "/files/1"));
    EXPECT_FALSE(Exists(elsewhere + "/" + uid));

    ASSERT_EQ(unlink((fTop + "/.Trash").c_str()), 0);
    // Now a real folder, lacking just the sticky bit, so the per-user folder beside it is used
    // again.
    ASSERT_EQ(mkdir((fTop + "/.Trash").c_str(), 0777), 0);
    ASSERT_EQ(chmod((fTop + "/.Trash").c_str(), 0777), 0);
    std::string second = MakeFile("disk/Tasks/2");
    ASSERT_EQ(move_to_trash(second.c_str()), B_OK);
    EXPECT_TRUE(Exists(fTop + "/.Trash-" + uid + "/files/2"));
    EXPECT_FALSE(Exists(fTop + "/.Trash/" + uid));
}
