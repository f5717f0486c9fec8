#include "QtDisplayLoop_p.h"

#include "Display_p.h"

#include <QApplication>

namespace {

// How long the end of the display loop waits for closing windows, in milliseconds.
constexpr int kClosingWait = 5000;

} // namespace

void QtDisplayLoop::Start(int argc, char** argv)
{
    display_start(argc, argv);
}

void QtDisplayLoop::Exec()
{
    if (!fStopped.load() && on_display_thread())
        QApplication::exec();
    // Windows that were closing when the application quit finish first, so that the process does not
    // end under them; then nobody runs functions for other threads any more, and their callers go.
    display_wait_released(kClosingWait);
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

namespace {

QtDisplayLoop sLoop;

// Installed before main runs, so that BApplication::Run finds the loop whenever the kit is linked.
struct Installer {
    Installer() { set_display_loop(&sLoop); }
} sInstaller;

} // namespace

extern "C" {
int wendlow_interface_display_loop = 1;
}

#if defined(__SANITIZE_ADDRESS__)
// Leaks of the libraries under Qt, outside our reach: fontconfig keeps parts of its configuration that
// it parses when Qt first asks for fonts, and frees them only at FcFini, which nothing calls.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so.1\n";
}
#endif
