#include "NetThread_p.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QSocketNotifier>

#include <cstdint>
#include <cstdlib>
#include <sys/eventfd.h>
#include <unistd.h>

NetThread& NetThread::Instance()
{
    // Never destroyed: the thread outlives every static that could still hand it work.
    static NetThread* instance = [] {
        NetThread* thread = new NetThread();
        std::atexit(Shutdown);
        return thread;
    }();
    return *instance;
}

NetThread::NetThread()
{
    fWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    fThread = std::thread([this] { Main(); });
    std::unique_lock<std::mutex> lock(fLock);
    fReady.wait(lock, [this] { return fStarted; });
}

void NetThread::Main()
{
    static int argc = 1;
    static char name[] = "wendlow-net";
    static char* argv[] = { name, nullptr };
    QCoreApplication* application = nullptr;
    if (QCoreApplication::instance() == nullptr) {
        application = new QCoreApplication(argc, argv);
        fOwnApplication = true;
    }
    {
        QEventLoop loop;
        fLoop = &loop;
        QSocketNotifier notifier(fWake, QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &notifier, [this] { Drain(); });
        // Qt's network statics come to be now, before Instance registers Shutdown, so that they are
        // destroyed after it at exit.
        delete new QNetworkAccessManager();
        {
            std::lock_guard<std::mutex> lock(fLock);
            fId = std::this_thread::get_id();
            fStarted = true;
            fRunning = true;
        }
        fReady.notify_all();
        loop.exec();
        {
            std::lock_guard<std::mutex> lock(fLock);
            fRunning = false;
        }
        // Work handed over before the loop ended still runs, so that nobody waits forever.
        Drain();
        fLoop = nullptr;
        // What the managers left to delete later (their connections, Qt's HTTP threads) goes now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    delete application;
}

void NetThread::Drain()
{
    uint64_t count;
    [[maybe_unused]] ssize_t got = read(fWake, &count, sizeof(count));
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard<std::mutex> lock(fLock);
            if (fQuit && fLoop != nullptr)
                fLoop->quit();
            if (fWork.empty())
                return;
            work = std::move(fWork.front());
            fWork.pop_front();
        }
        work();
    }
}

bool NetThread::Post(std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> lock(fLock);
        if (!fOwnApplication && QCoreApplication::instance() == nullptr)
            return false;
        if (fRunning) {
            fWork.push_back(std::move(work));
            const uint64_t one = 1;
            [[maybe_unused]] ssize_t wrote = write(fWake, &one, sizeof(one));
            return true;
        }
    }
    // Past its end at exit: nobody is left to run it, so it runs here.
    work();
    return true;
}

bool NetThread::Run(const std::function<void()>& work)
{
    if (IsCurrent()) {
        work();
        return true;
    }
    std::mutex doneLock;
    std::condition_variable doneSignal;
    bool done = false;
    const bool posted = Post([&] {
        work();
        std::lock_guard<std::mutex> lock(doneLock);
        done = true;
        doneSignal.notify_all();
    });
    if (!posted)
        return false;
    std::unique_lock<std::mutex> lock(doneLock);
    doneSignal.wait(lock, [&] { return done; });
    return true;
}

void NetThread::Shutdown()
{
    NetThread& thread = Instance();
    bool quitting = false;
    {
        std::lock_guard<std::mutex> lock(thread.fLock);
        // Without its application object Qt serves the thread no more, not even to quit.
        quitting = thread.fRunning && (thread.fOwnApplication || QCoreApplication::instance() != nullptr);
        if (quitting) {
            thread.fQuit = true;
            const uint64_t one = 1;
            [[maybe_unused]] ssize_t wrote = write(thread.fWake, &one, sizeof(one));
        }
    }
    if (!thread.fThread.joinable() || thread.IsCurrent())
        return;
    if (quitting)
        thread.fThread.join();
    else
        thread.fThread.detach();
}
