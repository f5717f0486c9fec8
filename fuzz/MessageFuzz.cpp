// Unflattens arbitrary bytes. Whatever is accepted must flatten back to exactly the same bytes and read
// back again; whatever is refused must leave the message as it was; every accepted value must be
// readable through its typed lookup.
#include <app/Message.h>
#include <storage/Entry.h>
#include <support/DataIO.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Flattening a message that is already in memory has to work, so a failure here counts as a
// finding and aborts.
std::string Flat(const BMessage& message)
{
    ssize_t size = message.FlattenedSize();
    if (size < 0)
        abort();
    std::string bytes(static_cast<size_t>(size), '\0');
    if (message.Flatten(bytes.data(), size) != B_OK)
        abort();
    return bytes;
}

// Walks the fields by position and the values of each by index: a field of three values is read at
// 0, 1 and 2. Each value is fetched raw first, then again by type if it is a string, ref or
// message.
void ReadEveryValue(const BMessage& message)
{
    char* name;
    type_code type;
    int32 count;
    for (int32 i = 0; message.GetInfo(B_ANY_TYPE, i, &name, &type, &count) == B_OK; i++) {
        for (int32 index = 0; index < count; index++) {
            const void* data;
            ssize_t size;
            if (message.FindData(name, type, index, &data, &size) != B_OK)
                abort();
            BString string;
            entry_ref ref;
            BMessage nested;
            if (type == B_STRING_TYPE && message.FindString(name, index, &string) != B_OK)
                abort();
            if (type == B_REF_TYPE && message.FindRef(name, index, &ref) != B_OK)
                abort();
            if (type == B_MESSAGE_TYPE && message.FindMessage(name, index, &nested) != B_OK)
                abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const std::string input(bytes, size);
    // Starts with content of its own, so that a refused input which changed part of the message
    // shows up in the comparison.
    BMessage message('keep');
    message.AddString("mine", "untouched");
    const std::string before = Flat(message);

    BMemoryIO stream(bytes, size);
    BMessage streamed;
    // The result is kept and compared further down, once the same bytes have been accepted from
    // memory.
    status_t fromStream = streamed.Unflatten(&stream);

    if (message.Unflatten(bytes, static_cast<ssize_t>(size)) != B_OK) {
        if (Flat(message) != before)
            abort();
        return 0;
    }
    const std::string once = Flat(message);
    // Input with a stray byte at the end, if accepted, would flatten one byte shorter and abort
    // here.
    if (once != input)
        abort();
    BMessage again;
    if (again.Unflatten(once.data(), static_cast<ssize_t>(once.size())) != B_OK || Flat(again) != once)
        abort();
    // Reading from a stream must agree with reading from memory, both in accepting the input and
    // in the content.
    if (fromStream != B_OK || Flat(streamed) != once)
        abort();
    ReadEveryValue(message);
    return 0;
}
