#include "browser/BrowserWindow.h"
#include "sync/schedule/SyncScheduler.h"
#include "tests/support/EntryFiles.h"
#include "tests/support/Files.h"
#include "tests/support/RadicaleServer.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestProcess.h"
#include "tests/support/Xattr.h"
#include "tests/support/windows/WindowReader.h"

#include <app/Looper.h>
#include <app/Message.h>
#include <interface/Window.h>
#include <interface/testing/InterfaceTester.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <thread>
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
        // An account form a case left open would be the next case's.
        for (BWindow* window : fTester.ShownWindows()) {
            if (fTester.WindowTitle(window) == "Set Up Sync") {
                fTester.CloseWindow(window);
                fTester.WaitForWindowClosed(window);
            }
        }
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
        WriteTask(fFolder / "Tasks", name, { .summary = summary });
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
        return WindowReader(fTester).Shown(window != nullptr ? window : fWindow, "status").Std();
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

// A Secret Service of the case's own: gnome-keyring on a private session bus, its keyring unlocked, in the
// case's folder; the browser's programs find it through the bus address in this process's environment.
class PrivateSecretService {
public:
    bool Start(const std::string& folder, std::string* problem)
    {
        if (TestProcess::FindProgram("gnome-keyring-daemon").empty()
            || TestProcess::FindProgram("secret-tool").empty()) {
            *problem = "gnome-keyring-daemon or secret-tool is not installed";
            return false;
        }
        if (!fBus.Start()) {
            *problem = fBus.Problem();
            return false;
        }
        mkdir((folder + "/run").c_str(), 0700);
        fEnvironment = { { "DBUS_SESSION_BUS_ADDRESS", fBus.Address() }, { "XDG_DATA_HOME", folder + "/data" },
            { "XDG_RUNTIME_DIR", folder + "/run" } };
        // In the foreground, so that it is this case's process and ends with it; ready once it owns the
        // service's name on the bus.
        TestProcess::Options options;
        options.program = "/bin/sh";
        options.arguments
            = { "-c", "printf unlock | exec gnome-keyring-daemon --foreground --unlock --components=secrets" };
        options.environment = fEnvironment;
        fDaemon = std::make_unique<TestProcess>(options);
        TestProcess::Options ask;
        ask.program = TestProcess::FindProgram("dbus-send");
        ask.arguments = { "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets" };
        ask.environment = fEnvironment;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            TestProcess asking(ask);
            if (asking.Finish().out.find("boolean true") != std::string::npos)
                break;
            if (!fDaemon->Running() || std::chrono::steady_clock::now() > giveUp) {
                *problem = "gnome-keyring-daemon did not come up: " + fDaemon->Errors();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (const char* saved = getenv("DBUS_SESSION_BUS_ADDRESS"))
            fSavedAddress = saved;
        setenv("DBUS_SESSION_BUS_ADDRESS", fBus.Address().c_str(), 1);
        return true;
    }

    ~PrivateSecretService() { setenv("DBUS_SESSION_BUS_ADDRESS", fSavedAddress.c_str(), 1); }

    // What the service keeps for the syncs' lookup of user at url; empty when nothing.
    std::string Lookup(const std::string& user, const std::string& url)
    {
        TestProcess::Options options;
        options.program = TestProcess::FindProgram("secret-tool");
        options.arguments = { "lookup", "service", "wendlow-sync", "user", user, "url", url };
        options.environment = fEnvironment;
        TestProcess lookup(options);
        return lookup.Finish().out;
    }

private:
    SessionBus fBus;
    std::map<std::string, std::optional<std::string>> fEnvironment;
    std::unique_ptr<TestProcess> fDaemon;
    std::string fSavedAddress;
};

// "Sync" without an account opens the form; an account the server refuses is not saved and the form
// says why; one it takes is checked, its password kept in the Secret Service alone and the settings file
// written, after which the status line says so and a sync runs with that password.
TEST_F(BrowserSyncTest, TheFormChecksAnAccountBeforeItKeepsIt)
{
    if (!StartServer())
        GTEST_SKIP() << fSkip;
    PrivateSecretService secrets;
    std::string problem;
    if (!secrets.Start(fFolder / "keyring", &problem))
        GTEST_SKIP() << problem;
    const std::string settings = fFolder / "config/wendlow_sync";
    const std::string user = fServer.FirstUser().name;
    const std::string password = fServer.FirstUser().password;
    MakeTask("5", "Sweep the yard");
    Open();
    ASSERT_TRUE(fTester.Click(fTester.FindView(fWindow, "sync")));
    BWindow* form = fTester.WaitForWindow("Set Up Sync");
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(fTester.Click(fTester.FindView(form, "url")));
    ASSERT_TRUE(fTester.TypeText(form, fServer.Url("/").c_str()));
    ASSERT_TRUE(fTester.Click(fTester.FindView(form, "user")));
    ASSERT_TRUE(fTester.TypeText(form, user.c_str()));

    const struct {
        const char* name;
        std::string password;
        const char* said; // empty: kept
    } tries[] = {
        { "a wrong password", "not-" + password, "Not saved: the account could not be used: " },
        { "the right one", password, "" },
    };
    size_t typed = 0;
    for (const auto& attempt : tries) {
        SCOPED_TRACE(attempt.name);
        BView* field = fTester.FindView(form, "password");
        ASSERT_TRUE(fTester.Click(field));
        for (; typed > 0; typed--)
            ASSERT_TRUE(fTester.PressKey(form, B_BACKSPACE));
        ASSERT_TRUE(fTester.TypeText(form, attempt.password.c_str()));
        typed = attempt.password.size();
        // Hidden as it is typed.
        EXPECT_EQ(fTester.ShownText(field).Std().find(attempt.password), std::string::npos);
        ASSERT_TRUE(fTester.Click(fTester.FindView(form, "save")));
        if (*attempt.said != '\0') {
            ASSERT_TRUE(fTester.WaitFor([&] {
                return fTester.ShownText(fTester.FindView(form, "problem")).Std().find(attempt.said)
                    != std::string::npos
                    && fTester.IsShownEnabled(fTester.FindView(form, "save"));
            })) << fTester.ShownText(fTester.FindView(form, "problem")).Std();
            EXPECT_NE(access(settings.c_str(), F_OK), 0) << "a refused account is not saved";
            EXPECT_EQ(secrets.Lookup(user, fServer.Url("/")), "");
        }
    }
    ASSERT_TRUE(fTester.WaitForWindowClosed(form, 60'000'000))
        << fTester.ShownText(fTester.FindView(form, "problem")).Std();

    struct stat info;
    ASSERT_EQ(stat(settings.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string written = ReadFile(settings).value_or("");
    EXPECT_NE(written.find("url = " + fServer.Url("/") + "\n"), std::string::npos) << written;
    EXPECT_NE(written.find("user = " + user + "\n"), std::string::npos) << written;
    EXPECT_NE(written.find("folder = " + fFolder.Path() + "\n"), std::string::npos) << written;
    EXPECT_EQ(written.find(password), std::string::npos) << "the password is never in the file";
    EXPECT_EQ(("\n" + written).find("\npassword"), std::string::npos) << written;
    EXPECT_EQ(secrets.Lookup(user, fServer.Url("/")), password);

    EXPECT_TRUE(WaitForStatus("Sync is set up for " + user + ".")) << Status();
    ASSERT_TRUE(fTester.Click(fTester.FindView(fWindow, "sync")));
    EXPECT_TRUE(WaitForStatus("1 uploaded.")) << Status();
    EXPECT_EQ(PeerCount(), 1u);
}

} // namespace
