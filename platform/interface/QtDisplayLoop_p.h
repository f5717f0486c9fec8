#pragma once

#include <app/DisplayLoop.h>

#include <atomic>
#include <thread>

// The interface kit's display loop for BApplication::Run (interface_display_loop): Start makes the QApplication on
// the main thread, which becomes the display thread; Exec runs Qt's event loop there until Stop.
// Prepare reads the font configuration on a thread of its own (fontconfig is thread-safe), which
// would otherwise hold up the first window by several milliseconds, and connects Qt's own session bus
// connection on another; Start waits for both.
class QtDisplayLoop : public DisplayLoop {
public:
    ~QtDisplayLoop() override;
    void Prepare() override;
    void Start(int argc, char** argv) override;
    void Exec() override;
    // Any thread; the loop ends at once if it runs, or as soon as Exec is called.
    void Stop() override;
    bool QuitWindows() override;
    void Finish(const std::function<bool()>& applicationEnded) override;

private:
    void CollectPrepared();

    std::atomic<bool> fStopped { false };
    std::thread fFonts; // the main thread's
    std::thread fBus; // the main thread's
};
