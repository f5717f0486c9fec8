/*
 * Reads folders, files and extended attributes into plain strings and lists that a test can
 * compare. ListFolder and ReadFile return nullopt on failure, which keeps an empty folder or file
 * apart from one that is not there.
 */
#include "tests/support/Files.h"

#include "tests/support/Xattr.h"

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

std::optional<std::vector<std::string>> ListFolder(const std::string& path)
{
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr)
        return std::nullopt;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    // readdir promises no order, so without sorting a comparison could fail from one run to the
    // next.
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return text.str();
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // An empty line in the middle is kept and an empty text gives no lines.
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream stream(text);
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

std::string FileSnapshot(const std::string& path)
{
    // lstat looks at a symbolic link itself, not at its target.
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return "missing";
    std::ostringstream out;
    out << "ctime " << info.st_ctim.tv_sec << "." << info.st_ctim.tv_nsec << "\n";
    // An attribute that is listed but yields no value shows as "?", so it still appears in the
    // snapshot.
    for (const std::string& name : ListXattrs(path))
        out << name << "=" << GetXattr(path, name).value_or("?") << "\n";
    return out.str();
}
