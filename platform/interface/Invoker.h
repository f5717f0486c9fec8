#pragma once

#include <support/SupportDefs.h>

#include <mutex>

class BHandler;
class BLooper;
class BMessage;

// Something that sends a message to a target when invoked: controls and menu items.
// The message and the target are read by the display thread when the user acts, so they are guarded
// by a lock of their own; change them with SetMessage and SetTarget, not through Message().
// Without a target, controls and menu items send to their window.
class BInvoker {
public:
    BInvoker();
    BInvoker(BMessage* message, const BHandler* handler, const BLooper* looper = nullptr);
    virtual ~BInvoker();
    BInvoker(const BInvoker&) = delete;
    BInvoker& operator=(const BInvoker&) = delete;

    // Takes ownership of the message; null means no message, so invoking sends nothing.
    virtual status_t SetMessage(BMessage* message);
    BMessage* Message() const;
    uint32 Command() const;

    // A handler in a looper, or a looper's preferred handler (handler null). B_BAD_VALUE when the
    // handler belongs to no looper and none is given.
    virtual status_t SetTarget(const BHandler* handler, const BLooper* looper = nullptr);
    BHandler* Target(BLooper** looper = nullptr) const;

    // Posts a copy of the message (or of the invoker's message when null) with "when" (int64,
    // microseconds) to the target. B_BAD_VALUE without a message or without a target; controls and
    // menu items add their own fields and fall back to their window as the target.
    virtual status_t Invoke(BMessage* message = nullptr);

protected:
    // A copy of the message and the target, taken together under the lock. Calls no virtual, so the
    // display thread may use it. False when there is no message.
    bool Snapshot(BMessage* message, BHandler** handler, BLooper** looper) const;
    // What an invocation posts: a copy of `message`, else of the invoker's message, with "when", and
    // the target from Snapshot. B_BAD_VALUE when there is neither message.
    status_t PrepareInvocation(const BMessage* message, BMessage* copy, BHandler** handler, BLooper** looper) const;

private:
    mutable std::mutex fLock;
    BMessage* fMessage = nullptr; // guarded by fLock
    BHandler* fHandler = nullptr; // guarded by fLock
    BLooper* fLooper = nullptr; // guarded by fLock
};
