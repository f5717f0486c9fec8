#pragma once

#include <functional>
#include <utility>

// The seam between the application and a display kit. A display kit installs its loop before Run.
// Run calls Start(argc, argv) on the main thread before the application thread starts, then Exec(),
// which runs the display's event loop on the main thread until Stop() is called from any thread.
// Stop() may come before Exec() has begun (a launch hook that quits at once), and Exec() then returns at
// once; it may also come more than once, or after Exec() has returned.
class DisplayLoop {
public:
    virtual ~DisplayLoop() = default;
    // Run calls Prepare first, on the main thread, before the launch is settled: the display may begin
    // work there that does not need the display itself (on threads of its own), for Start to collect.
    virtual void Prepare() { }
    virtual void Start(int argc, char** argv) = 0;
    virtual void Exec() = 0;
    virtual void Stop() = 0;

    // The display kit's part in the end of the application. QuitWindows runs on the thread that asks
    // the application to quit (its own, on B_QUIT_REQUESTED): it asks each open window's QuitRequested,
    // quits the windows that agree, and is true when no window is left open. Finish runs on the main
    // thread after Exec: it keeps serving the display while the application looper ends (applicationEnded
    // tells), then quits every window still open without asking and serves until their threads have
    // ended, each wait bounded, and then stops serving other threads.
    virtual bool QuitWindows() { return true; }
    virtual void Finish(const std::function<bool()>& applicationEnded) { (void)applicationEnded; }

    // The application's quit request, for the display kit to make when the desktop's session ends (the
    // user logs out). Run sets it before Start and clears it after Finish, on the main thread. It asks
    // as B_QUIT_REQUESTED does and returns at once; answered(agreed) follows on another thread, true
    // when every window agreed and the application is ending.
    using QuitAsker = std::function<void(std::function<void(bool agreed)> answered)>;
    void SetQuitAsker(QuitAsker asker) { fQuitAsker = std::move(asker); }

protected:
    QuitAsker fQuitAsker; // the main thread's
};

void set_display_loop(DisplayLoop* loop);
DisplayLoop* display_loop();
