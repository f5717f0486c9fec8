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
    if (QCoreApplication::instance() == nullptr)
        application = new QCoreApplication(argc, argv);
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
        QCoreApplication::sendPostedEvents(&context);
    }
    delete application;
}

void NetThread::Post(std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> lock(fLock);
        if (fContext != nullptr) {
            QMetaObject::invokeMethod(fContext, std::move(work), Qt::QueuedConnection);
            return;
        }
    }
    // Past its end at exit: nobody is left to run it, so it runs here.
    work();
}

void NetThread::Run(const std::function<void()>& work)
{
    if (IsCurrent()) {
        work();
        return;
    }
    std::mutex doneLock;
    std::condition_variable doneSignal;
    bool done = false;
    Post([&] {
        work();
        std::lock_guard<std::mutex> lock(doneLock);
        done = true;
        doneSignal.notify_all();
    });
    std::unique_lock<std::mutex> lock(doneLock);
    doneSignal.wait(lock, [&] { return done; });
}

void NetThread::Shutdown()
{
    NetThread& thread = Instance();
    {
        std::lock_guard<std::mutex> lock(thread.fLock);
        if (thread.fLoop != nullptr)
            QMetaObject::invokeMethod(
                thread.fContext, [loop = thread.fLoop] { loop->quit(); }, Qt::QueuedConnection);
    }
    if (thread.fThread.joinable() && !thread.IsCurrent())
        thread.fThread.join();
}
