#include "Application.h"

#include "AppDefs.h"
#include "DisplayLoop.h"
#include "LaunchRoster.h"
#include "Message.h"
#include "SignalWatcher.h"

#include <launch/LaunchNames.h>
#include <storage/Entry.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

BApplication* be_app = nullptr;

namespace {

int sArgc = 0;
char** sArgv = nullptr;

// A copy that lives as long as the process, closed by a null like main's.
char** CopyCommandLine(int argc, char* const* argv)
{
    char** copy = new char*[static_cast<size_t>(argc) + 1];
    for (int i = 0; i < argc; i++)
        copy[i] = strdup(argv[i] != nullptr ? argv[i] : "");
    copy[argc] = nullptr;
    return copy;
}

// glibc calls the functions of .init_array with argc, argv and envp, before main and any other thread.
// The words are copied: main's array is often rewritten in place (option parsers, Qt).
void CaptureCommandLine(int argc, char** argv, char**)
{
    if (argc < 0 || argv == nullptr)
        return;
    sArgc = argc;
    sArgv = CopyCommandLine(argc, argv);
}

__attribute__((section(".init_array"), used)) void (*const sCaptureCommandLine)(int, char**, char**)
    = CaptureCommandLine;

// The kernel's copy of the command line, for a C library that does not pass it on.
struct CommandLine {
    int argc = 0;
    char** argv = nullptr;
};

const CommandLine& CommandLineFromProc()
{
    static const CommandLine line = [] {
        std::vector<std::string> words;
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string word;
        while (std::getline(in, word, '\0'))
            words.push_back(word);
        std::vector<char*> pointers;
        for (std::string& each : words)
            pointers.push_back(each.data());
        CommandLine read;
        read.argc = static_cast<int>(words.size());
        read.argv = CopyCommandLine(read.argc, pointers.data());
        return read;
    }();
    return line;
}

// The file a path leads to, through every link on the way (storage follows none at the leaf), or the
// path as it is when it leads to no file.
std::string ThroughLinks(const std::string& path)
{
    return LaunchNames::ThroughLinks(path);
}

void DeliverArgv(BApplication* app, BMessage* message)
{
    type_code type = 0;
    int32 count = 0;
    if (message->GetInfo("argv", &type, &count) != B_OK || type != B_STRING_TYPE)
        count = 0;
    // Never more arguments than there are strings, whatever "argc" says.
    int32 argc = count;
    if (message->FindInt32("argc", &argc) != B_OK || argc < 0 || argc > count)
        argc = count;
    std::vector<std::string> words(static_cast<size_t>(argc));
    std::vector<char*> argv;
    for (int32 i = 0; i < argc; i++) {
        BString word;
        message->FindString("argv", i, &word);
        words[i] = word.Std();
        argv.push_back(words[i].data());
    }
    argv.push_back(nullptr);
    app->ArgvReceived(argc, argv.data());
}

} // namespace

int32 process_argc()
{
    if (sArgv != nullptr)
        return sArgc;
    return CommandLineFromProc().argc;
}

char** process_argv()
{
    if (sArgv != nullptr)
        return sArgv;
    return CommandLineFromProc().argv;
}

status_t make_launch_message(int32 argc, const char* const* argv, BMessage* message, const char* workingDirectory)
{
    if (message == nullptr || argc < 0 || (argc > 0 && argv == nullptr))
        return B_BAD_VALUE;
    for (int32 i = 0; i < argc; i++) {
        if (argv[i] == nullptr)
            return B_BAD_VALUE;
    }
    std::string cwd;
    if (workingDirectory != nullptr) {
        cwd = workingDirectory;
    } else {
        char buffer[B_PATH_NAME_LENGTH];
        if (getcwd(buffer, sizeof(buffer)) != nullptr)
            cwd = buffer;
    }
    BMessage launch;
    status_t status = B_OK;
    if (argc >= 3 && strcmp(argv[1], "--open") == 0) {
        launch.what = B_REFS_RECEIVED;
        for (int32 i = 2; i < argc && status == B_OK; i++) {
            std::string path = argv[i];
            if (workingDirectory != nullptr && !path.empty() && path[0] != '/')
                path = cwd + "/" + path;
            if (!path.empty())
                path = ThroughLinks(path);
            entry_ref ref;
            if (get_ref_for_path(path.c_str(), &ref) == B_OK)
                status = launch.AddRef("refs", &ref);
        }
    } else {
        launch.what = B_ARGV_RECEIVED;
        status = launch.AddInt32("argc", argc);
        for (int32 i = 0; i < argc && status == B_OK; i++)
            status = launch.AddString("argv", argv[i]);
        if (status == B_OK && !cwd.empty())
            status = launch.AddString("cwd", cwd.c_str());
    }
    if (status != B_OK)
        return status;
    *message = launch;
    return B_OK;
}

BApplication::BApplication(const char* signature)
    : BLooper(signature)
    , fSignature(signature)
{
    be_app = this;
}

struct BApplication::PendingRequest {
    LaunchRoster::Request request;
    LaunchRoster::Reply reply;
};

BApplication::~BApplication()
{
    RefusePendingRequests();
    fRoster.reset();
    if (be_app == this)
        be_app = nullptr;
}

thread_id BApplication::Run()
{
    int32 argc = process_argc();
    char** argv = process_argv();
    // A later launch ends here, before anything has connected to the display. It does not return to
    // main, whose destructor of the application would save the settings the instance owns.
    const bool leadsNowhere = LaunchNames::ReportPathsThatLeadNowhere(argc, argv);
    // What the first window needs begins while the bus is asked who the instance is.
    DisplayLoop* display = display_loop();
    if (display != nullptr)
        display->Prepare();
    fRoster = std::make_unique<LaunchRoster>(fSignature.String());
    LaunchRoster::Role role = LaunchRoster::B_LAUNCH_NONE;
    if (display != nullptr) {
        // The display comes up while the bus settles who the instance is: a launch that is handed over
        // then leaves with its display unused, no window made. It gets a copy of its own to rewrite and
        // keep (a Qt application keeps argc and argv).
        std::thread claim([&] { role = fRoster->Launch(argc, argv); });
        display->SetQuitAsker([this](std::function<void(bool)> answered) {
            {
                std::lock_guard<std::mutex> guard(fAnswerLock);
                fQuitAnswers.push_back(answered);
            }
            if (PostMessage(B_QUIT_REQUESTED) != B_OK)
                AnswerQuitRequests(true);
        });
        static char** displayArgv = CopyCommandLine(argc, argv);
        display->Start(argc, displayArgv);
        claim.join();
    } else {
        role = fRoster->Launch(argc, argv);
    }
    if (role == LaunchRoster::B_LAUNCH_HANDED_OVER) {
        fflush(nullptr);
        // Nothing of the display's is torn down: it showed nothing, and its threads go with the process.
        // A path that opens nothing fails the launch, as the launcher's own hand-over does.
        _exit(leadsNowhere ? 1 : 0);
    }
    // From here on, a request from outside to end the process is the application's quit request.
    fSignals = std::make_unique<SignalWatcher>();
    fSignals->Start([this](int) { PostMessage(B_QUIT_REQUESTED); });
    BMessage launch;
    if (make_launch_message(argc, argv, &launch) == B_OK)
        PostMessage(&launch);
    PostMessage(B_READY_TO_RUN);
    // Requests wait in fRequests for the application thread, which answers them in turn.
    fRoster->ServeRequests([this](const LaunchRoster::Request& request, LaunchRoster::Reply reply) {
        auto pending = std::make_shared<PendingRequest>(PendingRequest { request, std::move(reply) });
        int64 id;
        {
            std::lock_guard<std::mutex> guard(fRequestLock);
            id = fNextRequest++;
            fRequests[id] = pending;
        }
        BMessage message(B_INSTANCE_REQUEST);
        message.AddInt64("id", id);
        if (PostMessage(&message) != B_OK) {
            std::lock_guard<std::mutex> guard(fRequestLock);
            fRequests.erase(id);
            pending->reply(B_CANCELED, std::string(), {});
        }
    });
    // On the bus's thread: build and post, never wait. A launch that makes no message is dropped, as
    // the first one is; a post refused (quitting) refuses the hand-over, and its sender takes over.
    fRoster->Serve([this](const LaunchRoster::CommandLine& handed) -> status_t {
        std::vector<const char*> words;
        for (const std::string& word : handed.argv)
            words.push_back(word.c_str());
        const char* folder = handed.workingDirectory.empty() ? nullptr : handed.workingDirectory.c_str();
        BMessage message;
        if (make_launch_message(static_cast<int32>(words.size()), words.data(), &message, folder) != B_OK)
            return B_OK;
        fUndeliveredLaunches++;
        status_t status = PostMessage(&message);
        if (status != B_OK)
            fUndeliveredLaunches--;
        return status;
    });

    // The display is up before the application thread, whose hooks may open windows at once.
    thread_id thread = BLooper::Run();
    if (thread < 0)
        return thread;
    bool exec = false;
    if (display != nullptr) {
        std::lock_guard<std::mutex> guard(fDisplayLock);
        if (!fQuitAsked) {
            fDisplay = display;
            exec = true;
        }
    }
    if (exec)
        display->Exec();
    // No window outlives Run: main deletes the application, and what it owns, once Run returns.
    if (display != nullptr)
        display->Finish([this] { return LoopEnded(); });
    WaitForLoop();
    RefusePendingRequests();
    fSignals.reset();
    AnswerQuitRequests(true);
    if (display != nullptr)
        display->SetQuitAsker(nullptr);
    return thread;
}

status_t BApplication::InstanceRequested(
    const std::string& method, const std::vector<std::string>&, std::vector<std::string>*, std::string* message)
{
    *message = "no method " + method + " here";
    return B_UNSUPPORTED;
}

void BApplication::AnswerRequest(int64 id)
{
    std::shared_ptr<PendingRequest> pending;
    {
        std::lock_guard<std::mutex> guard(fRequestLock);
        auto found = fRequests.find(id);
        if (found == fRequests.end())
            return;
        pending = found->second;
        fRequests.erase(found);
    }
    std::vector<std::string> results;
    std::string message;
    status_t status = InstanceRequested(pending->request.method, pending->request.arguments, &results, &message);
    // A hook's own B_CANCELED would read as "quitting" to the asker.
    if (status == B_CANCELED)
        status = B_ERROR;
    pending->reply(status, message, results);
}

void BApplication::RefusePendingRequests()
{
    std::map<int64, std::shared_ptr<PendingRequest>> left;
    {
        std::lock_guard<std::mutex> guard(fRequestLock);
        left.swap(fRequests);
    }
    for (auto& [id, pending] : left)
        pending->reply(B_CANCELED, std::string(), {});
}

void BApplication::AnswerQuitRequests(bool agreed)
{
    std::vector<std::function<void(bool)>> answers;
    {
        std::lock_guard<std::mutex> guard(fAnswerLock);
        answers.swap(fQuitAnswers);
    }
    for (const auto& answer : answers)
        answer(agreed);
}

void BApplication::Quit()
{
    // Its sender has exited on the word that the launch was taken: it must still be delivered.
    if (fRoster && !fRoster->StopIf([this] { return fUndeliveredLaunches.load() == 0; }))
        return;
    StopLoop();
    DisplayLoop* display;
    {
        std::lock_guard<std::mutex> guard(fDisplayLock);
        fQuitAsked = true;
        display = fDisplay;
    }
    if (display != nullptr)
        display->Stop();
}

bool BApplication::QuitRequested()
{
    // Each open window has its say (a window with unsaved edits asks its user first).
    DisplayLoop* display = display_loop();
    return display == nullptr || display->QuitWindows();
}

void BApplication::ArgvReceived(int32, char**) { }

void BApplication::RefsReceived(BMessage*) { }

void BApplication::ReadyToRun() { }

void BApplication::MessageReceived(BMessage* message)
{
    BLooper::MessageReceived(message);
}

void BApplication::DispatchMessage(BMessage* message, BHandler* target)
{
    if (target != nullptr && target != this) {
        BLooper::DispatchMessage(message, target);
        return;
    }
    switch (message->what) {
    case B_ARGV_RECEIVED:
    case B_REFS_RECEIVED: {
        // Delivered from here on: a hook that quits is not held up by its own launch.
        int32 undelivered = fUndeliveredLaunches.load();
        while (undelivered > 0 && !fUndeliveredLaunches.compare_exchange_weak(undelivered, undelivered - 1)) { }
        if (message->what == B_ARGV_RECEIVED)
            DeliverArgv(this, message);
        else
            RefsReceived(message);
        break;
    }
    case B_READY_TO_RUN:
        ReadyToRun();
        break;
    case B_INSTANCE_REQUEST: {
        int64 id = 0;
        if (message->FindInt64("id", &id) == B_OK)
            AnswerRequest(id);
        break;
    }
    case B_QUIT_REQUESTED: {
        const bool agreed = QuitRequested();
        if (agreed)
            Quit();
        AnswerQuitRequests(agreed);
        break;
    }
    default:
        MessageReceived(message);
        break;
    }
}

const char* BApplication::Signature() const
{
    return fSignature.String();
}
