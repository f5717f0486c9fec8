#include "ChildProcess.h"
#include "PrivateBus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Real applications, one process each, on the test's private session bus.
class ApplicationLaunchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (session_bus() == nullptr)
            GTEST_SKIP() << "no private session bus: " << session_bus_problem();
        char pattern[] = "/tmp/application-launch-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fFolder = pattern;
    }

    void TearDown() override
    {
        if (!fFolder.empty())
            fs::remove_all(fFolder);
    }

    ChildProcess::Options App(const std::string& what, std::vector<std::string> arguments, int quitAfter = 1)
    {
        ChildProcess::Options options;
        options.program = LAUNCH_APP_HELPER;
        options.arguments = std::move(arguments);
        options.environment["LAUNCH_SIGNATURE"] = "application/x-vnd.wendlow-test-app-" + what;
        options.environment["LAUNCH_QUIT_AFTER"] = std::to_string(quitAfter);
        options.directory = fFolder;
        return options;
    }

    std::string fFolder;
};

TEST_F(ApplicationLaunchTest, LaterLaunchesReachTheRunningInstanceAsLaunchMessages)
{
    ChildProcess instance(App("deliver", { "first" }, 3));
    ASSERT_EQ(instance.ReadLine(), "argv first");

    ChildProcess task(App("deliver", { "task" }));
    const ChildProcess::Outcome& handed = task.Finish();
    EXPECT_EQ(handed.status, 0) << handed.err;
    EXPECT_EQ(handed.out, "") << "no hook runs in the later launch";
    EXPECT_EQ(handed.err, "");

    fs::create_directories(fFolder + "/Tasks");
    ChildProcess open(App("deliver", { "--open", "Tasks/1766361600", "/elsewhere/b", "Tasks/../c" }));
    EXPECT_EQ(open.Finish().status, 0) << open.Finish().err;

    const ChildProcess::Outcome& served = instance.Finish();
    EXPECT_EQ(served.status, 0) << served.err;
    EXPECT_EQ(served.out,
        "argv task\n"
        "refs "
            + fFolder + "/Tasks/1766361600 /elsewhere/b " + fFolder
            + "/c\n"
              "quit\n");
}

TEST_F(ApplicationLaunchTest, TakenLaunchIsDeliveredEvenWhenTheApplicationQuitsFirst)
{
    const std::string fifo = fFolder + "/block";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ChildProcess::Options options = App("quit", { "first" }, 3);
    options.environment["LAUNCH_BLOCK_FIFO"] = fifo;
    ChildProcess instance(options);
    ASSERT_EQ(instance.ReadLine(), "argv first");

    // The application thread now waits in the hook of "block"; "after" is taken meanwhile and queued.
    ChildProcess block(App("quit", { "block" }));
    EXPECT_EQ(block.Finish().status, 0) << block.Finish().err;
    ASSERT_EQ(instance.ReadLine(), "argv block");
    ChildProcess after(App("quit", { "after" }));
    EXPECT_EQ(after.Finish().status, 0) << after.Finish().err;

    // The hook goes on and quits, as at the close of the last window, with "after" still in the queue.
    int fd = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "\n", 1), 1);
    close(fd);

    const ChildProcess::Outcome& served = instance.Finish();
    EXPECT_EQ(served.status, 0) << served.err;
    EXPECT_EQ(served.out, "argv after\nquit\n") << "the launch that was taken is not lost";
}

TEST_F(ApplicationLaunchTest, QuitApplicationHandsTheNextLaunchItsOwnInstance)
{
    {
        ChildProcess first(App("again", { "one" }));
        const ChildProcess::Outcome& outcome = first.Finish();
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, "argv one\nquit\n");
    }
    ChildProcess second(App("again", { "two" }));
    const ChildProcess::Outcome& outcome = second.Finish();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "argv two\nquit\n") << "the name went with the first instance";
}

} // namespace
