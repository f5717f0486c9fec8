/*
 * Checks which paths find_directory gives for the user's settings and state folders, and what it
 * makes on disk when its third argument is true. The fixture saves three environment variables and
 * the umask in SetUp and puts them back in TearDown, so a case may change them freely or stop
 * early. The path cases prepare the environment first, then call find_directory and compare the
 * status and the path, and where folders are made or already stand also their permission bits.
 */
#include "StorageFixture.h"

#include <storage/FindDirectory.h>

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each case runs with its own HOME, XDG_CONFIG_HOME and XDG_STATE_HOME, restored afterwards.
class FindDirectoryTest : public StorageFixture {
protected:
    void SetUp() override
    {
        StorageFixture::SetUp();
        Save("HOME", &fHome);
        Save("XDG_CONFIG_HOME", &fConfig);
        Save("XDG_STATE_HOME", &fState);
        // umask returns the mask it replaces, so one call both saves the old value and gives the
        // case a known one.
        fMask = umask(022);
    }

    void TearDown() override
    {
        umask(fMask);
        Restore("HOME", fHome);
        Restore("XDG_CONFIG_HOME", fConfig);
        Restore("XDG_STATE_HOME", fState);
        StorageFixture::TearDown();
    }

    // Looks at the entry itself, since lstat does not follow a link, and keeps only the
    // permission, set-id and sticky bits.
    static mode_t ModeOf(const std::string& path)
    {
        struct stat info;
        EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }

private:
    // Leaves the optional empty for an unset variable, so that Restore can tell unset from set but
    // empty. The text is copied because a later setenv may invalidate what getenv returned.
    static void Save(const char* name, std::optional<std::string>* value)
    {
        const char* current = getenv(name);
        if (current != nullptr)
            *value = current;
    }
    static void Restore(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }

    std::optional<std::string> fHome;
    std::optional<std::string> fConfig;
    std::optional<std::string> fState;
    mode_t fMask = 022;
};

} // namespace

TEST_F(FindDirectoryTest, SettingsFolderFromTheEnvironment)
{
    std::string home = Folder() + "/home";
    // nullopt unsets the variable while an empty string sets it to nothing; both must fall back to
    // .config under HOME.
    struct Case {
        const char* what;
        std::optional<std::string> config;
        std::string expected;
    } cases[] = {
        { "XDG_CONFIG_HOME set", Folder() + "/config", Folder() + "/config" },
        { "trailing and repeated slashes", Folder() + "//config/", Folder() + "/config" },
        { "unset", std::nullopt, home + "/.config" },
        { "empty", std::string(), home + "/.config" },
        { "relative, which is ignored", std::string("relative/config"), home + "/.config" },
    };
    for (const Case& c : cases) {
        setenv("HOME", home.c_str(), 1);
        if (c.config)
            setenv("XDG_CONFIG_HOME", c.config->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        BString path;
        EXPECT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &path), B_OK) << c.what;
        EXPECT_EQ(path, c.expected.c_str()) << c.what;
    }
    // The case only names home and never makes it, so it could exist here only if a lookup had
    // created it.
    EXPECT_EQ(access(home.c_str(), F_OK), -1) << "nothing is made without create";
}

TEST_F(FindDirectoryTest, StateFolderFromTheEnvironmentApartFromSettings)
{
    std::string home = Folder() + "/home";
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (Folder() + "/config").c_str(), 1);
    struct Case {
        const char* what;
        std::optional<std::string> state;
        std::string expected;
    } cases[] = {
        { "XDG_STATE_HOME set", Folder() + "/state/", Folder() + "/state" },
        { "unset", std::nullopt, home + "/.local/state" },
        { "relative, which is ignored", std::string("state"), home + "/.local/state" },
    };
    // The second case has to make home, .local and state; the third resolves to the same path and
    // finds them there.
    for (const Case& c : cases) {
        if (c.state)
            setenv("XDG_STATE_HOME", c.state->c_str(), 1);
        else
            unsetenv("XDG_STATE_HOME");
        BString path;
        EXPECT_EQ(find_directory(B_USER_STATE_DIRECTORY, &path, true), B_OK) << c.what;
        EXPECT_EQ(path, c.expected.c_str()) << c.what;
        EXPECT_EQ(ModeOf(c.expected), 0700u) << c.what;
    }
    BString settings;
    EXPECT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &settings), B_OK);
    EXPECT_EQ(settings, (Folder() + "/config").c_str());
}

TEST_F(FindDirectoryTest, WithoutHomeTheUserDatabaseAnswers)
{
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    struct passwd* entry = getpwuid(getuid());
    if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/')
        GTEST_SKIP() << "this user has no home folder in the user database";
    // Copied before find_directory runs, because getpwuid returns static storage that a later
    // lookup may overwrite.
    std::string expected = std::string(entry->pw_dir) + "/.config";
    BString path;
    EXPECT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &path), B_OK);
    // A home of "/" first gives "//.config"; each pass drops one slash until no pair is left, here
    // "/.config".
    for (size_t twice = expected.find("//"); twice != std::string::npos; twice = expected.find("//"))
        expected.erase(twice, 1);
    EXPECT_EQ(path, expected.c_str());
}

TEST_F(FindDirectoryTest, CreateMakesMissingFoldersPrivate)
{
    // A mkdir with mode 0777 would give 0755 under the first mask and 0777 under the second, so
    // 0700 under both has to come from the creating code.
    for (mode_t mask : { 022, 0 }) {
        // to_string writes decimal, so octal 022 gives "umask18". The rounds need separate bases,
        // or the second would find its folders already made.
        std::string base = Folder() + "/umask" + std::to_string(mask);
        setenv("XDG_CONFIG_HOME", (base + "/a/b").c_str(), 1);
        umask(mask);
        BString path;
        ASSERT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &path, true), B_OK);
        EXPECT_EQ(path, (base + "/a/b").c_str());
        for (const std::string& folder : { base, base + "/a", base + "/a/b" })
            EXPECT_EQ(ModeOf(folder), 0700u) << folder << " with umask " << std::oct << mask;
    }
}

TEST_F(FindDirectoryTest, CreateLeavesExistingFoldersAlone)
{
    std::string config = MakeFolder("config");
    // chmod is not subject to the umask, so the starting mode is exactly this one.
    ASSERT_EQ(chmod(config.c_str(), 0755), 0);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    BString path;
    EXPECT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &path, true), B_OK);
    EXPECT_EQ(ModeOf(config), 0755u);

    std::string home = MakeFolder("home");
    ASSERT_EQ(chmod(home.c_str(), 0751), 0);
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &path, true), B_OK);
    EXPECT_EQ(path, (home + "/.config").c_str());
    EXPECT_EQ(ModeOf(home), 0751u);
    EXPECT_EQ(ModeOf(home + "/.config"), 0700u);
}

TEST_F(FindDirectoryTest, CreateFailsWhereAFileStands)
{
    MakeFile("file");
    // "file" is the last component of the first path and a parent in the second. mkdir reports
    // these differently, as EEXIST and ENOTDIR, yet both must end in the same error with the path
    // untouched.
    for (const std::string& config : { PathOf("file"), PathOf("file/sub") }) {
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        BString path("unchanged");
        EXPECT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &path, true), B_NOT_A_DIRECTORY) << config;
        EXPECT_EQ(path, "unchanged");
    }
}

TEST_F(FindDirectoryTest, BadArguments)
{
    EXPECT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, nullptr), B_BAD_VALUE);
    BString path;
    EXPECT_EQ(find_directory(static_cast<directory_which>(99), &path), B_BAD_VALUE);
}
