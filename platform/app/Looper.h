#pragma once

#include <app/Handler.h>
#include <support/Locker.h>
#include <support/SupportDefs.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class BMessage;

// A handler with a thread and a queue of its own. Any thread may post; messages are delivered one at a
// time, first in first out, on the looper's thread, with the looper locked. The lock is recursive and
// may be taken by other threads to touch the looper's state between messages.
// Quit() on the looper's own thread ends the loop after the current message and deletes the looper;
// on another thread (holding the lock) it stops the loop, waits for the thread to end and deletes it.
// Messages still queued then are dropped. A looper that is quitting refuses posts (B_NOT_ALLOWED), and
// Lock() waiting on a looper that is being deleted returns false. PostMessage never waits for the
// looper lock or for a delivery, so the display thread may post.
class BLooper : public BHandler {
public:
    explicit BLooper(const char* name = nullptr);
    ~BLooper() override;

    // Starts the thread; the looper must be locked by the caller, as after construction, and is unlocked.
    virtual thread_id Run();
    virtual void Quit();
    virtual bool QuitRequested();

    status_t PostMessage(uint32 what);
    // Copies the message; the target defaults to the looper itself (its preferred handler). A target of
    // another looper gives B_MISMATCHED_VALUES; a target removed before delivery gets nothing. Nothing
    // here replies, so replyTo is not used.
    status_t PostMessage(BMessage* message, BHandler* target = nullptr, BHandler* replyTo = nullptr);

    // B_QUIT_REQUESTED for the looper itself: Quit() when QuitRequested() agrees; the rest goes to the
    // target's MessageReceived.
    virtual void DispatchMessage(BMessage* message, BHandler* target);
    void MessageReceived(BMessage* message) override;

    bool Lock();
    void Unlock();
    bool IsLocked() const;

    // Both with the looper locked.
    void AddHandler(BHandler* handler);
    bool RemoveHandler(BHandler* handler);

    BMessage* CurrentMessage() const { return fCurrentMessage; }
    thread_id Thread() const { return fThreadId; }
    bool IsRunning() const { return fRunning; }
    bool OnLooperThread() const;

protected:
    // The loop itself, for subclasses that run it on a thread they start themselves.
    void Loop();
    // The lock the calling thread holds (as its builder does after construction) becomes thread's, as
    // if thread had taken it; for a looper built on one thread on behalf of another. Not yet running.
    void PassLockTo(std::thread::id thread);

private:
    friend class BApplication;
    struct State;
    struct Registry;

    static std::shared_ptr<State> LiveState(const BLooper* looper);
    // For the application: ends the loop without deleting the looper, and waits for that end.
    void StopLoop();
    void WaitForLoop();
    bool LoopEnded() const;
    bool IsQuitting() const;

    std::shared_ptr<State> fState; // the lock and the queue, shared with threads waiting on them
    std::vector<BHandler*> fHandlers; // guarded by the looper lock
    std::thread fThread;
    std::atomic<std::thread::id> fLoopThread;
    std::atomic<thread_id> fThreadId { -1 };
    std::atomic<bool> fRunning { false };
    BMessage* fCurrentMessage = nullptr; // looper thread only
};
