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
};

void set_display_loop(DisplayLoop* loop);
DisplayLoop* display_loop();
