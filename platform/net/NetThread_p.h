#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class QEventLoop;

// The one thread of the process that runs Qt's network code, for every HttpClient.
//
// - Started on first use and kept until the process exits. Qt's network classes need an event loop
//   and, for their own helper threads, an application object: when the process has none (a tool
//   without a display), this thread makes a QCoreApplication for the process's life. A program with a
//   display makes its QApplication before its first request, and ends its requests before the
//   application object goes: Qt's network code stops with it, so Post and Run refuse from then on.
// - Any thread may Post (run later, on this thread) or Run (run there and wait; inline when already
//   there). Work handed over runs in order. It waits in a queue under fLock, and an eventfd wakes the
//   thread, so that no Qt object crosses threads and ThreadSanitizer sees every hand-off.
// - Everything that Qt owns here (managers, replies, timers) is made, used and deleted on this thread.
class NetThread {
public:
    static NetThread& Instance();

    // False, with nothing run, when the program's application object has gone.
    bool Post(std::function<void()> work);
    bool Run(const std::function<void()>& work);
    bool IsCurrent() const { return std::this_thread::get_id() == fId; }

private:
    NetThread();
    void Main();
    void Drain();
    static void Shutdown();

    std::mutex fLock;
    std::condition_variable fReady;
    bool fStarted = false; // guarded by fLock
    bool fRunning = false; // guarded by fLock: the loop takes work
    bool fQuit = false; // guarded by fLock
    std::deque<std::function<void()>> fWork; // guarded by fLock
    int fWake = -1; // set before fStarted, then constant
    bool fOwnApplication = false; // set before fStarted, then constant
    QEventLoop* fLoop = nullptr; // this thread only
    std::thread::id fId; // set before fStarted, then constant
    std::thread fThread;
};
