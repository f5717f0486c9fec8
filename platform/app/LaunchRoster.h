#pragma once

#include <SupportDefs.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct LaunchRosterPrivate;

// Keeps one running instance per application signature on the user's session D-Bus.
//
// The instance owns a well-known bus name made from the signature (BusNameFor) and serves the method
// HandOver(aay argv, ay cwd) at LaunchRosterPath, interface LaunchRosterInterface. A later launch finds the name
// taken, hands its command line over, byte for byte, and is told to exit. Launches that start together
// race for the name without queueing, so the bus elects exactly one. An instance that refuses (it is
// quitting) releases the name first, and the newcomer then tries to own it itself.
//
// Launch is called once, on the main thread, before anything connects to the display. Serve and Stop
// may be called from any thread. The sink is called on the bus's dispatch thread, one hand-over at a
// time and in the order they arrived; it must not wait for anything that waits for the roster (posting
// a message to a looper is what it is for).
class LaunchRoster {
public:
    enum Role {
        // Not launched yet, or launched and destroyed.
        B_LAUNCH_NONE,
        // This process owns the name: it is the running instance and should Serve.
        B_LAUNCH_INSTANCE,
        // The running instance took the command line: this process exits with status 0.
        B_LAUNCH_HANDED_OVER,
        // No session bus, or no running instance would take it: the process runs on its own and has
        // said so in one line on standard error.
        B_LAUNCH_ALONE,
    };

    // What a launch hands over: its command line, byte for byte, and the folder it was started in
    // (empty when that could not be read).
    struct CommandLine {
        std::vector<std::string> argv;
        std::string workingDirectory;
    };
    // B_OK acknowledges a hand-over; any other status refuses it and every one after it.
    using Sink = std::function<status_t(const CommandLine& handed)>;

    explicit LaunchRoster(const char* signature);
    ~LaunchRoster();

    LaunchRoster(const LaunchRoster&) = delete;
    LaunchRoster& operator=(const LaunchRoster&) = delete;

    // Becomes the instance or hands the command line over to it. With `--open PATH...` the relative
    // paths are first made absolute against this process's working directory (ResolveCommandLine).
    // Retries with a short back-off while a quitting instance gives the name up, a few seconds at most.
    Role Launch(int argc, const char* const* argv);
    Role CurrentRole() const;

    // The instance starts taking hand-overs; those that arrived since Launch go to the sink first.
    void Serve(Sink sink);
    // The instance is quitting: it releases the name and refuses every hand-over from now on. When Stop
    // returns, the sink is not running and will not be called again. Idempotent.
    void Stop();
    // Stops as Stop does, unless mayStop, asked while no hand-over can be taken, says no: then the
    // instance goes on serving and StopIf returns false.
    bool StopIf(const std::function<bool()>& mayStop);

    const std::string& BusName() const { return fBusName; }

    // The bus name for a signature: ASCII letters lower-cased (MIME types ignore case), '/' becomes
    // '.', every other byte that is not a letter, digit, '-', '_' or '.' becomes '_', and an element
    // that starts with a digit gets a leading '_'. "application/x-vnd.wendlow" gives
    // "application.x-vnd.wendlow". Empty when the result is no valid bus name (an empty element, fewer
    // than two elements, longer than 255 bytes).
    static std::string BusNameFor(const char* signature);
    // argv as it is, except that with argv[1] == "--open" every relative path after it is joined to the
    // working directory; a relative path is dropped when the working directory cannot be read, so that
    // it is never taken against another process's.
    static std::vector<std::string> ResolveCommandLine(int argc, const char* const* argv);

private:
    std::string fBusName;
    std::shared_ptr<LaunchRosterPrivate> fPrivate;
};

// Where the instance serves HandOver, and its interface.
extern const char* const LaunchRosterPath;
extern const char* const LaunchRosterInterface;
