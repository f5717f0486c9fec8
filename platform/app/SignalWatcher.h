#pragma once

#include <support/SupportDefs.h>

#include <atomic>
#include <functional>
#include <thread>

// Turns the signals that ask a program to end (SIGTERM, SIGINT, SIGHUP) into calls of a sink on a thread
// of the watcher's own. The handler only writes the signal's number to a pipe (nothing else is safe in
// it); the thread reads the pipe and calls the sink once for every batch it reads, so that a burst of
// signals makes one call. A signal that was ignored when Start was called (nohup) stays ignored.
// One watcher at a time in a process; Start and Stop on the same thread. Stop, and the destructor, wait
// for the thread and put the previous handlers back.
class SignalWatcher {
public:
    using Sink = std::function<void(int signal)>;

    SignalWatcher() = default;
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    // B_BUSY while another watcher runs.
    status_t Start(Sink sink);
    void Stop();

private:
    void Watch();

    Sink fSink;
    std::thread fThread;
    bool fStarted = false;
    std::atomic<bool> fStopping { false };
};
