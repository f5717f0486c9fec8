/*
 * Raises real signals in the test process and checks what SignalWatcher passes to its sink. The
 * sink records each call under a mutex and wakes the test, which waits for a given number of calls
 * before it goes on. The fixture sets the three signals to their default handling before a case
 * and restores the earlier handling afterwards, since handlers belong to the whole process.
 */
#include <app/SignalWatcher.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The calls a watcher made, as they came.
class Calls {
public:
    // The returned function keeps a pointer to this object, so the object must outlive the watcher
    // that calls it. The cases declare it before the watcher for that reason.
    SignalWatcher::Sink Sink()
    {
        return [this](int signal) {
            std::lock_guard guard(fLock);
            fSignals.push_back(signal);
            fChanged.notify_all();
        };
    }
    // The count is the total since the object was made, not the number of new calls. False means
    // that ten seconds passed without reaching it.
    bool WaitFor(size_t count)
    {
        std::unique_lock guard(fLock);
        return fChanged.wait_for(guard, 10s, [&] { return fSignals.size() >= count; });
    }
    std::vector<int> Signals()
    {
        std::lock_guard guard(fLock);
        return fSignals;
    }

private:
    std::mutex fLock;
    std::condition_variable fChanged;
    std::vector<int> fSignals;
};

// Puts a signal's handling back as it was when the case began.
class SignalWatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A shell may have started the test with some of them ignored.
        for (size_t i = 0; i < 3; i++) {
            // The old handling has to be read before the next line replaces it.
            sigaction(kSignals[i], nullptr, &fSaved[i]);
            signal(kSignals[i], SIG_DFL);
        }
    }
    void TearDown() override
    {
        for (size_t i = 0; i < 3; i++)
            sigaction(kSignals[i], &fSaved[i], nullptr);
    }

    static constexpr int kSignals[3] = { SIGTERM, SIGINT, SIGHUP };
    struct sigaction fSaved[3];
};

TEST_F(SignalWatcherTest, EachEndingSignalReachesTheSinkOnItsThread)
{
    Calls calls;
    SignalWatcher watcher;
    ASSERT_EQ(watcher.Start(calls.Sink()), B_OK);
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(strsignal(kSignals[i]));
        ASSERT_EQ(raise(kSignals[i]), 0);
        // Waiting for each signal before raising the next keeps the order definite and stops two
        // from falling into one batch.
        ASSERT_TRUE(calls.WaitFor(i + 1)) << "the process lives on and the sink hears of it";
    }
    EXPECT_EQ(calls.Signals(), (std::vector<int> { SIGTERM, SIGINT, SIGHUP }));
}

TEST_F(SignalWatcherTest, ABurstOfSignalsIsOneCallOrAFew)
{
    Calls calls;
    SignalWatcher watcher;
    // A sink that takes its time, as a busy application does: what comes meanwhile is one batch.
    std::mutex gate;
    // Taken before the watcher starts, so the first call records its signal and then blocks until
    // the test opens the gate.
    std::unique_lock closed(gate);
    SignalWatcher::Sink record = calls.Sink();
    ASSERT_EQ(watcher.Start([&](int signal) {
        record(signal);
        std::lock_guard wait(gate);
    }),
        B_OK);
    ASSERT_EQ(raise(SIGTERM), 0);
    ASSERT_TRUE(calls.WaitFor(1));
    // The sink is still held in its first call here, so all 1000 signals gather behind it. Once
    // the gate opens they come as one more call, which makes two in all.
    for (int i = 0; i < 1000; i++)
        ASSERT_EQ(raise(SIGTERM), 0);
    closed.unlock();
    ASSERT_TRUE(calls.WaitFor(2));
    // Leaves time for a surplus call to show itself before the exact count is checked.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(calls.Signals().size(), 2u);
}

TEST_F(SignalWatcherTest, AnIgnoredSignalStaysIgnored)
{
    // As nohup leaves SIGHUP.
    signal(SIGHUP, SIG_IGN);
    Calls calls;
    SignalWatcher watcher;
    ASSERT_EQ(watcher.Start(calls.Sink()), B_OK);
    ASSERT_EQ(raise(SIGHUP), 0);
    // Raised after the ignored signal, so its arrival shows that the watcher works and that SIGHUP
    // was passed over.
    ASSERT_EQ(raise(SIGINT), 0);
    ASSERT_TRUE(calls.WaitFor(1));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(calls.Signals(), std::vector<int> { SIGINT });
    struct sigaction current = {};
    sigaction(SIGHUP, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
}

TEST_F(SignalWatcherTest, StopPutsThePreviousHandlersBackAndAStartAfterItHearsOnlyNewSignals)
{
    // Static, so the lambda needs no capture and can serve as a plain signal handler; volatile
    // sig_atomic_t is a type a handler may write to.
    static volatile sig_atomic_t caught = 0;
    signal(SIGTERM, [](int) { caught = caught + 1; });
    {
        Calls calls;
        SignalWatcher watcher;
        ASSERT_EQ(watcher.Start(calls.Sink()), B_OK);
        SignalWatcher second;
        EXPECT_EQ(second.Start(calls.Sink()), B_BUSY) << "one watcher at a time";
        ASSERT_EQ(raise(SIGTERM), 0);
        ASSERT_TRUE(calls.WaitFor(1));
        watcher.Stop();
        ASSERT_EQ(raise(SIGTERM), 0);
        // Of the two signals raised, the first went to the watcher and the second, after Stop(),
        // to the handler, so each side counts one.
        EXPECT_EQ(caught, 1) << "the handler before the watcher has it again";
        EXPECT_EQ(calls.Signals().size(), 1u);
    }
    Calls later;
    SignalWatcher again;
    ASSERT_EQ(again.Start(later.Sink()), B_OK);
    // Anything left over from the first watcher would reach the new sink during this pause.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(later.Signals().empty());
    ASSERT_EQ(raise(SIGINT), 0);
    ASSERT_TRUE(later.WaitFor(1));
    EXPECT_EQ(later.Signals(), std::vector<int> { SIGINT });
}

} // namespace
