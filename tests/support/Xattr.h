#pragma once

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <sys/xattr.h>
#include <vector>

// The kernel's own view of a file's extended attributes, for checking what our code put on disk.

// The raw value, or nothing when the attribute is not there.
inline std::optional<std::string> GetXattr(const std::string& path, const std::string& name)
{
    ssize_t size = lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
    if (size < 0)
        return std::nullopt;
    std::string value(static_cast<size_t>(size), '\0');
    size = lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
    if (size < 0)
        return std::nullopt;
    value.resize(static_cast<size_t>(size));
    return value;
}

inline bool SetXattr(const std::string& path, const std::string& name, const std::string& value)
{
    return lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
}

// The names, sorted.
inline std::vector<std::string> ListXattrs(const std::string& path)
{
    std::vector<std::string> names;
    ssize_t size = llistxattr(path.c_str(), nullptr, 0);
    if (size <= 0)
        return names;
    std::string buffer(static_cast<size_t>(size), '\0');
    size = llistxattr(path.c_str(), buffer.data(), buffer.size());
    for (size_t start = 0; size > 0 && start < static_cast<size_t>(size);) {
        size_t end = buffer.find('\0', start);
        names.push_back(buffer.substr(start, end - start));
        start = end + 1;
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A typed attribute value as stored: the four letters of the type code, then the data bytes.
inline std::string Typed(const char* code, const void* data, size_t size)
{
    return std::string(code, 4) + std::string(static_cast<const char*>(data), size);
}

template <typename Number> std::string TypedNumber(const char* code, Number value)
{
    return Typed(code, &value, sizeof(value));
}

inline std::string TypedText(const std::string& text)
{
    return std::string("CSTR") + text + std::string(1, '\0');
}
