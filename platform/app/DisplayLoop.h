#pragma once

#include <functional>

// The seam between the application and a display kit. A display kit installs its loop before Run.
// Run calls Start(argc, argv) on the main thread before the application thread starts, then Exec(),
// which runs the display's event loop on the main thread until Stop() is called from any thread.
// Stop() may come before Exec() has begun (a launch hook that quits at once), and Exec() then returns at
// once; it may also come more than once, or after Exec() has returned.
class DisplayLoop {
public:
    virtual ~DisplayLoop() = default;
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
};

void set_display_loop(DisplayLoop* loop);
DisplayLoop* display_loop();
