#pragma once

#include <launch/LaunchNames.h>
#include <support/SupportDefs.h>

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
// quitting) releases the name first, and the newcomer then tries to own it itself. The hand-over itself
// is LaunchForwarder's: sent once, and waited for as long as the owner is on the bus, so that a slow
// instance neither loses a launch nor gets it twice while a second instance opens it too.
//
// The roster is made on the main thread. Launch is called once, on the main thread or on another while
// the main thread makes the display (a launch handed over then never uses it). Serve and Stop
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

    // A question of another program of the same user that wants an answer, not a window (the
    // command-line tool's categories): a method and its arguments, all bytes. It reaches the instance as
    // Request(ay method, aay arguments) and is answered with aay results.
    struct Request {
        std::string method;
        std::vector<std::string> arguments;
    };
    // Answers a request, once, from any thread: B_OK with the results; B_CANCELED refuses it as a
    // quitting instance does (the asker then finds no instance); any other status is a failure that the
    // asker sees with message.
    using Reply
        = std::function<void(status_t status, const std::string& message, const std::vector<std::string>& results)>;
    // Called on the bus's dispatch thread, like the launch sink, and like it must not wait: it posts.
    using RequestSink = std::function<void(const Request& request, Reply reply)>;

    explicit LaunchRoster(const char* signature);
    ~LaunchRoster();

    LaunchRoster(const LaunchRoster&) = delete;
    LaunchRoster& operator=(const LaunchRoster&) = delete;

    // Becomes the instance or hands the command line over to it. With `--open PATH...` the relative
    // paths are first made absolute against this process's working directory (ResolveCommandLine).
    // Retries with a short back-off while a quitting instance gives the name up, a few seconds at most;
    // a live owner that has not answered yet is waited for without limit.
    Role Launch(int argc, const char* const* argv);
    Role CurrentRole() const;

    // The instance starts taking hand-overs; those that arrived since Launch go to the sink first.
    void Serve(Sink sink);
    // Requests are taken while the instance serves (Serve) and a request sink is set; before that, and
    // once the instance is quitting, they are refused. Set it before Serve.
    void ServeRequests(RequestSink sink);
    // Asks the running instance of signature, on a connection of its own, waiting at most timeoutMs for
    // the answer. B_OK with its results; B_ENTRY_NOT_FOUND when there is no instance to ask (no session
    // bus, nobody owns the name, or the instance refused because it is quitting); B_NOT_ALLOWED when
    // another user owns the name; any other failure with *problem saying why in one line.
    static status_t Ask(const char* signature, const Request& request, std::vector<std::string>* results,
        std::string* problem, int timeoutMs = 10000);

    // The instance is quitting: it releases the name and refuses every hand-over from now on. When Stop
    // returns, the sink is not running and will not be called again. Idempotent.
    void Stop();
    // Stops as Stop does, unless mayStop, asked while no hand-over can be taken, says no: then the
    // instance goes on serving and StopIf returns false.
    bool StopIf(const std::function<bool()>& mayStop);

    const std::string& BusName() const { return fBusName; }

    // LaunchNames::BusNameFor and LaunchNames::ResolveCommandLine.
    static std::string BusNameFor(const char* signature);
    static std::vector<std::string> ResolveCommandLine(int argc, const char* const* argv);

private:
    std::string fBusName;
    std::shared_ptr<LaunchRosterPrivate> fPrivate;
};
