#pragma once

#include <optional>
#include <string>
#include <vector>

// Reading what the code under test left on disk.

// The names in a folder, "." and ".." left out, sorted; nothing when it cannot be read.
std::optional<std::vector<std::string>> ListFolder(const std::string& path);

// A file's bytes; nothing when it cannot be read.
std::optional<std::string> ReadFile(const std::string& path);

// The lines of a text, without their newlines; a last line without one counts.
std::vector<std::string> Lines(const std::string& text);

// The words of a text, split at white space.
std::vector<std::string> Words(const std::string& text);

// Every attribute of the file with its value, and the time of the last change to its inode: two calls
// give the same text only when nothing was written to the file between them. "missing" for no file.
std::string FileSnapshot(const std::string& path);
