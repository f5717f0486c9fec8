#include "QtDisplayLoop_p.h"

#include "Display_p.h"
#include "Window_p.h"

#include <InterfaceDefs.h>

#include <QApplication>

#include <chrono>

namespace {

// How long the end of the application waits for its looper, and then for its windows to close.
constexpr auto kClosingWait = std::chrono::seconds(5);

// Runs the display until done() holds or the time is up.
bool serve_until(const std::function<bool()>& done, std::chrono::steady_clock::duration limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        display_pump(2);
    }
    return true;
}

} // namespace

void QtDisplayLoop::Start(int argc, char** argv)
{
    display_start(argc, argv);
}

void QtDisplayLoop::Exec()
{
    if (!fStopped.load() && on_display_thread())
        QApplication::exec();
}

bool QtDisplayLoop::QuitWindows()
{
    return ask_open_windows_to_quit();
}

void QtDisplayLoop::Finish(const std::function<bool()>& applicationEnded)
{
    if (on_display_thread()) {
        // The application's last hooks may still open or change windows.
        serve_until(applicationEnded, kClosingWait);
        // The application is ending: no window is asked. A window waiting in a prompt's Go is released
        // as the prompt goes (as by its close box), and then quits in turn.
        serve_until([] { return quit_open_windows() == 0; }, kClosingWait);
        // Windows that were closing finish, so that the process does not end under them.
        display_wait_released(static_cast<int>(std::chrono::milliseconds(kClosingWait).count()));
    }
    // Nobody runs functions for other threads any more, and their callers go.
    display_stop();
}

void QtDisplayLoop::Stop()
{
    fStopped.store(true);
    // exit, not quit: quit would first ask every window to close, and ours answer a close request
    // with B_QUIT_REQUESTED to their loopers instead of closing.
    if (on_display_thread())
        QCoreApplication::exit(0);
    else
        display_post([] { QCoreApplication::exit(0); });
}

DisplayLoop* interface_display_loop()
{
    static QtDisplayLoop loop;
    return &loop;
}
