#include "sync/schedule/SyncScheduler.h"
#include "tests/support/EntryFiles.h"
#include "tests/support/Files.h"
#include "tests/support/RadicaleServer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Xattr.h"

#include <app/Looper.h>
#include <app/Message.h>
#include <support/String.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Keeps what the scheduler says, for the case to wait on.
class Listener : public BLooper {
public:
    Listener()
        : BLooper("listener")
    {
    }

    void MessageReceived(BMessage* message) override
    {
        BString text;
        message->FindString("text", &text);
        std::lock_guard guard(fLock);
        fSaid.push_back({ message->what, text.Std() });
        bool failed = false;
        message->FindBool("failed", &failed);
        if (message->what == kSyncFinished)
            fFailed.push_back(failed);
        fChanged.notify_all();
    }

    // How many kSyncFinished have come.
    size_t Finished()
    {
        std::lock_guard guard(fLock);
        size_t count = 0;
        for (const auto& [what, text] : fSaid)
            count += what == kSyncFinished ? 1 : 0;
        return count;
    }

    // Waits until the count-th kSyncFinished has come; its text, or empty when it did not come in time.
    std::string WaitForFinished(size_t count, std::chrono::seconds timeout = 60s)
    {
        std::unique_lock guard(fLock);
        std::string found;
        fChanged.wait_for(guard, timeout, [&] {
            size_t seen = 0;
            for (const auto& [what, text] : fSaid) {
                if (what == kSyncFinished && ++seen == count) {
                    found = text;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    bool WaitForProgress(const std::string& part, std::chrono::seconds timeout = 60s)
    {
        std::unique_lock guard(fLock);
        return fChanged.wait_for(guard, timeout, [&] {
            for (const auto& [what, text] : fSaid) {
                if (what == kSyncProgress && text.find(part) != std::string::npos)
                    return true;
            }
            return false;
        });
    }

    // Whether the count-th kSyncFinished said the sync failed.
    bool Failed(size_t count)
    {
        std::lock_guard guard(fLock);
        return count >= 1 && count <= fFailed.size() && fFailed[count - 1];
    }

    std::string All()
    {
        std::lock_guard guard(fLock);
        std::string all;
        for (const auto& [what, text] : fSaid)
            all += text + "\n";
        return all;
    }

private:
    std::mutex fLock;
    std::condition_variable fChanged;
    std::vector<std::pair<uint32, std::string>> fSaid;
    std::vector<bool> fFailed;
};

// The processes of the given name that this one started and has not reaped (zombies among them).
std::vector<pid_t> ChildrenNamed(const std::string& name)
{
    std::vector<pid_t> found;
    DIR* processes = opendir("/proc");
    if (processes == nullptr)
        return found;
    while (const struct dirent* entry = readdir(processes)) {
        const pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
        if (pid <= 0)
            continue;
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid ...: comm may hold blanks and parentheses, the last ')' ends it.
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == getpid() && line.substr(open + 1, close - open - 1) == name)
            found.push_back(pid);
    }
    closedir(processes);
    return found;
}

// The instance's syncs without any window: a Radicale with alice's "tasks", settings and state folders of
// the case's own.
class SyncSchedulerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string problem;
        if (!RadicaleServer::Available(&problem))
            GTEST_SKIP() << problem;
        ASSERT_TRUE(fServer.Start()) << fServer.Problem();
        ASSERT_EQ(fServer.Peer({ "mkcalendar", "tasks", "VTODO" }).status, 0);
        fEntries = fFolder / "Wendlow";
        for (const std::string& folder : { fEntries, fEntries + "/Tasks", fFolder / "config" })
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        setenv("XDG_CONFIG_HOME", (fFolder / "config").c_str(), 1);
        setenv("XDG_STATE_HOME", (fFolder / "state").c_str(), 1);
        fListener = new Listener;
        fListener->Run();
    }

    void TearDown() override
    {
        // The schedulers post to the listener: they go first.
        fSchedulers.clear();
        if (fListener != nullptr) {
            fListener->Lock();
            fListener->Quit();
        }
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_STATE_HOME");
    }

    void Configure(const std::string& extra)
    {
        ASSERT_TRUE(fServer.WriteSyncSettings(fFolder / "config/wendlow_sync", fEntries, extra));
    }

    std::string MakeTask(const std::string& name, const std::string& summary)
    {
        return WriteTask(fEntries + "/Tasks", name, { .summary = summary });
    }

    SyncScheduler& Started(const std::string& program = WENDLOW_SYNC_PROGRAM)
    {
        fSchedulers.push_back(std::make_unique<SyncScheduler>(fEntries, program));
        fSchedulers.back()->AddListener(fListener);
        fSchedulers.back()->Start();
        return *fSchedulers.back();
    }

    std::string PeerDump() { return fServer.Peer({ "dump", "tasks" }).out; }

    TempFolder fFolder;
    RadicaleServer fServer;
    std::string fEntries;
    Listener* fListener = nullptr;
    std::vector<std::unique_ptr<SyncScheduler>> fSchedulers;
};

// What a sync writes into the folder (an upload's sync state, a download's new entry) is no change to sync
// again; a change of an entry's content is, soon after it is made.
TEST_F(SyncSchedulerTest, ASyncsOwnWritesStartNoOtherSyncAndAChangeDoes)
{
    Configure("interval = 0\nafter_save = yes\n");
    const std::string here = MakeTask("1", "Water the plants");
    const std::string item = fFolder / "item.ics";
    std::ofstream(item, std::ios::binary)
        << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Peer//EN\r\nBEGIN:VTODO\r\nUID:from-peer\r\n"
           "DTSTAMP:20260101T000000Z\r\nSUMMARY:Call the plumber\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
    ASSERT_EQ(fServer.Peer({ "put", "tasks", item }).status, 0);

    SyncScheduler& scheduler = Started();
    scheduler.SyncNow();
    const std::string first = fListener->WaitForFinished(1);
    ASSERT_NE(first.find("1 uploaded"), std::string::npos) << fListener->All();
    ASSERT_NE(first.find("1 downloaded"), std::string::npos) << fListener->All();

    // Well past the quiet time after the run's last write: nothing more ran.
    std::this_thread::sleep_for(SyncScheduler::kQuietAfterChange + 5s);
    EXPECT_EQ(fListener->Finished(), 1u) << fListener->All();

    SetXattr(here, "user.TASK:summary", TypedText("Water the plants and the lawn"));
    const std::string second = fListener->WaitForFinished(2);
    EXPECT_NE(second.find("1 uploaded"), std::string::npos) << fListener->All();
    EXPECT_NE(PeerDump().find("Water the plants and the lawn"), std::string::npos);
}

// What changed while nobody watched (the instance was not running) is synced once the watch is up, without
// waiting for a change or an interval.
TEST_F(SyncSchedulerTest, AnEntryChangedBeforeTheStartIsSyncedSoonAfter)
{
    Configure("interval = 0\nafter_save = yes\n");
    MakeTask("1", "Renew the passport");
    Started();
    EXPECT_NE(fListener->WaitForFinished(1).find("1 uploaded"), std::string::npos) << fListener->All();
}

// A server that does not answer holds a sync in its request: Stop ends it at once, not after the request's
// time-out, and the next sync finishes the job without loss or duplicates.
TEST_F(SyncSchedulerTest, StopDuringASyncEndsItPromptlyAndTheNextSyncFinishes)
{
    Configure("interval = 0\nafter_save = no\n");
    for (int i = 0; i < 3; i++)
        MakeTask(std::to_string(i), "Task " + std::to_string(i));
    fServer.Pause();
    SyncScheduler& scheduler = Started();
    scheduler.SyncNow();
    ASSERT_TRUE(fListener->WaitForProgress("Looking for the account")) << fListener->All();

    const auto asked = std::chrono::steady_clock::now();
    scheduler.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, SyncScheduler::kStopWait);
    // The run's process is reaped, none is left behind.
    EXPECT_TRUE(ChildrenNamed("wendlow-sync").empty());
    fServer.Resume();

    SyncScheduler& next = Started();
    next.SyncNow();
    const std::string finished = fListener->WaitForFinished(1);
    EXPECT_NE(finished.find("3 uploaded"), std::string::npos) << fListener->All();
    next.SyncNow();
    EXPECT_NE(fListener->WaitForFinished(2).find("nothing to do"), std::string::npos) << fListener->All();
    EXPECT_EQ(Lines(PeerDump()).size(), 3u);
}

// A run that does not end when told to (here a stand-in for a run stuck past SIGTERM) is killed once
// kStopWait is over, and reaped: Stop leaves no process behind.
TEST_F(SyncSchedulerTest, StopKillsARunThatDoesNotEndWhenTold)
{
    Configure("interval = 0\nafter_save = no\n");
    const std::string stubborn = fFolder / "stubborn-sync";
    {
        std::ofstream script(stubborn);
        script << "#!/bin/sh\ntrap '' TERM\necho started\nwhile :; do sleep 1; done\n";
    }
    ASSERT_EQ(chmod(stubborn.c_str(), 0700), 0);
    SyncScheduler& scheduler = Started(stubborn);
    scheduler.SyncNow();
    ASSERT_TRUE(fListener->WaitForProgress("Syncing")) << fListener->All();
    ASSERT_EQ(ChildrenNamed("stubborn-sync").size(), 1u);
    scheduler.Stop();
    EXPECT_TRUE(ChildrenNamed("stubborn-sync").empty());
}

// A run whose process is killed says so in words and as a failure, never as a sync done; it leaves no
// zombie, and the next sync finishes the job.
TEST_F(SyncSchedulerTest, ARunKilledBySignalIsAFailureInWordsAndTheNextSyncFinishes)
{
    Configure("interval = 0\nafter_save = no\n");
    MakeTask("1", "Feed the cat");
    fServer.Pause();
    SyncScheduler& scheduler = Started();
    scheduler.SyncNow();
    ASSERT_TRUE(fListener->WaitForProgress("Looking for the account")) << fListener->All();
    const std::vector<pid_t> runs = ChildrenNamed("wendlow-sync");
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(kill(runs.front(), SIGKILL), 0);

    const std::string killed = fListener->WaitForFinished(1);
    EXPECT_NE(killed.find("Sync ended unexpectedly: it was killed by signal 9"), std::string::npos) << fListener->All();
    EXPECT_TRUE(fListener->Failed(1));
    EXPECT_TRUE(ChildrenNamed("wendlow-sync").empty());

    fServer.Resume();
    scheduler.SyncNow();
    EXPECT_NE(fListener->WaitForFinished(2).find("1 uploaded"), std::string::npos) << fListener->All();
    EXPECT_FALSE(fListener->Failed(2));
    EXPECT_EQ(Lines(PeerDump()).size(), 1u);
}

// The texts of the run's process reach the status line as they are, whatever of its framing (tabs, line
// ends, its escapes) they hold: here a url that the run refuses, named in its refusal.
TEST_F(SyncSchedulerTest, TheRunsTextsArriveWholeWhateverTheyHold)
{
    SyncScheduler& scheduler = Started();
    const std::string settings = fFolder / "config/wendlow_sync";
    size_t count = 0;
    for (const std::string url : { "ftp://a\tb", "ftp://a\\tb", "ftp://a\\nb\\", "ftp://a\\\\b" }) {
        SCOPED_TRACE(url);
        {
            std::ofstream file(settings, std::ios::trunc);
            file << "url = " << url << "\nuser = alice\ninterval = 0\nafter_save = no\nfolder = " << fEntries << "\n";
        }
        ASSERT_EQ(chmod(settings.c_str(), 0600), 0);
        scheduler.SyncNow();
        EXPECT_EQ(fListener->WaitForFinished(++count),
            "Sync could not start: \"" + url + "\" is not an http or https address.")
            << fListener->All();
        EXPECT_TRUE(fListener->Failed(count));
    }
}

// Without the sync's program (an installation that lacks it) a sync asked for says so, in words.
TEST_F(SyncSchedulerTest, AMissingSyncProgramIsReportedInWords)
{
    Configure("interval = 0\nafter_save = no\n");
    const std::string missing = fFolder / "libexec/wendlow-sync";
    Started(missing).SyncNow();
    EXPECT_EQ(
        fListener->WaitForFinished(1), "Sync could not start: cannot run " + missing + " (No such file or directory).")
        << fListener->All();
    EXPECT_TRUE(fListener->Failed(1));
}

// A program named without its folder would be looked for in the working directory: it is refused.
TEST_F(SyncSchedulerTest, ASyncProgramWithoutAnAbsolutePathIsNotRun)
{
    Configure("interval = 0\nafter_save = no\n");
    Started("wendlow-sync").SyncNow();
    EXPECT_EQ(fListener->WaitForFinished(1), "Sync could not start: cannot run wendlow-sync (not an absolute path).")
        << fListener->All();
    EXPECT_TRUE(fListener->Failed(1));
}

} // namespace

// An account syncs the entries folder it was set up for and no other: one set up elsewhere, or a file
// without a folder (as older versions wrote it, which means ~/Wendlow) on a scratch folder, uploads
// nothing and says why in words.
TEST_F(SyncSchedulerTest, OnlyTheFolderTheAccountWasSetUpForSyncs)
{
    const char* home = getenv("HOME");
    const std::string savedHome = home != nullptr ? home : "";
    const std::string settings = fFolder / "config/wendlow_sync";
    const struct {
        const char* name;
        std::string folderLine;
        std::string home;
        const char* outcome;
    } cases[] = {
        { "set up for another folder", "folder = " + (fFolder / "Other") + "\n", fFolder.Path(),
            "set up for the entries folder " },
        { "no folder, home elsewhere", "", fFolder / "elsewhere", "write folder = " },
        { "no folder, this is ~/Wendlow", "", fFolder.Path(), "1 uploaded" },
    };
    size_t count = 0;
    MakeTask("1", "Post the letter");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("HOME", c.home.c_str(), 1);
        {
            std::ofstream file(settings, std::ios::trunc);
            file << "url = " << fServer.Url("/") << "\nuser = " << fServer.FirstUser().name
                 << "\npassword_command = echo '" << fServer.FirstUser().password
                 << "'\ninterval = 0\nafter_save = no\n"
                 << c.folderLine;
        }
        ASSERT_EQ(chmod(settings.c_str(), 0600), 0);
        SyncScheduler& scheduler = Started();
        scheduler.SyncNow();
        const std::string outcome = fListener->WaitForFinished(++count);
        EXPECT_NE(outcome.find(c.outcome), std::string::npos) << fListener->All();
        const bool synced = std::string(c.outcome) == "1 uploaded";
        EXPECT_EQ(fListener->Failed(count), !synced) << outcome;
        EXPECT_EQ(Lines(PeerDump()).size(), synced ? 1u : 0u) << outcome;
        fSchedulers.clear();
    }
    if (home != nullptr)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
}
