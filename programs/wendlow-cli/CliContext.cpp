/*
 * Settles the surroundings a command runs in and prints its errors. The constructor reads the
 * working directory before the folder, because Absolute needs it to complete a relative
 * WENDLOW_HOME; TakeFolder may then replace that folder with the one from the command line. The
 * error methods print one line and return the exit status, so a command can report and return in
 * one statement.
 */
#include "wendlow-cli/CliContext.h"

#include <kernel/OS.h>

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

const Arguments::Option CliContext::kFolderOption = { "folder", true };

std::string CliContext::SelfPath()
{
    return program_path();
}

std::string CliContext::HelperProgram(const std::string& name, const std::string& fromBindir)
{
    const std::string folder = program_folder();
    if (folder.empty())
        return std::string();
    // Both candidates are joined to the folder without a separator. The regular file test is
    // needed because access also grants X_OK for a folder that may be searched.
    for (const std::string& candidate : { folder + name, folder + fromBindir }) {
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::string();
}

namespace {

std::string HomeFolder()
{
    const char* home = getenv("HOME");
    // A relative or empty HOME is passed over for the home in the user database.
    if (home != nullptr && home[0] == '/')
        return home;
    if (struct passwd* user = getpwuid(getuid()); user != nullptr && user->pw_dir != nullptr)
        return user->pw_dir;
    return std::string();
}

// One line, whatever the message holds.
std::string OneLine(std::string text)
{
    for (char& c : text) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return text;
}

} // namespace

CliContext::CliContext()
    : fOutIsTerminal(isatty(STDOUT_FILENO) == 1)
{
    // With a null buffer getcwd allocates the text itself, so it has to be freed here.
    if (char* cwd = getcwd(nullptr, 0)) {
        fWorkingDirectory = cwd;
        free(cwd);
    }
    const char* home = getenv("WENDLOW_HOME");
    if (home != nullptr && home[0] != '\0') {
        fFolder = Absolute(home);
    } else {
        std::string userHome = HomeFolder();
        if (!userHome.empty())
            fFolder = userHome + "/Wendlow";
    }
}

bool CliContext::TakeFolder(const Arguments& arguments)
{
    // Without the option the folder from the constructor stands. On false the message is already
    // printed, and the caller only has to return its status.
    if (!arguments.Has(kFolderOption.name))
        return true;
    const std::string folder = arguments.Value(kFolderOption.name);
    if (folder.empty()) {
        UserError("--folder: an empty folder name");
        return false;
    }
    fFolder = Absolute(folder);
    return true;
}

std::string CliContext::Absolute(const std::string& path) const
{
    if (path.empty())
        return path;
    std::string joined = path;
    if (path[0] != '/' && !fWorkingDirectory.empty())
        joined = fWorkingDirectory + "/" + path;
    // "." and empty components go; ".." stays, since a link before it decides where it leads.
    std::string result;
    size_t begin = 0;
    // Parts between slashes are kept unless empty or ".". From /boot/home, "./a//b/../c" becomes
    // "/boot/home/a/b/../c". The step past each slash also ends the loop, since the last part sets
    // begin to size + 1.
    while (begin <= joined.size()) {
        size_t end = joined.find('/', begin);
        if (end == std::string::npos)
            end = joined.size();
        const std::string part = joined.substr(begin, end - begin);
        if (!part.empty() && part != ".")
            result += (result.empty() && joined[0] != '/' ? "" : "/") + part;
        begin = end + 1;
    }
    // Nothing is left of a path such as "/" or "/./", which is the root.
    if (result.empty())
        return joined[0] == '/' ? "/" : ".";
    return result;
}

int CliContext::UserError(const std::string& message) const
{
    fprintf(stderr, "wendlow-cli: %s\n", OneLine(message).c_str());
    return EXIT_USER_ERROR;
}

int CliContext::NotWritten(const std::string& message) const
{
    fprintf(stderr, "wendlow-cli: %s\n", OneLine(message).c_str());
    return EXIT_NOT_WRITTEN;
}

int CliContext::UsageError(const std::string& problem, const char* usage) const
{
    fprintf(stderr, "wendlow-cli: %s (usage: wendlow-cli %s)\n", OneLine(problem).c_str(), usage);
    return EXIT_USER_ERROR;
}
