/*
 * Checks how launches of one application find each other over the session bus: the first takes a
 * bus name derived from the signature and serves, later ones hand it their command line and exit.
 * The roster sits either in this process, with Received recording what its sink gets, or in helper
 * processes whose exit status and output tell which role they took. The name mapping and path
 * resolution need no bus; the fixture's tests skip when no private bus is there. Launch comes
 * before Serve, and Stop gives the name up so that a newcomer can take it.
 */
#include <app/LaunchRoster.h>

#include "tests/support/Files.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The launches and the instances in this process meet on it.
const bool kSessionBus = SessionBus::UseForTestProgram();

// The exit statuses of the helper program's main; they have to change together with it.
constexpr int kHandedOver = 0;
constexpr int kWasInstance = 3;
constexpr int kRanAlone = 4;

// Whether the bus has an owner for the name, asked with the bus's own tool.
bool NameHasOwner(const std::string& name)
{
    // dbus-send prints the reply as "boolean true" or "boolean false". If the tool fails there is
    // no such text, and the result is false as well.
    TestProcess::Options options;
    options.program = "dbus-send";
    options.arguments = { "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus.NameHasOwner", "string:" + name };
    TestProcess ask(options);
    return ask.Finish().out.find("boolean true") != std::string::npos;
}

// Each case uses a signature of its own, so the cases never meet on the shared bus.
std::string SignatureFor(const char* what)
{
    return std::string("application/x-vnd.wendlow-test-") + what;
}

// Hand-overs as the instance's sink saw them.
struct Received {
    // The sink runs while the test thread waits for a launch to exit, so the recorded lists are
    // shared between threads and read as copies made under this lock.
    std::mutex lock;
    std::vector<std::vector<std::string>> launches;
    std::vector<std::string> folders;
    // Given back for each hand-over, which is recorded first; a refused launch therefore still
    // counts in launches.
    status_t answer = B_OK;

    LaunchRoster::Sink Sink()
    {
        return [this](const LaunchRoster::CommandLine& handed) {
            std::lock_guard<std::mutex> guard(lock);
            launches.push_back(handed.argv);
            folders.push_back(handed.workingDirectory);
            return answer;
        };
    }

    std::vector<std::vector<std::string>> Taken()
    {
        std::lock_guard<std::mutex> guard(lock);
        return launches;
    }

    std::vector<std::string> Folders()
    {
        std::lock_guard<std::mutex> guard(lock);
        return folders;
    }
};

class LaunchRosterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so a machine without
        // a bus reports skipped tests, not failures.
        if (SessionBus::ForTestProgram() == nullptr)
            GTEST_SKIP() << "no private session bus: " << SessionBus::TestProgramProblem();
        fFolder = fTemp.Path();
        ASSERT_FALSE(fFolder.empty());
    }

    // serve becomes LAUNCH_SERVE, the number of hand-overs a helper waits for if it turns out to
    // be the instance. With the default 0 it then exits at once with status 3, which suits
    // launches that are expected to hand over. The folder is the helper's working directory, so
    // relative paths resolve there.
    TestProcess::Options Helper(const std::string& signature, std::vector<std::string> arguments, int serve = 0)
    {
        TestProcess::Options options;
        options.program = LAUNCH_HELPER;
        options.arguments = std::move(arguments);
        options.environment["LAUNCH_SIGNATURE"] = signature;
        options.environment["LAUNCH_SERVE"] = std::to_string(serve);
        options.directory = fFolder;
        return options;
    }

    TempFolder fTemp;
    std::string fFolder;
};

TEST(LaunchRosterNameTest, SignatureMapsToAValidBusName)
{
    // The slash becomes a dot, capitals become small, and a byte the bus does not allow becomes an
    // underscore: "3d+view" gives "_3d_view", with one more in front because an element must not
    // begin with a digit. The accented letter is two bytes in UTF-8 and so gives two underscores.
    // A signature with a missing or empty part has no name.
    const struct {
        const char* signature;
        const char* name;
    } cases[] = {
        { "application/x-vnd.wendlow", "application.x-vnd.wendlow" },
        { "Application/X-Vnd.Wendlow", "application.x-vnd.wendlow" },
        { "application/x-vnd.wendlow_2", "application.x-vnd.wendlow_2" },
        { "application/x-vnd.3d+view", "application.x-vnd._3d_view" },
        { "application/x-vnd.caf\xc3\xa9", "application.x-vnd.caf__" },
        { "wendlow", "" },
        { "application//wendlow", "" },
        { "application/x-vnd.", "" },
        { "/x-vnd.wendlow", "" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(LaunchRoster::BusNameFor(c.signature), c.name) << "signature \"" << c.signature << "\"";
    EXPECT_EQ(LaunchRoster::BusNameFor(nullptr), "");
    // The 12 characters of "application/" and 250 more make 262, above the 255 that a bus name may
    // have, so the result is empty.
    EXPECT_EQ(LaunchRoster::BusNameFor(("application/" + std::string(250, 'a')).c_str()), "");
}

TEST(LaunchRosterNameTest, OpenPathsBecomeAbsoluteAndEverythingElseStaysAsItIs)
{
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof(here)), nullptr);
    const std::string cwd = here;
    // Only an "--open" right after the program makes the rest paths; then even "-dash" is a path.
    // The paths are joined to the working directory but not tidied, so "../up" keeps its dots, and
    // bytes that are no UTF-8 pass through unchanged.
    const struct {
        std::vector<std::string> argv;
        std::vector<std::string> expected;
    } cases[] = {
        { { "wendlow", "task" }, { "wendlow", "task" } },
        { { "wendlow", "task", "notes/x" }, { "wendlow", "task", "notes/x" } },
        { { "wendlow", "task", "--open", "x" }, { "wendlow", "task", "--open", "x" } },
        { { "wendlow", "--open", "Tasks/1", "/abs/2", "../up", "with space", "-dash" },
            { "wendlow", "--open", cwd + "/Tasks/1", "/abs/2", cwd + "/../up", cwd + "/with space", cwd + "/-dash" } },
        { { "wendlow", "--open", "caf\xff\xfe" }, { "wendlow", "--open", cwd + "/caf\xff\xfe" } },
        { { "wendlow", "--open" }, { "wendlow", "--open" } },
        { { "wendlow" }, { "wendlow" } },
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv;
        for (const std::string& a : c.argv)
            argv.push_back(a.c_str());
        EXPECT_EQ(LaunchRoster::ResolveCommandLine(static_cast<int>(argv.size()), argv.data()), c.expected)
            << "first case argument: " << c.argv.back();
    }
}

TEST(LaunchRosterNameTest, RelativePathIsDroppedWhenTheWorkingDirectoryIsGone)
{
    char pattern[] = "/tmp/launch-gone-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    int back = open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(back, 0);
    ASSERT_EQ(chdir(pattern), 0);
    // Removing the folder the process stands in makes getcwd fail, so "Tasks/1" has no absolute
    // form and is left out, while "/abs/2" needs none and stays.
    ASSERT_EQ(rmdir(pattern), 0);
    const char* argv[] = { "wendlow", "--open", "Tasks/1", "/abs/2" };
    std::vector<std::string> resolved = LaunchRoster::ResolveCommandLine(4, argv);
    // Back before the result is checked, so the other tests do not run in a removed folder.
    ASSERT_EQ(fchdir(back), 0);
    close(back);
    EXPECT_EQ(resolved, (std::vector<std::string> { "wendlow", "--open", "/abs/2" }));
}

TEST_F(LaunchRosterTest, FirstLaunchOwnsTheNameUntilItGoes)
{
    const std::string signature = SignatureFor("first");
    const std::string name = LaunchRoster::BusNameFor(signature.c_str());
    {
        // Lives in a block of its own so that its destructor has run before the name is asked for
        // again.
        LaunchRoster roster(signature.c_str());
        const char* argv[] = { "wendlow", "task" };
        ASSERT_EQ(roster.Launch(2, argv), LaunchRoster::B_LAUNCH_INSTANCE);
        EXPECT_EQ(roster.CurrentRole(), LaunchRoster::B_LAUNCH_INSTANCE);
        EXPECT_TRUE(NameHasOwner(name)) << name;
    }
    EXPECT_FALSE(NameHasOwner(name)) << "released when the instance went";
}

TEST_F(LaunchRosterTest, LaterLaunchHandsItsCommandLineOverOnceAndExitsZero)
{
    const std::string signature = SignatureFor("hand-over");
    LaunchRoster roster(signature.c_str());
    const char* argv[] = { "wendlow" };
    ASSERT_EQ(roster.Launch(1, argv), LaunchRoster::B_LAUNCH_INSTANCE);
    Received received;
    roster.Serve(received.Sink());

    const std::string folder = fFolder;
    // The empty argument and the odd byte must survive the bus, and the relative path arrives
    // already resolved against the launch's folder, not the instance's.
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> expected;
    } cases[] = {
        { { "task" }, { "task" } },
        { { "appointment", "two words", "" }, { "appointment", "two words", "" } },
        { { "--open", "Tasks/1766361600", "/elsewhere/a b", "caf\xff" },
            { "--open", folder + "/Tasks/1766361600", "/elsewhere/a b", folder + "/caf\xff" } },
        { {}, {} },
    };
    size_t before = 0;
    for (const auto& c : cases) {
        TestProcess launch(Helper(signature, c.arguments));
        const TestProcess::Outcome& outcome = launch.Finish();
        EXPECT_EQ(outcome.status, kHandedOver) << outcome.err;
        EXPECT_EQ(outcome.err, "");
        // The reply comes after the sink has taken it, so it is there once the launch has exited.
        std::vector<std::vector<std::string>> taken = received.Taken();
        // before is the count after the previous case, so one more means neither a lost nor a
        // doubled hand-over.
        ASSERT_EQ(taken.size(), before + 1) << "each hand-over arrives exactly once";
        std::vector<std::string> expected = { LAUNCH_HELPER };
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(taken.back(), expected);
        EXPECT_EQ(received.Folders().back(), folder) << "the folder the launch was started in";
        before = taken.size();
    }
}

TEST_F(LaunchRosterTest, HandOverThatArrivesBeforeServeWaitsForIt)
{
    const std::string signature = SignatureFor("early");
    LaunchRoster roster(signature.c_str());
    const char* argv[] = { "wendlow" };
    ASSERT_EQ(roster.Launch(1, argv), LaunchRoster::B_LAUNCH_INSTANCE);
    // The roster owns the name but has no sink yet. The child may call before or after Serve; a
    // call that comes first is held until there is a sink, so Finish must come after Serve or it
    // could wait for a reply that cannot come.
    TestProcess launch(Helper(signature, { "task" }));
    Received received;
    roster.Serve(received.Sink());
    const TestProcess::Outcome& outcome = launch.Finish();
    EXPECT_EQ(outcome.status, kHandedOver) << outcome.err;
    ASSERT_EQ(received.Taken().size(), 1u);
    EXPECT_EQ(received.Taken()[0].back(), "task");
}

TEST_F(LaunchRosterTest, QuittingInstanceRefusesAndTheNewcomerBecomesTheInstance)
{
    // Two ways to be no longer available: a sink that answers B_NOT_ALLOWED, and a roster already
    // stopped. In the first the sink is asked once and records the launch it refuses, so Taken
    // holds one; in the second it is never reached, so Taken stays empty.
    enum Quit { kLooperRefuses, kStoppedBefore };
    for (Quit quit : { kLooperRefuses, kStoppedBefore }) {
        SCOPED_TRACE(quit == kLooperRefuses ? "the looper no longer takes messages" : "the roster was stopped");
        const std::string signature = SignatureFor(quit == kLooperRefuses ? "refuse" : "stopped");
        LaunchRoster roster(signature.c_str());
        const char* argv[] = { "wendlow" };
        ASSERT_EQ(roster.Launch(1, argv), LaunchRoster::B_LAUNCH_INSTANCE);
        Received received;
        received.answer = B_NOT_ALLOWED;
        roster.Serve(received.Sink());
        if (quit == kStoppedBefore)
            roster.Stop();

        // Serves one hand-over, so it stays until the third launch has come and then exits with
        // status 3.
        TestProcess newcomer(Helper(signature, { "task" }, 1));
        EXPECT_EQ(newcomer.ReadLine(), "instance");
        EXPECT_EQ(received.Taken().size(), quit == kLooperRefuses ? 1u : 0u);

        // The next launch reaches the new instance, not the old one.
        TestProcess third(Helper(signature, { "third" }));
        EXPECT_EQ(third.Finish().status, kHandedOver) << third.Finish().err;
        const TestProcess::Outcome& outcome = newcomer.Finish();
        EXPECT_EQ(outcome.status, kWasInstance) << outcome.err;
        EXPECT_EQ(outcome.out, "third\n");
        EXPECT_EQ(received.Taken().size(), quit == kLooperRefuses ? 1u : 0u);
    }
}

// An instance whose bus dispatch stalls for longer than any call's time limit still gets the launch,
// once: the newcomer waits for it rather than running as a second instance beside it.
TEST_F(LaunchRosterTest, SlowInstanceGetsTheLaunchOnceAndNoSecondInstanceStarts)
{
    const std::string signature = SignatureFor("slow");
    TestProcess::Options slow = Helper(signature, {}, 1);
    slow.environment["LAUNCH_SINK_DELAY_MS"] = "6000";
    TestProcess instance(slow);
    ASSERT_EQ(instance.ReadLine(), "instance");

    TestProcess newcomer(Helper(signature, { "task" }));
    // Printed before the sink sleeps, so from here the instance is known to hold the call while it
    // answers nothing.
    ASSERT_EQ(instance.ReadLine(), "arrived");
    const TestProcess::Outcome& handed = newcomer.Finish(std::chrono::seconds(30));
    EXPECT_EQ(handed.status, kHandedOver) << handed.err;
    EXPECT_EQ(handed.out, "") << "the newcomer never became an instance";
    const TestProcess::Outcome& served = instance.Finish(std::chrono::seconds(30));
    EXPECT_EQ(served.status, kWasInstance) << served.err;
    EXPECT_EQ(served.out, "task\n") << "the launch arrived exactly once";
}

// An instance that never answers keeps the newcomer waiting while it is on the bus; once it has gone
// (it did not take the launch), the newcomer becomes the instance and nothing is lost.
TEST_F(LaunchRosterTest, NewcomerWaitsForAStuckInstanceAndTakesOverWhenItGoes)
{
    const std::string signature = SignatureFor("stuck");
    TestProcess::Options stuck = Helper(signature, {}, 1);
    // Ten minutes, so the sink does not come back within the test; the instance ends by being
    // killed.
    stuck.environment["LAUNCH_SINK_DELAY_MS"] = "600000";
    TestProcess instance(stuck);
    ASSERT_EQ(instance.ReadLine(), "instance");

    TestProcess newcomer(Helper(signature, { "task" }));
    ASSERT_EQ(instance.ReadLine(), "arrived");
    // Longer than the bus's own calls may take: the hand-over has no limit of its own.
    EXPECT_EQ(newcomer.Wait(std::chrono::seconds(4)), std::nullopt) << newcomer.Describe();
    // Still waiting and still silent: an "instance" line here would mean a second instance beside
    // the stuck one.
    EXPECT_EQ(newcomer.Output(), "");

    instance.Kill();
    EXPECT_EQ(newcomer.ReadLine(std::chrono::seconds(20)), "instance") << newcomer.Describe();
    // With a serve count of 0 the newcomer leaves with status 3 right after it became the
    // instance, without waiting for a hand-over.
    const TestProcess::Outcome& outcome = newcomer.Finish();
    EXPECT_EQ(outcome.status, kWasInstance) << outcome.err;
}

TEST_F(LaunchRosterTest, StopIfKeepsServingWhileItIsToldNotToStop)
{
    const std::string signature = SignatureFor("stop-if");
    LaunchRoster roster(signature.c_str());
    const char* argv[] = { "wendlow" };
    ASSERT_EQ(roster.Launch(1, argv), LaunchRoster::B_LAUNCH_INSTANCE);
    Received received;
    roster.Serve(received.Sink());

    // The callback decides: false leaves the name and the sink in place, which the next launch
    // proves by being handed over.
    EXPECT_FALSE(roster.StopIf([] { return false; }));
    TestProcess kept(Helper(signature, { "kept" }));
    EXPECT_EQ(kept.Finish().status, kHandedOver) << kept.Finish().err;
    ASSERT_EQ(received.Taken().size(), 1u);

    EXPECT_TRUE(roster.StopIf([] { return true; }));
    EXPECT_TRUE(roster.StopIf([] { return false; })) << "once stopped, there is nothing left to keep";
    // The name is free after the stop, so this launch finds no instance and becomes one itself;
    // the sink's count stays at 1.
    TestProcess after(Helper(signature, { "after" }));
    EXPECT_EQ(after.Finish().status, kWasInstance) << after.Finish().err;
    EXPECT_EQ(received.Taken().size(), 1u);
}

// Asked with the bus's own tool, the instance describes what it serves; other calls are still turned away.
TEST_F(LaunchRosterTest, InstanceAnswersIntrospectionAndRefusesUnknownCalls)
{
    const std::string signature = SignatureFor("introspect");
    LaunchRoster roster(signature.c_str());
    const char* argv[] = { "wendlow" };
    ASSERT_EQ(roster.Launch(1, argv), LaunchRoster::B_LAUNCH_INSTANCE);
    Received received;
    roster.Serve(received.Sink());

    auto call = [&](const std::string& method, std::vector<std::string> arguments = {}) {
        TestProcess::Options options;
        options.program = "dbus-send";
        options.arguments = { "--session", "--print-reply", "--dest=" + roster.BusName(), LaunchRosterPath, method };
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        TestProcess send(options);
        return send.Finish();
    };
    const std::string interface = LaunchRosterInterface;
    const TestProcess::Outcome introspected = call("org.freedesktop.DBus.Introspectable.Introspect");
    EXPECT_EQ(introspected.status, 0) << introspected.err;
    // The parts are looked for one at a time, so the order and layout of the XML may change; "aay"
    // is a list of byte strings, which lets arguments hold bytes that are no UTF-8.
    for (const std::string& part :
        { "<interface name=\"" + interface + "\">", std::string("<method name=\"HandOver\">"),
            std::string("<arg name=\"argv\" type=\"aay\" direction=\"in\"/>"),
            std::string("<arg name=\"cwd\" type=\"ay\" direction=\"in\"/>"),
            std::string("<interface name=\"org.freedesktop.DBus.Introspectable\">") }) {
        EXPECT_NE(introspected.out.find(part), std::string::npos) << part << " in " << introspected.out;
    }

    // dbus-send's "array:byte:1" is a plain byte array, signature ay. HandOver takes aay and ay,
    // so the second case fails on the first argument: a right name with a wrong signature is
    // refused like an unknown method.
    const struct {
        const char* what;
        std::string method;
        std::vector<std::string> arguments;
    } refused[] = {
        { "another method", interface + ".Quit", {} },
        { "HandOver with other arguments", interface + ".HandOver", { "array:byte:1", "array:byte:1" } },
        { "Introspect with arguments", "org.freedesktop.DBus.Introspectable.Introspect", { "string:x" } },
        { "the properties", "org.freedesktop.DBus.Properties.GetAll", { "string:" + interface } },
    };
    for (const auto& c : refused) {
        const TestProcess::Outcome outcome = call(c.method, c.arguments);
        EXPECT_NE(outcome.status, 0) << c.what;
        EXPECT_NE(outcome.err.find("org.freedesktop.DBus.Error.UnknownMethod"), std::string::npos)
            << c.what << ": " << outcome.err;
    }
    EXPECT_TRUE(received.Taken().empty()) << "nothing of that is a launch";

    TestProcess launch(Helper(signature, { "task" }));
    EXPECT_EQ(launch.Finish().status, kHandedOver) << launch.Finish().err;
    EXPECT_EQ(received.Taken().size(), 1u) << "hand-overs are served as before";
}

TEST_F(LaunchRosterTest, SimultaneousLaunchesElectOneInstanceAndLoseNoHandOver)
{
    constexpr int kLaunches = 20;
    const std::string signature = SignatureFor("twenty");
    int gate[2]; // the launches inherit the reading end only
    // Each helper reads the gate until its end, which comes when no writing end is open any more.
    // Close-on-exec keeps the writing end out of the helpers; one that inherited it would keep the
    // gate from ending.
    ASSERT_EQ(pipe2(gate, O_CLOEXEC), 0);
    // Clears close-on-exec on the reading end alone, so its descriptor number stays good in the
    // helpers and can be named to them in LAUNCH_GATE_FD.
    ASSERT_EQ(fcntl(gate[0], F_SETFD, 0), 0);
    std::vector<std::unique_ptr<TestProcess>> launches;
    for (int i = 0; i < kLaunches; i++) {
        // Any of them may win, so each is told to serve 19: the 20 launches less the instance
        // itself.
        TestProcess::Options options = Helper(signature, { "launch-" + std::to_string(i) }, kLaunches - 1);
        options.environment["LAUNCH_GATE_FD"] = std::to_string(gate[0]);
        launches.push_back(std::make_unique<TestProcess>(options));
    }
    close(gate[0]);
    close(gate[1]); // lets them all go at once

    int instances = 0;
    std::string instanceOutput;
    std::string instanceToken;
    std::vector<std::string> handedOver;
    for (int i = 0; i < kLaunches; i++) {
        const TestProcess::Outcome& outcome = launches[i]->Finish();
        const std::string token = "launch-" + std::to_string(i);
        // The winner's own launch is not handed over, so its token is left out of handedOver and
        // must be missing from its output too.
        if (outcome.status == kWasInstance) {
            instances++;
            instanceOutput = outcome.out;
            instanceToken = token;
        } else {
            EXPECT_EQ(outcome.status, kHandedOver) << token << ": " << outcome.err;
            handedOver.push_back(token);
        }
    }
    ASSERT_EQ(instances, 1);
    std::vector<std::string> lines = Lines(instanceOutput);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "instance");
    lines.erase(lines.begin());
    // Launches arrive in no fixed order. Both lists are sorted as text, where "launch-10" comes
    // before "launch-2"; that does no harm as long as both are sorted alike.
    std::sort(lines.begin(), lines.end());
    std::sort(handedOver.begin(), handedOver.end());
    EXPECT_EQ(lines, handedOver) << "every other launch arrives at the instance exactly once";
}

TEST_F(LaunchRosterTest, WithoutSessionBusTheProcessRunsAloneAndSaysSoInOneLine)
{
    // One address has the right form but nothing listening behind it, the other is no address at
    // all. Both must lead to the same result: status 4 and one line of explanation.
    const struct {
        const char* what;
        std::string address;
    } cases[] = {
        { "no socket", "unix:path=" + fFolder + "/no-bus" },
        { "garbage address", "not-an-address" },
    };
    for (const auto& c : cases) {
        TestProcess::Options options = Helper(SignatureFor("alone"), { "task" });
        options.environment["DBUS_SESSION_BUS_ADDRESS"] = c.address;
        options.environment["DISPLAY"] = std::nullopt;
        TestProcess launch(options);
        const TestProcess::Outcome& outcome = launch.Finish();
        EXPECT_EQ(outcome.status, kRanAlone) << c.what;
        std::vector<std::string> lines = Lines(outcome.err);
        ASSERT_EQ(lines.size(), 1u) << c.what << ": " << outcome.err;
        EXPECT_NE(lines[0].find("running as an instance of its own"), std::string::npos) << lines[0];
        EXPECT_EQ(outcome.err.back(), '\n');
    }
}

// Another user on the same bus: a bus of its own whose policy lets every user connect.
TEST_F(LaunchRosterTest, AnotherUsersLaunchesAndInstancesAreRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a launch as another user";
    const uid_t nobody = 65534;
    struct stat info;
    // Goes from the helper up to just below the root and looks at the execute bit for others: on
    // the program it allows running, on a folder passing through. Root could pass anyway, so the
    // bits are read instead of trying access.
    for (fs::path p = LAUNCH_HELPER; p != p.root_path(); p = p.parent_path()) {
        if (stat(p.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0)
            GTEST_SKIP() << "user " << nobody << " cannot reach " << p;
    }
    // Both users' launches start in this folder, so the other user must be able to enter it.
    ASSERT_EQ(chmod(fFolder.c_str(), 0777), 0);
    // A session bus normally admits just the user who runs it. This policy lets any user connect,
    // send and own names, so that a refusal in this test comes from the roster and not from the
    // bus.
    const std::string config = fFolder + "/bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                             "<auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                             "<allow own=\"*\"/></policy></busconfig>\n";
    SessionBus bus;
    ASSERT_TRUE(bus.Start({ "--config-file=" + config })) << bus.Problem();

    const std::string signature = SignatureFor("users");
    const std::string name = LaunchRoster::BusNameFor(signature.c_str());
    auto options = [&](std::vector<std::string> arguments, int serve, bool asNobody) {
        TestProcess::Options o = Helper(signature, std::move(arguments), serve);
        o.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.Address();
        if (asNobody)
            o.user = nobody;
        return o;
    };
    for (bool rootServes : { true, false }) {
        SCOPED_TRACE(rootServes ? "root's instance" : "nobody's instance");
        TestProcess instance(options({}, 1, !rootServes));
        ASSERT_EQ(instance.ReadLine(), "instance");

        // A launch of the other user does not hand over to an instance it does not share a user with.
        TestProcess stranger(options({ "stranger" }, 0, rootServes));
        const TestProcess::Outcome& alone = stranger.Finish();
        EXPECT_EQ(alone.status, kRanAlone) << alone.err;
        EXPECT_EQ(Lines(alone.err).size(), 1u) << alone.err;

        // The instance itself turns away every call of the other user, before it looks at the call.
        for (bool otherUser : { true, false }) {
            // rootServes == otherUser says whether the caller is nobody: with root serving, the
            // other user is nobody (true, true); with nobody serving, the other user is root
            // (false, true gives false). The two arguments do not match HandOver's signature, so
            // the same user's call gets UnknownMethod, while AccessDenied for the other user shows
            // that the user is checked first.
            TestProcess::Options raw
                = options({ "--bus=" + bus.Address(), "--print-reply", "--dest=" + name, LaunchRosterPath,
                              std::string(LaunchRosterInterface) + ".HandOver", "array:byte:1", "array:byte:1" },
                    0, rootServes == otherUser);
            raw.program = "/usr/bin/dbus-send";
            TestProcess call(raw);
            const TestProcess::Outcome& answer = call.Finish();
            EXPECT_NE(answer.status, 0);
            EXPECT_NE(answer.err.find(otherUser ? "org.freedesktop.DBus.Error.AccessDenied"
                                                : "org.freedesktop.DBus.Error.UnknownMethod"),
                std::string::npos)
                << answer.err;
        }

        TestProcess same(options({ "same" }, 0, !rootServes));
        EXPECT_EQ(same.Finish().status, kHandedOver) << same.Finish().err;
        const TestProcess::Outcome& served = instance.Finish();
        EXPECT_EQ(served.status, kWasInstance) << served.err;
        EXPECT_EQ(served.out, "same\n") << "only the launch of the same user arrives";
    }
}

} // namespace

TEST_F(LaunchRosterTest, RequestsAreAnsweredWhileTheInstanceServesAndRefusedOtherwise)
{
    const std::string signature = SignatureFor("request");
    LaunchRoster::Request request;
    request.method = "echo";
    // Bytes, not text: a NUL, bytes that are no UTF-8, nothing at all.
    request.arguments = { std::string("a\0b", 3), "\xff\xfe", "" };
    std::vector<std::string> results;
    std::string problem;
    EXPECT_EQ(LaunchRoster::Ask(signature.c_str(), request, &results, &problem), B_ENTRY_NOT_FOUND) << problem;

    LaunchRoster roster(signature.c_str());
    const char* argv[] = { "wendlow" };
    ASSERT_EQ(roster.Launch(1, argv), LaunchRoster::B_LAUNCH_INSTANCE);
    std::mutex lock;
    std::vector<std::thread> repliers;
    // Each method name picks a way of answering. Setting the handler does not start serving: the
    // Ask before Serve is still refused.
    roster.ServeRequests([&](const LaunchRoster::Request& asked, LaunchRoster::Reply reply) {
        if (asked.method == "echo") {
            reply(B_OK, std::string(), asked.arguments);
        } else if (asked.method == "later") {
            // Answered from another thread, as the application's looper does.
            std::lock_guard<std::mutex> guard(lock);
            // Takes its own copy of reply, as the handler has returned by the time it is used. The
            // second call must change nothing: the asker sees "late" and not "twice".
            repliers.emplace_back([reply] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                reply(B_OK, std::string(), { "late" });
                reply(B_OK, std::string(), { "twice" });
            });
        } else if (asked.method == "quitting") {
            // A canceled request reaches the asker as B_ENTRY_NOT_FOUND, the same as if no
            // instance were there.
            reply(B_CANCELED, std::string(), {});
        } else if (asked.method == "fail") {
            reply(B_ERROR, "no such thing", {});
        }
        // "silent" is never answered.
    });
    // Not serving yet: refused as by an instance that is not there.
    EXPECT_EQ(LaunchRoster::Ask(signature.c_str(), request, &results, &problem), B_ENTRY_NOT_FOUND) << problem;

    Received received;
    roster.Serve(received.Sink());
    ASSERT_EQ(LaunchRoster::Ask(signature.c_str(), request, &results, &problem), B_OK) << problem;
    EXPECT_EQ(results, request.arguments);
    request.method = "later";
    ASSERT_EQ(LaunchRoster::Ask(signature.c_str(), request, &results, &problem), B_OK) << problem;
    EXPECT_EQ(results, std::vector<std::string> { "late" });
    request.method = "quitting";
    EXPECT_EQ(LaunchRoster::Ask(signature.c_str(), request, &results, &problem), B_ENTRY_NOT_FOUND);
    request.method = "fail";
    EXPECT_EQ(LaunchRoster::Ask(signature.c_str(), request, &results, &problem), B_ERROR);
    EXPECT_EQ(problem, "no such thing");
    request.method = "silent";
    // The handler never answers this one, so the limit of 300 ends the wait and Ask returns
    // B_TIMED_OUT.
    EXPECT_EQ(LaunchRoster::Ask(signature.c_str(), request, &results, &problem, 300), B_TIMED_OUT) << problem;
    EXPECT_TRUE(received.Taken().empty()) << "no request is a launch";

    roster.Stop();
    request.method = "echo";
    EXPECT_EQ(LaunchRoster::Ask(signature.c_str(), request, &results, &problem), B_ENTRY_NOT_FOUND) << problem;
    // A std::thread destroyed while joinable ends the program, so the repliers are joined before
    // the vector goes.
    std::lock_guard<std::mutex> guard(lock);
    for (std::thread& replier : repliers)
        replier.join();
}
