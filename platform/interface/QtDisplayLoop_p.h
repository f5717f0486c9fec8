#pragma once

#include <DisplayLoop.h>

#include <atomic>

// The interface kit's display loop for BApplication::Run (interface_display_loop): Start makes the QApplication on
// the main thread, which becomes the display thread; Exec runs Qt's event loop there until Stop.
class QtDisplayLoop : public DisplayLoop {
public:
    void Start(int argc, char** argv) override;
    void Exec() override;
    // Any thread; the loop ends at once if it runs, or as soon as Exec is called.
    void Stop() override;
    bool QuitWindows() override;
    void Finish(const std::function<bool()>& applicationEnded) override;

private:
    std::atomic<bool> fStopped { false };
};
