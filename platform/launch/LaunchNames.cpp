/*
 * Turns an application signature into a bus name, and a command line into one that still holds in
 * a process with another working directory. BusNameFor and ResolveCommandLine stand on their own,
 * while ReportPathsThatLeadNowhere asks ThroughLinks about each path and ProgramName for the start
 * of its messages. Nothing is kept between calls, but relative paths are taken against the working
 * directory at the time of the call.
 */
#include "LaunchNames.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

const char* const LaunchRosterPath = "/wendlow/platform/LaunchRoster";
const char* const LaunchRosterInterface = "wendlow.platform.LaunchRoster";
const char* const LaunchRosterRefused = "wendlow.platform.LaunchRoster.Refused";

namespace {

bool IsLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Bytes a terminal would act on are shown as '?'.
std::string Printable(const std::string& text)
{
    std::string shown = text;
    for (char& c : shown) {
        // Without the cast, a UTF-8 byte from 0x80 up would be negative where char is signed, and
        // would become '?' too.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    }
    return shown;
}

} // namespace

std::string LaunchNames::BusNameFor(const char* signature)
{
    if (signature == nullptr)
        return {};
    std::string name;
    bool elementStart = true;
    int elements = 0;
    for (const char* p = signature; *p != '\0'; p++) {
        char c = *p;
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c == '/')
            c = '.';
        if (c == '.') {
            // An element that is still empty here means a leading or doubled separator, as in
            // "a//b".
            if (elementStart)
                return {};
            name += '.';
            elementStart = true;
            continue;
        }
        if (!IsLetterOrDigit(c) && c != '-' && c != '_')
            c = '_';
        if (elementStart) {
            elements++;
            // So "application/3d" becomes "application._3d".
            if (c >= '0' && c <= '9')
                name += '_';
        }
        name += c;
        elementStart = false;
    }
    // A trailing separator leaves elementStart set, and so does an empty signature; "wendlow"
    // alone has just one element.
    if (elementStart || elements < 2 || name.size() > 255)
        return {};
    return name;
}

std::string LaunchNames::WorkingDirectory()
{
    std::string cwd;
    // Given no buffer, getcwd allocates one of the right size, which is the caller's to free.
    if (char* buffer = getcwd(nullptr, 0)) {
        cwd = buffer;
        free(buffer);
    }
    return cwd;
}

std::vector<std::string> LaunchNames::ResolveCommandLine(int argc, const char* const* argv)
{
    std::vector<std::string> result;
    for (int i = 0; i < argc; i++)
        result.emplace_back(argv[i] != nullptr ? argv[i] : "");
    if (result.size() < 2 || result[1] != "--open")
        return result;

    const std::string cwd = WorkingDirectory();
    std::vector<std::string> resolved(result.begin(), result.begin() + 2);
    for (size_t i = 2; i < result.size(); i++) {
        const std::string& path = result[i];
        // An empty argument stays empty: joined, it would name the working directory itself.
        if (path.empty() || path[0] == '/')
            resolved.push_back(path);
        else if (!cwd.empty())
            resolved.push_back(cwd == "/" ? "/" + path : cwd + "/" + path);
    }
    return resolved;
}

std::string LaunchNames::ThroughLinks(const std::string& path, std::string* why)
{
    if (char* resolved = realpath(path.c_str(), nullptr)) {
        std::string real = resolved;
        free(resolved);
        return real;
    }
    if (why != nullptr) {
        // Saved first, since lstat and readlink below may overwrite errno.
        const int error = errno;
        struct stat info;
        char target[PATH_MAX];
        ssize_t length = -1;
        // lstat looks at the last component alone, so a dangling link there is named with its
        // target; one earlier on the way gets the plain error text.
        if (error == ENOENT && lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
            length = readlink(path.c_str(), target, sizeof(target) - 1);
        if (length >= 0)
            *why = "it is a link to " + std::string(target, static_cast<size_t>(length)) + ", which does not exist";
        else if (error == ELOOP)
            *why = "its links lead round in a circle, or too far";
        else
            *why = strerror(error);
    }
    return path;
}

std::string LaunchNames::ProgramName(int argc, const char* const* argv)
{
    std::string program = "wendlow";
    if (argc > 0 && argv != nullptr && argv[0] != nullptr && argv[0][0] != '\0') {
        program = argv[0];
        size_t slash = program.rfind('/');
        // With nothing after the last slash, argv[0] is kept whole.
        if (slash != std::string::npos && slash + 1 < program.size())
            program = program.substr(slash + 1);
    }
    return program;
}

bool LaunchNames::ReportPathsThatLeadNowhere(int32 argc, const char* const* argv)
{
    if (argc < 3 || argv == nullptr || argv[1] == nullptr || strcmp(argv[1], "--open") != 0)
        return false;
    const std::string program = ProgramName(argc, argv);
    bool nowhere = false;
    for (int32 i = 2; i < argc; i++) {
        std::string why;
        if (argv[i] == nullptr || argv[i][0] == '\0')
            continue;
        // The path returned is of no use here: why stays empty when the path leads to a file.
        ThroughLinks(argv[i], &why);
        if (!why.empty()) {
            nowhere = true;
            fprintf(stderr, "%s: cannot open %s: %s\n", Printable(program).c_str(), Printable(argv[i]).c_str(),
                Printable(why).c_str());
        }
    }
    return nowhere;
}
