#include "catalog/EntryReader.h"

#include "catalog/TextFold.h"
#include "schema/EntryFormat.h"

#include <support/TypeConstants.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

const size_t kTypeSize = 4;
// Most values fit here; a larger one is read at its own size.
const size_t kSmallValue = 1024;

// The kinds' attributes, as the records name them, by their extended attributes' names.
struct NumberAttribute {
    std::string name;
    entry_field field;
    size_t width;
};
struct KindAttributes {
    std::vector<NumberAttribute> numbers;
    std::string texts[3]; // summary, description, category
};

const std::string& MimeAttribute()
{
    static const std::string name = EntryFormat::XattrName(EntryFormat::kMimeTypeAttribute);
    return name;
}

const KindAttributes& TaskAttributes()
{
    using namespace EntryFormat;
    static const KindAttributes names = {
        {
            { XattrName(TaskFormat::kDeadline), FIELD_DEADLINE, 4 },
            { XattrName(TaskFormat::kPriority), FIELD_PRIORITY, 4 },
            { XattrName(TaskFormat::kStatus), FIELD_STATUS, 2 },
        },
        { XattrName(TaskFormat::kSummary), XattrName(TaskFormat::kDescription), XattrName(TaskFormat::kCategory) },
    };
    return names;
}

const KindAttributes& AppointmentAttributes()
{
    using namespace EntryFormat;
    static const KindAttributes names = {
        {
            { XattrName(AppointmentFormat::kStart), FIELD_START, 4 },
            { XattrName(AppointmentFormat::kEnd), FIELD_END, 4 },
        },
        { XattrName(AppointmentFormat::kSummary), XattrName(AppointmentFormat::kDescription),
            XattrName(AppointmentFormat::kCategory) },
    };
    return names;
}

const entry_field kTextFields[] = { FIELD_SUMMARY, FIELD_DESCRIPTION, FIELD_CATEGORY };

// A whole attribute value; false when it is missing or cannot be read.
bool ReadValue(int fd, const char* name, std::string* value)
{
    char small[kSmallValue];
    ssize_t got = fgetxattr(fd, name, small, sizeof(small));
    if (got >= 0) {
        value->assign(small, static_cast<size_t>(got));
        return true;
    }
    // Larger than the buffer: at its size, which may change between the two calls.
    for (int attempt = 0; attempt < 3 && errno == ERANGE; attempt++) {
        ssize_t size = fgetxattr(fd, name, nullptr, 0);
        if (size < 0)
            return false;
        value->resize(static_cast<size_t>(size));
        got = fgetxattr(fd, name, value->data(), value->size());
        if (got >= 0) {
            value->resize(static_cast<size_t>(got));
            return true;
        }
    }
    return false;
}

type_code TypeOf(const std::string& value)
{
    const auto* b = reinterpret_cast<const unsigned char*>(value.data());
    return static_cast<type_code>(b[0]) << 24 | static_cast<type_code>(b[1]) << 16 | static_cast<type_code>(b[2]) << 8
        | static_cast<type_code>(b[3]);
}

// A number is read when it holds at least its width and is not stored as text; the records take the
// first bytes of a longer one, and so does this.
bool ReadNumber(int fd, const NumberAttribute& attribute, void* field)
{
    std::string value;
    if (!ReadValue(fd, attribute.name.c_str(), &value) || value.size() < kTypeSize + attribute.width)
        return false;
    if (TypeOf(value) == B_STRING_TYPE)
        return false;
    memcpy(field, value.data() + kTypeSize, attribute.width);
    return true;
}

// The times an entry holds, as the records take them: UTC years 1 to 9999.
const int64 kFirstTime = -62135596800LL;
const int64 kLastTime = 253402300799LL;

// A time as the records read it: 4 bytes are a 32-bit time, 8 a 64-bit one, in the host's order;
// another width, a text, or a time outside the years an entry holds, is damaged.
bool ReadTime(int fd, const char* name, time_t* field)
{
    std::string value;
    if (!ReadValue(fd, name, &value) || value.size() < kTypeSize || TypeOf(value) == B_STRING_TYPE)
        return false;
    if (value.size() == kTypeSize + sizeof(int32)) {
        int32 when;
        memcpy(&when, value.data() + kTypeSize, sizeof(when));
        *field = when;
        return true;
    }
    if (value.size() == kTypeSize + sizeof(int64)) {
        int64 when;
        memcpy(&when, value.data() + kTypeSize, sizeof(when));
        if (when < kFirstTime || when > kLastTime)
            return false;
        *field = static_cast<time_t>(when);
        return true;
    }
    return false;
}

// A text as the records read it: the data up to the first NUL, whatever the stored type.
bool ReadText(int fd, const char* name, BString* text)
{
    std::string value;
    if (!ReadValue(fd, name, &value) || value.size() < kTypeSize)
        return false;
    size_t end = value.find('\0', kTypeSize);
    if (end == std::string::npos)
        end = value.size();
    *text = BString(value.substr(kTypeSize, end - kTypeSize));
    return true;
}

// The type without the NULs and blanks that some tools leave after it.
bool TypeIs(const char* value, size_t length, const char* type)
{
    while (length > 0 && (value[length - 1] == '\0' || value[length - 1] == '\n' || value[length - 1] == ' '))
        length--;
    return length == strlen(type) && strncasecmp(value, type, length) == 0;
}

entry_read ReadOpen(int fd, const std::string& path, uint32 skip, EntryRow* row)
{
    char type[256];
    ssize_t length = fgetxattr(fd, MimeAttribute().c_str(), type, sizeof(type));
    if (length < 0) {
        int error = errno;
        // No type, a type too long to be ours, a file system without attributes: not an entry.
        if (error == ENODATA || error == ERANGE || error == ENOTSUP || error == EPERM)
            return READ_NOT_AN_ENTRY;
        return READ_UNREADABLE;
    }
    EntryRow result;
    if (TypeIs(type, static_cast<size_t>(length), EntryFormat::TaskFormat::kMimeType))
        result.kind = ENTRY_TASK;
    else if (TypeIs(type, static_cast<size_t>(length), EntryFormat::AppointmentFormat::kMimeType))
        result.kind = ENTRY_APPOINTMENT;
    else
        return READ_NOT_AN_ENTRY;
    result.path = BString(path);

    const std::string* texts;
    if (result.kind == ENTRY_TASK) {
        const std::vector<NumberAttribute>& numbers = TaskAttributes().numbers;
        if (ReadTime(fd, numbers[0].name.c_str(), &result.deadline))
            result.fieldsRead |= FIELD_DEADLINE;
        if (ReadNumber(fd, numbers[1], &result.priority))
            result.fieldsRead |= FIELD_PRIORITY;
        if (ReadNumber(fd, numbers[2], &result.status))
            result.fieldsRead |= FIELD_STATUS;
        texts = TaskAttributes().texts;
    } else {
        const std::vector<NumberAttribute>& numbers = AppointmentAttributes().numbers;
        if (ReadTime(fd, numbers[0].name.c_str(), &result.start))
            result.fieldsRead |= FIELD_START;
        if (ReadTime(fd, numbers[1].name.c_str(), &result.end))
            result.fieldsRead |= FIELD_END;
        texts = AppointmentAttributes().texts;
    }
    BString* targets[] = { &result.summary, &result.description, &result.category };
    for (int i = 0; i < 3; i++) {
        if ((skip & kTextFields[i]) != 0 || !ReadText(fd, texts[i].c_str(), targets[i]))
            continue;
        result.fieldsRead |= kTextFields[i];
        if (!TextFold::IsValidUtf8(*targets[i]))
            result.fieldsNotUtf8 |= kTextFields[i];
    }
    using namespace EntryFormat;
    static const std::string kNames[2][2] = {
        { XattrName(TaskFormat::kAlarms), XattrName(TaskFormat::kRepeat) },
        { XattrName(AppointmentFormat::kAlarms), XattrName(AppointmentFormat::kRepeat) },
    };
    static const std::string kAllDayName = XattrName(CalendarFormat::kAllDay);
    const bool task = result.kind == ENTRY_TASK;
    const std::string* names = kNames[task ? 0 : 1];
    if ((skip & FIELD_ALARMS) == 0 && ReadText(fd, names[0].c_str(), &result.alarms))
        result.fieldsRead |= FIELD_ALARMS;
    if ((skip & FIELD_REPEAT) == 0 && ReadText(fd, names[1].c_str(), &result.repeat) && !result.repeat.IsEmpty())
        result.fieldsRead |= FIELD_REPEAT;
    std::string allDay;
    if (!task && (skip & FIELD_ALL_DAY) == 0 && ReadValue(fd, kAllDayName.c_str(), &allDay) && allDay.size() > kTypeSize
        && TypeOf(allDay) != B_STRING_TYPE && allDay[kTypeSize] != 0)
        result.fieldsRead |= FIELD_ALL_DAY;
    *row = std::move(result);
    return READ_ENTRY;
}

entry_read ReadEntry(
    int folderFd, const std::string& path, const char* name, bool knownFile, uint32 skip, EntryRow* row)
{
    int fd = openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return READ_GONE;
        if (error == ELOOP || error == ENXIO || error == EISDIR)
            return READ_NOT_AN_ENTRY;
        return READ_UNREADABLE;
    }
    if (!knownFile) {
        struct stat info;
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            close(fd);
            return READ_NOT_AN_ENTRY;
        }
    }
    entry_read result = ReadOpen(fd, path, skip, row);
    close(fd);
    return result;
}

} // namespace

entry_read EntryReader::Read(const char* path, EntryRow* row)
{
    if (path == nullptr || path[0] != '/' || row == nullptr)
        return READ_GONE;
    return ReadEntry(AT_FDCWD, path, path, false, 0, row);
}

entry_read EntryReader::ReadAt(int folderFd, const char* folderPath, const char* name, EntryRow* row)
{
    return ReadAtKnown(folderFd, folderPath, name, false, row);
}

entry_read EntryReader::ReadAtKnown(
    int folderFd, const char* folderPath, const char* name, bool regularFile, EntryRow* row, uint32 skipFields)
{
    if (folderPath == nullptr || name == nullptr || row == nullptr)
        return READ_GONE;
    std::string path(folderPath);
    if (path != "/")
        path += '/';
    path += name;
    return ReadEntry(folderFd, path, name, regularFile, skipFields, row);
}
