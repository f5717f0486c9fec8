#include "SignalWatcher.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

const int kSignals[] = { SIGTERM, SIGINT, SIGHUP };
constexpr size_t kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
// Written by Stop: no signal has the number 0.
constexpr unsigned char kStopByte = 0;

// Made once and kept for the life of the process, so that a handler never meets a closed descriptor.
int sPipe[2] = { -1, -1 };
std::atomic<bool> sBusy { false };
struct sigaction sPrevious[kSignalCount];
bool sInstalled[kSignalCount] = {};

void OnSignal(int number)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // A full pipe already holds a request; nothing is lost by dropping this one.
    ssize_t written = write(sPipe[1], &byte, 1);
    (void)written;
    errno = saved;
}

// Empties the pipe without waiting: the last signal it held (0 for none), and whether it held a stop.
void Drain(int* signalled, bool* stopped)
{
    unsigned char bytes[64];
    for (;;) {
        ssize_t got = read(sPipe[0], bytes, sizeof(bytes));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        for (ssize_t i = 0; i < got; i++) {
            if (bytes[i] == kStopByte)
                *stopped = true;
            else
                *signalled = bytes[i];
        }
    }
}

} // namespace

SignalWatcher::~SignalWatcher()
{
    Stop();
}

status_t SignalWatcher::Start(Sink sink)
{
    if (fStarted)
        return B_BUSY;
    bool idle = false;
    if (!sBusy.compare_exchange_strong(idle, true))
        return B_BUSY;
    if (sPipe[0] < 0 && pipe2(sPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        sBusy = false;
        return status_from_errno(errno);
    }
    // What came while nobody watched is not for this watcher.
    int signalled = 0;
    bool stopped = false;
    Drain(&signalled, &stopped);

    fStopping = false;
    fSink = std::move(sink);
    fStarted = true;
    fThread = std::thread([this] { Watch(); });
    for (size_t i = 0; i < kSignalCount; i++) {
        struct sigaction current = {};
        sInstalled[i] = false;
        if (sigaction(kSignals[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sInstalled[i] = sigaction(kSignals[i], &action, &sPrevious[i]) == 0;
    }
    return B_OK;
}

void SignalWatcher::Stop()
{
    if (!fStarted)
        return;
    for (size_t i = 0; i < kSignalCount; i++) {
        if (sInstalled[i])
            sigaction(kSignals[i], &sPrevious[i], nullptr);
        sInstalled[i] = false;
    }
    // A full pipe wakes the thread as well, which then finds fStopping.
    fStopping = true;
    const unsigned char byte = kStopByte;
    while (write(sPipe[1], &byte, 1) < 0 && errno == EINTR) { }
    fThread.join();
    fSink = nullptr;
    fStarted = false;
    sBusy = false;
}

void SignalWatcher::Watch()
{
    for (;;) {
        struct pollfd watched = { sPipe[0], POLLIN, 0 };
        if (poll(&watched, 1, -1) < 0 && errno != EINTR)
            return;
        int signalled = 0;
        bool stopped = false;
        Drain(&signalled, &stopped);
        if (stopped || fStopping)
            return;
        if (signalled != 0)
            fSink(signalled);
    }
}
