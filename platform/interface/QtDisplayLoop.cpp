#include "QtDisplayLoop_p.h"

#include "Display_p.h"

#include <QApplication>

void QtDisplayLoop::Start(int argc, char** argv)
{
    display_start(argc, argv);
}

void QtDisplayLoop::Exec()
{
    if (!fStopped.load() && on_display_thread())
        QApplication::exec();
    // From here on nobody runs functions for other threads; their callers are let go.
    display_stop();
}

void QtDisplayLoop::Stop()
{
    fStopped.store(true);
    if (on_display_thread())
        QCoreApplication::quit();
    else
        display_post([] { QCoreApplication::quit(); });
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
