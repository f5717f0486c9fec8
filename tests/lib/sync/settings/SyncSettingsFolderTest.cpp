/*
 * Checks which entries folder a settings file lets sync, and how the file must name it. The first
 * test sets the folder field directly and asks FolderProblem, whose empty answer means the folder
 * may sync; HOME points at a temporary folder so the default can be tried. The second writes real
 * files and expects Load to take a full path and refuse a relative, empty or ~ one.
 */
#include "sync/settings/SyncSettings.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// HOME as the case needs it, restored afterwards.
class HomeAs {
public:
    explicit HomeAs(const std::string& home)
    {
        if (const char* saved = getenv("HOME"))
            fSaved = saved;
        setenv("HOME", home.c_str(), 1);
    }
    // Empty fSaved stands for a HOME that was not set, so one that was set but empty ends up unset
    // too.
    ~HomeAs() { fSaved.empty() ? unsetenv("HOME") : setenv("HOME", fSaved.c_str(), 1); }

private:
    std::string fSaved;
};

} // namespace

// The folder a settings file names is the only one it syncs, however a path leads to it; a file without
// one syncs ~/Wendlow alone.
TEST(SyncSettingsFolder, OnlyTheNamedFolderOrElseTheDefaultOneIsSynced)
{
    TempFolder folder;
    const std::string entries = folder / "Wendlow";
    ASSERT_EQ(mkdir(entries.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((folder / "scratch").c_str(), 0700), 0);
    ASSERT_EQ(symlink(entries.c_str(), (folder / "link").c_str()), 0);
    HomeAs home(folder.Path());

    // "gone" is never created, so that pair has to match as text, trailing slash aside, while
    // "link" has to match by where it leads.
    const struct {
        const char* name;
        std::string named;
        std::string entries;
        bool synced;
    } cases[] = {
        { "the named folder", entries, entries, true },
        { "with a trailing slash", entries + "/", entries, true },
        { "through a link", folder / "link", entries, true },
        { "another folder", entries, folder / "scratch", false },
        { "a folder inside it", entries, entries + "/Tasks", false },
        { "named but missing, the same path", folder / "gone", folder / "gone/", true },
        { "none named: ~/Wendlow", "", entries, true },
        { "none named: a scratch folder", "", folder / "scratch", false },
    };
    for (const auto& c : cases) {
        SyncSettings settings;
        settings.folder = c.named;
        const std::string problem = settings.FolderProblem(c.entries);
        EXPECT_EQ(problem.empty(), c.synced) << c.name << ": " << problem;
        if (!c.synced) {
            EXPECT_NE(problem.find("not " + c.entries), std::string::npos) << c.name << ": " << problem;
        }
    }

    // Saves the temporary path and, destroyed before home, puts it back first; home then restores
    // the real value.
    HomeAs noHome("");
    SyncSettings settings;
    EXPECT_NE(settings.FolderProblem(entries), "") << "without a home folder, no folder is the default";
}

TEST(SyncSettingsFolder, TheFileNamesTheFolderByItsFullPath)
{
    TempFolder folder;
    const std::string path = folder / "wendlow_sync";
    auto load = [&](const std::string& text, SyncSettings* settings, std::string* problem) {
        std::ofstream(path, std::ios::trunc) << "url = https://dav.example.com/\nuser = alice\n" << text;
        chmod(path.c_str(), 0600);
        return SyncSettings::Load(path.c_str(), settings, problem);
    };
    SyncSettings settings;
    std::string problem;
    ASSERT_EQ(load("folder = /home/alice/My Entries\n", &settings, &problem), B_OK) << problem;
    EXPECT_EQ(settings.folder, "/home/alice/My Entries");
    for (const char* bad : { "folder = Wendlow\n", "folder =\n", "folder = ~/Wendlow\n" }) {
        problem.clear();
        EXPECT_EQ(load(bad, &settings, &problem), B_BAD_VALUE) << bad;
        EXPECT_NE(problem.find(":3: folder is the entries folder's full path"), std::string::npos) << problem;
    }
}
