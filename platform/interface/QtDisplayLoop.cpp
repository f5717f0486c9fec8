#include "QtDisplayLoop_p.h"

#include <translation/TranslationUtils.h>

#include "Display_p.h"
#include "Window_p.h"

#include <interface/InterfaceDefs.h>

#include <QApplication>
#include <QDBusConnection>
#include <QSessionManager>
#include <QThread>

#include <fontconfig/fontconfig.h>

#include <atomic>
#include <chrono>
#include <memory>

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

QtDisplayLoop::~QtDisplayLoop()
{
    CollectPrepared();
}

void QtDisplayLoop::Prepare()
{
    if (fFonts.joinable() || QCoreApplication::instance() != nullptr)
        return;
    // Qt takes the first thread that touches it for the one its application is made on.
    QThread::currentThread();
    fFonts = std::thread([] { FcInit(); });
    // Qt's accessibility connects to the session bus as its event loop starts, and waits for it there,
    // before the first window is built.
    fBus = std::thread([] { QDBusConnection::sessionBus(); });
}

void QtDisplayLoop::CollectPrepared()
{
    if (fFonts.joinable())
        fFonts.join();
    // Made while the application was, and waited for by its event loop otherwise.
    if (fBus.joinable())
        fBus.join();
}

void QtDisplayLoop::Start(int argc, char** argv)
{
    display_start(argc, argv);
    // Qt reads the fonts first when the first window is built, after this.
    CollectPrepared();
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app == nullptr)
        return;
    // The user logs out: the windows are asked as by a quit request, the user answers their prompts,
    // and a window kept open cancels the logout.
    QObject::connect(
        app, &QGuiApplication::commitDataRequest, app,
        [this](QSessionManager& manager) {
            if (!fQuitAsker || !manager.allowsInteraction())
                return;
            // 0 while the windows are asked, then 1 when the application agreed, 2 when a window stayed.
            auto answer = std::make_shared<std::atomic<int>>(0);
            fQuitAsker([answer](bool agreed) { answer->store(agreed ? 1 : 2); });
            // The prompts need the display meanwhile.
            while (answer->load() == 0 && !fStopped.load())
                display_pump(2);
            if (answer->load() == 2)
                manager.cancel();
            manager.release();
        },
        Qt::DirectConnection);
    // A new session does not start the program again: what it was launched with is long done.
    QObject::connect(
        app, &QGuiApplication::saveStateRequest, app,
        [](QSessionManager& manager) { manager.setRestartHint(QSessionManager::RestartNever); }, Qt::DirectConnection);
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
    // The program that shows windows is the one with Qt's resources.
    BTranslationUtils::SetResourceReader(BTranslationUtils::ReadQtResource);
    static QtDisplayLoop loop;
    return &loop;
}
