#include "tests/support/TempFolder.h"

#include "sync/engine/PasswordSource.h"
#include "sync/engine/SyncSetup.h"
#include "sync/engine/SyncState.h"
#include "sync/settings/SyncSettings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace {

TEST(SyncSettings, CommandsSplitIntoWordsAsAShellWouldWithoutOne)
{
    const struct {
        const char* text;
        std::vector<std::string> words;
    } cases[] = {
        { "pass show dav/alice", { "pass", "show", "dav/alice" } },
        { "  secret-tool   lookup  ", { "secret-tool", "lookup" } },
        { "printf '%s\\n' 'correct horse'", { "printf", "%s\\n", "correct horse" } },
        { "echo \"a \\\"b\\\" c\" d\\ e", { "echo", "a \"b\" c", "d e" } },
        { "echo '' \"\"", { "echo", "", "" } },
        { "echo $HOME;rm -rf x|y", { "echo", "$HOME;rm", "-rf", "x|y" } },
        { "echo \"\\n\"", { "echo", "\\n" } },
    };
    for (const auto& c : cases) {
        std::vector<std::string> words;
        EXPECT_TRUE(SyncSettings::SplitWords(c.text, &words)) << c.text;
        EXPECT_EQ(words, c.words) << c.text;
    }
    std::vector<std::string> words;
    for (const char* bad : { "echo 'open", "echo \"open", "echo end\\" })
        EXPECT_FALSE(SyncSettings::SplitWords(bad, &words)) << bad;
}

TEST(SyncSettings, TheFileIsReadLineByLineAndBadLinesAreNamed)
{
    TempFolder folder;
    const std::string path = folder / "wendlow_sync";
    auto load = [&](const std::string& text, SyncSettings* settings, std::string* problem) {
        std::ofstream(path, std::ios::trunc) << text;
        chmod(path.c_str(), 0600);
        return SyncSettings::Load(path.c_str(), settings, problem);
    };
    SyncSettings settings;
    std::string problem;
    ASSERT_EQ(load("# account\nurl = https://dav.example.com/\nuser=alice\npassword_command = pass show 'dav/a b'\n"
                   "tasks = /alice/todo/\ninterval = 2h\nafter_save = no\nallow_insecure_http = yes\n",
                  &settings, &problem),
        B_OK)
        << problem;
    EXPECT_EQ(settings.url, "https://dav.example.com/");
    EXPECT_EQ(settings.user, "alice");
    EXPECT_EQ(settings.passwordCommand, (std::vector<std::string> { "pass", "show", "dav/a b" }));
    EXPECT_EQ(settings.tasks, "/alice/todo/");
    EXPECT_EQ(settings.interval, 7200);
    EXPECT_FALSE(settings.afterSave);
    EXPECT_TRUE(settings.allowInsecureHttp);
    EXPECT_TRUE(settings.Configured());

    const struct {
        const char* text;
        const char* problem;
    } bad[] = {
        { "url https://x/\n", ":1: expected \"key = value\"" },
        { "url = https://x/\ninterval = soon\n", ":2: \"soon\" is not a duration" },
        { "enabled = maybe\n", ":1: enabled is yes or no" },
        { "password = hunter2\n", "never kept in this file" },
        { "password_command = pass 'open\n", "quote that does not end" },
    };
    for (const auto& c : bad) {
        problem.clear();
        EXPECT_EQ(load(c.text, &settings, &problem), B_BAD_VALUE) << c.text;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        EXPECT_EQ(problem.find("hunter2"), std::string::npos) << "a password never reaches a message";
    }
    EXPECT_EQ(SyncSettings::Load((folder / "none").c_str(), &settings, &problem), B_ENTRY_NOT_FOUND);
}

TEST(SyncSettings, CheckNamesWhatIsMissingOrUnsafe)
{
    SyncSettings settings;
    EXPECT_NE(SyncSetup::Check(settings).find("no server"), std::string::npos);
    settings.url = "ftp://x/";
    EXPECT_NE(SyncSetup::Check(settings).find("not an http"), std::string::npos);
    settings.url = "https://alice:secret@dav.example.com/";
    settings.user = "alice";
    EXPECT_NE(SyncSetup::Check(settings).find("holds a user name or password"), std::string::npos);
    EXPECT_EQ(SyncSetup::Check(settings).find("secret"), std::string::npos);
    settings.url = "https://dav.example.com/";
    settings.user.clear();
    EXPECT_NE(SyncSetup::Check(settings).find("no user name"), std::string::npos);
    settings.user = "alice";
    EXPECT_EQ(SyncSetup::Check(settings), "");
}

TEST(PasswordSource, TheFirstLineOfTheCommandsOutputIsThePassword)
{
    std::string password;
    std::string problem;
    ASSERT_EQ(
        PasswordSource::FromCommand({ "printf", "correct horse\\r\\nsecond line\\n" }, false, &password, &problem),
        B_OK)
        << problem;
    EXPECT_EQ(password, "correct horse");

    const struct {
        std::vector<std::string> command;
        const char* problem;
    } cases[] = {
        { { "false" }, "failed with status 1" },
        { { "/nonexistent/pass" }, "was not found" },
        { { "printf", "\\n" }, "empty password" },
        // Its input is not ours: a command that waits for a prompt's answer ends at once.
        { { "head", "-c", "1" }, "empty password" },
    };
    for (const auto& c : cases) {
        problem.clear();
        EXPECT_NE(PasswordSource::FromCommand(c.command, false, &password, &problem), B_OK) << c.problem;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
}

TEST(PasswordSource, ACommandThatHangsIsEndedInTime)
{
    std::string output;
    int exitStatus = 0;
    EXPECT_EQ(PasswordSource::Run({ "sleep", "30" }, false, 200, 1024, &output, &exitStatus), B_TIMED_OUT);
    EXPECT_EQ(exitStatus, 128 + SIGKILL);
}

TEST(SyncState, TheStateFileKeepsTokensAndItemsWhateverBytesTheyHold)
{
    TempFolder folder;
    const std::string path = folder / "sync-state";
    SyncState state;
    SyncState::Collection& tasks = state.collections["/alice/tasks/"];
    tasks.token = "http://radicale.org/ns/sync/5e1b";
    tasks.known["/alice/tasks/a b%.ics"] = "\"3a9d\"";
    tasks.known["/alice/tasks/-"] = "";
    tasks.skipped["/alice/tasks/j.ics"] = "W/\"x y\"";
    state.collections["/alice/events/"];
    ASSERT_EQ(SyncState::Save(path.c_str(), "/home/ann/My Wendlow", "https://dav.example.com/", state), B_OK);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    SyncState read;
    ASSERT_EQ(SyncState::Load(path.c_str(), &read), B_OK);
    ASSERT_EQ(read.collections.size(), 2u);
    EXPECT_EQ(read.collections["/alice/tasks/"].token, tasks.token);
    EXPECT_EQ(read.collections["/alice/tasks/"].known, tasks.known);
    EXPECT_EQ(read.collections["/alice/tasks/"].skipped, tasks.skipped);
    EXPECT_EQ(read.collections["/alice/events/"].token, "");

    for (const char* bad :
        { "", "not a state file\n", "wendlow-sync 1\nknown /a \"1\"\n", "wendlow-sync 1\ncollection /a\n" }) {
        std::ofstream(path, std::ios::trunc) << bad;
        EXPECT_EQ(SyncState::Load(path.c_str(), &read), B_BAD_DATA) << bad;
        EXPECT_TRUE(read.collections.empty()) << bad;
    }
}

// Files written by hand or by earlier versions read as they always have.
TEST(SyncSettings, HandWrittenFilesReadAsTheyAlwaysHave)
{
    TempFolder folder;
    const std::string path = folder / "wendlow_sync";
    struct Case {
        const char* what;
        const char* content;
        const char* url;
        const char* user;
    } cases[] = {
        { "a '#' in a value", "url = https://dav.example.com/p#part\n", "https://dav.example.com/p#part", "" },
        { "an indented comment", "  # url = https://old/\nuser = ann\n", "", "ann" },
        { "the last of a repeated key", "user = ann\nuser = bob\n", "", "bob" },
        { "a last line without newline", "url = https://h/\nuser = ann", "https://h/", "ann" },
        { "a carriage return", "user = ann\r\n", "", "ann" },
        { "an '=' in a value", "user = a=b\n", "", "a=b" },
        { "an empty value", "user =\n\n  \t\n", "", "" },
    };
    for (const auto& c : cases) {
        std::ofstream(path, std::ios::trunc) << c.content;
        chmod(path.c_str(), 0600);
        SyncSettings settings;
        std::string problem;
        EXPECT_EQ(SyncSettings::Load(path.c_str(), &settings, &problem), B_OK) << c.what << ": " << problem;
        EXPECT_EQ(settings.url, c.url) << c.what;
        EXPECT_EQ(settings.user, c.user) << c.what;
    }
}

TEST(SyncState, FieldsAreWordsApartAndTheFirstLineIsTheirsToo)
{
    TempFolder folder;
    const std::string path = folder / "sync-state";
    struct Case {
        const char* what;
        const char* content;
        status_t status;
        const char* token;
        size_t known;
    } cases[] = {
        { "a spaced-out first line", "  wendlow-sync   1 \ncollection /a/ t1\n", B_OK, "t1", 0 },
        { "tabs, blank lines and no last newline", "wendlow-sync 1\n\n\tcollection\t/a/  t1\n \nknown /a/x \"1\"", B_OK,
            "t1", 1 },
        { "the last of a repeated collection", "wendlow-sync 1\ncollection /a/ t1\ncollection /a/ t2\n", B_OK, "t2",
            0 },
        { "a later version's keys", "wendlow-sync 1\ncolour blue green\ncollection /a/ t1\n", B_OK, "t1", 0 },
        { "a first line with more", "wendlow-sync 1 more\ncollection /a/ t1\n", B_BAD_DATA, "", 0 },
        { "a blank first line", "\nwendlow-sync 1\ncollection /a/ t1\n", B_BAD_DATA, "", 0 },
    };
    for (const auto& c : cases) {
        std::ofstream(path, std::ios::trunc) << c.content;
        SyncState read;
        EXPECT_EQ(SyncState::Load(path.c_str(), &read), c.status) << c.what;
        EXPECT_EQ(read.collections["/a/"].token, c.token) << c.what;
        EXPECT_EQ(read.collections["/a/"].known.size(), c.known) << c.what;
    }
}

} // namespace
