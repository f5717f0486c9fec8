#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// A dbus-daemon of the test's own, stopped when the object goes (or when the test process dies).
class PrivateBus {
public:
    PrivateBus() = default;
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // dbus-daemon with these arguments; false, with Problem() saying why, when it did not come up.
    bool Start(const std::vector<std::string>& arguments);
    void Stop();

    const std::string& Address() const { return fAddress; }
    const std::string& Problem() const { return fProblem; }

private:
    std::string fAddress;
    std::string fProblem;
    pid_t fPid = -1;
};

// The session bus of the test program, started before its first case and named by
// DBUS_SESSION_BUS_ADDRESS (libdbus reads the session address once per process). Null when
// dbus-daemon did not start; session_bus_problem() says why.
PrivateBus* session_bus();
std::string session_bus_problem();
