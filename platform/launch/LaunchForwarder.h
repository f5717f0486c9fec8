#pragma once

#include <string>
#include <vector>

// Hands a launch to the running instance of an application, over the session bus, on a connection
// of its own; loads no display library and no Qt.
//
// The instance is found by its bus name (LaunchNames::BusNameFor) and called by its unique name, once
// the bus has said that it belongs to this user. A hand-over is sent once and never again to the same
// owner: an owner that is slow to answer may still take it, so the forwarder waits as long as that
// owner is on the bus, however long, and gives up only when it has gone (then it did not take it).
class LaunchForwarder {
public:
    enum Outcome {
        // The instance took the command line; this launch is done.
        kHandedOver,
        // Nobody owns the name, the owner refused because it is quitting, or it left the bus without
        // answering: the launch may become the instance.
        kNoInstance,
        // No session bus to ask.
        kNoBus,
        // The name belongs to another user's process, or the instance refused this caller.
        kNotAllowed,
        // The bus failed otherwise.
        kFailed,
    };

    struct Result {
        Outcome outcome = kFailed;
        // One line on why, for every outcome but kHandedOver.
        std::string problem;
    };

    // Hands argv (resolved by LaunchNames::ResolveCommandLine) and the working directory to the
    // instance of signature.
    static Result HandOver(const char* signature, int argc, const char* const* argv);
    // The same, for a command line already resolved.
    static Result HandOver(
        const std::string& busName, const std::vector<std::string>& argv, const std::string& workingDirectory);
};
