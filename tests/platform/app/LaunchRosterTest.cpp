#include <LaunchRoster.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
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
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A dbus-daemon of our own; stopped when the object goes.
struct Bus {
    std::string address;
    pid_t pid = -1;
    std::string problem;

    bool Start(const std::vector<std::string>& arguments)
    {
        int out[2];
        if (pipe(out) != 0)
            return Fail("pipe failed");
        std::vector<std::string> all = { "dbus-daemon" };
        all.insert(all.end(), arguments.begin(), arguments.end());
        all.push_back("--nofork");
        all.push_back("--print-address=" + std::to_string(out[1]));
        std::vector<char*> args;
        for (std::string& a : all)
            args.push_back(a.data());
        args.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            close(out[0]);
            // It complains of fd limits it cannot raise; and it must not outlive a test that died.
            int quiet = open("/dev/null", O_WRONLY);
            if (quiet >= 0) {
                dup2(quiet, 1);
                dup2(quiet, 2);
            }
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            execvp("dbus-daemon", args.data());
            _exit(127);
        }
        close(out[1]);
        std::string text;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n')
            text += c;
        close(out[0]);
        if (text.empty()) {
            Stop();
            return Fail("dbus-daemon is missing or did not start");
        }
        address = text;
        return true;
    }

    bool Fail(const std::string& why)
    {
        problem = why;
        return false;
    }

    void Stop()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }

    ~Bus() { Stop(); }
};

// The session bus of this test program; libdbus reads the session address once per process.
Bus* gSession = nullptr;

class SessionBusEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        gSession = new Bus;
        if (gSession->Start({ "--session" }))
            setenv("DBUS_SESSION_BUS_ADDRESS", gSession->address.c_str(), 1);
    }
    void TearDown() override
    {
        delete gSession;
        gSession = nullptr;
    }
};

const auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new SessionBusEnvironment);

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// A launch helper process (or another program), its output read through pipes.
class Launch {
public:
    struct Options {
        std::string program = LAUNCH_HELPER;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
        std::string directory;
        uid_t user = static_cast<uid_t>(-1);
        int gate = -1;
    };

    explicit Launch(const Options& options)
    {
        std::vector<std::string> all = { options.program };
        all.insert(all.end(), options.arguments.begin(), options.arguments.end());
        std::vector<char*> args;
        for (std::string& a : all)
            args.push_back(a.data());
        args.push_back(nullptr);

        std::map<std::string, std::string> environment;
        for (char** e = environ; *e != nullptr; e++) {
            std::string entry(*e);
            size_t equals = entry.find('=');
            if (equals != std::string::npos)
                environment[entry.substr(0, equals)] = entry.substr(equals + 1);
        }
        for (const auto& [key, value] : options.environment) {
            if (value.empty())
                environment.erase(key);
            else
                environment[key] = value;
        }
        if (options.gate >= 0)
            environment["LAUNCH_GATE_FD"] = std::to_string(options.gate);
        std::vector<std::string> entries;
        for (const auto& [key, value] : environment)
            entries.push_back(key + "=" + value);
        std::vector<char*> envp;
        for (std::string& e : entries)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            return;
        const char* directory = options.directory.empty() ? nullptr : options.directory.c_str();
        const uid_t user = options.user;
        fPid = fork();
        if (fPid == 0) {
            dup2(out[1], 1);
            dup2(err[1], 2);
            if (directory != nullptr && chdir(directory) != 0)
                _exit(126);
            if (user != static_cast<uid_t>(-1)
                && (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0))
                _exit(125);
            execve(args[0], args.data(), envp.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        fOut = out[0];
        fErr = err[0];
    }

    ~Launch() { Finish(); }

    // The next line of standard output, without its newline; empty at the end.
    std::string ReadLine()
    {
        std::string line;
        char c;
        while (read(fOut, &c, 1) == 1) {
            if (c == '\n')
                return line;
            line += c;
        }
        return line;
    }

    const Outcome& Finish()
    {
        if (fPid <= 0)
            return fOutcome;
        fOutcome.out += ReadAll(fOut);
        fOutcome.err += ReadAll(fErr);
        int status = 0;
        waitpid(fPid, &status, 0);
        fOutcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        fPid = -1;
        return fOutcome;
    }

private:
    static std::string ReadAll(int& fd)
    {
        std::string text;
        char buffer[4096];
        ssize_t got;
        while ((got = read(fd, buffer, sizeof(buffer))) > 0)
            text.append(buffer, static_cast<size_t>(got));
        close(fd);
        fd = -1;
        return text;
    }

    pid_t fPid = -1;
    int fOut = -1;
    int fErr = -1;
    Outcome fOutcome;
};

constexpr int kHandedOver = 0;
constexpr int kWasInstance = 3;
constexpr int kRanAlone = 4;

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// Whether the bus has an owner for the name, asked with the bus's own tool.
bool NameHasOwner(const std::string& name)
{
    std::string command = "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                          "org.freedesktop.DBus.NameHasOwner string:"
        + name;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return false;
    std::string reply;
    char buffer[256];
    while (fgets(buffer, sizeof(buffer), pipe) != nullptr)
        reply += buffer;
    pclose(pipe);
    return reply.find("boolean true") != std::string::npos;
}

// Each case uses a signature of its own, so the cases never meet on the shared bus.
std::string SignatureFor(const char* what)
{
    return std::string("application/x-vnd.wendlow-test-") + what;
}

// Hand-overs as the instance's sink saw them.
struct Received {
    std::mutex lock;
    std::vector<std::vector<std::string>> launches;
    std::vector<std::string> folders;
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
        if (gSession == nullptr || gSession->address.empty())
            GTEST_SKIP() << "no private session bus: " << (gSession ? gSession->problem : "not started");
        char pattern[] = "/tmp/launch-roster-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fFolder = pattern;
    }

    void TearDown() override
    {
        if (!fFolder.empty())
            fs::remove_all(fFolder);
    }

    Launch::Options Helper(const std::string& signature, std::vector<std::string> arguments, int serve = 0)
    {
        Launch::Options options;
        options.arguments = std::move(arguments);
        options.environment["LAUNCH_SIGNATURE"] = signature;
        options.environment["LAUNCH_SERVE"] = std::to_string(serve);
        options.directory = fFolder;
        return options;
    }

    std::string fFolder;
};

TEST(LaunchRosterNameTest, SignatureMapsToAValidBusName)
{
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
    EXPECT_EQ(LaunchRoster::BusNameFor(("application/" + std::string(250, 'a')).c_str()), "");
}

TEST(LaunchRosterNameTest, OpenPathsBecomeAbsoluteAndEverythingElseStaysAsItIs)
{
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof(here)), nullptr);
    const std::string cwd = here;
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
    ASSERT_EQ(rmdir(pattern), 0);
    const char* argv[] = { "wendlow", "--open", "Tasks/1", "/abs/2" };
    std::vector<std::string> resolved = LaunchRoster::ResolveCommandLine(4, argv);
    ASSERT_EQ(fchdir(back), 0);
    close(back);
    EXPECT_EQ(resolved, (std::vector<std::string> { "wendlow", "--open", "/abs/2" }));
}

TEST_F(LaunchRosterTest, FirstLaunchOwnsTheNameUntilItGoes)
{
    const std::string signature = SignatureFor("first");
    const std::string name = LaunchRoster::BusNameFor(signature.c_str());
    {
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
        Launch launch(Helper(signature, c.arguments));
        const Outcome& outcome = launch.Finish();
        EXPECT_EQ(outcome.status, kHandedOver) << outcome.err;
        EXPECT_EQ(outcome.err, "");
        // The reply comes after the sink has taken it, so it is there once the launch has exited.
        std::vector<std::vector<std::string>> taken = received.Taken();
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
    Launch launch(Helper(signature, { "task" }));
    Received received;
    roster.Serve(received.Sink());
    const Outcome& outcome = launch.Finish();
    EXPECT_EQ(outcome.status, kHandedOver) << outcome.err;
    ASSERT_EQ(received.Taken().size(), 1u);
    EXPECT_EQ(received.Taken()[0].back(), "task");
}

TEST_F(LaunchRosterTest, QuittingInstanceRefusesAndTheNewcomerBecomesTheInstance)
{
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

        Launch newcomer(Helper(signature, { "task" }, 1));
        EXPECT_EQ(newcomer.ReadLine(), "instance");
        EXPECT_EQ(received.Taken().size(), quit == kLooperRefuses ? 1u : 0u);

        // The next launch reaches the new instance, not the old one.
        Launch third(Helper(signature, { "third" }));
        EXPECT_EQ(third.Finish().status, kHandedOver) << third.Finish().err;
        const Outcome& outcome = newcomer.Finish();
        EXPECT_EQ(outcome.status, kWasInstance) << outcome.err;
        EXPECT_EQ(outcome.out, "third\n");
        EXPECT_EQ(received.Taken().size(), quit == kLooperRefuses ? 1u : 0u);
    }
}

TEST_F(LaunchRosterTest, StopIfKeepsServingWhileItIsToldNotToStop)
{
    const std::string signature = SignatureFor("stop-if");
    LaunchRoster roster(signature.c_str());
    const char* argv[] = { "wendlow" };
    ASSERT_EQ(roster.Launch(1, argv), LaunchRoster::B_LAUNCH_INSTANCE);
    Received received;
    roster.Serve(received.Sink());

    EXPECT_FALSE(roster.StopIf([] { return false; }));
    Launch kept(Helper(signature, { "kept" }));
    EXPECT_EQ(kept.Finish().status, kHandedOver) << kept.Finish().err;
    ASSERT_EQ(received.Taken().size(), 1u);

    EXPECT_TRUE(roster.StopIf([] { return true; }));
    EXPECT_TRUE(roster.StopIf([] { return false; })) << "once stopped, there is nothing left to keep";
    Launch after(Helper(signature, { "after" }));
    EXPECT_EQ(after.Finish().status, kWasInstance) << after.Finish().err;
    EXPECT_EQ(received.Taken().size(), 1u);
}

TEST_F(LaunchRosterTest, SimultaneousLaunchesElectOneInstanceAndLoseNoHandOver)
{
    constexpr int kLaunches = 20;
    const std::string signature = SignatureFor("twenty");
    int gate[2]; // the launches inherit the reading end only
    ASSERT_EQ(pipe2(gate, O_CLOEXEC), 0);
    ASSERT_EQ(fcntl(gate[0], F_SETFD, 0), 0);
    std::vector<std::unique_ptr<Launch>> launches;
    for (int i = 0; i < kLaunches; i++) {
        Launch::Options options = Helper(signature, { "launch-" + std::to_string(i) }, kLaunches - 1);
        options.gate = gate[0];
        launches.push_back(std::make_unique<Launch>(options));
    }
    close(gate[0]);
    close(gate[1]); // lets them all go at once

    int instances = 0;
    std::string instanceOutput;
    std::string instanceToken;
    std::vector<std::string> handedOver;
    for (int i = 0; i < kLaunches; i++) {
        const Outcome& outcome = launches[i]->Finish();
        const std::string token = "launch-" + std::to_string(i);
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
    std::sort(lines.begin(), lines.end());
    std::sort(handedOver.begin(), handedOver.end());
    EXPECT_EQ(lines, handedOver) << "every other launch arrives at the instance exactly once";
}

TEST_F(LaunchRosterTest, WithoutSessionBusTheProcessRunsAloneAndSaysSoInOneLine)
{
    const struct {
        const char* what;
        std::string address;
    } cases[] = {
        { "no socket", "unix:path=" + fFolder + "/no-bus" },
        { "garbage address", "not-an-address" },
    };
    for (const auto& c : cases) {
        Launch::Options options = Helper(SignatureFor("alone"), { "task" });
        options.environment["DBUS_SESSION_BUS_ADDRESS"] = c.address;
        options.environment["DISPLAY"] = "";
        Launch launch(options);
        const Outcome& outcome = launch.Finish();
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
    for (fs::path p = LAUNCH_HELPER; p != p.root_path(); p = p.parent_path()) {
        if (stat(p.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0)
            GTEST_SKIP() << "user " << nobody << " cannot reach " << p;
    }
    ASSERT_EQ(chmod(fFolder.c_str(), 0777), 0);
    const std::string config = fFolder + "/bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                             "<auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                             "<allow own=\"*\"/></policy></busconfig>\n";
    Bus bus;
    ASSERT_TRUE(bus.Start({ "--config-file=" + config })) << bus.problem;

    const std::string signature = SignatureFor("users");
    const std::string name = LaunchRoster::BusNameFor(signature.c_str());
    auto options = [&](std::vector<std::string> arguments, int serve, bool asNobody) {
        Launch::Options o = Helper(signature, std::move(arguments), serve);
        o.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address;
        if (asNobody)
            o.user = nobody;
        return o;
    };
    for (bool rootServes : { true, false }) {
        SCOPED_TRACE(rootServes ? "root's instance" : "nobody's instance");
        Launch instance(options({}, 1, !rootServes));
        ASSERT_EQ(instance.ReadLine(), "instance");

        // A launch of the other user does not hand over to an instance it does not share a user with.
        Launch stranger(options({ "stranger" }, 0, rootServes));
        const Outcome& alone = stranger.Finish();
        EXPECT_EQ(alone.status, kRanAlone) << alone.err;
        EXPECT_EQ(Lines(alone.err).size(), 1u) << alone.err;

        // The instance itself turns away every call of the other user, before it looks at the call.
        for (bool otherUser : { true, false }) {
            Launch::Options raw
                = options({ "--bus=" + bus.address, "--print-reply", "--dest=" + name, LaunchRosterPath,
                              std::string(LaunchRosterInterface) + ".HandOver", "array:byte:1", "array:byte:1" },
                    0, rootServes == otherUser);
            raw.program = "/usr/bin/dbus-send";
            Launch call(raw);
            const Outcome& answer = call.Finish();
            EXPECT_NE(answer.status, 0);
            EXPECT_NE(answer.err.find(otherUser ? "org.freedesktop.DBus.Error.AccessDenied"
                                                : "org.freedesktop.DBus.Error.UnknownMethod"),
                std::string::npos)
                << answer.err;
        }

        Launch same(options({ "same" }, 0, !rootServes));
        EXPECT_EQ(same.Finish().status, kHandedOver) << same.Finish().err;
        const Outcome& served = instance.Finish();
        EXPECT_EQ(served.status, kWasInstance) << served.err;
        EXPECT_EQ(served.out, "same\n") << "only the launch of the same user arrives";
    }
}

} // namespace
