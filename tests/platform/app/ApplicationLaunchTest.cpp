#include "tests/support/Files.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The launches and the instances in this process meet on it.
const bool kSessionBus = SessionBus::UseForTestProgram();

// Real applications, one process each, on the test's private session bus.
class ApplicationLaunchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (SessionBus::ForTestProgram() == nullptr)
            GTEST_SKIP() << "no private session bus: " << SessionBus::TestProgramProblem();
        fFolder = fTemp.Path();
        ASSERT_FALSE(fFolder.empty());
    }

    TestProcess::Options App(const std::string& what, std::vector<std::string> arguments, int quitAfter = 1)
    {
        TestProcess::Options options;
        options.program = LAUNCH_APP_HELPER;
        options.arguments = std::move(arguments);
        options.environment["LAUNCH_SIGNATURE"] = "application/x-vnd.wendlow-test-app-" + what;
        options.environment["LAUNCH_QUIT_AFTER"] = std::to_string(quitAfter);
        options.directory = fFolder;
        return options;
    }

    TempFolder fTemp;
    std::string fFolder;
};

TEST_F(ApplicationLaunchTest, LaterLaunchesReachTheRunningInstanceAsLaunchMessages)
{
    TestProcess instance(App("deliver", { "first" }, 3));
    ASSERT_EQ(instance.ReadLine(), "argv first");

    TestProcess task(App("deliver", { "task" }));
    const TestProcess::Outcome& handed = task.Finish();
    EXPECT_EQ(handed.status, 0) << handed.err;
    EXPECT_EQ(handed.out, "") << "no hook runs in the later launch";
    EXPECT_EQ(handed.err, "");

    fs::create_directories(fFolder + "/Tasks");
    TestProcess open(App("deliver", { "--open", "Tasks/1766361600", "/elsewhere/b", "Tasks/../c" }));
    EXPECT_EQ(open.Finish().status, 0) << open.Finish().err;

    const TestProcess::Outcome& served = instance.Finish();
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
    TestProcess::Options options = App("quit", { "first" }, 3);
    options.environment["LAUNCH_BLOCK_FIFO"] = fifo;
    TestProcess instance(options);
    ASSERT_EQ(instance.ReadLine(), "argv first");

    // The application thread now waits in the hook of "block"; "after" is taken meanwhile and queued.
    TestProcess block(App("quit", { "block" }));
    EXPECT_EQ(block.Finish().status, 0) << block.Finish().err;
    ASSERT_EQ(instance.ReadLine(), "argv block");
    TestProcess after(App("quit", { "after" }));
    EXPECT_EQ(after.Finish().status, 0) << after.Finish().err;

    // The hook goes on and quits, as at the close of the last window, with "after" still in the queue.
    int fd = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "\n", 1), 1);
    close(fd);

    const TestProcess::Outcome& served = instance.Finish();
    EXPECT_EQ(served.status, 0) << served.err;
    EXPECT_EQ(served.out, "argv after\nquit\n") << "the launch that was taken is not lost";
}

TEST_F(ApplicationLaunchTest, QuitApplicationHandsTheNextLaunchItsOwnInstance)
{
    {
        TestProcess first(App("again", { "one" }));
        const TestProcess::Outcome& outcome = first.Finish();
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, "argv one\nquit\n");
    }
    TestProcess second(App("again", { "two" }));
    const TestProcess::Outcome& outcome = second.Finish();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "argv two\nquit\n") << "the name went with the first instance";
}

} // namespace
