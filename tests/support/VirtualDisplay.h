#pragma once

#include "tests/support/TestProcess.h"

#include <memory>
#include <string>

// A virtual X server of the test's own (Xvfb), stopped with SIGTERM when the object goes, or when the
// thread that started it ends. The server picks a free display number itself (-displayfd), so that
// tests running side by side never meet on one display; it listens on no TCP port.
//
// A case gives the programs it starts Display() as DISPLAY (and QT_QPA_PLATFORM=xcb for Qt's X client).
class VirtualDisplay {
public:
    VirtualDisplay() = default;
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // One screen of this geometry ("WIDTHxHEIGHTxDEPTH"); false, with Problem() saying why, when Xvfb
    // is missing or did not come up in time.
    bool Start(const std::string& geometry = "1280x800x24");
    void Stop();

    bool Running() const { return !fDisplay.empty(); }
    // ":N"; empty until started.
    const std::string& Display() const { return fDisplay; }
    const std::string& Problem() const { return fProblem; }
    // The server's process id; -1 when it is not running.
    pid_t ServerPid() const { return fServer != nullptr ? fServer->Pid() : -1; }

private:
    std::unique_ptr<TestProcess> fServer;
    std::string fDisplay;
    std::string fProblem;
};
