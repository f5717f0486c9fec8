#include "tests/support/TempFolder.h"
#include "tests/support/TestProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The program a process runs now, as the kernel sees it.
std::string ExecutableOf(pid_t pid)
{
    char target[PATH_MAX];
    const ssize_t length = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof(target) - 1);
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

// With no instance to take it (no session bus at all here), the launcher becomes the full program in
// its own process: same pid, same command line, the full program's word on why it runs alone.
void ExpectBecomesTheProgram(const std::string& launcher, const std::string& program, const std::string& home)
{
    TestProcess::Options options;
    options.program = launcher;
    options.arguments = { "task" };
    options.directory = home;
    options.environment = { { "DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/wendlow-launcher-test" },
        { "QT_QPA_PLATFORM", "offscreen" }, { "HOME", home }, { "XDG_CONFIG_HOME", home + "/.config" },
        { "XDG_RUNTIME_DIR", home } };
    TestProcess launch(options);
    ASSERT_TRUE(launch.Started()) << launch.Problem();
    // The first line on standard error comes from the full program's own launch.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (launch.Errors().find("running as an instance of its own") == std::string::npos && launch.Running()
        && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(launch.Errors().find("wendlow: no session D-Bus"), std::string::npos) << launch.Describe();
    EXPECT_TRUE(launch.Running()) << launch.Describe();
    EXPECT_EQ(fs::weakly_canonical(ExecutableOf(launch.Pid())), fs::weakly_canonical(program));
    launch.Kill();
}

TEST(LauncherTest, BecomesTheFullProgramInTheBuildTree)
{
    TempFolder home;
    ExpectBecomesTheProgram(WENDLOW_PROGRAM, WENDLOW_APP, home.Path());
}

TEST(LauncherTest, BecomesTheFullProgramOnceInstalled)
{
    TempFolder folder;
    const std::string prefix = folder.Path() + "/a prefix";
    TestProcess::Options install;
    install.program = "cmake";
    install.arguments = { "--install", BUILD_DIR, "--prefix", prefix };
    install.mergeErrors = true;
    install.environment["DESTDIR"] = std::nullopt;
    TestProcess installing(install);
    const TestProcess::Outcome& installed = installing.Finish(std::chrono::seconds(120));
    ASSERT_EQ(installed.status, 0) << installed.out;
    ASSERT_TRUE(fs::exists(prefix + "/libexec/wendlow/wendlow-app"));
    fs::create_directories(folder.Path() + "/home");
    ExpectBecomesTheProgram(prefix + "/bin/wendlow", prefix + "/libexec/wendlow/wendlow-app", folder.Path() + "/home");
}

// Over SSH, or from a service: no display, and no instance on any bus. --help and --version are
// answered all the same; every other launch says in one line that it needs a display, and fails.
TEST(LauncherTest, WithoutADisplayHelpAndVersionAnswerAndAnyOtherLaunchSaysWhyItCannotRun)
{
    struct Row {
        std::vector<std::string> arguments;
        // The toolkit's platform, when one is named.
        std::optional<std::string> platform;
        int status;
        // The start of standard output, or of the one line of standard error.
        std::string said;
    };
    const std::string usage = "usage: wendlow task | appointment\n";
    const std::string noDisplay = "wendlow: no display to show windows on";
    const Row rows[] = {
        { { "--help" }, std::nullopt, 0, usage },
        { { "-h" }, std::nullopt, 0, usage },
        { { "--version" }, std::nullopt, 0, std::string("wendlow ") + WENDLOW_VERSION + "\n" },
        { { "--help" }, "xcb", 0, usage },
        { { "task" }, std::nullopt, 1, noDisplay },
        { {}, std::nullopt, 1, noDisplay },
        { { "--open", "Tasks/1" }, std::nullopt, 1, noDisplay },
        { { "--browse" }, std::nullopt, 1, noDisplay },
        { { "appointment" }, "xcb", 1, noDisplay },
    };
    TempFolder home;
    for (const Row& row : rows) {
        SCOPED_TRACE((row.arguments.empty() ? std::string("(none)") : row.arguments[0]) + " "
            + row.platform.value_or("(no platform)"));
        TestProcess::Options options;
        options.program = WENDLOW_PROGRAM;
        options.arguments = row.arguments;
        options.directory = home.Path();
        options.clearEnvironment = true;
        options.environment = { { "HOME", home.Path() }, { "PATH", "/usr/bin:/bin" },
            { "DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/wendlow-launcher-test" },
            { "XDG_RUNTIME_DIR", home.Path() }, { "XDG_CONFIG_HOME", home.Path() + "/.config" } };
        if (row.platform)
            options.environment["QT_QPA_PLATFORM"] = *row.platform;
        TestProcess launch(options);
        const TestProcess::Outcome& outcome = launch.Finish();
        EXPECT_EQ(outcome.status, row.status) << outcome.out << outcome.err;
        if (row.status == 0) {
            EXPECT_EQ(outcome.out.substr(0, row.said.size()), row.said) << outcome.out;
            EXPECT_EQ(outcome.err, "");
        } else {
            EXPECT_EQ(outcome.out, "");
            EXPECT_EQ(outcome.err.substr(0, row.said.size()), row.said) << outcome.err;
            EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        }
    }
}

} // namespace
