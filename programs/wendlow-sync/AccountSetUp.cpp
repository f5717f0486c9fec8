/*
 * Sets up a sync account in an order that puts harmless checks first and lasting changes last. Run
 * validates the request, tries the account on the server, has StorePassword hand the password to
 * secret-tool through a pipe, and finally writes the settings file. Each failure fills in the
 * problem text and returns at once, so a later step can count on the earlier ones. The settings
 * file therefore never names an account whose password was not stored.
 */
#include "wendlow-sync/AccountSetUp.h"

#include "caldav/CalDavClient.h"
#include "sync/engine/PasswordSource.h"
#include "sync/engine/SyncSetup.h"
#include "sync/settings/SyncSettings.h"

#include <net/Url.h>
#include <storage/AtomicFile.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// True for bytes below 0x20, which include tab and newline, and for 0x7f. The cast matters where
// char is signed: the UTF-8 byte 0xC3 would be -61 there and count as a control character.
bool HasControl(const std::string& text)
{
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return true;
    }
    return false;
}

} // namespace

status_t AccountSetUp::StorePassword(
    const std::string& user, const std::string& url, const std::string& password, std::string* problem)
{
    // The words after the label are pairs of attribute and value, and a lookup must give the same
    // ones to find the password. The password itself is not among them, as other processes can
    // read a command line.
    std::vector<std::string> words = { "secret-tool", "store", "--label=Wendlow sync", "service",
        PasswordSource::kService, "user", user, "url", url };
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int input[2];
    // Close-on-exec keeps the child from inheriting the write end; holding it open itself,
    // secret-tool would never see the end of its input.
    if (pipe2(input, O_CLOEXEC) != 0) {
        *problem = std::string("the password could not be stored: ") + strerror(errno);
        return B_ERROR;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made by dup2 does not carry the close-on-exec flag, so standard input stays open in
    // the child.
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawnp looks the program up in PATH and returns the error number itself, which is why
    // the checks below read spawned and not errno.
    const int spawned = posix_spawnp(&pid, "secret-tool", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copy of the read end. If this one stayed open, a write after the
    // child's exit would not fail with EPIPE.
    close(input[0]);
    if (spawned != 0) {
        close(input[1]);
        *problem = spawned == ENOENT
            ? "the password could not be stored: secret-tool (the desktop's Secret Service) is not installed"
            : std::string("the password could not be stored: ") + strerror(spawned);
        return B_ERROR;
    }
    // A reader that went away gives EPIPE here, not a signal that ends this program.
    signal(SIGPIPE, SIG_IGN);
    // A pipe may take fewer bytes than offered: if 5 of 12 are written, the next round offers the
    // other 7. An interrupted write is repeated, and other failures leave written short, which is
    // checked after the child has ended.
    size_t written = 0;
    while (written < password.size()) {
        const ssize_t got = write(input[1], password.data() + written, password.size() - written);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        written += static_cast<size_t>(got);
    }
    // Closing gives the child its end of input. It must happen before waitpid, or both processes
    // would wait for each other.
    close(input[1]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    // Success needs the whole password written and a normal exit with status 0; a child ended by a
    // signal counts as a failure.
    if (written != password.size() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *problem = "the password could not be stored in the Secret Service (is the desktop's keyring running and "
                   "unlocked?)";
        return B_ERROR;
    }
    return B_OK;
}

status_t AccountSetUp::Run(const Request& request, std::string* done, std::string* problem)
{
    // Filled only for SyncSetup::Check; the file's text is built from the request further down.
    SyncSettings settings;
    settings.url = request.url;
    settings.user = request.user;
    settings.folder = request.folder;
    settings.allowInsecureHttp = request.allowInsecureHttp;
    // Each value is one line of the settings file.
    if (HasControl(request.url) || HasControl(request.user) || HasControl(request.folder)) {
        *problem = "the server address and the user name are one line of text each";
        return B_BAD_VALUE;
    }
    *problem = SyncSetup::Check(settings);
    if (!problem->empty())
        return B_BAD_VALUE;
    if (request.folder.empty() || request.folder[0] != '/') {
        *problem = "no entries folder to sync";
        return B_BAD_VALUE;
    }
    if (request.password.empty()) {
        *problem = "no password: give the account's password";
        return B_BAD_VALUE;
    }
    if (!Url::IsHttp(request.url)) {
        *problem = "\"" + Url::Display(request.url) + "\" is not an http or https address";
        return B_BAD_VALUE;
    }
    // Plain http passes without the flag only to this same machine, where the password does not
    // cross a network.
    if (request.url.rfind("http://", 0) == 0 && !Url::IsLoopback(request.url) && !request.allowInsecureHttp) {
        *problem = "plain http to " + Url::Display(request.url)
            + " would send the password unencrypted: use the server's https address";
        return B_NOT_ALLOWED;
    }
    const BString path = SyncSettings::DefaultPath();
    if (path.IsEmpty()) {
        *problem = "there is no settings folder to keep the account in";
        return B_ERROR;
    }
    struct stat info;
    // lstat also finds a link whose target is missing, so such a link counts as an existing file.
    // Checking here, before the server and the Secret Service are used, means a refusal leaves
    // nothing behind.
    if (lstat(path.String(), &info) == 0) {
        *problem = path.Std() + " exists already: it is left as it is";
        return B_FILE_EXISTS;
    }

    CalDavClient::Options options;
    options.url = request.url;
    options.user = request.user;
    options.password = request.password;
    options.allowInsecure = request.allowInsecureHttp;
    CalDavClient client(options);
    std::vector<CalendarCollection> calendars;
    const CalDavResult checked = client.Discover(&calendars, false);
    if (!checked.Ok()) {
        *problem = "the account could not be used: " + checked.message;
        return B_ERROR;
    }

    // The url is stored in its Display form, not as typed, and a lookup has to use that form to
    // match.
    status_t status = StorePassword(request.user, Url::Display(request.url), request.password, problem);
    if (status != B_OK)
        return status;

    const std::string folder = path.Std().substr(0, path.Std().rfind('/'));
    // Makes only the last folder of the path, open to its owner alone; one that exists already is
    // fine.
    if (!folder.empty() && mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        *problem = folder + ": " + strerror(errno);
        return B_ERROR;
    }
    std::string text = "# Written by Wendlow's sync set-up. The password is in the Secret Service.\n";
    // One key to a line, which is why control characters were refused above: a newline in the user
    // name would start a line of its own.
    text += "url = " + request.url + "\nuser = " + request.user + "\nfolder = " + request.folder + "\n";
    if (request.allowInsecureHttp)
        text += "allow_insecure_http = yes\n";
    AtomicFile file(path.String());
    // The mode is set before the contents are written.
    file.SetMode(0600);
    status = file.InitCheck() == B_OK ? file.Replace(text.data(), text.size()) : file.InitCheck();
    if (status != B_OK) {
        *problem = path.Std() + ": " + strerror_status(status);
        return status;
    }
    *done = "the account works (" + std::to_string(calendars.size())
        + (calendars.size() == 1 ? " calendar" : " calendars") + " found) and is kept in " + path.Std();
    return B_OK;
}
