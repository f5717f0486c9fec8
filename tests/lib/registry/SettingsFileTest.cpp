/*
 * Exercises SettingsFile and CategoryRegistry on real files in a temporary folder. Most tests
 * write a flattened BMessage to fPath, change it through SettingsFile, and read it back with
 * Stored(), which goes around SettingsFile so that what is checked is the file and not a copy in
 * memory. A registry writes its changes as they are made once SetSettingsFile has been called;
 * what could not be written stays pending until Flush() succeeds. Folder listings show whether a
 * temporary or .bad file was left behind. The last tests let several registries, processes and
 * threads write to one path.
 */
#include "registry/SettingsFile.h"

#include "registry/CategoryRegistry.h"
#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"

#include <app/Message.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Names = std::vector<BString>;
using Files = std::vector<std::string>;

// Tests compare these bytes to compare whole messages, code included, instead of going through the
// fields.
std::string Flattened(const BMessage& message)
{
    // Flatten writes into memory the caller provides, so the string must have its full length
    // first; reserving the space would not do.
    std::string bytes(static_cast<size_t>(message.FlattenedSize()), '\0');
    EXPECT_EQ(message.Flatten(bytes.data(), static_cast<ssize_t>(bytes.size())), B_OK);
    return bytes;
}

// Values come in the order they are stored in, so a comparison also checks the order. The loop
// stops at the first index that has no string, and a missing field gives an empty list.
Names StringsOf(const BMessage& message, const char* field)
{
    Names names;
    BString name;
    for (int32 i = 0; message.FindString(field, i, &name) == B_OK; i++)
        names.push_back(name);
    return names;
}

// The assertions here end this helper, not the test that called it; the failure is still recorded.
// Mode 0600 counts only when the file is created, less the umask, so a test that needs another
// mode calls chmod afterwards.
void WriteBytes(const std::string& path, const std::string& bytes)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

// Changes the file without a registry. The lambda returns the status of AddString, so a name that
// cannot be added makes the whole update fail.
status_t AddName(SettingsFile* file, const char* name)
{
    return file->Update([name](BMessage* settings) { return settings->AddString("categories", name); });
}

// Uses lstat, so a link is described itself and not what it points to; the device test needs that
// to see that fPath is still a link. If the call fails, the zeroed struct is returned and the
// failure recorded.
struct stat StatOf(const std::string& path)
{
    struct stat info { };
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info;
}

// Runs `body` in a child process as the user nobody, who then owns the folder; its exit status.
int AsNobody(const std::string& folder, const std::function<int()>& body)
{
    // Giving the folder away needs root. The child must own it to create and rename files there
    // after it has dropped its rights.
    if (chown(folder.c_str(), 65534, 65534) != 0)
        return -1;
    // Output still buffered would be copied into the child and could be printed twice if the child
    // flushed it.
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        // The group goes first: once the user is no longer root, the process may not change its
        // group. Status 100 stands apart from the small step numbers that a body returns.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(100);
        // The child must end here. If it returned, it would run the rest of the tests a second
        // time and clean up folders that the parent still uses.
        _exit(body());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    // A child killed by a signal gives 128 plus the signal's number, as in a shell: 139 for signal
    // 11. A body that returns 0 is thus never confused with a crash.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// gtest makes a new fixture object for each test, and with it a new folder. Nothing exists at
// fPath until the test or the code under test puts it there.
class SettingsFileTest : public testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test builds its paths on an
    // empty folder name.
    void SetUp() override { ASSERT_FALSE(fFolder.Path().empty()); }

    // A missing file and one that does not unflatten both give nullopt, so callers assert
    // has_value() before they look inside.
    std::optional<BMessage> Stored() const
    {
        auto bytes = ReadFile(fPath);
        BMessage settings;
        if (!bytes || settings.Unflatten(bytes->data(), static_cast<ssize_t>(bytes->size())) != B_OK)
            return std::nullopt;
        return settings;
    }
    // A folder that cannot be listed counts as empty. That cannot pass unnoticed, as the
    // comparisons in these tests expect at least the settings file.
    Files Listing() const { return ListFolder(fFolder.Path()).value_or(Files {}); }

    // Must stay declared before fPath: members are initialized in the order of their declaration,
    // and fPath is built from this folder.
    TempFolder fFolder;
    std::string fPath = fFolder / "wendlow_settings";
};

} // namespace

// A load that fails must leave the caller's message as it was; one that succeeds must replace it
// entirely.
TEST_F(SettingsFileTest, LoadGivesTheFileOrWhyNot)
{
    BMessage stored('WSET');
    stored.AddString("categories", "Home");
    stored.AddInt32("window_count", 3);
    struct Row {
        const char* what;
        std::function<void(const std::string& path)> make;
        status_t status;
    };
    const Row rows[] = {
        { "a flattened message", [&](const std::string& path) { WriteBytes(path, Flattened(stored)); }, B_OK },
        { "missing", [](const std::string&) {}, B_ENTRY_NOT_FOUND },
        { "not a message", [](const std::string& path) { WriteBytes(path, "plain text\n"); }, B_BAD_DATA },
        { "link to the null device", [](const std::string& path) { ASSERT_EQ(symlink("/dev/null", path.c_str()), 0); },
            B_NOT_ALLOWED },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Clears what the row before left; on the first row there is nothing and the error is
        // ignored. Without this the "missing" row would find the message of the first, and symlink
        // would fail because the name is taken.
        unlink(fPath.c_str());
        row.make(fPath);
        SettingsFile file(fPath.c_str());
        // The code and the "mark" field tell whether Load touched the message. After a good load
        // both must be gone, which the comparison with the stored bytes checks.
        BMessage loaded('UNTO');
        loaded.AddString("mark", "as it was");
        EXPECT_EQ(file.Load(&loaded), row.status);
        if (row.status == B_OK) {
            EXPECT_EQ(Flattened(loaded), Flattened(stored));
        } else {
            EXPECT_EQ(loaded.what, static_cast<uint32>('UNTO'));
            EXPECT_EQ(StringsOf(loaded, "mark"), Names { "as it was" });
        }
    }
}

TEST_F(SettingsFileTest, UpdateWritesOnlyWhatChangesAndKeepsTheOtherFields)
{
    BMessage stored('WSET');
    stored.AddString("categories", "Home");
    stored.AddString("theme", "dark");
    WriteBytes(fPath, Flattened(stored));
    // The inode number serves as the sign of a write: a new file renamed over the old one would
    // give the path another number.
    const ino_t before = StatOf(fPath).st_ino;

    SettingsFile file(fPath.c_str());
    // The last argument is true here and for the fresh path below. Where a file exists, a change
    // that does nothing leaves it alone; where none exists, the same call creates one.
    ASSERT_EQ(file.Update([](BMessage*) { return B_OK; }, nullptr, true), B_OK);
    EXPECT_EQ(StatOf(fPath).st_ino, before) << "a change that changes nothing writes nothing";
    // The callback alters its message before it fails, so it is the returned status that must stop
    // the write. Update hands that status on to its caller.
    EXPECT_EQ(file.Update([](BMessage* settings) {
        settings->AddString("categories", "Work");
        return B_ERROR;
    }),
        B_ERROR);
    EXPECT_EQ(StatOf(fPath).st_ino, before) << "a change that fails is abandoned";

    BMessage result;
    // The second argument receives the settings as they were written, which the comparison with
    // the file checks.
    ASSERT_EQ(file.Update([](BMessage* settings) { return settings->AddString("categories", "Work"); }, &result), B_OK);
    auto now = Stored();
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(Flattened(result), Flattened(*now));
    EXPECT_EQ(now->what, static_cast<uint32>('WSET'));
    // One "Work", not two: the addition from the failed update must not have survived in the
    // SettingsFile.
    EXPECT_EQ(StringsOf(*now, "categories"), (Names { "Home", "Work" }));
    EXPECT_EQ(StringsOf(*now, "theme"), Names { "dark" });
    EXPECT_EQ(Listing(), Files { "wendlow_settings" });

    // A first run leaves a file with code 0.
    const std::string fresh = fFolder / "fresh";
    SettingsFile first(fresh.c_str());
    ASSERT_EQ(first.Update([](BMessage*) { return B_OK; }, nullptr, true), B_OK);
    auto bytes = ReadFile(fresh);
    ASSERT_TRUE(bytes.has_value());
    // Starts with a code other than 0, so that the 0 checked below must come from the file.
    BMessage made('XXXX');
    ASSERT_EQ(made.Unflatten(bytes->data(), static_cast<ssize_t>(bytes->size())), B_OK);
    EXPECT_EQ(made.what, 0u);
    // The mask drops the file type from st_mode and leaves the permission bits.
    EXPECT_EQ(StatOf(fresh).st_mode & 07777, 0600u);
}

// A file that does not load is the user's until the program has something to write: then it is kept
// beside the new one as .bad, with a line on stderr.
TEST_F(SettingsFileTest, UnloadableFileIsKeptAsItWasOrBesideTheNewOne)
{
    BMessage stored;
    stored.AddString("categories", "Home");
    const std::string flat = Flattened(stored);
    std::string otherVersion = flat;
    // Differs from the good message in one byte and has its full length, so Load must refuse it by
    // content, not by size.
    otherVersion[4] = 9;
    struct Row {
        const char* what;
        std::string bytes;
    };
    const Row rows[] = {
        { "cut short", flat.substr(0, flat.size() - 5) },
        { "another version", otherVersion },
        { "another format", "[settings]\ncategories=Home\n" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The .bad file of the row before would spoil the listing that expects the settings file
        // alone.
        unlink((fPath + ".bad").c_str());
        WriteBytes(fPath, row.bytes);
        // Differs from the 0600 of a newly made file, so the check further down shows that the new
        // file took over the old one's mode.
        ASSERT_EQ(chmod(fPath.c_str(), 0640), 0);
        SettingsFile file(fPath.c_str());
        CategoryRegistry registry;
        BMessage settings;
        EXPECT_EQ(file.Load(&settings), B_BAD_DATA);
        // The registry is attached although the load failed and ReadFrom was not called. It starts
        // empty, as a program would with a file it cannot load.
        registry.SetSettingsFile(&file);

        // Neither a flush with nothing pending nor an update that changes nothing is a reason to
        // move the user's file or to print a line.
        testing::internal::CaptureStderr();
        EXPECT_EQ(registry.Flush(), B_OK);
        EXPECT_EQ(file.Update([](BMessage*) { return B_OK; }, nullptr, true), B_OK);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(ReadFile(fPath), row.bytes) << "nothing changed, nothing written";
        EXPECT_EQ(Listing(), Files { "wendlow_settings" });

        testing::internal::CaptureStderr();
        // Writes at once, with no Flush. This is the first real change, so the old file is moved
        // aside here.
        registry.AddCategory("Work");
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ReadFile(fPath + ".bad"), row.bytes);
        EXPECT_EQ(Lines(said).size(), 1u) << said;
        EXPECT_NE(said.find(fPath + ".bad"), std::string::npos) << said;
        auto now = Stored();
        ASSERT_TRUE(now.has_value());
        // "Home" is in the .bad file alone. The new file starts from empty settings, even where
        // part of the old one might have been readable.
        EXPECT_EQ(StringsOf(*now, "categories"), Names { "Work" });
        EXPECT_EQ(StatOf(fPath).st_mode & 07777, 0640u);
        EXPECT_EQ(Listing(), (Files { "wendlow_settings", "wendlow_settings.bad" }));
        EXPECT_FALSE(registry.HasPendingChanges());
    }
}

TEST_F(SettingsFileTest, UnreadableFileIsKeptAsItWasOrBesideTheNewOne)
{
    BMessage stored;
    stored.AddString("categories", "Home");
    WriteBytes(fPath, Flattened(stored));
    // Mode 0000 does not stop root from reading, so under root the steps run in a child as nobody,
    // who is made the owner of the file.
    ASSERT_EQ(chmod(fPath.c_str(), 0000), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(fPath.c_str(), 65534, 65534), 0);
    }
    const std::string path = fPath;
    const std::string folder = fFolder.Path();
    // Returns the number of the first step that failed instead of using gtest's checks, because a
    // failure recorded in a forked child would not reach the parent's result.
    auto body = [path, folder] {
        SettingsFile file(path.c_str());
        BMessage settings;
        if (file.Load(&settings) != B_PERMISSION_DENIED)
            return 1;
        if (file.Update([](BMessage*) { return B_OK; }, nullptr, true) != B_OK)
            return 2;
        if (access((path + ".bad").c_str(), F_OK) == 0)
            return 3;
        if (AddName(&file, "Work") != B_OK)
            return 4;
        struct stat info { };
        // A file that cannot be read cannot be copied either, so it has to be moved, and its mode
        // 0000 goes with it.
        if (lstat((path + ".bad").c_str(), &info) != 0 || (info.st_mode & 07777) != 0)
            return 5;
        // The new file does not take over 0000, unlike the 0640 in the test above: the program
        // could not read its own settings next time.
        if (lstat(path.c_str(), &info) != 0 || (info.st_mode & 07777) != 0600)
            return 6;
        return 0;
    };
    const int status = geteuid() == 0 ? AsNobody(folder, body) : body();
    EXPECT_EQ(status, 0) << "the step that failed";
    auto now = Stored();
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(StringsOf(*now, "categories"), Names { "Work" });
    // Opened up by the test itself, since without root it could not read the kept file either.
    chmod((fPath + ".bad").c_str(), 0600);
    BMessage kept;
    auto bytes = ReadFile(fPath + ".bad");
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, Flattened(stored));
}

// A habit: the settings linked to /dev/null so that nothing is kept. The node stays a node.
TEST_F(SettingsFileTest, LinkToADeviceNodeIsNeverWrittenThrough)
{
    ASSERT_EQ(symlink("/dev/null", fPath.c_str()), 0);
    // Were the node replaced by a regular file, which root could do, its type, inode or device
    // number would differ afterwards.
    const struct stat before = StatOf("/dev/null");
    SettingsFile file(fPath.c_str());
    EXPECT_EQ(AddName(&file, "Work"), B_NOT_ALLOWED);

    CategoryRegistry registry;
    registry.SetSettingsFile(&file);
    registry.AddCategory("Home");
    EXPECT_EQ(registry.GetCategories(), Names { "Home" }) << "the run keeps its change";
    EXPECT_TRUE(registry.HasPendingChanges());
    // The change is still pending, so Flush tries again and reports the same refusal.
    EXPECT_EQ(registry.Flush(), B_NOT_ALLOWED);

    const struct stat after = StatOf("/dev/null");
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_TRUE(S_ISLNK(StatOf(fPath).st_mode));
    EXPECT_EQ(Listing(), Files { "wendlow_settings" });

    // Once the link names a file again, what was kept reaches it.
    ASSERT_EQ(unlink(fPath.c_str()), 0);
    // The target is relative and so lies in the temporary folder, where it does not exist yet.
    // What Flush writes must be found by reading fPath.
    ASSERT_EQ(symlink("real_settings", fPath.c_str()), 0);
    EXPECT_EQ(registry.Flush(), B_OK);
    EXPECT_FALSE(registry.HasPendingChanges());
    auto now = Stored();
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(StringsOf(*now, "categories"), Names { "Home" });
}

// Two programs that loaded the same file change it in turn: each change is made on what the file holds
// then, so neither undoes the other's.
TEST_F(SettingsFileTest, TwoRegistryWritersKeepEachOthersChanges)
{
    BMessage stored('WSET');
    stored.AddString("categories", "A");
    stored.AddString("categories", "B");
    stored.AddString("theme", "dark");
    WriteBytes(fPath, Flattened(stored));

    SettingsFile firstFile(fPath.c_str());
    SettingsFile secondFile(fPath.c_str());
    CategoryRegistry first;
    CategoryRegistry second;
    // Both load before either changes anything, so both start with A and B, and each is out of
    // date as soon as the other writes.
    for (auto [file, registry] : { std::pair { &firstFile, &first }, std::pair { &secondFile, &second } }) {
        BMessage settings;
        ASSERT_EQ(file->Load(&settings), B_OK);
        registry->ReadFrom(settings);
        registry->SetSettingsFile(file);
    }
    // The file goes from A B to A B C, then B C, then B C D, then C D. Had the last call written
    // the first registry's own list, A B C less B, then A would be back and D lost.
    first.AddCategory("C");
    second.DeleteCategory("A");
    second.AddCategory("D");
    first.DeleteCategory("B");
    // Nothing is pending, so these must write nothing. The second registry still holds B, and
    // writing its list would bring B back.
    EXPECT_EQ(first.Flush(), B_OK);
    EXPECT_EQ(second.Flush(), B_OK);

    auto now = Stored();
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(StringsOf(*now, "categories"), (Names { "C", "D" }));
    EXPECT_EQ(StringsOf(*now, "theme"), Names { "dark" });
    EXPECT_EQ(now->what, static_cast<uint32>('WSET'));
    // Each registry holds the file as its own last change left it.
    EXPECT_EQ(first.GetCategories(), (Names { "C", "D" }));
    EXPECT_EQ(second.GetCategories(), (Names { "B", "C", "D" }));
}

TEST_F(SettingsFileTest, WritersInSeveralProcessesAtOnceLoseNothing)
{
    constexpr int kWriters = 4;
    constexpr int kNames = 40;
    // Empties the buffers before forking, so that no child holds a copy of output not yet printed.
    fflush(nullptr);
    std::vector<pid_t> children;
    for (int writer = 0; writer < kWriters; writer++) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Made after the fork, so the writers share nothing but the path. None of them loads
            // first, and the file does not exist when they start.
            SettingsFile file(fPath.c_str());
            CategoryRegistry registry;
            registry.SetSettingsFile(&file);
            for (int i = 0; i < kNames; i++)
                registry.AddCategory(("w" + std::to_string(writer) + "-" + std::to_string(i)).c_str());
            // AddCategory's result is not looked at; a write that failed shows as a pending change
            // and becomes status 1.
            _exit(registry.HasPendingChanges() ? 1 : 0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer kept changes it could not write";
    }
    auto now = Stored();
    ASSERT_TRUE(now.has_value());
    Names names = StringsOf(*now, "categories");
    // 4 writers with 40 names each make 160. The count finds a lost name, and the check for
    // neighbours that are equal, which needs the sorted order, finds one written twice.
    EXPECT_EQ(names.size(), static_cast<size_t>(kWriters * kNames));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
    EXPECT_EQ(Listing(), Files { "wendlow_settings" });
}

// Window threads register categories at once; each change reaches the file, in the registry's order.
TEST_F(SettingsFileTest, ThreadsChangingTheRegistryAtOnceLoseNoWrite)
{
    SettingsFile file(fPath.c_str());
    CategoryRegistry registry;
    registry.SetSettingsFile(&file);
    constexpr int kWriters = 4;
    constexpr int kNames = 30;
    std::vector<std::thread> threads;
    for (int writer = 0; writer < kWriters; writer++) {
        threads.emplace_back([&registry, writer] {
            for (int i = 0; i < kNames; i++) {
                const std::string name = "w" + std::to_string(writer) + "-" + std::to_string(i);
                registry.AddCategory(name.c_str());
                // Deletes the names for i = 0, 3, up to 27: 10 of 30. Names carry the writer's
                // number, so no thread deletes another's. That leaves 20 for each writer, 80 in
                // all.
                if (i % 3 == 0)
                    registry.DeleteCategory(name.c_str());
                (void)registry.GetCategories();
            }
        });
    }
    // The threads use the registry by reference, so they must end before it is examined or
    // destroyed.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(registry.HasPendingChanges());
    auto now = Stored();
    ASSERT_TRUE(now.has_value());
    // Not sorted first: the file must hold the names in the registry's order, not just the same
    // names.
    EXPECT_EQ(StringsOf(*now, "categories"), registry.GetCategories());
    EXPECT_EQ(registry.GetCategories().size(), static_cast<size_t>(kWriters * (kNames - kNames / 3)));
}
