/*
 * Runs private dbus-daemon processes, either for one test or for a whole test program. Start
 * launches the daemon and takes the first line it prints as the address; a non-empty fAddress is
 * also what marks the bus as running. For the program-wide bus, UseForTestProgram registers a
 * googletest environment, whose SetUp starts the bus and publishes its address and whose TearDown
 * deletes it. Both share their result with the static accessors through State().
 */
#include "tests/support/SessionBus.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

constexpr std::chrono::seconds kStartTime { 30 };

} // namespace

SessionBus::~SessionBus()
{
    Stop();
}

bool SessionBus::Start(const std::vector<std::string>& arguments)
{
    Stop();
    fProblem.clear();
    if (TestProcess::FindProgram("dbus-daemon").empty()) {
        fProblem = "dbus-daemon is not installed (scripts/install-deps installs it)";
        return false;
    }
    TestProcess::Options options;
    options.program = "dbus-daemon";
    options.arguments = arguments;
    options.arguments.push_back("--nofork");
    options.arguments.push_back("--print-address=1");
    // It must not find the bus it stands in for, nor a display to start things on.
    options.environment = { { "DBUS_SESSION_BUS_ADDRESS", std::nullopt }, { "DISPLAY", std::nullopt } };
    options.deathSignal = SIGTERM;
    fDaemon = std::make_unique<TestProcess>(options);
    std::optional<std::string> address;
    // Waiting for the address doubles as waiting for the daemon to be ready. A daemon that exits
    // early ends the wait before the 30 seconds are over.
    if (fDaemon->Started())
        address = fDaemon->ReadLine(kStartTime);
    if (!address || address->empty()) {
        fProblem = "dbus-daemon did not start: " + fDaemon->Describe();
        fDaemon.reset();
        return false;
    }
    fAddress = *address;
    return true;
}

void SessionBus::Stop()
{
    fDaemon.reset();
    fAddress.clear();
}

namespace {

// Reached from other files' static initialisers, so built on first use.
struct TestProgramState {
    SessionBus* bus = nullptr;
    std::string problem = "SessionBus::UseForTestProgram() was not called";
};

TestProgramState& State()
{
    static TestProgramState state;
    return state;
}

class TestProgramBus : public ::testing::Environment {
public:
    void SetUp() override
    {
        auto bus = std::make_unique<SessionBus>();
        if (!bus->Start()) {
            // No test fails here: the bus stays null and the reason is kept for the cases that
            // need it.
            State().problem = bus->Problem();
            return;
        }
        setenv("DBUS_SESSION_BUS_ADDRESS", bus->Address().c_str(), 1);
        State().bus = bus.release();
    }
    void TearDown() override
    {
        delete State().bus;
        State().bus = nullptr;
    }
};

} // namespace

bool SessionBus::UseForTestProgram()
{
    // The static initialiser runs once, so several test files can ask and still share one
    // environment, which googletest owns and deletes.
    static const bool added = [] {
        State().problem = "not started yet";
        ::testing::AddGlobalTestEnvironment(new TestProgramBus);
        return true;
    }();
    return added;
}

SessionBus* SessionBus::ForTestProgram()
{
    return State().bus;
}

std::string SessionBus::TestProgramProblem()
{
    return State().problem;
}
