#include "Looper.h"

#include "AppDefs.h"
#include "Message.h"

#include <kernel/OS.h>

#include <algorithm>
#include <unordered_map>

namespace {

struct Envelope {
    std::unique_ptr<BMessage> message;
    BHandler* target; // null for the looper itself
};

} // namespace

// The looper lock and the queue. One mutex guards both, so the loop can wait for "a message and the
// lock free" in one step, and Quit can stop a loop that waits for the lock. Threads blocked in Lock()
// hold a reference, so the state outlives a looper deleted under them; they then see `dead`.
struct BLooper::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::thread::id owner;
    int32 count = 0;
    bool dead = false;
    std::deque<Envelope> queue;
    bool started = false;
    bool ended = false;
    bool quitting = false;
    bool deleteWhenDone = false;
};

// The loopers alive, by address. Lock() and PostMessage() find the state here rather than through the
// object, whose members may be going away while they run.
struct BLooper::Registry {
    std::mutex mutex;
    std::unordered_map<const BLooper*, std::shared_ptr<State>> loopers;

    static Registry& Get()
    {
        static Registry* registry = new Registry;
        return *registry;
    }
};

BLooper::BLooper(const char* name)
    : BHandler(name)
    , fState(std::make_shared<State>())
{
    fLooper.store(this);
    fState->owner = std::this_thread::get_id();
    fState->count = 1;
    Registry& registry = Registry::Get();
    std::lock_guard<std::mutex> guard(registry.mutex);
    registry.loopers[this] = fState;
}

BLooper::~BLooper()
{
    {
        Registry& registry = Registry::Get();
        std::lock_guard<std::mutex> guard(registry.mutex);
        registry.loopers.erase(this);
    }
    std::deque<Envelope> dropped;
    {
        std::unique_lock<std::mutex> guard(fState->mutex);
        if (fThread.joinable() && !OnLooperThread()) {
            // Deleted while running rather than through Quit(): stop the thread before the members go.
            fState->quitting = true;
            fState->changed.notify_all();
            guard.unlock();
            fThread.join();
            guard.lock();
        } else if (fThread.joinable()) {
            fThread.detach();
        }
        fState->dead = true;
        fState->count = 0;
        fState->owner = std::thread::id();
        dropped.swap(fState->queue);
        fState->changed.notify_all();
    }
    for (BHandler* handler : fHandlers)
        handler->fLooper.store(nullptr);
    fLooper.store(nullptr);
}

std::shared_ptr<BLooper::State> BLooper::LiveState(const BLooper* looper)
{
    Registry& registry = Registry::Get();
    std::lock_guard<std::mutex> guard(registry.mutex);
    auto found = registry.loopers.find(looper);
    return found == registry.loopers.end() ? nullptr : found->second;
}

thread_id BLooper::Run()
{
    {
        std::unique_lock<std::mutex> guard(fState->mutex);
        if (fState->started || fThread.joinable())
            return B_BAD_VALUE;
        // Assigned under the mutex, which the new thread takes first: it sees fThread set.
        fThread = std::thread([this] { Loop(); });
        fState->changed.wait(guard, [this] { return fState->started; });
    }
    // Read before unlocking: once unlocked, the looper may quit and delete itself at any moment.
    const thread_id id = fThreadId;
    if (IsLocked())
        Unlock();
    return id;
}

void BLooper::Loop()
{
    std::shared_ptr<State> keep = fState;
    State& state = *keep;
    std::unique_lock<std::mutex> guard(state.mutex);
    const std::thread::id me = std::this_thread::get_id();
    fThreadId = find_thread(nullptr);
    fLoopThread = me;
    fRunning = true;
    state.started = true;
    state.changed.notify_all();

    bool deleteSelf = false;
    for (;;) {
        state.changed.wait(
            guard, [&] { return state.quitting || (!state.queue.empty() && (state.count == 0 || state.owner == me)); });
        if (state.quitting)
            break;
        state.owner = me;
        state.count++;
        Envelope envelope = std::move(state.queue.front());
        state.queue.pop_front();
        guard.unlock();

        BHandler* target = envelope.target != nullptr ? envelope.target : this;
        if (target == this || std::find(fHandlers.begin(), fHandlers.end(), target) != fHandlers.end()) {
            envelope.message->fDelivered = true;
            fCurrentMessage = envelope.message.get();
            DispatchMessage(envelope.message.get(), target);
            fCurrentMessage = nullptr;
        }
        envelope.message.reset();

        guard.lock();
        if (state.deleteWhenDone) {
            // Still locked: nobody gets in between this message and the delete.
            deleteSelf = true;
            break;
        }
        // A hook that unlocked more often than it locked may have let another thread in already.
        if (state.count > 0 && state.owner == me && --state.count == 0) {
            state.owner = std::thread::id();
            state.changed.notify_all();
        }
    }
    fRunning = false;
    state.ended = true;
    state.changed.notify_all();
    if (deleteSelf) {
        if (fThread.joinable())
            fThread.detach();
        guard.unlock();
        delete this;
    }
    // Past this point `this` may be gone (deleted here, or by a Quit() that saw `ended`).
}

void BLooper::Quit()
{
    if (OnLooperThread()) {
        std::lock_guard<std::mutex> guard(fState->mutex);
        fState->quitting = true;
        fState->deleteWhenDone = true;
        return;
    }
    {
        std::unique_lock<std::mutex> guard(fState->mutex);
        fState->quitting = true;
        fState->changed.notify_all();
        if (fState->started)
            fState->changed.wait(guard, [this] { return fState->ended; });
    }
    if (fThread.joinable())
        fThread.join();
    delete this;
}

void BLooper::StopLoop()
{
    std::lock_guard<std::mutex> guard(fState->mutex);
    fState->quitting = true;
    fState->changed.notify_all();
}

void BLooper::WaitForLoop()
{
    {
        std::unique_lock<std::mutex> guard(fState->mutex);
        if (fState->started)
            fState->changed.wait(guard, [this] { return fState->ended; });
    }
    if (fThread.joinable())
        fThread.join();
}

bool BLooper::LoopEnded() const
{
    std::lock_guard<std::mutex> guard(fState->mutex);
    return !fState->started || fState->ended;
}

bool BLooper::IsQuitting() const
{
    std::lock_guard<std::mutex> guard(fState->mutex);
    return fState->quitting;
}

bool BLooper::QuitRequested()
{
    return true;
}

status_t BLooper::PostMessage(uint32 what)
{
    BMessage message(what);
    return PostMessage(&message);
}

status_t BLooper::PostMessage(BMessage* message, BHandler* target, BHandler*)
{
    if (message == nullptr)
        return B_BAD_VALUE;
    if (target != nullptr && target != this && target->Looper() != this)
        return B_MISMATCHED_VALUES;
    std::shared_ptr<State> state = LiveState(this);
    if (state == nullptr)
        return B_BAD_VALUE;
    std::unique_ptr<BMessage> copy(new (std::nothrow) BMessage(*message));
    if (copy == nullptr)
        return B_NO_MEMORY;
    std::lock_guard<std::mutex> guard(state->mutex);
    if (state->dead || state->quitting)
        return B_NOT_ALLOWED;
    state->queue.push_back(Envelope { std::move(copy), target == this ? nullptr : target });
    state->changed.notify_all();
    return B_OK;
}

void BLooper::DispatchMessage(BMessage* message, BHandler* target)
{
    if (target == nullptr)
        target = this;
    if (message->what == B_QUIT_REQUESTED && target == this) {
        if (QuitRequested())
            Quit();
        return;
    }
    target->MessageReceived(message);
}

void BLooper::MessageReceived(BMessage*) { }

void BLooper::PassLockTo(std::thread::id thread)
{
    std::lock_guard<std::mutex> guard(fState->mutex);
    if (fState->count > 0 && fState->owner == std::this_thread::get_id())
        fState->owner = thread;
}

bool BLooper::Lock()
{
    std::shared_ptr<State> state = LiveState(this);
    if (state == nullptr)
        return false;
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(state->mutex);
    if (state->count > 0 && state->owner == me) {
        state->count++;
        return true;
    }
    state->changed.wait(guard, [&] { return state->dead || state->count == 0; });
    if (state->dead)
        return false;
    state->owner = me;
    state->count = 1;
    return true;
}

void BLooper::Unlock()
{
    std::lock_guard<std::mutex> guard(fState->mutex);
    if (fState->count == 0 || fState->owner != std::this_thread::get_id())
        return;
    if (--fState->count == 0) {
        fState->owner = std::thread::id();
        fState->changed.notify_all();
    }
}

bool BLooper::IsLocked() const
{
    std::lock_guard<std::mutex> guard(fState->mutex);
    return fState->count > 0 && fState->owner == std::this_thread::get_id();
}

void BLooper::AddHandler(BHandler* handler)
{
    if (handler == nullptr || handler == this || handler->Looper() != nullptr)
        return;
    fHandlers.push_back(handler);
    handler->fLooper.store(this);
}

bool BLooper::RemoveHandler(BHandler* handler)
{
    if (handler == nullptr || handler == this || handler->Looper() != this)
        return false;
    fHandlers.erase(std::remove(fHandlers.begin(), fHandlers.end(), handler), fHandlers.end());
    handler->fLooper.store(nullptr);
    return true;
}

bool BLooper::OnLooperThread() const
{
    return fLoopThread.load() == std::this_thread::get_id();
}
