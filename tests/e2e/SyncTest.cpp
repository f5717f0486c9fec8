#include "DesktopTest.h"
#include "tests/support/Files.h"
#include "tests/support/RadicaleServer.h"
#include "tests/support/Xattr.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

TaskFields TaskNamed(const std::string& summary)
{
    return { .summary = summary, .description = "", .category = "", .priority = 2, .status = 0 };
}

} // namespace

// The running instance syncs on its own, with no browser open: the real program on a virtual display with
// a Radicale of the case's own, its entries folder and sync state the case's.
class EndToEndSyncTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        std::string problem;
        if (!RadicaleServer::Available(&problem))
            GTEST_SKIP() << problem;
        ASSERT_TRUE(fServer.Start()) << fServer.Problem();
        ASSERT_EQ(fServer.Peer({ "mkcalendar", "tasks", "VTODO" }).status, 0);
        fState = Scratch() + "/state";
        SetEnvironment("WENDLOW_HOME", Entries());
        SetEnvironment("XDG_STATE_HOME", fState);
    }

    void Configure(const std::string& extra)
    {
        ASSERT_TRUE(fServer.WriteSyncSettings(Scratch() + "/config/wendlow_sync", Entries(), extra));
    }

    std::string PeerDump() { return fServer.Peer({ "dump", "tasks" }).out; }

    // Waits until condition() holds, polling; false when the deadline passes.
    bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60))
    {
        const auto deadline = Clock::now() + limit;
        while (!condition()) {
            if (Clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }

    // Whether a sync holds its lock file now (beside the state, as every run takes it).
    bool SyncRunning()
    {
        const std::string folder = fState + "/wendlow";
        DIR* directory = opendir(folder.c_str());
        if (directory == nullptr)
            return false;
        std::vector<std::string> names;
        while (const struct dirent* entry = readdir(directory))
            names.push_back(entry->d_name);
        closedir(directory);
        for (const std::string& name : names) {
            if (name.size() < 5 || name.compare(name.size() - 5, 5, ".lock") != 0)
                continue;
            const int fd = open((folder + "/" + name).c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0)
                continue;
            const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
            close(fd);
            if (held)
                return true;
        }
        return false;
    }

    TestProcess::Outcome CliSync()
    {
        std::unique_ptr<TestProcess> cli = Start(WENDLOW_BUILD_DIR "/cli/wendlow-cli", { "sync" });
        return cli->Finish(std::chrono::seconds(120));
    }

    RadicaleServer fServer;
    std::string fState;
};

// A save in a "New Task" window, with no browser anywhere, is on the server soon after.
TEST_F(EndToEndSyncTest, ASaveInATaskWindowReachesTheServerWithNoBrowserOpen)
{
    Configure("interval = 0\nafter_save = yes\n");
    TestProcess& instance = Launch({ "task" });
    std::string kept;
    ASSERT_TRUE(WaitForWindow("Task", &kept));
    ASSERT_TRUE(ExitsWith(Launch({ "task" }), 0));
    std::vector<std::string> windows;
    ASSERT_TRUE(WaitForWindows("Task", 2, &windows));
    const std::string saved = windows[0] == kept ? windows[1] : windows[0];
    ASSERT_TRUE(Click(saved, kTaskSummary));
    ASSERT_TRUE(Type(saved, "Call Bob"));
    ASSERT_TRUE(CloseAndAnswer(saved, "Return"));
    ASSERT_TRUE(WaitForWindowGone("Task", saved));

    EXPECT_TRUE(WaitUntil([&] { return PeerDump().find("Call Bob") != std::string::npos; })) << PeerDump();
    EXPECT_TRUE(instance.Running());
    const std::vector<std::string> files = FilesIn(Tasks());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(Attributes(Tasks() + "/" + files[0]).count("user.SYNC:href"), 1u);
}

// The interval's sync brings what another client put on the server into the folder, while only an editor
// window is open.
TEST_F(EndToEndSyncTest, TheIntervalSyncBringsAServerChangeInWithOnlyAnEditorOpen)
{
    Configure("interval = 2s\nafter_save = no\n");
    TestProcess& instance = Launch({ "task" });
    std::string window;
    ASSERT_TRUE(WaitForWindow("Task", &window));
    const std::string item = Scratch() + "/item.ics";
    std::ofstream(item, std::ios::binary)
        << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Peer//EN\r\nBEGIN:VTODO\r\nUID:from-peer\r\n"
           "DTSTAMP:20260101T000000Z\r\nSUMMARY:Pick up the parcel\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
    ASSERT_EQ(fServer.Peer({ "put", "tasks", item }).status, 0);

    std::string found;
    EXPECT_TRUE(WaitUntil([&] {
        for (const std::string& name : FilesIn(Tasks())) {
            if (Attributes(Tasks() + "/" + name)["user.TASK:summary"] == TypedText("Pick up the parcel"))
                found = name;
        }
        return !found.empty();
    }));
    EXPECT_TRUE(instance.Running());
}

// Quitting while a sync waits for a server that does not answer ends the program promptly, not after the
// request's time-out; the next sync finishes the job, nothing lost or doubled.
TEST_F(EndToEndSyncTest, QuitDuringASyncEndsPromptlyAndTheNextSyncFinishes)
{
    for (int i = 0; i < 3; i++)
        MakeTask(Tasks() + "/" + std::to_string(i), TaskNamed("Task " + std::to_string(i)));
    Configure("interval = 1s\nafter_save = no\n");
    fServer.Pause();
    // An entry's window with nothing changed in it: the quit asks nobody.
    TestProcess& instance = Launch({ "--open", Tasks() + "/0" });
    std::string window;
    ASSERT_TRUE(WaitForWindow("Task", &window));
    ASSERT_TRUE(WaitUntil([&] { return SyncRunning(); }));

    const auto asked = Clock::now();
    ASSERT_EQ(kill(instance.Pid(), SIGTERM), 0);
    ASSERT_TRUE(ExitsWith(instance, 0));
    // The request would have held it 30 s.
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(15));
    EXPECT_FALSE(SyncRunning());
    fServer.Resume();

    TestProcess::Outcome outcome = CliSync();
    EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    outcome = CliSync();
    EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    EXPECT_NE(outcome.out.find("nothing to do"), std::string::npos) << outcome.out;
    EXPECT_EQ(Lines(PeerDump()).size(), 3u) << PeerDump();
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(Attributes(Tasks() + "/" + std::to_string(i)).count("user.SYNC:href"), 1u) << i;
}
