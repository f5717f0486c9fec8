/*
 * Holds a message and a target under one lock and posts time-stamped copies of that message to the
 * target. Invoke gets both through PrepareInvocation, which reads them together with Snapshot, and
 * passes them to post_invocation, which settles the looper. The lock covers just the reading and
 * writing of the fields, so no message is posted while it is held.
 */
#include <interface/Invoker.h>

#include "Invoker_p.h"

#include <app/Handler.h>
#include <app/Looper.h>
#include <app/Message.h>
#include <kernel/OS.h>

status_t post_invocation(BMessage* message, BHandler* handler, BLooper* looper, BLooper* fallback)
{
    if (looper == nullptr && handler != nullptr)
        looper = handler->Looper();
    if (looper == nullptr) {
        if (handler != nullptr)
            return B_BAD_VALUE; // a target that belongs to no looper (any more)
        looper = fallback;
    }
    if (looper == nullptr)
        return B_BAD_VALUE;
    return looper->PostMessage(message, handler);
}

BInvoker::BInvoker() = default;

BInvoker::BInvoker(BMessage* message, const BHandler* handler, const BLooper* looper)
{
    SetMessage(message);
    SetTarget(handler, looper);
}

BInvoker::~BInvoker()
{
    delete fMessage;
}

status_t BInvoker::SetMessage(BMessage* message)
{
    std::lock_guard lock(fLock);
    // Setting the message that is already set must not delete it.
    if (message != fMessage) {
        delete fMessage;
        fMessage = message;
    }
    return B_OK;
}

BMessage* BInvoker::Message() const
{
    std::lock_guard lock(fLock);
    return fMessage;
}

uint32 BInvoker::Command() const
{
    std::lock_guard lock(fLock);
    return fMessage != nullptr ? fMessage->what : 0;
}

status_t BInvoker::SetTarget(const BHandler* handler, const BLooper* looper)
{
    BHandler* target = const_cast<BHandler*>(handler);
    BLooper* targetLooper = const_cast<BLooper*>(looper);
    // Asked before fLock is taken, so the handler is not called under the lock.
    if (target != nullptr && targetLooper == nullptr)
        targetLooper = target->Looper();
    std::lock_guard lock(fLock);
    // Stored even when the result is B_BAD_VALUE: while fLooper is null, post_invocation asks the
    // handler for its looper again at each invocation.
    fHandler = target;
    fLooper = targetLooper;
    return target != nullptr && targetLooper == nullptr ? B_BAD_VALUE : B_OK;
}

BHandler* BInvoker::Target(BLooper** looper) const
{
    std::lock_guard lock(fLock);
    if (looper != nullptr)
        *looper = fLooper;
    return fHandler != nullptr ? fHandler : fLooper;
}

status_t BInvoker::PrepareInvocation(
    const BMessage* message, BMessage* copy, BHandler** handler, BLooper** looper) const
{
    const bool hasMessage = Snapshot(copy, handler, looper);
    // The caller's message replaces the copy Snapshot made, but the target from Snapshot stays.
    if (message != nullptr)
        *copy = *message;
    else if (!hasMessage)
        return B_BAD_VALUE;
    copy->AddInt64("when", system_time());
    return B_OK;
}

status_t BInvoker::Invoke(BMessage* message)
{
    BMessage copy;
    BHandler* handler = nullptr;
    BLooper* looper = nullptr;
    status_t status = PrepareInvocation(message, &copy, &handler, &looper);
    if (status != B_OK)
        return status;
    if (handler == nullptr && looper == nullptr)
        return B_BAD_VALUE;
    return post_invocation(&copy, handler, looper, nullptr);
}

bool BInvoker::Snapshot(BMessage* message, BHandler** handler, BLooper** looper) const
{
    std::lock_guard lock(fLock);
    // Filled in before the message check, since Invoke with a message of the caller's needs the
    // target even when fMessage is null.
    if (handler != nullptr)
        *handler = fHandler;
    if (looper != nullptr)
        *looper = fLooper;
    if (fMessage == nullptr)
        return false;
    if (message != nullptr)
        *message = *fMessage;
    return true;
}
