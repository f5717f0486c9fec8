#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class QEventLoop;
class QObject;

// The one thread of the process that runs Qt's network code, for every HttpClient.
//
// - Started on first use and kept until the process exits. Qt's network classes need an event loop
//   and, for their own helper threads, an application object: when the process has none (a tool
//   without a display), this thread makes a QCoreApplication for the process's life. A program with a
//   display makes its QApplication before its first request, and ends its requests before the
//   application object goes: Qt delivers nothing to this thread after that, so Post and Run refuse.
// - Any thread may Post (run later, on this thread) or Run (run there and wait; inline when already
//   there). Work handed over is ordered. The hand-off is a std::mutex and std::condition_variable, so
//   that ThreadSanitizer sees it.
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
    // Work handed over, in order; Qt's own queue only wakes the thread to take it.
    std::deque<std::function<void()>> fWork; // guarded by fLock
    QObject* fContext = nullptr; // lives on the thread; set once before fStarted
    QEventLoop* fLoop = nullptr;
    bool fOwnApplication = false; // set once before fStarted
    std::thread::id fId;
    std::thread fThread;
};
