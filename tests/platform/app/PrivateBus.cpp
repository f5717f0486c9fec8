/*
 * Runs a dbus-daemon as a child process and learns its address through a pipe: Start forks, the
 * daemon prints its address to the write end, and the parent blocks until that line or end of file
 * arrives. A global test environment starts one such bus, exports its address to the process
 * environment and hands the object out through session_bus().
 */
#include "PrivateBus.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

PrivateBus::~PrivateBus()
{
    Stop();
}

bool PrivateBus::Start(const std::vector<std::string>& arguments)
{
    int out[2];
    if (pipe(out) != 0) {
        fProblem = "pipe failed";
        return false;
    }
    std::vector<std::string> all = { "dbus-daemon" };
    all.insert(all.end(), arguments.begin(), arguments.end());
    // Without forking again the daemon stays the very child in fPid, which Stop signals and reaps.
    all.push_back("--nofork");
    all.push_back("--print-address=" + std::to_string(out[1]));
    std::vector<char*> args;
    for (std::string& a : all)
        args.push_back(a.data());
    args.push_back(nullptr);
    fPid = fork();
    if (fPid == 0) {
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
    // The parent's copy of the write end must go before the loop: while it is open, a daemon that
    // exits without printing brings no end of file, and read would wait forever.
    close(out[1]);
    std::string text;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        text += c;
    close(out[0]);
    if (text.empty()) {
        Stop();
        fProblem = "dbus-daemon is missing or did not start";
        return false;
    }
    fAddress = text;
    return true;
}

void PrivateBus::Stop()
{
    if (fPid > 0) {
        kill(fPid, SIGTERM);
        // Reaps the child, so that no zombie is left behind.
        waitpid(fPid, nullptr, 0);
    }
    fPid = -1;
}

namespace {

PrivateBus* sSession = nullptr;
std::string sProblem = "not started";

class SessionBusEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        auto* bus = new PrivateBus;
        if (bus->Start({ "--session" })) {
            setenv("DBUS_SESSION_BUS_ADDRESS", bus->Address().c_str(), 1);
            sSession = bus;
        } else {
            sProblem = bus->Problem();
            delete bus;
        }
    }
    void TearDown() override
    {
        delete sSession;
        sSession = nullptr;
    }
};

const auto* const sEnvironment = ::testing::AddGlobalTestEnvironment(new SessionBusEnvironment);

} // namespace

PrivateBus* session_bus()
{
    return sSession;
}

std::string session_bus_problem()
{
    return sProblem;
}
