/*
 * Exercises BApplication: how a command line becomes a launch message, which hooks then run, on
 * which thread and in what order, and what ends Run. TestApp's hooks write Events to a Log that
 * the test owns, and the test compares the list of hook names once Run has returned. Run blocks
 * the test's thread, so a helper thread does the posting, quitting and signalling; it waits on
 * TestApp's semaphores to know how far the application has come. FakeDisplay stands in for a
 * display loop and logs to the same Log. The fixture uninstalls it after each test.
 */
#include "tests/support/TempFolder.h"

#include <app/AppDefs.h>
#include <app/Application.h>
#include <app/DisplayLoop.h>
#include <app/Message.h>
#include <kernel/OS.h>
#include <storage/Entry.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

enum : uint32 {
    kPing = 'ping',
};

// On Linux the first thread's kernel id equals the process id, so hooks on another thread report a
// different number.
thread_id MainThread()
{
    return static_cast<thread_id>(getpid());
}

struct Event {
    std::string hook;
    thread_id thread;
    std::vector<std::string> argv;
    std::vector<std::string> refs;
};

// What the hooks saw, in order; the application thread writes, the test reads after Run returned.
struct Log {
    std::mutex lock;
    std::vector<Event> events;

    // Stamps the calling thread here, inside the hook's own call, so the hooks pass 0 as a
    // placeholder and cannot record a wrong thread.
    void Add(Event event)
    {
        std::lock_guard<std::mutex> guard(lock);
        event.thread = find_thread(nullptr);
        events.push_back(std::move(event));
    }

    // Returns a copy made under the lock, because WaitForHook polls it from a helper thread while
    // the application thread is still adding.
    std::vector<std::string> Hooks()
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<std::string> hooks;
        for (const Event& event : events)
            hooks.push_back(event.hook);
        return hooks;
    }
};

class TestApp : public BApplication {
public:
    explicit TestApp(Log* log)
        : BApplication("application/x-vnd.wendlow-test")
        , fLog(log)
    {
    }

    void ArgvReceived(int32 argc, char** argv) override
    {
        Event event { "argv", 0, {}, {} };
        for (int32 i = 0; i < argc; i++)
            event.argv.push_back(argv[i]);
        // argv[argc] has to be the closing null, as in main. If it is not, an extra word lands in
        // the event and the test's comparison of the words fails.
        if (argv[argc] != nullptr)
            event.argv.push_back("<argv not closed by null>");
        fLog->Add(event);
    }

    void RefsReceived(BMessage* message) override
    {
        Event event { "refs", 0, {}, {} };
        entry_ref ref;
        for (int32 i = 0; message->FindRef("refs", i, &ref) == B_OK; i++)
            event.refs.push_back(ref.Path().String());
        fLog->Add(event);
    }

    void ReadyToRun() override
    {
        fLog->Add({ "ready", 0, {}, {} });
        if (quitWhenReady)
            Quit();
        else
            release_sem(ready);
    }

    // The log entry comes before the semaphore, so a thread that got past pinged can rely on the
    // ping and the messages handled before it being in the log.
    void MessageReceived(BMessage* message) override
    {
        fLog->Add({ message->what == kPing ? "ping" : "other", 0, {}, {} });
        if (message->what == kPing)
            release_sem(pinged);
        BApplication::MessageReceived(message);
    }

    // A refused request is logged just like a granted one, so the tests can count how often the
    // application was asked.
    bool QuitRequested() override
    {
        fLog->Add({ "quit requested", 0, {}, {} });
        return allowQuit.load();
    }

    bool quitWhenReady = true;
    // Atomic because a helper thread changes it while the application thread reads it in
    // QuitRequested.
    std::atomic<bool> allowQuit { true };
    sem_id ready = create_sem(0, "ready");
    sem_id pinged = create_sem(0, "pinged");

    ~TestApp() override
    {
        delete_sem(ready);
        delete_sem(pinged);
    }

private:
    Log* fLog;
};

// A display loop in the shape of the real one: Exec blocks the main thread until Stop, and a Stop that
// comes first makes Exec return at once.
class FakeDisplay : public DisplayLoop {
public:
    explicit FakeDisplay(Log* log)
        : fLog(log)
    {
    }
    ~FakeDisplay() override { delete_sem(execBegan); }

    void Start(int argc, char**) override
    {
        fLog->Add({ "start", 0, {}, {} });
        std::lock_guard<std::mutex> guard(fLock);
        startedOn = find_thread(nullptr);
        startArgc = argc;
    }
    // execBegan is released while fLock is held, so a Stop from a thread that waited for it blocks
    // until the wait gives the lock up. If fStopped is already set, the predicate holds at the
    // first check and Exec returns without sleeping.
    void Exec() override
    {
        std::unique_lock<std::mutex> guard(fLock);
        execOn = find_thread(nullptr);
        release_sem(execBegan);
        fChanged.wait(guard, [this] { return fStopped; });
        execReturned = true;
    }
    // Sets the flag under the lock that Exec checks it with, so the wake-up cannot fall between
    // the check and the sleep. stops counts repeated calls too, which lets a test insist on
    // exactly one.
    void Stop() override
    {
        std::lock_guard<std::mutex> guard(fLock);
        fStopped = true;
        stops++;
        fChanged.notify_all();
    }

    // What the display kit does when the desktop session ends.
    void AskToQuit(std::function<void(bool)> answered) { fQuitAsker(std::move(answered)); }
    bool HasQuitAsker() const { return static_cast<bool>(fQuitAsker); }

    thread_id startedOn = -1;
    thread_id execOn = -1;
    int startArgc = -1;
    bool execReturned = false;
    int stops = 0;
    sem_id execBegan = create_sem(0, "exec began");

private:
    Log* fLog;
    std::mutex fLock;
    std::condition_variable fChanged;
    bool fStopped = false;
};

// Waits until the log holds `count` hooks named `hook`.
bool WaitForHook(Log& log, const std::string& hook, size_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::vector<std::string> hooks = log.Hooks();
        // At least, not exactly: a further hook may be logged between two polls.
        if (static_cast<size_t>(std::count(hooks.begin(), hooks.end(), hook)) >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::vector<std::string> Paths(const BMessage& message)
{
    std::vector<std::string> paths;
    entry_ref ref;
    for (int32 i = 0; message.FindRef("refs", i, &ref) == B_OK; i++)
        paths.push_back(ref.Path().String());
    return paths;
}

std::vector<std::string> Strings(const BMessage& message, const char* name)
{
    std::vector<std::string> values;
    BString value;
    for (int32 i = 0; message.FindString(name, i, &value) == B_OK; i++)
        values.push_back(value.Std());
    return values;
}

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fFolder = fTemp.Path();
        ASSERT_FALSE(fFolder.empty());
    }
    // The displays are locals of the test bodies, so the installed pointer must not outlast the
    // test. TearDown also runs after a failed ASSERT, which leaves the body early.
    void TearDown() override { set_display_loop(nullptr); }

    TempFolder fTemp;
    std::string fFolder;
};

} // namespace

TEST_F(ApplicationTest, LaunchMessageFromACommandLine)
{
    const std::string wd = fFolder;
    struct Case {
        std::vector<const char*> argv;
        uint32 what;
        std::vector<std::string> expected; // argv strings, or the refs' paths
    };
    // "--open" makes refs only as the first word after the program; behind "task" it stays an
    // ordinary argument. Relative paths are joined to wd and tidied, so "sub/../3" gives wd/3
    // though no folder sub exists, and an empty path is dropped, leaving just wd/5 from "" and
    // "5".
    const std::vector<Case> cases = {
        { { "wendlow" }, B_ARGV_RECEIVED, { "wendlow" } },
        { { "wendlow", "task" }, B_ARGV_RECEIVED, { "wendlow", "task" } },
        { { "wendlow", "task", "appointment" }, B_ARGV_RECEIVED, { "wendlow", "task", "appointment" } },
        { { "wendlow", "--open" }, B_ARGV_RECEIVED, { "wendlow", "--open" } },
        { { "wendlow", "task", "--open", "x" }, B_ARGV_RECEIVED, { "wendlow", "task", "--open", "x" } },
        { { "wendlow", "--open", "Tasks/1", "/abs/2", "sub/../3", "./4" }, B_REFS_RECEIVED,
            { wd + "/Tasks/1", "/abs/2", wd + "/3", wd + "/4" } },
        { { "wendlow", "--open", "", "5" }, B_REFS_RECEIVED, { wd + "/5" } },
    };
    for (const Case& c : cases) {
        BMessage message;
        ASSERT_EQ(make_launch_message(static_cast<int32>(c.argv.size()), c.argv.data(), &message, wd.c_str()), B_OK);
        // With a single word, 1 % 1 is 0 and the program name is printed; with more words, 1 % n
        // is 1 and it is the first argument. The index thus stays inside argv.
        EXPECT_EQ(message.what, c.what) << c.argv.size() << " words from " << c.argv[1 % c.argv.size()];
        if (c.what == B_REFS_RECEIVED) {
            EXPECT_EQ(Paths(message), c.expected);
            continue;
        }
        int32 argc = -1;
        EXPECT_EQ(message.FindInt32("argc", &argc), B_OK);
        EXPECT_EQ(argc, static_cast<int32>(c.argv.size()));
        EXPECT_EQ(Strings(message, "argv"), c.expected);
        EXPECT_EQ(Strings(message, "cwd"), std::vector<std::string> { wd });
    }
    BMessage message;
    EXPECT_EQ(make_launch_message(1, nullptr, &message), B_BAD_VALUE);
    EXPECT_EQ(make_launch_message(0, nullptr, nullptr), B_BAD_VALUE);
}

TEST_F(ApplicationTest, RelativePathsAreTakenAgainstTheWorkingDirectory)
{
    char previous[B_PATH_NAME_LENGTH];
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    ASSERT_EQ(chdir(fFolder.c_str()), 0);
    // Asks for the folder's path again after chdir, because getcwd reports it with symbolic links
    // resolved and fFolder may be spelled through one.
    char here[B_PATH_NAME_LENGTH];
    ASSERT_NE(getcwd(here, sizeof(here)), nullptr);
    const char* argv[] = { "wendlow", "--open", "b", "a" };
    BMessage message;
    status_t status = make_launch_message(4, argv, &message);
    // Goes back before the status is checked, so a failure there cannot leave the following tests
    // in the temporary folder.
    ASSERT_EQ(chdir(previous), 0);
    ASSERT_EQ(status, B_OK);
    EXPECT_EQ(Paths(message), (std::vector<std::string> { std::string(here) + "/b", std::string(here) + "/a" }));
}

TEST_F(ApplicationTest, OpenedPathsLeadThroughTheirLinks)
{
    // The opened paths come back with links resolved, so the expected ones must start from the
    // resolved folder; a temporary folder that itself lies behind a link would otherwise make the
    // cases fail.
    char real[B_PATH_NAME_LENGTH];
    ASSERT_NE(realpath(fFolder.c_str(), real), nullptr);
    const std::string folder = real;
    const std::string tasks = folder + "/Tasks";
    const std::string elsewhere = folder + "/elsewhere";
    ASSERT_EQ(mkdir(tasks.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    std::ofstream(tasks + "/1766361600") << "";
    // A relative link target is read from the link's own folder: "../Tasks/1766361600" inside
    // elsewhere leads to the file in Tasks.
    ASSERT_EQ(symlink("../Tasks/1766361600", (elsewhere + "/link").c_str()), 0);
    ASSERT_EQ(symlink("link", (elsewhere + "/link-to-link").c_str()), 0);
    ASSERT_EQ(symlink((folder + "/Tasks").c_str(), (folder + "/linked-folder").c_str()), 0);
    ASSERT_EQ(symlink("gone", (elsewhere + "/dangling").c_str()), 0);
    // Points at itself, so resolving it ends in a loop error instead of a missing file.
    ASSERT_EQ(symlink("circle", (elsewhere + "/circle").c_str()), 0);
    const struct {
        const char* given;
        std::string opened;
    } cases[] = {
        { "elsewhere/link", tasks + "/1766361600" },
        { "elsewhere/link-to-link", tasks + "/1766361600" },
        { "linked-folder/1766361600", tasks + "/1766361600" },
        { "Tasks/1766361600", tasks + "/1766361600" },
        // Leading to no file, they stay as they are, and storage refuses the link at their leaf.
        { "elsewhere/dangling", elsewhere + "/dangling" },
        { "elsewhere/circle", elsewhere + "/circle" },
        { "Tasks/none", tasks + "/none" },
    };
    for (const auto& c : cases) {
        const char* argv[] = { "wendlow", "--open", c.given };
        BMessage message;
        ASSERT_EQ(make_launch_message(3, argv, &message, folder.c_str()), B_OK);
        EXPECT_EQ(Paths(message), std::vector<std::string> { c.opened }) << c.given;
    }
    // unlink removes the links themselves, not what they lead to, and the two rmdir calls need
    // their folders empty, so this goes first.
    for (const char* name : { "elsewhere/link", "elsewhere/link-to-link", "elsewhere/dangling", "elsewhere/circle",
             "linked-folder", "Tasks/1766361600" })
        unlink((folder + "/" + name).c_str());
    rmdir(tasks.c_str());
    rmdir(elsewhere.c_str());
}

TEST_F(ApplicationTest, ProcessCommandLineIsTheOneMainGot)
{
    // The kernel lists the words with a NUL after each, so reading up to each NUL keeps spaces and
    // empty words as they were given.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> words;
    std::string word;
    while (std::getline(in, word, '\0'))
        words.push_back(word);
    ASSERT_EQ(process_argc(), static_cast<int32>(words.size()));
    for (int32 i = 0; i < process_argc(); i++)
        EXPECT_EQ(process_argv()[i], words[i]);
    EXPECT_EQ(process_argv()[process_argc()], nullptr);
}

// Needs no helper thread: quitWhenReady stays true, so ReadyToRun ends Run by itself. be_app is
// set by the constructor and cleared by the destructor, and Run returns the id of the thread the
// hooks ran on. The events are read without the lock because the hooks have finished by then.
TEST_F(ApplicationTest, RunDeliversTheLaunchThenReadyToRunOnTheApplicationThread)
{
    Log log;
    TestApp* app = new TestApp(&log);
    EXPECT_EQ(be_app, app);
    EXPECT_STREQ(app->Signature(), "application/x-vnd.wendlow-test");
    thread_id thread = app->Run();
    EXPECT_EQ(log.Hooks(), (std::vector<std::string> { "argv", "ready" }));
    ASSERT_EQ(log.events.size(), 2u);
    const Event& argv = log.events[0];
    EXPECT_NE(argv.thread, MainThread()) << "hooks run on the application thread";
    EXPECT_EQ(argv.thread, thread);
    EXPECT_EQ(log.events[1].thread, thread);
    ASSERT_EQ(argv.argv.size(), static_cast<size_t>(process_argc()));
    for (int32 i = 0; i < process_argc(); i++)
        EXPECT_EQ(argv.argv[i], process_argv()[i]);
    delete app;
    EXPECT_EQ(be_app, nullptr);
}

// Waiting for pinged puts the ping into the log before Quit is called. Quit ends the loop without
// asking, so no "quit requested" appears among the hooks.
TEST_F(ApplicationTest, QuitFromAnotherThreadEndsRunAndLaterPostsAreRefused)
{
    Log log;
    TestApp* app = new TestApp(&log);
    app->quitWhenReady = false;
    std::thread other([app] {
        acquire_sem(app->ready);
        app->PostMessage(kPing);
        acquire_sem(app->pinged);
        app->Quit();
    });
    app->Run();
    other.join();
    EXPECT_EQ(log.Hooks(), (std::vector<std::string> { "argv", "ready", "ping" }));
    EXPECT_EQ(app->PostMessage(kPing), B_NOT_ALLOWED) << "a quitting application takes nothing more";
    delete app;
}

// The ping posted behind the first request is handled after it, so pinged proves two things: the
// refusal left the loop running, and the first answer was given before allowQuit changes. The
// second request then ends Run.
TEST_F(ApplicationTest, QuitRequestedDecidesAQuitRequest)
{
    Log log;
    TestApp* app = new TestApp(&log);
    app->quitWhenReady = false;
    app->allowQuit = false;
    std::thread other([app] {
        acquire_sem(app->ready);
        app->PostMessage(B_QUIT_REQUESTED);
        app->PostMessage(kPing);
        acquire_sem(app->pinged);
        app->allowQuit = true;
        app->PostMessage(B_QUIT_REQUESTED);
    });
    app->Run();
    other.join();
    EXPECT_EQ(log.Hooks(), (std::vector<std::string> { "argv", "ready", "quit requested", "ping", "quit requested" }));
    delete app;
}

TEST_F(ApplicationTest, LaterLaunchMessagesReachTheHooks)
{
    Log log;
    TestApp* app = new TestApp(&log);
    app->quitWhenReady = false;
    // The messages are handled in the order they are posted, so the closing ping tells that the
    // three before it have reached their hooks before Quit ends the loop.
    std::thread other([app, this] {
        acquire_sem(app->ready);
        const char* open[] = { "wendlow", "--open", "first", "second" };
        BMessage refs;
        make_launch_message(4, open, &refs, fFolder.c_str());
        app->PostMessage(&refs);
        // An "argc" that promises more strings than there are gets only the strings there are.
        BMessage argv(B_ARGV_RECEIVED);
        argv.AddInt32("argc", 5);
        argv.AddString("argv", "wendlow");
        app->PostMessage(&argv);
        app->PostMessage('othr');
        app->PostMessage(kPing);
        acquire_sem(app->pinged);
        app->Quit();
    });
    app->Run();
    other.join();
    EXPECT_EQ(log.Hooks(), (std::vector<std::string> { "argv", "ready", "refs", "argv", "other", "ping" }));
    ASSERT_EQ(log.events.size(), 6u);
    EXPECT_EQ(log.events[2].refs, (std::vector<std::string> { fFolder + "/first", fFolder + "/second" }));
    EXPECT_EQ(log.events[3].argv, std::vector<std::string> { "wendlow" });
    delete app;
}

TEST_F(ApplicationTest, RunDrivesAnInstalledDisplayLoop)
{
    Log log;
    FakeDisplay display(&log);
    set_display_loop(&display);
    TestApp* app = new TestApp(&log);
    app->quitWhenReady = false;
    // Both semaphores are needed: ready says the launch hooks have run, execBegan that the main
    // thread is inside Exec. The request then has to pass QuitRequested and lead to Stop for Exec
    // to let Run return.
    std::thread other([app, &display] {
        acquire_sem(app->ready);
        acquire_sem(display.execBegan);
        app->PostMessage(B_QUIT_REQUESTED);
    });
    app->Run();
    other.join();
    EXPECT_EQ(log.Hooks(), (std::vector<std::string> { "start", "argv", "ready", "quit requested" }))
        << "the display is up before the first hook";
    EXPECT_EQ(display.startedOn, MainThread());
    EXPECT_EQ(display.startArgc, process_argc());
    EXPECT_EQ(display.execOn, MainThread()) << "the display loop runs on the main thread";
    EXPECT_TRUE(display.execReturned) << "Quit stopped the display loop";
    EXPECT_EQ(display.stops, 1);
    delete app;
}

TEST_F(ApplicationTest, QuitInAHookBeforeTheDisplayLoopRuns)
{
    // ReadyToRun quits at once, before or after Exec has begun; Run returns either way.
    Log log;
    FakeDisplay display(&log);
    set_display_loop(&display);
    TestApp* app = new TestApp(&log);
    app->Run();
    EXPECT_EQ(log.Hooks(), (std::vector<std::string> { "start", "argv", "ready" }));
    delete app;
}

TEST_F(ApplicationTest, EndingSignalsAreQuitRequestsWhileRunRuns)
{
    // A shell may have started the test with some of them ignored, and those would stay ignored.
    struct sigaction saved[3];
    const int endings[3] = { SIGTERM, SIGINT, SIGHUP };
    for (int i = 0; i < 3; i++) {
        sigaction(endings[i], nullptr, &saved[i]);
        signal(endings[i], SIG_DFL);
    }
    Log log;
    TestApp* app = new TestApp(&log);
    app->quitWhenReady = false;
    app->allowQuit = false;
    std::thread other([app, &log] {
        acquire_sem(app->ready);
        // raise signals the calling thread, here the helper and not the main one, so the request
        // must reach the application from whatever thread took the signal.
        raise(SIGTERM);
        ASSERT_TRUE(WaitForHook(log, "quit requested", 1));
        raise(SIGINT);
        ASSERT_TRUE(WaitForHook(log, "quit requested", 2)) << "the application refused and runs on";
        app->allowQuit = true;
        raise(SIGHUP);
    });
    app->Run();
    other.join();
    EXPECT_EQ(log.Hooks(),
        (std::vector<std::string> { "argv", "ready", "quit requested", "quit requested", "quit requested" }));
    // With SIG_DFL set beforehand, finding it here again shows that Run puts the earlier handling
    // back on return.
    struct sigaction after = {};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_DFL) << "outside Run a signal does what it did before";
    delete app;
    for (int i = 0; i < 3; i++)
        sigaction(endings[i], &saved[i], nullptr);
}

TEST_F(ApplicationTest, TheSessionEndAsksAndHearsTheAnswer)
{
    Log log;
    FakeDisplay display(&log);
    set_display_loop(&display);
    TestApp* app = new TestApp(&log);
    app->quitWhenReady = false;
    app->allowQuit = false;
    std::vector<bool> answers;
    std::mutex answersLock;
    sem_id answered = create_sem(0, "answered");
    // May run on another thread than the asking one, hence the lock; the semaphore is released
    // after the answer is stored, so a waiter finds it in answers.
    auto record = [&](bool agreed) {
        std::lock_guard guard(answersLock);
        answers.push_back(agreed);
        release_sem(answered);
    };
    std::thread other([&] {
        acquire_sem(app->ready);
        // The asker must be installed before it is called, since an empty std::function throws;
        // the test counts on that being so once Exec has begun.
        acquire_sem(display.execBegan);
        display.AskToQuit(record);
        acquire_sem(answered);
        app->allowQuit = true;
        // Sent after the first was refused, so the two answers come in a known order: false, then
        // true, which also ends Run.
        display.AskToQuit(record);
        acquire_sem(answered);
    });
    app->Run();
    other.join();
    EXPECT_EQ(answers, (std::vector<bool> { false, true }));
    EXPECT_EQ(log.Hooks(), (std::vector<std::string> { "start", "argv", "ready", "quit requested", "quit requested" }));
    EXPECT_FALSE(display.HasQuitAsker()) << "Run takes it back";
    delete_sem(answered);
    delete app;
}
