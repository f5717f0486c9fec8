#include "tests/programs/wendlow-app/ApplicationCase.h"

#include "tests/support/EntryFiles.h"
#include "tests/support/Files.h"
#include "tests/support/Xattr.h"
#include "tests/support/windows/WindowReader.h"
#include "wendlow-app/Wendlow.h"

#include <app/AppDefs.h>
#include <app/Application.h>
#include <app/Message.h>
#include <interface/Alert.h>
#include <interface/Button.h>
#include <interface/TextView.h>
#include <interface/View.h>
#include <interface/Window.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const char* const kAsApplication = "WENDLOW_TEST_AS_APPLICATION";
const char* const kFolderVariable = "WENDLOW_TEST_FOLDER";
const uint32 kPing = 'ping';
const uint32 kHold = 'hold';
constexpr auto kHoldTime = 60s;
// How long one case may take as the application; the slowest builds (TSan) need most of it.
constexpr auto kApplicationTime = 100s;

std::string ThisProgram()
{
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0)
        return {};
    return std::string(path, static_cast<size_t>(length));
}

std::string CurrentCaseName()
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

} // namespace

void ApplicationCase::PingHandler::MessageReceived(BMessage* message)
{
    if (message->what == kHold) {
        std::unique_lock<std::mutex> guard(fLock);
        fHeld = true;
        fChanged.notify_all();
        // Bounded: a case that fails before it releases must not keep the application for ever.
        fChanged.wait_for(guard, kHoldTime, [&] { return !fHoldWanted; });
        fHeld = false;
        return;
    }
    if (message->what != kPing) {
        BHandler::MessageReceived(message);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(fLock);
        fPings++;
    }
    fChanged.notify_all();
}

int32 ApplicationCase::PingHandler::Pings()
{
    std::lock_guard<std::mutex> guard(fLock);
    return fPings;
}

bool ApplicationCase::PingHandler::WaitForPings(int32 count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> guard(fLock);
    return fChanged.wait_for(guard, timeout, [&] { return fPings >= count; });
}

bool ApplicationCase::PingHandler::Hold(BLooper* application)
{
    {
        std::lock_guard<std::mutex> guard(fLock);
        fHoldWanted = true;
    }
    BMessage hold(kHold);
    if (application->PostMessage(&hold, this) != B_OK)
        return false;
    std::unique_lock<std::mutex> guard(fLock);
    return fChanged.wait_for(guard, 10s, [&] { return fHeld; });
}

void ApplicationCase::PingHandler::Release()
{
    {
        std::lock_guard<std::mutex> guard(fLock);
        fHoldWanted = false;
    }
    fChanged.notify_all();
}

bool ApplicationCase::InApplication()
{
    const char* value = getenv(kAsApplication);
    return value != nullptr && strcmp(value, "1") == 0;
}

void ApplicationCase::SetUp()
{
    if (InApplication()) {
        const char* folder = getenv(kFolderVariable);
        ASSERT_NE(folder, nullptr);
        fFolder = folder;
        return;
    }
    fTemp.emplace();
    fFolder = fTemp->Path();
    ASSERT_FALSE(fFolder.empty());
    MakeFolder("config");

    // A session bus of the case's own: the application is a single instance per bus, and must find
    // neither the user's instance nor another case's.
    if (!fBus.Start())
        GTEST_SKIP() << "no session bus of the test's own: " << fBus.Problem();
}

void ApplicationCase::RunAsApplication(const std::vector<std::string>& arguments)
{
    ASSERT_FALSE(InApplication());
    TestProcess::Options options;
    options.program = ThisProgram();
    ASSERT_FALSE(options.program.empty());
    options.arguments = arguments;
    options.directory = fFolder;
    options.environment = {
        { kAsApplication, "1" },
        { kFolderVariable, fFolder },
        { "GTEST_FILTER", CurrentCaseName() },
        { "XDG_CONFIG_HOME", PathOf("config") },
        { "DBUS_SESSION_BUS_ADDRESS", fBus.Address() },
        { "QT_QPA_PLATFORM", "offscreen" },
        { "DISPLAY", std::nullopt },
        { "WAYLAND_DISPLAY", std::nullopt },
        // The test program's own report and sharding are not the application's.
        { "GTEST_OUTPUT", std::nullopt },
        { "GTEST_SHARD_INDEX", std::nullopt },
        { "GTEST_TOTAL_SHARDS", std::nullopt },
        { "GTEST_SHARD_STATUS_FILE", std::nullopt },
    };
    TestProcess application(options);
    ASSERT_TRUE(application.Started());
    const TestProcess::Outcome& outcome = application.Finish(kApplicationTime);
    std::string report = "\n--- the application's output ---\n" + outcome.out + "\n--- its errors ---\n" + outcome.err;
    EXPECT_FALSE(outcome.timedOut) << "the application did not end in time" << report;
    EXPECT_EQ(outcome.status, 0) << report;
    // An application that exits on its own (handed over, say) has not run the case to its end.
    EXPECT_NE(outcome.out.find("[  PASSED  ] 1 test."), std::string::npos) << report;
}

void ApplicationCase::MakeFolder(const std::string& relative) const
{
    std::string path = PathOf(relative);
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path << ": " << strerror(errno);
}

std::string ApplicationCase::MakeFile(const std::string& relative, const std::string& mimeType,
    const std::vector<std::pair<std::string, std::string>>& attributes) const
{
    return WriteEntryFile(PathOf(relative), mimeType, attributes);
}

std::vector<std::string> ApplicationCase::FilesIn(const std::string& relative) const
{
    std::vector<std::string> files;
    for (const std::string& name : ListFolder(PathOf(relative)).value_or(std::vector<std::string> {}))
        files.push_back(PathOf(relative + "/" + name));
    return files;
}

void ApplicationCase::RunApplication(const std::function<void()>& use)
{
    ASSERT_TRUE(InApplication());
    Wendlow* app = new Wendlow();
    fApp = app;
    // The application is locked from its construction until Run.
    app->AddHandler(&fPinger);
    // The user begins once the application thread runs, and the display with it: Run starts the
    // display first. The ping is handled before the launch, which Run posts after it.
    BMessage ping(kPing);
    ASSERT_EQ(app->PostMessage(&ping, &fPinger), B_OK);
    std::thread user([&] {
        if (!fPinger.WaitForPings(1, kApplicationTime)) {
            ADD_FAILURE() << "the application did not start";
            PostToApplication(B_QUIT_REQUESTED);
            return;
        }
        fUser.emplace();
        use();
        ReleaseApplication();
        if (!fQuit.load())
            DismissLeftovers();
        fUser.reset();
    });
    app->Run();
    fQuit.store(true);
    user.join();
    delete app;
    fApp = nullptr;
}

void ApplicationCase::DismissLeftovers()
{
    // An alert blocks the thread that waits for it: close each one (its first button, or Cancel). Windows
    // are told by their titles: one that closes meanwhile may be deleted at any time.
    for (BWindow* window : User().ShownWindows()) {
        BString title = User().WindowTitle(window);
        if (title == "Info" || title == "Save" || title == "Not saved")
            User().CloseWindow(window);
    }
    PostToApplication(B_QUIT_REQUESTED);
    EXPECT_TRUE(WaitForQuit()) << "the application did not quit when asked to";
}

bool ApplicationCase::WaitForQuit()
{
    return User().WaitFor([&] { return fQuit.load(); });
}

bool ApplicationCase::Ping()
{
    int32 before = fPinger.Pings();
    BMessage ping(kPing);
    if (fApp->PostMessage(&ping, &fPinger) != B_OK)
        return false;
    return fPinger.WaitForPings(before + 1, 10s);
}

status_t ApplicationCase::Launch(const std::vector<std::string>& arguments)
{
    std::vector<const char*> argv = { "wendlow" };
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    BMessage launch;
    status_t status = make_launch_message(static_cast<int32>(argv.size()), argv.data(), &launch);
    if (status != B_OK)
        return status;
    return fApp->PostMessage(&launch);
}

TestProcess::Outcome ApplicationCase::RunProgram(
    const std::vector<std::string>& arguments, const std::string& directory)
{
    TestProcess::Options options;
    options.program = WENDLOW_PROGRAM;
    options.arguments = arguments;
    options.directory = directory;
    options.environment = { { kAsApplication, std::nullopt } };
    TestProcess program(options);
    return program.Finish(60s);
}

status_t ApplicationCase::PostToApplication(uint32 what)
{
    return fApp->PostMessage(what);
}

bool ApplicationCase::HoldApplication()
{
    return fPinger.Hold(fApp);
}

void ApplicationCase::ReleaseApplication()
{
    fPinger.Release();
}

std::vector<BString> ApplicationCase::ShownTitles()
{
    std::vector<BString> titles;
    for (BWindow* window : User().ShownWindows())
        titles.push_back(User().WindowTitle(window));
    return titles;
}

std::vector<BString> ApplicationCase::AlertTexts(BWindow* window)
{
    return WindowReader(User()).AlertTexts(window);
}

bool ApplicationCase::CloseEntryWindow(BWindow* window)
{
    BInterfaceTester& user = User();
    if (!user.CloseWindow(window))
        return false;
    // A new entry's window asks even when untouched: its controls set defaults the record lacks.
    bool prompted = false;
    bool settled = user.WaitFor([&] {
        if (fQuit.load() || user.WaitForWindowClosed(window, 0))
            return true;
        for (BWindow* shown : user.ShownWindows()) {
            if (user.WindowTitle(shown) == "Save")
                prompted = true;
        }
        return prompted;
    });
    if (!settled)
        return false;
    if (prompted && !user.PressAlertButton("Don't Save"))
        return false;
    return WaitForWindowGone(window);
}

bool ApplicationCase::WaitForWindowGone(BWindow* window)
{
    // The display stops with the application: a window's closing can no longer be seen then.
    return User().WaitFor([&] { return fQuit.load() || User().WaitForWindowClosed(window, 0); });
}

BString ApplicationCase::Shown(BWindow* window, const char* viewName)
{
    return WindowReader(User()).Shown(window, viewName);
}
