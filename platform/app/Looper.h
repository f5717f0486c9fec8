#pragma once

#include <Handler.h>
#include <Locker.h>
#include <SupportDefs.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class BMessage;

// A handler with a thread and a queue of its own. Any thread may post; messages are delivered one at a
// time, first in first out, on the looper's thread, with the looper locked. The lock is recursive and
// may be taken by other threads to touch the looper's state between messages.
// Quit() on the looper's own thread ends the loop after the current message and deletes the looper;
// on another thread (holding the lock) it stops the loop, waits for the thread to end and deletes it.
class BLooper : public BHandler {
public:
    explicit BLooper(const char* name = nullptr);
    ~BLooper() override;

    // Starts the thread; the looper must be locked by the caller, as after construction, and is unlocked.
    virtual thread_id Run();
    virtual void Quit();
    virtual bool QuitRequested();

    status_t PostMessage(uint32 what);
    // Copies the message; the target defaults to the looper itself (its preferred handler).
    status_t PostMessage(BMessage* message, BHandler* target = nullptr, BHandler* replyTo = nullptr);

    virtual void DispatchMessage(BMessage* message, BHandler* target);
    void MessageReceived(BMessage* message) override;

    bool Lock();
    void Unlock();
    bool IsLocked() const;

    void AddHandler(BHandler* handler);
    bool RemoveHandler(BHandler* handler);

    BMessage* CurrentMessage() const { return fCurrentMessage; }
    thread_id Thread() const { return fThreadId; }
    bool IsRunning() const { return fRunning; }
    bool OnLooperThread() const;

protected:
    // The loop itself, for subclasses that run it on a thread they start themselves.
    void Loop();

private:
    struct Envelope {
        BMessage* message;
        BHandler* target;
    };

    BLocker fLock;
    std::mutex fQueueLock;
    std::condition_variable fQueueChanged;
    std::deque<Envelope> fQueue; // guarded by fQueueLock
    bool fQuitting = false;      // guarded by fQueueLock
    std::thread fThread;
    std::thread::id fLoopThread;
    thread_id fThreadId = -1;
    bool fRunning = false;
    BMessage* fCurrentMessage = nullptr;
};
