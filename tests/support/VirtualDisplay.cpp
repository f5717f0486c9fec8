#include "tests/support/VirtualDisplay.h"

namespace {

constexpr std::chrono::seconds kStartTime { 30 };

} // namespace

VirtualDisplay::~VirtualDisplay()
{
    Stop();
}

bool VirtualDisplay::Start(const std::string& geometry)
{
    Stop();
    fProblem.clear();
    if (TestProcess::FindProgram("Xvfb").empty()) {
        fProblem = "Xvfb is not installed (scripts/install-deps installs it)";
        return false;
    }
    TestProcess::Options options;
    options.program = "Xvfb";
    // The display number comes on standard output; -noreset keeps the server up between clients.
    options.arguments = { "-displayfd", "1", "-screen", "0", geometry, "-nolisten", "tcp", "-noreset" };
    options.environment = { { "DISPLAY", std::nullopt } };
    // SIGTERM lets it remove its lock file and socket.
    options.deathSignal = SIGTERM;
    fServer = std::make_unique<TestProcess>(options);
    std::optional<std::string> number;
    if (fServer->Started())
        number = fServer->ReadLine(kStartTime);
    if (!number || number->empty() || number->find_first_not_of("0123456789") != std::string::npos) {
        fProblem = "Xvfb did not start: " + fServer->Describe();
        fServer.reset();
        return false;
    }
    fDisplay = ":" + *number;
    return true;
}

void VirtualDisplay::Stop()
{
    fServer.reset();
    fDisplay.clear();
}
