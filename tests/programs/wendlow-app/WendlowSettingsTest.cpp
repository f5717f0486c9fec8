/*
 * Runs the Wendlow application object against a settings folder of its own and checks what it
 * reads from and writes to the flattened BMessage file there. The typical case stores a message,
 * lets a Wendlow live in an inner block, and reads the file back once the block has ended, so that
 * whatever the destructor writes is covered too. The fixture points XDG_CONFIG_HOME into a
 * temporary folder before the application is made and restores the environment afterwards. The
 * cases cover field preservation, unreadable input, replacement of the file as a whole, failed
 * writes, symbolic links and the message printed when nothing can be saved.
 */
#include "entries/Task.h"
#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"
#include "wendlow-app/Wendlow.h"

#include <app/Message.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Names = std::vector<BString>;

std::optional<std::string> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // No value means the file could not be opened, while an existing empty file gives an empty
    // string. ReadSettings and the comparisons with a saved copy depend on telling the two apart.
    if (!in)
        return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // A fatal assertion in a helper returns from the helper only: the case is marked as failed,
    // but its next statement still runs.
    ASSERT_TRUE(out.good()) << path;
}

std::string Flattened(const BMessage& message)
{
    // Flatten writes into memory the caller provides, so the string is first grown to the exact
    // flattened size. The cases that truncate the result count on there being no spare bytes at
    // its end.
    std::string bytes(static_cast<size_t>(message.FlattenedSize()), '\0');
    EXPECT_EQ(message.Flatten(bytes.data(), static_cast<ssize_t>(bytes.size())), B_OK);
    return bytes;
}

Names StringsOf(const BMessage& message, const char* field)
{
    Names names;
    BString name;
    // Walks the indexes until the first one that is not found, so order and duplicates are kept. A
    // missing field gives an empty list, not an error.
    for (int32 i = 0; message.FindString(field, i, &name) == B_OK; i++)
        names.push_back(name);
    return names;
}

mode_t ModeOf(const std::string& path)
{
    struct stat info;
    // lstat describes a link itself rather than its target. The mask drops the file type and keeps
    // the permission, set-id and sticky bits; 0 stands for a path that does not exist.
    return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Every case has a settings folder of its own, named by XDG_CONFIG_HOME, and no display.
class WendlowSettingsTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(fFolder.Path().empty());
        // The old values have to be recorded before the calls below change them, or TearDown would
        // put back the values of the test.
        Remember("XDG_CONFIG_HOME");
        Remember("DISPLAY");
        Remember("WAYLAND_DISPLAY");
        setenv("XDG_CONFIG_HOME", fConfig.c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
    void TearDown() override
    {
        // A variable that was not set before is removed again, since setting it to an empty string
        // would leave a different environment for the next case.
        for (const auto& [name, value] : fEnvironment) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    void Remember(const char* name)
    {
        const char* value = getenv(name);
        fEnvironment.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }

    void WriteSettings(const BMessage& settings)
    {
        // The result is ignored on purpose: a case may call this repeatedly, and the folder then
        // exists already.
        mkdir(fConfig.c_str(), 0700);
        WriteBytes(fSettingsPath, Flattened(settings));
    }

    // The settings file as the next run would read it.
    std::optional<BMessage> ReadSettings() const
    {
        auto bytes = ReadBytes(fSettingsPath);
        if (!bytes)
            return std::nullopt;
        BMessage settings;
        // Bytes that are present but do not unflatten give no value as well, so a case that needs
        // to know whether the file exists must look at ReadBytes or ConfigFiles.
        if (settings.Unflatten(bytes->data(), static_cast<ssize_t>(bytes->size())) != B_OK)
            return std::nullopt;
        return settings;
    }

    std::vector<std::string> ConfigFiles() const { return ListFolder(fConfig).value_or(std::vector<std::string> {}); }

    TempFolder fFolder;
    // Members are initialised in the order of their declaration, so fFolder must stay above
    // fConfig, and fConfig above fSettingsPath.
    std::string fConfig = fFolder / "config";
    std::string fSettingsPath = fConfig + "/wendlow_settings";
    std::vector<std::pair<std::string, std::optional<std::string>>> fEnvironment;
};

TEST_F(WendlowSettingsTest, FirstRunWritesTheCategoriesOfTheRun)
{
    WorkingDirectory cwd(fFolder.Path());
    ASSERT_EQ(mkdir("Tasks", 0755), 0);
    {
        // The block ends the life of the application before the file is checked.
        // CategoryRegistry::Current is set while the object lives and is null again after it.
        Wendlow app;
        EXPECT_TRUE(app.GetCategories().empty());
        ASSERT_NE(CategoryRegistry::Current(), nullptr);
        app.AddCategory("Home");

        // Work is not handed to the application here; it reaches the registry through the save of
        // the task alone.
        Task task;
        task.SetCategory("Work");
        ASSERT_TRUE(task.Save());
        EXPECT_EQ(app.GetCategories(), (Names { "Home", "Work" })) << "a saved entry registers its category";
    }
    EXPECT_EQ(CategoryRegistry::Current(), nullptr);
    EXPECT_EQ(ModeOf(fConfig), 0700u) << "the settings folder is made private";
    EXPECT_EQ(ConfigFiles(), std::vector<std::string> { "wendlow_settings" });
    EXPECT_EQ(ModeOf(fSettingsPath), 0600u);
    auto settings = ReadSettings();
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(settings->what, 0u);
    EXPECT_EQ(StringsOf(*settings, "categories"), (Names { "Home", "Work" }));
    // Counting the names of every type shows that the categories are the only field a first run
    // writes.
    EXPECT_EQ(settings->CountNames(B_ANY_TYPE), 1);
}

TEST_F(WendlowSettingsTest, ForeignFieldsAndTheCodeSurviveARun)
{
    // The four-character code is the message's what value. A run that built a fresh message would
    // write 0 instead, as the first-run case expects.
    BMessage stored('WSET');
    stored.AddString("categories", "A");
    stored.AddString("categories", "B");
    stored.AddString("categories", "A");
    stored.AddInt32("zoom", 150);
    stored.AddString("theme", "dark");
    WriteSettings(stored);
    {
        Wendlow app;
        EXPECT_EQ(app.GetCategories(), (Names { "A", "B", "A" })) << "duplicates from the file are kept";
        // Only the first match goes: A, B, A becomes B, A. Adding C gives B, A, C, and adding B
        // changes nothing because it is there already.
        app.DeleteCategory("A");
        app.AddCategory("C");
        app.AddCategory("B");
        EXPECT_EQ(app.GetCategories(), (Names { "B", "A", "C" }));
    }
    auto settings = ReadSettings();
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(settings->what, static_cast<uint32>('WSET'));
    EXPECT_EQ(StringsOf(*settings, "categories"), (Names { "B", "A", "C" }));
    int32 zoom = 0;
    EXPECT_EQ(settings->FindInt32("zoom", &zoom), B_OK);
    EXPECT_EQ(zoom, 150);
    EXPECT_EQ(StringsOf(*settings, "theme"), Names { "dark" });
}

TEST_F(WendlowSettingsTest, UnreadableSettingsGiveAnEmptyRegistryAndAreReplaced)
{
    BMessage valid('WSET');
    valid.AddString("categories", "Old");
    valid.AddString("theme", "dark");
    std::string flat = Flattened(valid);
    struct Row {
        const char* what;
        std::string bytes;
    };
    // The truncated rows are cut from a valid message that has categories and a theme, so a reader
    // that accepted part of a message would show up as Old in the registry or as an extra field in
    // the new file.
    const Row rows[] = {
        { "garbage", "this is not a flattened message, only some text\n" },
        { "truncated", flat.substr(0, flat.size() - 3) },
        { "cut to its first half", flat.substr(0, flat.size() / 2) },
        { "empty", "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        mkdir(fConfig.c_str(), 0700);
        // Each row overwrites the valid file that the application of the row before has left.
        WriteBytes(fSettingsPath, row.bytes);
        {
            Wendlow app;
            EXPECT_TRUE(app.GetCategories().empty());
            // The constructor cannot return a status, so the load is repeated here to see the
            // error. The second failure must leave the registry empty as well.
            EXPECT_NE(app.LoadSettings(), B_OK);
            EXPECT_TRUE(app.GetCategories().empty());
            app.AddCategory("New");
        }
        auto settings = ReadSettings();
        ASSERT_TRUE(settings.has_value());
        EXPECT_EQ(settings->what, 0u);
        EXPECT_EQ(StringsOf(*settings, "categories"), Names { "New" });
        EXPECT_EQ(settings->CountNames(B_ANY_TYPE), 1) << "nothing of the unreadable file is carried over";
    }
}

TEST_F(WendlowSettingsTest, EmptiedRegistryWritesNoCategoriesField)
{
    BMessage stored;
    stored.AddString("categories", "A");
    stored.AddString("theme", "dark");
    WriteSettings(stored);
    {
        Wendlow app;
        app.DeleteCategory("A");
        EXPECT_TRUE(app.GetCategories().empty());
    }
    auto settings = ReadSettings();
    ASSERT_TRUE(settings.has_value());
    // An empty list is expressed by the absence of the field, while the unrelated theme stays.
    EXPECT_FALSE(settings->HasName("categories"));
    EXPECT_EQ(StringsOf(*settings, "theme"), Names { "dark" });
}

TEST_F(WendlowSettingsTest, EachChangeReplacesTheFileWholeAtOnceAndKeepsItsPermissions)
{
    BMessage stored;
    stored.AddString("categories", "A");
    WriteSettings(stored);
    // 0640 differs from the 0600 a newly made settings file gets, so the check below can tell kept
    // permissions from default ones.
    ASSERT_EQ(chmod(fSettingsPath.c_str(), 0640), 0);
    std::string before = *ReadBytes(fSettingsPath);

    Wendlow app;
    // A reader that has the old file open keeps reading the old file whole.
    int reader = open(fSettingsPath.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    app.AddCategory("B");
    {
        auto now = ReadSettings();
        ASSERT_TRUE(now.has_value()) << "the change is on disk as soon as AddCategory returns";
        EXPECT_EQ(StringsOf(*now, "categories"), (Names { "A", "B" }));
    }
    ASSERT_EQ(app.SaveSettings(), B_OK);
    // The buffer is 16 bytes larger than the old file. If the file were rewritten in place, the
    // descriptor would deliver the longer new contents and the comparison would fail; with a
    // replacement it still refers to the old file.
    std::string seen(before.size() + 16, '\0');
    ssize_t got = pread(reader, seen.data(), seen.size(), 0);
    close(reader);
    ASSERT_GE(got, 0);
    seen.resize(static_cast<size_t>(got));
    EXPECT_EQ(seen, before);

    EXPECT_EQ(ModeOf(fSettingsPath), 0640u);
    EXPECT_EQ(ConfigFiles(), std::vector<std::string> { "wendlow_settings" }) << "no temporary file is left";
    auto settings = ReadSettings();
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(StringsOf(*settings, "categories"), (Names { "A", "B" }));
}

TEST_F(WendlowSettingsTest, FailedWriteLeavesTheOldFileWhole)
{
    struct Row {
        const char* what;
        // Makes the write fail; returns false when that cannot be done here.
        std::function<bool()> spoil;
        std::function<void()> mend;
    };
    // Root is not held back by permission bits, so the read-only row reports that it cannot be
    // made for root.
    const Row rows[] = {
        { "immutable folder", [this] { return SetImmutable(fConfig, true); },
            [this] { SetImmutable(fConfig, false); } },
        { "read-only folder", [this] { return geteuid() != 0 && chmod(fConfig.c_str(), 0500) == 0; },
            [this] { chmod(fConfig.c_str(), 0700); } },
        { "file size limit reached while writing",
            [] {
                // Going over the size limit raises SIGXFSZ, which ends the process by default.
                // With the signal ignored, the write fails with an error instead.
                signal(SIGXFSZ, SIG_IGN);
                // Only the soft limit is lowered to 256 bytes. The hard limit stays unlimited, so
                // the mend function can raise the soft one again without privileges.
                rlimit limit { 256, RLIM_INFINITY };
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
        BMessage stored('WSET');
        stored.AddString("categories", "A");
        WriteSettings(stored);
        std::string before = *ReadBytes(fSettingsPath);
        {
            Wendlow app;
            if (!row.spoil()) {
                row.mend();
                continue;
            }
            ran++;
            // Forty names of more than 300 characters each come to over 12,000 bytes, far beyond
            // the 256-byte limit. The number at the end keeps them distinct, so none is dropped as
            // a duplicate.
            for (int i = 0; i < 40; i++)
                app.AddCategory(BString((std::string(300, 'x') + " number " + std::to_string(i)).c_str()));
            EXPECT_EQ(app.GetCategories().size(), 41u) << "the registry keeps what the file did not take";
            // The status is taken while the obstacle is still there. It is then removed before the
            // application's block ends, because the check after the block expects the 41
            // categories (A and the forty new ones) on disk.
            status_t status = app.SaveSettings();
            row.mend();
            EXPECT_NE(status, B_OK);
            EXPECT_EQ(ReadBytes(fSettingsPath), before);
            EXPECT_EQ(ConfigFiles(), std::vector<std::string> { "wendlow_settings" }) << "the temporary is removed";
        }
        auto settings = ReadSettings();
        ASSERT_TRUE(settings.has_value());
        EXPECT_EQ(StringsOf(*settings, "categories").size(), 41u) << "the next save, unhindered, succeeds";
    }
    // Immutable folders and root's rights depend on where the test runs, so fewer than two
    // possible failures count as a skip and not as a pass.
    if (ran < 2)
        GTEST_SKIP() << "only " << ran << " of the failures could be made here";
}

TEST_F(WendlowSettingsTest, LinkedSettingsFileIsWrittenThroughAndStaysALink)
{
    std::string dotfiles = fFolder / "dotfiles";
    ASSERT_EQ(mkdir(dotfiles.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(fConfig.c_str(), 0700), 0);
    BMessage stored;
    stored.AddString("categories", "A");
    WriteBytes(dotfiles + "/wendlow_settings", Flattened(stored));
    // A relative target is resolved from the folder that holds the link, so this leads from config
    // up to the temporary folder and into dotfiles.
    ASSERT_EQ(symlink("../dotfiles/wendlow_settings", fSettingsPath.c_str()), 0);
    {
        Wendlow app;
        EXPECT_EQ(app.GetCategories(), Names { "A" });
        app.AddCategory("B");
    }
    struct stat info;
    // stat would follow the link and report a regular file even if the link were intact; lstat
    // looks at the link itself.
    ASSERT_EQ(lstat(fSettingsPath.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    auto settings = ReadSettings();
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(StringsOf(*settings, "categories"), (Names { "A", "B" }));
}

} // namespace

TEST_F(WendlowSettingsTest, SettingsFolderThatCannotBeMadeIsNamedWhenTheChangesAreLost)
{
    // A file where the settings folder's parent should be: no user, root included, can make it.
    const std::string blocker = fFolder / "blocker";
    WriteBytes(blocker, "");
    const std::string config = blocker + "/config";
    // This replaces the value SetUp has set. TearDown still restores the original, which was
    // remembered before either change.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    testing::internal::CaptureStderr();
    {
        Wendlow app;
        app.AddCategory("Home");
    }
    // The capture ends after the block, so output from the destructor is included along with that
    // of AddCategory.
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("could not be written to " + config + "/wendlow_settings: "), std::string::npos) << said;
}
