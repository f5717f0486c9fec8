/*
 * Looks a program up by testing each absolute folder of a search path in order, without running
 * anything.
 */
#include "reminders/ProgramPath.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

bool ProgramPath::IsExecutable(const std::string& path)
{
    struct stat info;
    // Directories can pass the X_OK test too, hence the regular file check.
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string ProgramPath::Find(const std::string& name, const char* fallback)
{
    const char* path = getenv("PATH");
    // A PATH that is set but empty still replaces the fallback, and then nothing is found.
    const std::string folders = path != nullptr ? path : fallback;
    for (size_t start = 0; start <= folders.size();) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        // For "/a:/b" start goes 0, 3, 6, and 6 is past the size of 5.
        start = end + 1;
        if (folder.empty() || folder[0] != '/')
            continue;
        const std::string candidate = folder + "/" + name;
        if (IsExecutable(candidate))
            return candidate;
    }
    return std::string();
}
