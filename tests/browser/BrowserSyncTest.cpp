#include "browser/BrowserWindow.h"
#include "syncschedule/SyncScheduler.h"
#include "tests/support/Files.h"
#include "tests/support/RadicaleServer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Xattr.h"

#include <InterfaceTester.h>
#include <Looper.h>
#include <Message.h>
#include <Window.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Takes what the browser asks of the application, and nothing more.
class Sink : public BLooper {
public:
    Sink()
        : BLooper("requests")
    {
    }
    void MessageReceived(BMessage*) override { }
};

// The browser's Sync button and status line, with the syncs of a scheduler as the instance owns one,
// against a Radicale with the other client.
class BrowserSyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mkdir((fFolder / "Tasks").c_str(), 0755);
        mkdir((fFolder / "config").c_str(), 0700);
        // The user's own settings and state stay out of it.
        setenv("XDG_CONFIG_HOME", (fFolder / "config").c_str(), 1);
        setenv("XDG_STATE_HOME", (fFolder / "state").c_str(), 1);
        fRequests = new Sink;
        fRequests->Run();
    }

    void TearDown() override
    {
        for (BrowserWindow* window : { fWindow, fOther }) {
            if (window != nullptr) {
                fTester.CloseWindow(window);
                fTester.WaitForWindowClosed(window);
            }
        }
        // After the windows, which it must outlive.
        fSync.reset();
        fRequests->Lock();
        fRequests->Quit();
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_STATE_HOME");
    }

    bool StartServer()
    {
        std::string problem;
        if (!RadicaleServer::Available(&problem)) {
            fSkip = problem;
            return false;
        }
        EXPECT_TRUE(fServer.Start()) << fServer.Problem();
        EXPECT_EQ(fServer.Peer({ "mkcalendar", "tasks", "VTODO" }).status, 0);
        return true;
    }

    void Configure(const std::string& extra)
    {
        ASSERT_TRUE(fServer.WriteSyncSettings(fFolder / "config/wendlow_sync", fFolder.Path(), extra));
    }

    void MakeTask(const std::string& name, const std::string& summary)
    {
        const std::string path = fFolder / ("Tasks/" + name);
        close(open(path.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644));
        SetXattr(path, "user.mime_type", "text/task");
        SetXattr(path, "user.TASK:summary", TypedText(summary));
    }

    // The scheduler, started for the folder as the instance starts it, and a browser of folder (the
    // synced one unless given) that uses it.
    BrowserWindow* Open(const std::string& folder = {})
    {
        if (fSync == nullptr) {
            fSync = std::make_unique<SyncScheduler>(fFolder.Path(), WENDLOW_SYNC_PROGRAM);
            fSync->Start();
        }
        BrowserWindow* window = new BrowserWindow(
            folder.empty() ? fFolder.Path().c_str() : folder.c_str(), nullptr, nullptr, fSync.get());
        window->SetRequestTarget(fRequests);
        window->Show();
        EXPECT_TRUE(fTester.WaitFor([&] { return fTester.IsShown(window); }));
        (fWindow == nullptr ? fWindow : fOther) = window;
        return window;
    }

    std::string Status(BrowserWindow* window = nullptr)
    {
        return fTester.ShownText(fTester.FindView(window != nullptr ? window : fWindow, "status")).Std();
    }

    bool WaitForStatus(const std::string& part, BrowserWindow* window = nullptr, bigtime_t timeout = 30'000'000)
    {
        return fTester.WaitFor([&] { return Status(window).find(part) != std::string::npos; }, timeout);
    }

    size_t PeerCount() { return Lines(fServer.Peer({ "dump", "tasks" }).out).size(); }

    TempFolder fFolder;
    RadicaleServer fServer;
    std::string fSkip;
    BInterfaceTester fTester;
    Sink* fRequests = nullptr;
    std::unique_ptr<SyncScheduler> fSync;
    BrowserWindow* fWindow = nullptr;
    BrowserWindow* fOther = nullptr;
};

TEST_F(BrowserSyncTest, SyncWithoutSettingsSaysHowToSetItUp)
{
    Open();
    ASSERT_TRUE(fTester.Click(fTester.FindView(fWindow, "sync")));
    // The scan of the empty folder may still be running when the click is answered: its end state
    // (the counts) stands before the sync's word once both are there.
    EXPECT_TRUE(fTester.WaitFor(
        [&] {
            const std::string status = Status();
            return status.rfind("0 tasks and 0 appointments shown; 0 overdue. Sync is not set up", 0) == 0
                && status.find("wendlow_sync") != std::string::npos;
        },
        30'000'000))
        << Status();
    // Whole beside the counts, not cut at the window's edge.
    EXPECT_EQ(Status().find("\xE2\x80\xA6"), std::string::npos) << Status();
    EXPECT_TRUE(fTester.ShowsTextWhole(fTester.FindView(fWindow, "status")));
}

TEST_F(BrowserSyncTest, TheSyncButtonSyncsAndTheStatusLineSaysWhatCameOfIt)
{
    if (!StartServer())
        GTEST_SKIP() << fSkip;
    Configure("interval = 0\nafter_save = no\n");
    MakeTask("1", "Water the plants");
    Open();
    ASSERT_TRUE(fTester.Click(fTester.FindView(fWindow, "sync")));
    ASSERT_TRUE(WaitForStatus("Last sync at")) << Status();
    EXPECT_TRUE(WaitForStatus("1 uploaded.")) << Status();
    EXPECT_EQ(PeerCount(), 1u);

    // A wrong password is said in words, and the button works again.
    Configure("interval = 0\nafter_save = no\npassword_command = echo wrong\n");
    ASSERT_TRUE(fTester.WaitFor([&] { return fTester.IsShownEnabled(fTester.FindView(fWindow, "sync")); }));
    ASSERT_TRUE(fTester.Click(fTester.FindView(fWindow, "sync")));
    EXPECT_TRUE(WaitForStatus("refused the user name or password")) << Status();
}

TEST_F(BrowserSyncTest, AChangedEntryIsSyncedSoonAfterWhenTheSettingsAskForIt)
{
    if (!StartServer())
        GTEST_SKIP() << fSkip;
    Configure("interval = 0\nafter_save = yes\n");
    Open();
    MakeTask("2", "Call the plumber");
    EXPECT_TRUE(WaitForStatus("1 uploaded.")) << Status();
    EXPECT_EQ(PeerCount(), 1u);
}

TEST_F(BrowserSyncTest, AnIntervalSyncsOnItsOwnFromTheStart)
{
    if (!StartServer())
        GTEST_SKIP() << fSkip;
    Configure("interval = 1s\nafter_save = no\n");
    MakeTask("3", "Renew the passport");
    Open();
    EXPECT_TRUE(WaitForStatus("1 uploaded.")) << Status();
    // And again after the interval, with nothing left to do.
    EXPECT_TRUE(WaitForStatus("nothing to do")) << Status();
}

// Every browser of the synced folder shows what the syncs do, whichever window asked; one opened after a
// sync shows its outcome at once.
TEST_F(BrowserSyncTest, EveryBrowserShowsTheSyncsAndALaterOneTheLastOutcome)
{
    if (!StartServer())
        GTEST_SKIP() << fSkip;
    Configure("interval = 0\nafter_save = no\n");
    MakeTask("4", "Oil the hinges");
    BrowserWindow* asking = Open();
    ASSERT_TRUE(WaitForStatus("shown")) << Status(asking);
    ASSERT_TRUE(fTester.Click(fTester.FindView(asking, "sync")));
    ASSERT_TRUE(WaitForStatus("1 uploaded.", asking)) << Status(asking);

    BrowserWindow* later = Open();
    EXPECT_TRUE(WaitForStatus("1 uploaded.", later)) << Status(later);
    ASSERT_TRUE(fTester.Click(fTester.FindView(later, "sync")));
    EXPECT_TRUE(WaitForStatus("nothing to do", asking)) << Status(asking);
    EXPECT_TRUE(WaitForStatus("nothing to do", later)) << Status(later);
}

// Only the entries folder syncs: a browser of another folder says so and leaves the syncs alone.
TEST_F(BrowserSyncTest, ABrowserOfAnotherFolderSaysWhichFolderSyncs)
{
    const std::string other = fFolder / "Elsewhere";
    mkdir(other.c_str(), 0755);
    BrowserWindow* window = Open(other);
    ASSERT_TRUE(WaitForStatus("shown", window)) << Status(window);
    ASSERT_TRUE(fTester.Click(fTester.FindView(window, "sync")));
    EXPECT_TRUE(WaitForStatus("Only the entries folder \xE2\x80\x9C" + fFolder.Path() + "\xE2\x80\x9D syncs.", window))
        << Status(window);
}

// The status line follows the settings file as it is written, saved over, spoilt and removed, with no sync
// run and no restart.
TEST_F(BrowserSyncTest, TheStatusLineFollowsTheSettingsFile)
{
    const std::string settings = fFolder / "config/wendlow_sync";
    const std::string account
        = "url = https://dav.example.com/\nuser = alice\ninterval = 0\nafter_save = no\npassword_command = echo x\n";
    Open();
    ASSERT_TRUE(fTester.Click(fTester.FindView(fWindow, "sync")));
    ASSERT_TRUE(WaitForStatus("Sync is not set up")) << Status();

    const struct {
        const char* name;
        std::string text; // empty: the file is removed
        bool replaced; // written beside it and renamed over it, as a careful editor saves
        const char* shown;
    } steps[] = {
        { "written", account + "folder = " + fFolder.Path() + "\n", false, "Sync is set up for alice." },
        { "for another folder", account + "folder = " + (fFolder / "Other") + "\n", false,
            "Sync is not for this folder: " },
        { "with a password in it", account + "password = hunter2\n", false, "Sync settings cannot be used: " },
        { "saved over by a rename", account + "folder = " + fFolder.Path() + "/\n", true, "Sync is set up for alice." },
        { "removed", "", false, "Sync is not set up: put your account into " },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.text.empty()) {
            ASSERT_EQ(unlink(settings.c_str()), 0);
        } else {
            const std::string written = step.replaced ? fFolder / "config/.wendlow_sync.new" : settings;
            std::ofstream(written, std::ios::trunc) << step.text;
            ASSERT_EQ(chmod(written.c_str(), 0600), 0);
            if (step.replaced) {
                ASSERT_EQ(rename(written.c_str(), settings.c_str()), 0);
            }
        }
        ASSERT_TRUE(WaitForStatus(step.shown)) << Status();
        EXPECT_EQ(Status().find("hunter2"), std::string::npos) << Status();
    }
}

} // namespace
