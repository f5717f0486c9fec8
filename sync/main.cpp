// wendlow-sync: one two-way sync of an entries folder with a CalDAV account, run by `wendlow-cli sync`
// in its place. A program of its own so that wendlow-cli links no network library.
#include "syncing/SyncEngine.h"
#include "syncing/SyncSettings.h"
#include "syncing/SyncSetup.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Exit statuses. kFailed means that the sync ran and its report counts as failed; kUserError
// covers what stops it before the run, and output that could not be written.
enum {
    kDone = 0,
    kUserError = 1,
    kFailed = 2,
};

// Speaks as wendlow-cli, in whose place this program runs, and returns the status so that main can
// report and leave in one statement.
int UserError(const std::string& message)
{
    fprintf(stderr, "wendlow-cli: sync: %s\n", message.c_str());
    return kUserError;
}

} // namespace

int main(int argc, char** argv)
{
    setlocale(LC_ALL, "");
    const std::vector<std::string> valued = { "folder", "url", "user", "password-command", "tasks", "appointments" };
    const std::vector<std::string> flags = { "allow-insecure-http", "allow-emptying" };
    std::map<std::string, std::string> values;
    for (int i = 1; i < argc; i++) {
        std::string argument = argv[i];
        if (argument.rfind("--", 0) != 0)
            return UserError("\"" + argument + "\": sync takes no FILE");
        std::string name = argument.substr(2);
        std::string value;
        // Only the first '=' splits, so "--password-command=get key=x" gives the value "get
        // key=x".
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
        // The next argument is taken as it stands, even when it begins with "--"; the increment of
        // i keeps the loop from reading it as an option.
        if (isValued && !inlineValue) {
            if (i + 1 >= argc)
                return UserError(argument + " needs a value");
            value = argv[++i];
        }
        // A repeated option keeps its last value. For flags, the code below asks only whether the
        // name is present.
        values[name] = isFlag ? "yes" : value;
    }
    // Looking up with [] adds an empty entry for a missing name, so options tested with count()
    // must not be read this way before their test.
    const std::string folder = values["folder"];
    // A relative path is refused too.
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
        // Without a URL the account comes from the settings file, so a user or password command
        // given here is refused rather than silently dropped.
        if (values.count("user") != 0 || values.count("password-command") != 0)
            return UserError("--user and --password-command go with --url");
        const BString path = SyncSettings::DefaultPath();
        std::string problem;
        status_t status = SyncSettings::Load(path.String(), &settings, &problem);
        // A missing file gets its own message, which tells how to set up an account; for other
        // failures Load's text says what is wrong.
        if (status == B_ENTRY_NOT_FOUND)
            return UserError("no account to sync with: write " + path.Std()
                + " (url = ..., user = ..., password_command = ...) or give --url URL --user NAME "
                  "--password-command CMD");
        if (status != B_OK)
            return UserError(problem);
        // The option can only switch this on: without it, the file's own setting stands.
        if (values.count("allow-insecure-http") != 0)
            settings.allowInsecureHttp = true;
    }
    // Tested by presence, not content, so an empty "--tasks=" still replaces the value from the
    // file.
    if (values.count("tasks") != 0)
        settings.tasks = values["tasks"];
    if (values.count("appointments") != 0)
        settings.appointments = values["appointments"];

    SyncEngine::Options options;
    std::string problem;
    if (!SyncSetup::MakeOptions(settings, folder, isatty(STDIN_FILENO) != 0, &options, &problem))
        return UserError(problem);
    // Set after MakeOptions, which fills the options from the settings; this one comes from the
    // command line alone.
    options.allowEmptying = values.count("allow-emptying") != 0;

    SyncEngine engine(options);
    SyncReport report;
    engine.Run(&report);
    for (const std::string& line : report.Lines()) {
        // A match at position 0 is a prefix test: "error: x" goes to stderr as "wendlow-cli: sync:
        // x", and other lines go to stdout unchanged.
        if (line.rfind("error: ", 0) == 0)
            fprintf(stderr, "wendlow-cli: sync: %s\n", line.c_str() + strlen("error: "));
        else
            printf("%s\n", line.c_str());
    }
    // Buffered output may fail only when flushed, on a full disk for instance. This is checked
    // first, so it outranks the outcome of the sync.
    if (fflush(stdout) != 0 || ferror(stdout))
        return kUserError;
    return report.Failed() ? kFailed : kDone;
}
