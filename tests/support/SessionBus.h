#pragma once

#include "tests/support/TestProcess.h"

#include <memory>
#include <string>
#include <vector>

// A D-Bus daemon of the test's own (dbus-daemon --nofork --print-address), stopped with SIGTERM when the
// object goes, or when the thread that started it ends.
//
// Tests never meet the user's session bus. A case that starts programs gives them Address() as
// DBUS_SESSION_BUS_ADDRESS. Code that connects inside the test process itself needs the bus for the
// whole program instead (libdbus reads the session address once per process): see ForTestProgram.
class SessionBus {
public:
    SessionBus() = default;
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // dbus-daemon with these arguments (a session bus by default, or "--config-file=..."); false, with
    // Problem() saying why, when it did not come up in time.
    bool Start(const std::vector<std::string>& arguments = { "--session" });
    void Stop();

    bool Running() const { return !fAddress.empty(); }
    // The address to connect to ("unix:path=...,guid=..."); empty until started.
    const std::string& Address() const { return fAddress; }
    const std::string& Problem() const { return fProblem; }

    // The session bus of the whole test program: started before its first case, named by
    // DBUS_SESSION_BUS_ADDRESS in the test program's environment, stopped after its last case. A test
    // file asks for it once at namespace scope, before any case runs:
    //     const bool kSessionBus = SessionBus::UseForTestProgram();
    // and its cases skip when ForTestProgram() is null, saying TestProgramProblem().
    static bool UseForTestProgram();
    static SessionBus* ForTestProgram();
    static std::string TestProgramProblem();

private:
    std::unique_ptr<TestProcess> fDaemon;
    std::string fAddress;
    std::string fProblem;
};
