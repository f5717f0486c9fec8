/*
 * Creates entry files with chosen extended attributes and tells what should be stored on them.
 * TaskAttributes and AppointmentAttributes turn the fields that are set into typed bytes;
 * WriteTask and WriteAppointment hand these to WriteEntryFile, which makes the file, sets its MIME
 * type and leaves the rest to WriteAttributes. StoredAs gives the same names and values as a map
 * without touching the disk, to compare with what a file holds.
 */
#include "tests/support/EntryFiles.h"

#include "tests/support/Xattr.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Only an unset optional is left out: an empty string is a value and gets its attribute.
void AddText(EntryAttributes* attributes, const std::string& name, const std::optional<std::string>& text)
{
    if (text)
        attributes->emplace_back(name, TypedText(*text));
}

// A moment of 0 is likewise written; only an unset one is skipped.
void AddTime(EntryAttributes* attributes, const std::string& name, const std::optional<int64_t>& moment, bool wide)
{
    if (moment)
        attributes->emplace_back(name, TypedTime(*moment, wide));
}

} // namespace

// O_EXCL makes open fail on a file that exists, and the early return then leaves its attributes
// untouched. The path comes back even so, and the recorded failure is the only sign.
std::string WriteEntryFile(const std::string& path, const std::string& mimeType, const EntryAttributes& attributes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        ADD_FAILURE() << path << ": " << strerror(errno);
        return path;
    }
    close(fd);
    if (!mimeType.empty()) {
        // The MIME type is stored as its bare text, without the type code that the typed values
        // carry.
        EXPECT_TRUE(SetXattr(path, "user.mime_type", mimeType)) << path << ": " << strerror(errno);
    }
    WriteAttributes(path, attributes);
    return path;
}

bool WriteAttributes(const std::string& path, const EntryAttributes& attributes)
{
    // A failure doesn't end the loop, so each attribute that could not be set is reported. An
    // empty list counts as success.
    bool all = true;
    for (const auto& [name, value] : attributes) {
        const bool set = SetXattr(path, "user." + name, value);
        EXPECT_TRUE(set) << path << " " << name << ": " << strerror(errno);
        all = all && set;
    }
    return all;
}

std::map<std::string, std::string> StoredAs(const std::string& mimeType, const EntryAttributes& attributes)
{
    std::map<std::string, std::string> stored;
    if (!mimeType.empty())
        stored["user.mime_type"] = mimeType;
    // Adds the same prefix as WriteAttributes. A name listed twice keeps its last value.
    for (const auto& [name, value] : attributes)
        stored["user." + name] = value;
    return stored;
}

std::string TypedTime(int64_t moment, bool wide)
{
    if (wide)
        return TypedNumber<int64_t>("TIME", moment);
    // Four bytes hold moments up to 2147483647, in January 2038; a later one needs wide to keep
    // its value.
    return TypedNumber<int32_t>("TIME", static_cast<int32_t>(moment));
}

EntryAttributes TaskAttributes(const TaskFields& fields)
{
    EntryAttributes attributes;
    AddText(&attributes, "TASK:summary", fields.summary);
    AddText(&attributes, "TASK:description", fields.description);
    AddText(&attributes, "TASK:category", fields.category);
    if (fields.priority)
        attributes.emplace_back("TASK:priority", TypedNumber<int32_t>("LONG", *fields.priority));
    if (fields.status)
        attributes.emplace_back("TASK:status", TypedNumber<int16_t>("SHRT", *fields.status));
    AddTime(&attributes, "TASK:deadline", fields.deadline, fields.wideTimes);
    // Coming last, an entry in more that repeats a field's name is the one StoredAs keeps.
    attributes.insert(attributes.end(), fields.more.begin(), fields.more.end());
    return attributes;
}

EntryAttributes AppointmentAttributes(const AppointmentFields& fields)
{
    EntryAttributes attributes;
    AddText(&attributes, "APPOINTMENT:summary", fields.summary);
    AddText(&attributes, "APPOINTMENT:description", fields.description);
    AddText(&attributes, "APPOINTMENT:category", fields.category);
    // Nothing checks start against end or asks for both, so a test can write an appointment that
    // ends before it starts, or has no start.
    AddTime(&attributes, "APPOINTMENT:start", fields.start, fields.wideTimes);
    AddTime(&attributes, "APPOINTMENT:end", fields.end, fields.wideTimes);
    attributes.insert(attributes.end(), fields.more.begin(), fields.more.end());
    return attributes;
}

std::string WriteTask(const std::string& folder, const std::string& name, const TaskFields& fields)
{
    return WriteEntryFile(folder + "/" + name, "text/task", TaskAttributes(fields));
}

std::string WriteAppointment(const std::string& folder, const std::string& name, const AppointmentFields& fields)
{
    return WriteEntryFile(folder + "/" + name, "text/appointment", AppointmentAttributes(fields));
}
