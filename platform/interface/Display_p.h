#pragma once

#include <functional>
#include <type_traits>
#include <utility>

// The display thread: the one thread that creates, changes and reads Qt objects. It is the process's
// main thread. It runs Qt's event loop (under BApplication::Run), or, in a test without Run, whatever
// the test does there, with every wait of the test driver running Qt's events.
//
// Other threads reach Qt only through display_run, which hands a function to the display thread and
// waits until it has run. The hand-off is a std::mutex and a std::condition_variable (so that
// ThreadSanitizer sees it); the display thread is woken through an eventfd that a QSocketNotifier
// watches, so no Qt function is called from the other thread. The display thread never waits for
// another thread's looper: the functions it runs must not lock a window, acquire a semaphore or call a
// hook; what the user does is posted to loopers as messages.

// Creates the QApplication on the calling thread, which must be the main thread, unless it exists.
// False when called on another thread and no display exists.
bool display_start(int argc, char** argv);
bool display_start();
// True once the display exists and until it has stopped.
bool display_running();
bool on_display_thread();

// Runs the function on the display thread and returns once it has run: at once when called there.
// On another thread before the display exists, waits for it a while (BApplication::Run starts it
// soon). False, and the function is not run, when there is no display or it has stopped.
bool display_run(const std::function<void()>& function);

// Queues the function for the display thread and returns at once. What display_run and display_post
// hand over runs in the order it was queued, whichever of the two queued it.
bool display_post(std::function<void()> function);

// Runs the display's pending events (display thread only); with wait, first waits for one at most
// `milliseconds`.
void display_pump(int milliseconds = 0);

// Windows being torn down need the display until they are gone. A window holds the display from its
// Quit to the end of its destructor; display_wait_released keeps the display running (on the display
// thread) until no hold is left or the time is up, so that the process does not end under them.
void display_hold();
void display_release();
bool display_wait_released(int milliseconds);

// Stops serving other threads: queued and later functions are dropped and their callers released.
void display_stop();

// display_run for a function with a result; the result is value-initialised when it did not run.
template <typename Function> auto display_call(Function&& function) -> std::invoke_result_t<Function&>
{
    using Result = std::invoke_result_t<Function&>;
    if constexpr (std::is_void_v<Result>) {
        display_run([&] { function(); });
    } else {
        Result result {};
        display_run([&] { result = function(); });
        return result;
    }
}
