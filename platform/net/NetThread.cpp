#include "NetThread_p.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QObject>

#include <cstdlib>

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
        QObject context;
        QEventLoop loop;
        // Qt's network statics come to be now, before Instance registers Shutdown, so that they are
        // destroyed after it at exit.
        delete new QNetworkAccessManager();
        {
            std::lock_guard<std::mutex> lock(fLock);
            fContext = &context;
            fLoop = &loop;
            fId = std::this_thread::get_id();
            fStarted = true;
        }
        fReady.notify_all();
        loop.exec();
        {
            std::lock_guard<std::mutex> lock(fLock);
            fContext = nullptr;
            fLoop = nullptr;
        }
        // Work posted before the loop ended still runs, so that nobody waits forever.
        Drain();
    }
    delete application;
}

bool NetThread::Post(std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> lock(fLock);
        if (!fOwnApplication && QCoreApplication::instance() == nullptr)
            return false;
        if (fContext != nullptr) {
            fWork.push_back(std::move(work));
            if (fWork.size() == 1)
                QMetaObject::invokeMethod(
                    fContext, [this] { Drain(); }, Qt::QueuedConnection);
            return true;
        }
    }
    // Past its end at exit: nobody is left to run it, so it runs here.
    work();
    return true;
}

void NetThread::Drain()
{
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard<std::mutex> lock(fLock);
            if (fWork.empty())
                return;
            work = std::move(fWork.front());
            fWork.pop_front();
        }
        work();
    }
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
        // Without its application object Qt delivers nothing to the thread, not even a quit.
        quitting = thread.fLoop != nullptr && (thread.fOwnApplication || QCoreApplication::instance() != nullptr);
        if (quitting)
            QMetaObject::invokeMethod(
                thread.fContext, [loop = thread.fLoop] { loop->quit(); }, Qt::QueuedConnection);
    }
    if (!thread.fThread.joinable() || thread.IsCurrent())
        return;
    if (quitting)
        thread.fThread.join();
    else
        thread.fThread.detach();
}
