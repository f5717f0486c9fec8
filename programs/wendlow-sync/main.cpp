// wendlow-sync: one two-way sync of an entries folder with a CalDAV account, run by `wendlow-cli sync`
// in its place and by the running instance for each of its syncs. A program of its own so that neither
// wendlow-cli nor the instance loads a network library. SIGTERM and SIGINT stop a run as an interruption
// ends it: both sides stay consistent and the next run goes on.
//
// With --for-instance (the instance's syncs) the account is the settings file's, and stdout carries one
// line per event, a name and a text apart by a tab, the text with '\', tab, newline and return escaped
// as \\, \t, \n and \r:
//     unstarted TEXT   the run could not start (the settings, the password): the last line
//     started          the run begins
//     progress TEXT    what it is doing
//     error TEXT       its first error; conflict TEXT: its first conflict
//     failed           it did not finish
//     summary TEXT     what it did: the last line of a run
//
// With --set-up (the browser's account form) it syncs nothing: it reads the password from its input
// (the first line), checks the account given by --url and --user, keeps the password in the Secret
// Service and writes the settings file for --folder, and prints one line: "done TEXT" or "refused TEXT".
#include "sync/engine/SyncEngine.h"
#include "sync/engine/SyncSetup.h"
#include "sync/settings/SyncSettings.h"
#include "wendlow-sync/AccountSetUp.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

enum {
    kDone = 0,
    kUserError = 1,
    kFailed = 2,
};

// The instance's run, which sets the events' form of the output.
std::atomic<bool> gForInstance { false };

// The event lines, which the run's threads write too.
std::mutex gOutputLock;

std::string Escaped(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        default:
            escaped += c;
            break;
        }
    }
    return escaped;
}

void Event(const char* name, const std::string* text = nullptr)
{
    std::lock_guard guard(gOutputLock);
    if (text != nullptr)
        printf("%s\t%s\n", name, Escaped(*text).c_str());
    else
        printf("%s\n", name);
    fflush(stdout);
}

int UserError(const std::string& message)
{
    if (gForInstance)
        Event("unstarted", &message);
    else
        fprintf(stderr, "wendlow-cli: sync: %s\n", message.c_str());
    return kUserError;
}

// The run that SIGTERM and SIGINT stop. Before it exists (while the password is asked for) nothing is
// written yet: the program ends at once, as it does at a second signal.
std::mutex gRunLock;
SyncEngine* gRun = nullptr;
bool gRunEnded = false;
bool gStopAsked = false;

// Blocks the stop signals in every thread (those started later inherit it) and takes them on a thread
// of its own, where stopping the run is safe, as it is not in a signal handler.
void TakeStopSignals()
{
    static sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([] {
        for (;;) {
            int signal = 0;
            if (sigwait(&signals, &signal) != 0)
                continue;
            std::lock_guard guard(gRunLock);
            if (gRunEnded)
                continue;
            if (gStopAsked)
                _exit(128 + signal);
            if (gRun == nullptr) {
                UserError("stopped before the sync began");
                _exit(kFailed);
            }
            gStopAsked = true;
            gRun->Stop();
        }
    }).detach();
}

// The account form's run: the password on stdin, one line of outcome on stdout.
int SetUp(std::map<std::string, std::string>& values)
{
    AccountSetUp::Request request;
    request.url = values["url"];
    request.user = values["user"];
    request.folder = values["folder"];
    request.allowInsecureHttp = values.count("allow-insecure-http") != 0;
    char buffer[4096];
    size_t got = 0;
    while (got < sizeof(buffer)) {
        const ssize_t read = ::read(STDIN_FILENO, buffer + got, sizeof(buffer) - got);
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            break;
        got += static_cast<size_t>(read);
    }
    request.password.assign(buffer, got);
    std::fill(buffer, buffer + sizeof(buffer), '\0');
    const size_t end = request.password.find_first_of("\r\n");
    if (end != std::string::npos)
        request.password.resize(end);
    std::string done;
    std::string problem;
    const status_t status = AccountSetUp::Run(request, &done, &problem);
    std::fill(request.password.begin(), request.password.end(), '\0');
    if (status == B_OK)
        Event("done", &done);
    else
        Event("refused", &problem);
    return status == B_OK ? kDone : kUserError;
}

} // namespace

int main(int argc, char** argv)
{
    setlocale(LC_ALL, "");
    TakeStopSignals();
    const std::vector<std::string> valued = { "folder", "url", "user", "password-command", "tasks", "appointments" };
    const std::vector<std::string> flags = { "allow-insecure-http", "allow-emptying", "for-instance", "set-up" };
    std::map<std::string, std::string> values;
    for (int i = 1; i < argc; i++) {
        std::string argument = argv[i];
        if (argument.rfind("--", 0) != 0)
            return UserError("\"" + argument + "\": sync takes no FILE");
        std::string name = argument.substr(2);
        std::string value;
        const size_t equals = name.find('=');
        const bool inlineValue = equals != std::string::npos;
        if (inlineValue) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        bool isValued = false;
        for (const std::string& known : valued)
            isValued = isValued || known == name;
        bool isFlag = false;
        for (const std::string& known : flags)
            isFlag = isFlag || known == name;
        if (!isValued && !isFlag)
            return UserError(argument + ": no such option");
        if (isValued && !inlineValue) {
            if (i + 1 >= argc)
                return UserError(argument + " needs a value");
            value = argv[++i];
        }
        values[name] = isFlag ? "yes" : value;
    }
    if (values.count("set-up") != 0)
        return SetUp(values);
    gForInstance = values.count("for-instance") != 0;
    if (gForInstance && values.size() != 2)
        return UserError("--for-instance goes with --folder alone");
    const std::string folder = values["folder"];
    if (folder.empty() || folder[0] != '/')
        return UserError("no entries folder (give --folder DIR)");

    SyncSettings settings;
    if (!values["url"].empty()) {
        // One run from the command line; the settings file plays no part.
        settings.url = values["url"];
        settings.user = values["user"];
        if (values.count("password-command") != 0
            && !SyncSettings::SplitWords(values["password-command"], &settings.passwordCommand))
            return UserError("--password-command has a quote that does not end, or ends in a backslash");
        settings.allowInsecureHttp = values.count("allow-insecure-http") != 0;
    } else {
        if (values.count("user") != 0 || values.count("password-command") != 0)
            return UserError("--user and --password-command go with --url");
        const BString path = SyncSettings::DefaultPath();
        std::string problem;
        status_t status = SyncSettings::Load(path.String(), &settings, &problem);
        if (status == B_ENTRY_NOT_FOUND)
            return UserError("no account to sync with: write " + path.Std()
                + " (url = ..., user = ..., password_command = ...) or give --url URL --user NAME "
                  "--password-command CMD");
        if (status != B_OK)
            return UserError(problem);
        // Only the folder the account was set up for: another one would be merged into the account.
        problem = settings.FolderProblem(folder);
        if (!problem.empty())
            return UserError(problem + "; nothing was synced");
        if (values.count("allow-insecure-http") != 0)
            settings.allowInsecureHttp = true;
    }
    if (values.count("tasks") != 0)
        settings.tasks = values["tasks"];
    if (values.count("appointments") != 0)
        settings.appointments = values["appointments"];

    SyncEngine::Options options;
    std::string problem;
    if (!SyncSetup::MakeOptions(settings, folder, !gForInstance && isatty(STDIN_FILENO) != 0, &options, &problem))
        return UserError(problem);
    options.allowEmptying = values.count("allow-emptying") != 0;
    if (gForInstance) {
        // A window that waits for the end of a sync should not wait long.
        options.account.timeoutMs = 30'000;
        options.lockWaitMs = 1'000;
        options.progress = [](const std::string& text) { Event("progress", &text); };
        Event("started");
    }

    SyncEngine engine(options);
    SyncReport report;
    {
        std::lock_guard guard(gRunLock);
        gRun = &engine;
    }
    engine.Run(&report);
    {
        std::lock_guard guard(gRunLock);
        gRun = nullptr;
        gRunEnded = true;
    }
    if (gForInstance) {
        if (!report.errors.empty()) {
            const std::string error = SyncReport::Shortened(report.errors.front());
            Event("error", &error);
        }
        if (!report.conflicts.empty()) {
            const std::string conflict = SyncReport::Shortened(report.conflicts.front());
            Event("conflict", &conflict);
        }
        if (report.Failed())
            Event("failed");
        const std::string summary = report.Summary();
        Event("summary", &summary);
        return ferror(stdout) ? kUserError : report.Failed() ? kFailed : kDone;
    }
    for (const std::string& line : report.Lines()) {
        if (line.rfind("error: ", 0) == 0)
            fprintf(stderr, "wendlow-cli: sync: %s\n", line.c_str() + strlen("error: "));
        else
            printf("%s\n", line.c_str());
    }
    if (fflush(stdout) != 0 || ferror(stdout))
        return kUserError;
    return report.Failed() ? kFailed : kDone;
}
