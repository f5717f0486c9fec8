#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Entry files made by hand, as another program or an older version might have left them: a new empty
// file and its extended attributes set straight through lsetxattr. The names, type codes and byte widths
// are spelled out here, apart from the product's own writer, so that a test of the reader still checks
// the format. Odd forms (an 8-byte TIME, a wrong type, a missing attribute) go in as raw attributes.
// Failures are the running case's (gtest failures naming the path and the attribute).

// Attribute names without the kernel's "user." prefix ("TASK:summary"), each with its stored bytes (the
// four letters of the type code, then the data; see Xattr.h), set in this order.
using EntryAttributes = std::vector<std::pair<std::string, std::string>>;

// Makes a new empty file at path (a file already there is a failure) with the MIME type, none when
// empty, and the attributes. The path.
std::string WriteEntryFile(
    const std::string& path, const std::string& mimeType, const EntryAttributes& attributes = {});

// Sets the attributes on a file that is there already; whether all went.
bool WriteAttributes(const std::string& path, const EntryAttributes& attributes);

// The attributes as the kernel lists those of a file written with them: names in the user namespace,
// the MIME type among them unless empty.
std::map<std::string, std::string> StoredAs(const std::string& mimeType, const EntryAttributes& attributes);

// A TIME value: 4 bytes, or 8 with wide.
std::string TypedTime(int64_t moment, bool wide = false);

// A task's attributes (text/task); those left empty are not written.
struct TaskFields {
    std::optional<std::string> summary {}; // TASK:summary, CSTR
    std::optional<std::string> description {}; // TASK:description, CSTR
    std::optional<std::string> category {}; // TASK:category, CSTR
    std::optional<int32_t> priority {}; // TASK:priority, LONG
    std::optional<int16_t> status {}; // TASK:status, SHRT, percent done
    std::optional<int64_t> deadline {}; // TASK:deadline, TIME
    bool wideTimes = false; // TIME values in 8 bytes
    EntryAttributes more {}; // set after the others
};

// An appointment's attributes (text/appointment); those left empty are not written.
struct AppointmentFields {
    std::optional<std::string> summary {}; // APPOINTMENT:summary, CSTR
    std::optional<std::string> description {}; // APPOINTMENT:description, CSTR
    std::optional<std::string> category {}; // APPOINTMENT:category, CSTR
    std::optional<int64_t> start {}; // APPOINTMENT:start, TIME
    std::optional<int64_t> end {}; // APPOINTMENT:end, TIME
    bool wideTimes = false;
    EntryAttributes more {};
};

EntryAttributes TaskAttributes(const TaskFields& fields);
EntryAttributes AppointmentAttributes(const AppointmentFields& fields);

// A new task or appointment file named name in folder; the path.
std::string WriteTask(const std::string& folder, const std::string& name, const TaskFields& fields);
std::string WriteAppointment(const std::string& folder, const std::string& name, const AppointmentFields& fields);
