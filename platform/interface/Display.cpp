#include "Display_p.h"

#include "Accessibility_p.h"
#include "CompactStyle_p.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <langinfo.h>
#include <locale.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A function handed over by display_run; it lives on the waiting caller's stack.
struct Task {
    const std::function<void()>* function;
    bool done = false; // guarded by sLock
    bool ran = false; // guarded by sLock
};

enum class State { kNone, kRunning, kStopped };

// How long a thread waits for the main thread to start the display.
constexpr auto kStartWait = std::chrono::seconds(30);

// One queued piece of work: a waiting caller's task, or a posted function.
struct Queued {
    Task* task = nullptr;
    std::function<void()> posted;
};

// The hand-off state. Never destroyed: threads may still wait in it while the process exits, and
// destroying a condition variable with waiters would block the exit.
struct HandOff {
    std::mutex lock;
    std::condition_variable changed; // a task done, the display started or stopped
    // Run in the order queued, waited for or posted alike, so that a caller's later change never
    // overtakes its earlier one. Guarded by lock.
    std::deque<Queued> queue;
    State state = State::kNone; // guarded by lock
};
HandOff& sHandOff = *new HandOff;
std::mutex& sLock = sHandOff.lock;
std::condition_variable& sChanged = sHandOff.changed;
std::deque<Queued>& sQueue = sHandOff.queue;
State& sState = sHandOff.state;
int sEventFd = -1; // set before the state becomes kRunning, then constant
std::atomic<std::thread::id> sDisplayThread {};
std::atomic<int> sHolds { 0 };

// Display thread only.
QApplication* sApplication = nullptr;
QSocketNotifier* sNotifier = nullptr;

bool is_main_thread()
{
    return static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
}

void wake_display()
{
    const uint64_t one = 1;
    // A full counter (never in practice) still leaves the display awake, so the result is moot.
    [[maybe_unused]] ssize_t written = write(sEventFd, &one, sizeof one);
}

// Runs what other threads handed over, on the display thread.
void drain()
{
    uint64_t count;
    [[maybe_unused]] ssize_t readBytes = read(sEventFd, &count, sizeof count);
    // Re-entered when a function pumps events; each pass takes one function at a time, so that is safe.
    for (;;) {
        Queued next;
        {
            std::lock_guard lock(sLock);
            if (sQueue.empty())
                break;
            next = std::move(sQueue.front());
            sQueue.pop_front();
        }
        if (Task* task = next.task) {
            (*task->function)();
            {
                std::lock_guard lock(sLock);
                task->ran = true;
                task->done = true;
            }
            sChanged.notify_all();
        } else {
            next.posted();
        }
    }
}

bool wait_for_display(std::unique_lock<std::mutex>& lock)
{
    if (sState == State::kNone && !sChanged.wait_for(lock, kStartWait, [] { return sState != State::kNone; })) {
        fprintf(stderr, "interface kit: no display; create it on the main thread first\n");
        return false;
    }
    return sState == State::kRunning;
}

// Qt's texts are UTF-8 whatever the locale, but Xlib turns a window's title into its WM_NAME by the C
// library's character set: in a session without a locale ("C"), every title beyond ASCII reaches the
// window manager as mojibake. The character set alone is switched; dates and sorting keep the user's.
void use_utf8_characters()
{
    std::string codeset = nl_langinfo(CODESET);
    for (char& c : codeset)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (codeset != "utf-8" && codeset != "utf8")
        setlocale(LC_CTYPE, "C.UTF-8");
}

} // namespace

bool display_start(int argc, char** argv)
{
    if (sApplication != nullptr && on_display_thread())
        return true;
    if (!is_main_thread())
        return false;

    // Qt keeps argc and argv for the application's life and may take its own options out of them; the
    // copy lives as long as the process.
    static int qtArgc = 0;
    static std::vector<std::string>& strings = *new std::vector<std::string>;
    static std::vector<char*>& qtArgv = *new std::vector<char*>;
    for (int i = 0; i < argc; i++)
        strings.emplace_back(argv[i]);
    if (strings.empty())
        strings.emplace_back("wendlow");
    for (std::string& string : strings)
        qtArgv.push_back(string.data());
    qtArgc = static_cast<int>(strings.size());
    qtArgv.push_back(nullptr);

    if (QApplication::instance() == nullptr)
        sApplication = new QApplication(qtArgc, qtArgv.data());
    else
        sApplication = qobject_cast<QApplication*>(QApplication::instance());
    use_utf8_characters();
    install_compact_look(sApplication);
    install_accessibility();
    // The application decides when to end, not the last window that closes.
    QApplication::setQuitOnLastWindowClosed(false);

    sEventFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    sNotifier = new QSocketNotifier(sEventFd, QSocketNotifier::Read);
    QObject::connect(sNotifier, &QSocketNotifier::activated, [] { drain(); });

    {
        std::lock_guard lock(sLock);
        sDisplayThread.store(std::this_thread::get_id());
        sState = State::kRunning;
    }
    sChanged.notify_all();
    wake_display(); // for what was posted before the display existed
    return true;
}

bool display_start()
{
    static char name[] = "wendlow";
    char* argv[] = { name, nullptr };
    return display_start(1, argv);
}

bool display_running()
{
    std::lock_guard lock(sLock);
    return sState == State::kRunning;
}

bool on_display_thread()
{
    return sDisplayThread.load() == std::this_thread::get_id() && sApplication != nullptr;
}

bool display_run(const std::function<void()>& function)
{
    if (on_display_thread()) {
        function();
        return true;
    }
    if (sDisplayThread.load() == std::thread::id() && is_main_thread() && !display_start())
        return false;
    Task task { &function };
    std::unique_lock lock(sLock);
    if (!wait_for_display(lock))
        return false;
    sQueue.push_back(Queued { &task, {} });
    wake_display();
    sChanged.wait(lock, [&] { return task.done; });
    return task.ran;
}

bool display_post(std::function<void()> function)
{
    std::unique_lock lock(sLock);
    if (sState == State::kStopped)
        return false;
    sQueue.push_back(Queued { nullptr, std::move(function) });
    if (sState == State::kRunning)
        wake_display();
    return true;
}

void display_pump(int milliseconds)
{
    if (!on_display_thread())
        return;
    drain();
    if (milliseconds > 0) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(milliseconds);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    drain();
}

void display_hold()
{
    sHolds++;
}

void display_release()
{
    sHolds--;
}

bool display_wait_released(int milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (sHolds.load() > 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (on_display_thread())
            display_pump(2);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void display_stop()
{
    std::deque<Queued> dropped;
    {
        std::lock_guard lock(sLock);
        sState = State::kStopped;
        dropped.swap(sQueue);
        for (Queued& queued : dropped) {
            if (queued.task != nullptr)
                queued.task->done = true;
        }
    }
    sChanged.notify_all();
}

#if defined(__SANITIZE_ADDRESS__)
// Leaks of the libraries under Qt, outside our reach: fontconfig keeps parts of its configuration that
// it parses when Qt first asks for fonts, and frees them only at FcFini, which nothing calls.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so.1\n";
}
#endif
