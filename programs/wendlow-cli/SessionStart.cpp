/*
 * Switches the start of the reminder service at login on or off, through a systemd user unit and
 * an XDG autostart entry. Enable deals with the unit first, because the content of the autostart
 * entry depends on whether that worked. A failing systemctl is noted in the report and does not
 * stop either method, while a file that cannot be written ends it with an error. Files go through
 * WriteFile, which makes the folders they need, and program paths through DesktopExec or UnitExec,
 * as the two formats quote differently.
 */
#include "wendlow-cli/SessionStart.h"

#include "reminders/ProgramPath.h"

#include <storage/AtomicFile.h>
#include <storage/FindDirectory.h>
#include <support/String.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Makes each folder of the path from the top down: "/a/b" gives "/a", then "/a/b". The search
// starts at 1 to pass over the leading slash. One that exists already is no error, and those made
// here are open to the user alone.
status_t MakeFolders(const std::string& path)
{
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = slash == std::string::npos ? path : path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return status_from_errno(errno);
        if (slash == std::string::npos)
            return B_OK;
    }
}

bool HasControl(const std::string& text)
{
    // Read as unsigned, since the bytes of UTF-8 text from 0x80 up would be negative in a signed
    // char and count as control characters.
    for (unsigned char c : text) {
        if (c < ' ' || c == 0x7F)
            return true;
    }
    return false;
}

std::string SystemctlProgram()
{
    // Looked up in these two folders, not in the user's PATH. An empty result makes SystemdRuns
    // answer no.
    return ProgramPath::Find("systemctl", "/usr/bin:/bin");
}

} // namespace

std::string SessionStart::DesktopExec(const std::string& program)
{
    // A word with a reserved character is quoted, and inside the quotes '"', '`', '$' and '\' take a
    // backslash; '%' is doubled. Then the value is a desktop file string, whose backslashes double again.
    std::string word;
    // A '%' takes no part in this decision: it is doubled and passed over before the test.
    bool quote = false;
    for (char c : program) {
        if (c == '%') {
            word += "%%";
            continue;
        }
        if (strchr(" \t\"'\\><~|&;$*?#()`", c) != nullptr)
            quote = true;
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            word += '\\';
        word += c;
    }
    if (quote)
        word = "\"" + word + "\"";
    // This pass needs the finished word, since the backslashes added above must double too.
    // "/opt/$x" is first "/opt/\$x" in quotes and then "/opt/\\$x" in quotes.
    std::string value;
    for (char c : word) {
        if (c == '\\')
            value += '\\';
        value += c;
    }
    return value + " remind";
}

std::string SessionStart::UnitExec(const std::string& program)
{
    // Quoted whether it needs it or not, which spares a test for blanks. A '%' is doubled because
    // systemd would read it as the start of a specifier: /opt/50% becomes "/opt/50%%".
    std::string word = "\"";
    for (char c : program) {
        if (c == '\\' || c == '"')
            word += '\\';
        if (c == '%')
            word += '%';
        word += c;
    }
    return word + "\" remind";
}

bool SessionStart::SystemdRuns()
{
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/' || SystemctlProgram().empty())
        return false;
    // Tests for the entry a running user manager keeps here, without starting a process or
    // connecting to it.
    struct stat info;
    return lstat((std::string(runtime) + "/systemd/private").c_str(), &info) == 0;
}

int SessionStart::Systemctl(const char* verb, std::string* output)
{
    std::string program = SystemctlProgram();
    std::string user = "--user";
    std::string verbWord = verb;
    std::string unit = kUnitName;
    // argv points into the strings above, which therefore must outlive the posix_spawn call and
    // stay unchanged until then.
    std::vector<char*> argv = { program.data(), user.data(), verbWord.data() };
    // daemon-reload concerns the whole manager and takes no unit name.
    if (strcmp(verb, "daemon-reload") != 0)
        argv.push_back(unit.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of the program started; the copies that dup2 puts on
    // its stdout and stderr stay open.
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    pid_t child = -1;
    int error = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Closed before reading: while this process held a write end, read would wait for more and
    // never report the end.
    close(pipeFds[1]);
    if (error == 0) {
        char buffer[4096];
        ssize_t got;
        // Reads to the end before waiting for the child, which could otherwise block on a full
        // pipe. Past 64 KiB the output is still read but dropped; the size is tested before
        // appending, so the text can exceed that by part of one buffer.
        while ((got = read(pipeFds[0], buffer, sizeof(buffer))) > 0 || (got < 0 && errno == EINTR)) {
            if (got > 0 && output->size() < 64 * 1024)
                output->append(buffer, static_cast<size_t>(got));
        }
    }
    close(pipeFds[0]);
    if (error != 0)
        return -1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    // A child ended by a signal gives -1, the same as one that could not be started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

status_t SessionStart::WriteFile(const std::string& path, const std::string& content)
{
    // The path must contain a slash, as what precedes the last one is taken for the folder.
    size_t slash = path.rfind('/');
    status_t status = MakeFolders(path.substr(0, slash));
    if (status != B_OK)
        return status;
    AtomicFile file(path.c_str());
    if (file.InitCheck() != B_OK)
        return file.InitCheck();
    file.SetMode(0644);
    return file.Replace(content.data(), content.size());
}

status_t SessionStart::Enable(const std::string& program, std::string* report)
{
    // Checked before anything is written. Both files are made of lines, so a newline in the path
    // would begin a line of its own in them.
    if (program.empty() || program[0] != '/' || HasControl(program))
        return B_BAD_VALUE;
    BString config;
    status_t status = find_directory(B_USER_SETTINGS_DIRECTORY, &config, true);
    if (status != B_OK)
        return status;

    bool unitEnabled = false;
    if (SystemdRuns()) {
        std::string output;
        int result = Systemctl("enable", &output);
        if (result != 0) {
            // No unit installed where systemd looks: one of the user's own, for this program.
            std::string unit = config.Std() + "/systemd/user/" + kUnitName;
            // WantedBy is what enable acts on, and PartOf stops the service along with the
            // session. Restart=on-failure leaves a service that exits normally alone, as a second
            // one does when the first is running.
            std::string content = std::string("[Unit]\n")
                + "Description=Wendlow reminders: tells when a task falls due or an appointment begins\n"
                + "PartOf=graphical-session.target\nAfter=graphical-session.target\n\n" + "[Service]\nExecStart="
                + UnitExec(program) + "\nRestart=on-failure\n\n" + "[Install]\nWantedBy=graphical-session.target\n";
            status = WriteFile(unit, content);
            if (status != B_OK)
                return status;
            *report += "wrote " + unit + "\n";
            // systemd has to read the new file before enable can find it. The output is cleared
            // each time so that the report carries the words of the last attempt.
            output.clear();
            Systemctl("daemon-reload", &output);
            output.clear();
            result = Systemctl("enable", &output);
        }
        if (result == 0) {
            unitEnabled = true;
            *report += std::string("enabled the systemd user unit ") + kUnitName + "\n";
        } else {
            *report += std::string("systemctl --user enable ") + kUnitName + " failed: " + output;
            if (!output.empty() && output.back() != '\n')
                *report += "\n";
        }
    }

    // Written whether or not the unit was enabled, for sessions that start programs from autostart
    // entries. It also replaces a Hidden=true file that Disable left.
    std::string autostart = config.Std() + "/autostart/" + kAutostartName;
    std::string content = std::string("[Desktop Entry]\nType=Application\nName=Wendlow reminders\n")
        + "Comment=Tells when a task falls due or an appointment begins\n" + "Exec=" + DesktopExec(program) + "\n"
        + "Icon=wendlow\nTerminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
    // Under a session that systemd starts, the unit runs it; the autostart entry would be a second.
    if (unitEnabled)
        content += "X-systemd-skip=true\n";
    status = WriteFile(autostart, content);
    if (status != B_OK)
        return status;
    *report += "wrote " + autostart + "\n";
    return B_OK;
}

status_t SessionStart::Disable(std::string* report)
{
    BString config;
    status_t status = find_directory(B_USER_SETTINGS_DIRECTORY, &config, true);
    if (status != B_OK)
        return status;
    // A failure here is reported and passed over, so that the autostart entry is still switched
    // off.
    if (SystemdRuns()) {
        std::string output;
        if (Systemctl("disable", &output) == 0) {
            *report += std::string("disabled the systemd user unit ") + kUnitName + "\n";
        } else {
            *report += std::string("systemctl --user disable ") + kUnitName + " failed: " + output;
            if (!output.empty() && output.back() != '\n')
                *report += "\n";
        }
    }
    // Hidden=true in the user's own file hides the system-wide entry of the same name too.
    std::string autostart = config.Std() + "/autostart/" + kAutostartName;
    // The file is replaced, not deleted: without it an entry installed system-wide would count
    // again.
    std::string content = "[Desktop Entry]\nType=Application\nName=Wendlow reminders\nHidden=true\n";
    status = WriteFile(autostart, content);
    if (status != B_OK)
        return status;
    *report += "wrote " + autostart + " (Hidden=true)\n";
    return B_OK;
}
