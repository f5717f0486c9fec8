/*
 * Saves a file's "user." extended attributes in memory and puts them back on request. Keep fills
 * fValues through the open node's descriptor, and Restore compares the file with that list,
 * removing, then rewriting. Restore relies on a Keep that returned B_OK: an attribute missing from
 * the list is taken for new and removed.
 */
#include "entries/AttributeBackup.h"

#include <storage/Node.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/xattr.h>

namespace {

const char kUserPrefix[] = "user.";

// The names of the file's "user." attributes.
status_t ListUserNames(int fd, std::vector<std::string>* names)
{
    names->clear();
    for (;;) {
        ssize_t size = flistxattr(fd, nullptr, 0);
        if (size < 0)
            return status_from_errno(errno);
        std::string buffer(static_cast<size_t>(size), '\0');
        size = flistxattr(fd, buffer.data(), buffer.size());
        // The list can grow between asking for its size and reading it; ERANGE then starts over
        // with a fresh size.
        if (size < 0 && errno == ERANGE)
            continue; // grown meanwhile
        if (size < 0)
            return status_from_errno(errno);
        // The names lie one after another, each ended by a NUL: in "user.a\0user.bc\0" they start
        // at 0 and 7.
        for (size_t start = 0; start < static_cast<size_t>(size);) {
            const char* name = buffer.data() + start;
            size_t length = strnlen(name, static_cast<size_t>(size) - start);
            // Attributes of other namespaces, such as "security.", are passed over, so neither
            // Keep nor Restore touches them. The length compared leaves out the prefix's own NUL.
            if (strncmp(name, kUserPrefix, sizeof(kUserPrefix) - 1) == 0)
                names->emplace_back(name, length);
            start += length + 1;
        }
        return B_OK;
    }
}

status_t ReadValue(int fd, const std::string& name, std::string* value)
{
    for (;;) {
        ssize_t size = fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0)
            return status_from_errno(errno);
        value->assign(static_cast<size_t>(size), '\0');
        size = fgetxattr(fd, name.c_str(), value->data(), value->size());
        if (size < 0 && errno == ERANGE)
            continue;
        if (size < 0)
            return status_from_errno(errno);
        // The value may have become shorter since its size was asked for.
        value->resize(static_cast<size_t>(size));
        return B_OK;
    }
}

} // namespace

status_t AttributeBackup::Keep(const BNode& node)
{
    fValues.clear();
    if (node.InitCheck() != B_OK)
        return node.InitCheck();
    std::vector<std::string> names;
    status_t status = ListUserNames(node.FileDescriptor(), &names);
    if (status != B_OK)
        return status;
    for (std::string& name : names) {
        std::string value;
        status = ReadValue(node.FileDescriptor(), name, &value);
        if (status == B_ENTRY_NOT_FOUND)
            continue; // removed meanwhile
        if (status != B_OK)
            return status;
        fValues.emplace_back(std::move(name), std::move(value));
    }
    // Pairs sort by name first, which the binary search in Restore depends on.
    std::sort(fValues.begin(), fValues.end());
    return B_OK;
}

status_t AttributeBackup::Restore(BNode& node) const
{
    if (node.InitCheck() != B_OK)
        return node.InitCheck();
    const int fd = node.FileDescriptor();
    std::vector<std::string> names;
    status_t result = ListUserNames(fd, &names);
    if (result != B_OK)
        return result;
    auto kept = [this](const std::string& name) {
        auto found = std::lower_bound(fValues.begin(), fValues.end(), name,
            [](const std::pair<std::string, std::string>& value, const std::string& key) { return value.first < key; });
        // lower_bound gives the first name not less than the one sought, which may be a different
        // name or the end.
        return found != fValues.end() && found->first == name;
    };
    // What is new goes first, so that the old values find their room again.
    for (const std::string& name : names) {
        // ENODATA means the attribute is already gone, which is the aim. Other failures do not
        // stop the loop: as much as possible is restored and the first error is reported.
        if (!kept(name) && fremovexattr(fd, name.c_str()) != 0 && errno != ENODATA && result == B_OK)
            result = status_from_errno(errno);
    }
    for (const auto& [name, value] : fValues) {
        std::string now;
        // A value that is already right is not written again; one that is missing or cannot be
        // read is written.
        if (ReadValue(fd, name, &now) == B_OK && now == value)
            continue;
        if (fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0 && result == B_OK)
            result = status_from_errno(errno);
    }
    return result;
}
