#include "tests/support/Files.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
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
    EXPECT_EQ(open.Finish().status, 1) << "handed over, though its paths lead to no file: " << open.Finish().err;

    const TestProcess::Outcome& served = instance.Finish();
    EXPECT_EQ(served.status, 0) << served.err;
    EXPECT_EQ(served.out,
        "argv task\n"
        "refs "
            + fFolder + "/Tasks/1766361600 /elsewhere/b " + fFolder
            + "/c\n"
              "quit\n");
}

// A launch of 200,000 arguments (a folder's worth of files chosen at once) reaches the running instance
// whole, in order, before the newcomer gives up waiting and runs as a second instance.
TEST_F(ApplicationLaunchTest, LaunchOfManyArgumentsIsHandedOverWhole)
{
    constexpr int kArguments = 200'000;
    // The kernel gives a command line a quarter of the stack limit; 8 MiB leaves too little room.
    struct rlimit stack;
    ASSERT_EQ(getrlimit(RLIMIT_STACK, &stack), 0);
    const struct rlimit before = stack;
    if (stack.rlim_cur != RLIM_INFINITY && stack.rlim_cur < (64u << 20)) {
        stack.rlim_cur = stack.rlim_max == RLIM_INFINITY ? (64u << 20) : std::min<rlim_t>(stack.rlim_max, 64u << 20);
        if (stack.rlim_cur < (24u << 20) || setrlimit(RLIMIT_STACK, &stack) != 0)
            GTEST_SKIP() << "the stack limit leaves no room for a command line of " << kArguments << " words";
    }

    TestProcess instance(App("many", { "first" }, 2));
    ASSERT_EQ(instance.ReadLine(), "argv first");
    std::vector<std::string> words;
    std::string expected = "argv";
    for (int i = 0; i < kArguments; i++) {
        words.push_back("w" + std::to_string(i));
        expected += " " + words.back();
    }
    TestProcess many(App("many", words));
    const TestProcess::Outcome handed = many.Finish();
    setrlimit(RLIMIT_STACK, &before);
    EXPECT_EQ(handed.status, 0) << handed.err.substr(0, 2000);
    EXPECT_EQ(handed.out, "") << "no hook runs in the later launch: it is no second instance";
    EXPECT_EQ(handed.err, "");

    const TestProcess::Outcome& served = instance.Finish();
    EXPECT_EQ(served.status, 0) << served.err;
    EXPECT_TRUE(served.out == expected + "\nquit\n")
        << "the instance received " << served.out.size() << " bytes, not " << expected.size() + 6;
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
