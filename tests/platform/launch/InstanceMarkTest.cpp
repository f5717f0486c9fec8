#include <launch/InstanceMark.h>

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string kName = "application.x-vnd.wendlow-test";

// Each case with a runtime folder and a bus address of its own, put back afterwards.
class InstanceMarkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Save("XDG_RUNTIME_DIR", &fRuntimeBefore);
        Save("DBUS_SESSION_BUS_ADDRESS", &fBusBefore);
        fRuntime = fRoot.Path() + "/runtime";
        ASSERT_EQ(mkdir(fRuntime.c_str(), 0700), 0);
        setenv("XDG_RUNTIME_DIR", fRuntime.c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/test/one", 1);
    }

    void TearDown() override
    {
        Restore("XDG_RUNTIME_DIR", fRuntimeBefore);
        Restore("DBUS_SESSION_BUS_ADDRESS", fBusBefore);
    }

    static void Save(const char* name, std::optional<std::string>* value)
    {
        const char* set = getenv(name);
        *value = set != nullptr ? std::optional<std::string>(set) : std::nullopt;
    }

    static void Restore(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }

    TempFolder fRoot;
    std::string fRuntime;
    std::optional<std::string> fRuntimeBefore;
    std::optional<std::string> fBusBefore;
};

TEST_F(InstanceMarkTest, HeldUntilReleasedOrItsHolderEnds)
{
    EXPECT_TRUE(InstanceMark::Free(kName)) << "no mark made yet";
    {
        InstanceMark mark(kName);
        ASSERT_TRUE(mark.Hold());
        EXPECT_FALSE(InstanceMark::Free(kName));
        InstanceMark other(kName);
        EXPECT_FALSE(other.Hold()) << "one holder at a time";
        mark.Release();
        EXPECT_TRUE(InstanceMark::Free(kName));
        ASSERT_TRUE(other.Hold());
        EXPECT_FALSE(InstanceMark::Free(kName));
    }
    EXPECT_TRUE(InstanceMark::Free(kName)) << "let go with its object";

    // A holder that is killed lets go too, and a look does not take the mark from the next holder.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        InstanceMark mark(kName);
        const char held = mark.Hold() ? 'y' : 'n';
        (void)!write(ready[1], &held, 1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    close(ready[0]);
    ASSERT_EQ(held, 'y');
    EXPECT_FALSE(InstanceMark::Free(kName));
    EXPECT_FALSE(InstanceMark::Free(kName)) << "looking twice takes nothing";
    kill(holder, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(InstanceMark::Free(kName));
}

TEST_F(InstanceMarkTest, OneMarkPerBusAndName)
{
    InstanceMark mark(kName);
    ASSERT_TRUE(mark.Hold());
    EXPECT_TRUE(InstanceMark::Free(kName + "-other"));
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/test/two", 1);
    EXPECT_TRUE(InstanceMark::Free(kName)) << "another session bus has an instance of its own";
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_TRUE(InstanceMark::Free(kName));
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/test/one", 1);
    EXPECT_FALSE(InstanceMark::Free(kName));
}

// Wherever the mark cannot be trusted, nothing is said free (the bus is asked) and nothing is held.
TEST_F(InstanceMarkTest, NeitherFreeNorHeldWhereItCannotBeTrusted)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& runtime, const std::string& mark)> make;
    };
    const std::vector<Case> cases = {
        { "no runtime folder", [](const std::string&, const std::string&) { unsetenv("XDG_RUNTIME_DIR"); } },
        { "a relative runtime folder",
            [](const std::string&, const std::string&) { setenv("XDG_RUNTIME_DIR", "runtime", 1); } },
        { "a runtime folder others may enter",
            [](const std::string& runtime, const std::string&) { chmod(runtime.c_str(), 0755); } },
        { "a runtime folder that is a link",
            [this](const std::string& runtime, const std::string&) {
                const std::string link = fRoot.Path() + "/link";
                ASSERT_EQ(symlink(runtime.c_str(), link.c_str()), 0);
                setenv("XDG_RUNTIME_DIR", link.c_str(), 1);
            } },
        { "a link at the mark",
            [this](const std::string&, const std::string& mark) {
                const std::string target = fRoot.Path() + "/target";
                std::ofstream(target) << "";
                ASSERT_EQ(symlink(target.c_str(), mark.c_str()), 0);
            } },
        { "a folder at the mark",
            [](const std::string&, const std::string& mark) { ASSERT_EQ(mkdir(mark.c_str(), 0700), 0); } },
        { "a pipe at the mark",
            [](const std::string&, const std::string& mark) { ASSERT_EQ(mkfifo(mark.c_str(), 0600), 0); } },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const std::string runtime = fRoot.Path() + "/runtime-" + std::to_string(&each - cases.data());
        ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        const std::string path = InstanceMark::PathFor(kName);
        ASSERT_EQ(path.rfind(runtime + "/", 0), 0u) << path;
        each.make(runtime, path);
        EXPECT_FALSE(InstanceMark::Free(kName));
        InstanceMark mark(kName);
        EXPECT_FALSE(mark.Hold());
        chmod(runtime.c_str(), 0700);
    }
}

} // namespace
