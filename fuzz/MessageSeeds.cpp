// Writes a few flattened messages, one per file, into the folder given as the argument.
#include <app/Message.h>
#include <storage/Entry.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Gives false if the message does not flatten or the file cannot be opened, fully written or
// closed.
bool Write(const std::string& folder, const char* name, const BMessage& message)
{
    std::vector<char> bytes(static_cast<size_t>(message.FlattenedSize()));
    if (message.Flatten(bytes.data(), static_cast<ssize_t>(bytes.size())) != B_OK)
        return false;
    FILE* file = fopen((folder + "/" + name).c_str(), "wb");
    if (file == nullptr)
        return false;
    bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first so that the file is closed even after a short write. It also flushes the
    // buffer, so a full disk may show up only here.
    return fclose(file) == 0 && written;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    std::string folder = argv[1];

    BMessage empty;

    BMessage settings;
    settings.AddString("categories", "Work");
    settings.AddString("categories", "Home");
    // An empty string is a value like the others, so the field holds three.
    settings.AddString("categories", "");
    const char colour[] = { 0x10, 0x20, 0x30, static_cast<char>(0xff) };
    settings.AddData("other:colour", 'RGBC', colour, sizeof(colour), true);

    BMessage numbers('nums');
    numbers.AddNumber<int8>("int8", -8);
    numbers.AddNumber<int16>("int16", 1616);
    numbers.AddInt32("int32", 32);
    numbers.AddInt32("int32", -32);
    // Too large for 32 bits, so a reader that cuts the value short would change it.
    numbers.AddInt64("int64", 6464646464);
    numbers.AddBool("bool", true);
    numbers.AddFloat("float", 0.5f);
    numbers.AddNumber("double", 2.5);
    numbers.AddPointer("pointer", nullptr);

    BMessage refs('_RRC');
    entry_ref first("/home/user/Tasks", "1766361600");
    // An entry directly in the root folder, next to one with a longer path.
    entry_ref second("/", "appointment");
    refs.AddRef("refs", &first);
    refs.AddRef("refs", &second);

    BMessage inner('innr');
    inner.AddString("text", "inside");
    BMessage nested('nest');
    nested.AddMessage("message", &inner);
    // A message without fields, nested as a value.
    nested.AddMessage("message", &empty);
    const char raw[] = { 0, 1, 2 };
    nested.AddData("raw", B_RAW_TYPE, raw, sizeof(raw), false);
    // The same field holds values of 3 and 0 bytes, which is why it is added as not of fixed size.
    nested.AddData("raw", B_RAW_TYPE, raw, 0, false);

    // Stops at the first file that fails; those written before it stay in the folder.
    bool ok = Write(folder, "empty", empty) && Write(folder, "settings", settings) && Write(folder, "numbers", numbers)
        && Write(folder, "refs", refs) && Write(folder, "nested", nested);
    return ok ? 0 : 1;
}
