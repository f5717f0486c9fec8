/*
 * Checks the flattened form of BMessage: its exact bytes, loading and saving through memory and
 * streams, and the refusal of damaged input. Flat turns a message into bytes, and comparing those
 * bytes is how the tests decide that two messages are equal or that a failed load changed nothing.
 * U32, FieldBytes, Variable, Fixed and MessageBytes build the same format by hand, from single
 * words up to a whole message, so that tests can state wrong counts and sizes. FdIO and
 * LyingStream are streams for the cases that memory buffers do not cover. A load must either
 * replace the whole message or fail and leave it as it was.
 */
#include "tests/support/TempFolder.h"

#include <app/Message.h>
#include <storage/Entry.h>
#include <support/DataIO.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Sizes the buffer by FlattenedSize, so a wrong size shows up here as a failed Flatten. It uses
// EXPECT because ASSERT cannot be used in a function that returns a value.
std::string Flat(const BMessage& message)
{
    std::string bytes(static_cast<size_t>(message.FlattenedSize()), '\0');
    EXPECT_EQ(message.Flatten(bytes.data(), static_cast<ssize_t>(bytes.size())), B_OK);
    return bytes;
}

// Hand-made flattened messages, for input our own Flatten never writes.
std::string U32(uint32 value)
{
    // Lowest byte first, whatever the byte order of the host: U32(69) gives 45 00 00 00 in hex.
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; i++)
        bytes[i] = static_cast<char>(value >> (8 * i));
    return bytes;
}

// Lays out one field as type, flags, name length, name, value count and body. Nothing is checked
// against anything else, so a caller can pass a count that the body does not back up.
std::string FieldBytes(type_code type, uint32 flags, const std::string& name, uint32 count, const std::string& body)
{
    return U32(type) + U32(flags) + U32(static_cast<uint32>(name.size())) + name + U32(count) + body;
}

// Body of a field with flags 0: each value is preceded by its own length, so values may differ in
// size or be empty.
std::string Variable(type_code type, const std::string& name, const std::vector<std::string>& values)
{
    std::string body;
    for (const std::string& value : values)
        body += U32(static_cast<uint32>(value.size())) + value;
    return FieldBytes(type, 0, name, static_cast<uint32>(values.size()), body);
}

// Body of a field with flags 1: the item size is written once and the values follow without
// lengths. Eight bytes of values with itemSize 4 give a count of 2. The division rules out
// itemSize 0, so the case for that calls FieldBytes itself.
std::string Fixed(type_code type, const std::string& name, uint32 itemSize, const std::string& values)
{
    return FieldBytes(type, 1, name, static_cast<uint32>(values.size() / itemSize), U32(itemSize) + values);
}

std::string MessageBytes(uint32 what, const std::vector<std::string>& fields)
{
    std::string body;
    for (const std::string& field : fields)
        body += field;
    // The header is five words of four bytes: magic, version, total size, what and field count.
    // The total includes these 20 bytes, so a message without fields has a total of 20.
    return "WMSG" + U32(1) + U32(static_cast<uint32>(20 + body.size())) + U32(what)
        + U32(static_cast<uint32>(fields.size())) + body;
}

BMessage EveryType()
{
    BMessage message('evry');
    entry_ref ref("/home/user/Appointments", "1766361600");
    BMessage inner('innr');
    inner.AddInt32("number", 42);
    BMessage middle('midl');
    middle.AddMessage("inner", &inner);
    // Zero bytes at the start and in the middle show that data is carried by its length and not
    // cut off at a NUL.
    const char raw[] = { 0, '\xff', 0, 7 };
    message.AddString("string", "text");
    message.AddString("string", "");
    message.AddNumber<int8>("int8", -1);
    message.AddNumber<int16>("int16", 0x1234);
    message.AddInt32("int32", -123456789);
    message.AddInt64("int64", std::numeric_limits<int64>::min());
    message.AddBool("bool", false);
    message.AddBool("bool", true);
    // NaN is unequal to itself, so the round trip has to check it with isnan and through the
    // flattened bytes.
    message.AddFloat("float", std::nanf(""));
    message.AddNumber("double", 1e300);
    message.AddPointer("pointer", &message);
    message.AddRef("ref", &ref);
    message.AddMessage("message", &middle);
    message.AddData("raw", B_RAW_TYPE, raw, sizeof(raw), false);
    message.AddData("raw", B_RAW_TYPE, raw, 0, false);
    message.AddData("foreign fixed", 'QQQQ', raw, 3, true);
    // Same item size as the first value but starting one byte later, so the two items differ: 00
    // ff 00 and ff 00 07.
    message.AddData("foreign fixed", 'QQQQ', raw + 1, 3, true);
    return message;
}

// A file seen through plain read(2) and write(2).
class FdIO : public BDataIO {
public:
    // Borrows the descriptor; whoever opened it also closes it.
    explicit FdIO(int fd)
        : fFd(fd)
    {
    }
    ssize_t Read(void* buffer, size_t size) override
    {
        // Failures come back as a negative status made from errno, and 0 at the end of the file is
        // passed on unchanged.
        ssize_t got = read(fFd, buffer, size);
        return got < 0 ? status_from_errno(errno) : got;
    }
    ssize_t Write(const void* buffer, size_t size) override
    {
        ssize_t put = write(fFd, buffer, size);
        return put < 0 ? status_from_errno(errno) : put;
    }

private:
    int fFd;
};

// Serves a header that promises far more than follows, and notes how much it is asked for at once.
class LyingStream : public BDataIO {
public:
    explicit LyingStream(std::string bytes)
        : fBytes(std::move(bytes))
    {
    }
    ssize_t Read(void* buffer, size_t size) override
    {
        // Noted before the size is cut down to what is left, because the test is about what the
        // reader asks for, not what it gets.
        fLargestRequest = std::max(fLargestRequest, size);
        // The position does not pass the end, so the subtraction cannot wrap. Once all bytes are
        // served, each further call returns 0.
        size_t count = std::min(size, fBytes.size() - fPosition);
        memcpy(buffer, fBytes.data() + fPosition, count);
        fPosition += count;
        return static_cast<ssize_t>(count);
    }
    ssize_t Write(const void*, size_t) override { return B_NOT_ALLOWED; }
    size_t LargestRequest() const { return fLargestRequest; }

private:
    std::string fBytes;
    size_t fPosition = 0;
    size_t fLargestRequest = 0;
};

} // namespace

TEST(MessageFlattenTest, RoundTripKeepsEveryField)
{
    BMessage original = EveryType();
    std::string bytes = Flat(original);
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), original.FlattenedSize());

    // Starts with another what and a field of its own, to show that a load replaces the old
    // content and does not merge with it.
    BMessage read('old!');
    read.AddString("leftover", "replaced by the load");
    ASSERT_EQ(read.Unflatten(bytes.data(), static_cast<ssize_t>(bytes.size())), B_OK);
    EXPECT_EQ(read.what, static_cast<uint32>('evry'));
    EXPECT_FALSE(read.HasName("leftover"));
    EXPECT_EQ(Flat(read), bytes) << "flattening again gives the same bytes";

    // Preset to something else, so that the empty string found must have come from the message.
    BString string("not read");
    ASSERT_EQ(read.FindString("string", 1, &string), B_OK);
    EXPECT_EQ(string, "");
    int16 i16 = 0;
    ASSERT_EQ(read.FindNumber("int16", 0, &i16), B_OK);
    EXPECT_EQ(i16, 0x1234);
    int64 i64;
    ASSERT_EQ(read.FindInt64("int64", &i64), B_OK);
    EXPECT_EQ(i64, std::numeric_limits<int64>::min());
    bool flag = false;
    ASSERT_EQ(read.FindBool("bool", 1, &flag), B_OK);
    EXPECT_TRUE(flag);
    float f;
    ASSERT_EQ(read.FindNumber("float", 0, &f), B_OK);
    EXPECT_TRUE(std::isnan(f));
    double d;
    ASSERT_EQ(read.FindNumber("double", 0, &d), B_OK);
    EXPECT_EQ(d, 1e300);
    void* pointer;
    ASSERT_EQ(read.FindPointer("pointer", &pointer), B_OK);
    EXPECT_EQ(pointer, &original) << "a pointer travels as its value";
    entry_ref ref;
    ASSERT_EQ(read.FindRef("ref", &ref), B_OK);
    EXPECT_EQ(ref, entry_ref("/home/user/Appointments", "1766361600"));
    BMessage middle;
    BMessage inner;
    ASSERT_EQ(read.FindMessage("message", 0, &middle), B_OK);
    ASSERT_EQ(middle.FindMessage("inner", 0, &inner), B_OK);
    int32 number = 0;
    EXPECT_EQ(inner.FindInt32("number", &number), B_OK);
    EXPECT_EQ(number, 42);
    const void* data;
    ssize_t size;
    ASSERT_EQ(read.FindData("raw", B_RAW_TYPE, 1, &data, &size), B_OK);
    EXPECT_EQ(size, 0);
    ASSERT_EQ(read.FindData("foreign fixed", 'QQQQ', 1, &data, &size), B_OK);
    // Must stop the test on a wrong size, since memcmp below reads three bytes.
    ASSERT_EQ(size, 3);
    EXPECT_EQ(memcmp(data, "\xff\0\7", 3), 0);
}

TEST(MessageFlattenTest, LayoutIsLittleEndianWithNamesCountsAndSizes)
{
    BMessage message('abcd');
    message.AddInt32("n", 0x01020304);
    message.AddString("s", "hi");
    // The total of 69 is the 20 byte header, 25 bytes for "n" and 24 for "s". Field "n" has three
    // words, a one-byte name, count, item size and four bytes of value; "s" has a length of 3 in
    // place of the item size, as the string's NUL is stored and counted. The values are given as
    // strings with explicit lengths so that a NUL does not end them early.
    const std::string expected = std::string("WMSG") + U32(1) + U32(69) + U32('abcd') + U32(2) + U32(B_INT32_TYPE)
        + U32(1) + U32(1) + "n" + U32(1) + U32(4) + std::string("\x04\x03\x02\x01", 4) + U32(B_STRING_TYPE) + U32(0)
        + U32(1) + "s" + U32(1) + U32(3) + std::string("hi\0", 3);
    EXPECT_EQ(Flat(message), expected);
}

TEST(MessageFlattenTest, ForeignFieldsSurviveALoadAndASave)
{
    // Fields of types this program does not know, as another program could have written them.
    const std::string foreignVariable = std::string("\0\xff\x01 any bytes\0", 14);
    // Built in the order and form that Flatten itself uses, which is why the result can be
    // compared byte for byte with the input.
    const std::string input = MessageBytes(0,
        {
            Variable('ZZZZ', "other:blob", { foreignVariable, "" }),
            Fixed('RGBC', "other:colour", 4, std::string("\x10\x20\x30\xff\x00\x00\x00\x00", 8)),
            Variable(B_STRING_TYPE, "categories", { std::string("Work\0", 5) }),
        });
    BMessage settings;
    ASSERT_EQ(settings.Unflatten(input.data(), static_cast<ssize_t>(input.size())), B_OK);
    EXPECT_EQ(Flat(settings), input) << "what is read unchanged is written unchanged";

    // Changes the one field this program knows, then saves and loads again: the edit must not
    // disturb the foreign fields beside it.
    ASSERT_EQ(settings.RemoveName("categories"), B_OK);
    ASSERT_EQ(settings.AddString("categories", "Home"), B_OK);
    std::string saved = Flat(settings);
    BMessage reloaded;
    ASSERT_EQ(reloaded.Unflatten(saved.data(), static_cast<ssize_t>(saved.size())), B_OK);
    const void* data;
    ssize_t size;
    ASSERT_EQ(reloaded.FindData("other:blob", 'ZZZZ', 0, &data, &size), B_OK);
    // Built from pointer and size, because the value begins and ends with a zero byte.
    EXPECT_EQ(std::string(static_cast<const char*>(data), static_cast<size_t>(size)), foreignVariable);
    ASSERT_EQ(reloaded.FindData("other:colour", 'RGBC', 0, &data, &size), B_OK);
    EXPECT_EQ(std::string(static_cast<const char*>(data), static_cast<size_t>(size)), "\x10\x20\x30\xff");
    BString category;
    ASSERT_EQ(reloaded.FindString("categories", &category), B_OK);
    EXPECT_EQ(category, "Home");
}

TEST(MessageFlattenTest, TruncatedInputFailsAtEveryLength)
{
    const std::string bytes = Flat(EveryType());
    BMessage message('keep');
    message.AddString("mine", "untouched");
    const std::string before = Flat(message);
    // Tries every proper prefix, from no bytes at all to one byte short, both from memory and from
    // a stream. The same message takes all the failed loads, so a single comparison after the loop
    // shows that none of them altered it.
    for (size_t length = 0; length < bytes.size(); length++) {
        ASSERT_EQ(message.Unflatten(bytes.data(), static_cast<ssize_t>(length)), B_BAD_DATA) << "length " << length;
        BMemoryIO stream(bytes.data(), length);
        ASSERT_EQ(message.Unflatten(&stream), B_BAD_DATA) << "stream of length " << length;
    }
    EXPECT_EQ(Flat(message), before);
}

TEST(MessageFlattenTest, MalformedInputIsRefused)
{
    const std::string good = MessageBytes('good', { Variable(B_STRING_TYPE, "s", { std::string("x\0", 2) }) });
    // Replaces bytes 8 to 11, the total size in the header, and leaves the rest. The cases below
    // cut in the same way at 4 for the version and at 16 for the field count.
    auto withTotal = [&](uint32 total) { return good.substr(0, 8) + U32(total) + good.substr(12); };
    // Messages nested 100000 deep, built in one pass: each level is a header and a one-value field
    // in front of the level inside it.
    std::vector<std::string> prefixes;
    // Size of the innermost message, which is a bare header. Each level adds 45 bytes, a 20 byte
    // header and 25 bytes of field before the value, so the whole comes to 4500020 bytes.
    size_t innerSize = 20;
    for (int level = 0; level < 100000; level++) {
        size_t size = 20 + 4 + 4 + 4 + 1 + 4 + 4 + innerSize;
        prefixes.push_back("WMSG" + U32(1) + U32(static_cast<uint32>(size)) + U32(0) + U32(1) + U32(B_MESSAGE_TYPE)
            + U32(0) + U32(1) + "m" + U32(1) + U32(static_cast<uint32>(innerSize)));
        innerSize = size;
    }
    std::string deep;
    // The prefixes were made from the inside out, so they are joined in reverse to put the
    // outermost header first. Wrapping a complete string at each level would copy all the inner
    // bytes again 100000 times.
    for (auto prefix = prefixes.rbegin(); prefix != prefixes.rend(); ++prefix)
        deep += *prefix;
    deep += MessageBytes(0, {});

    struct Case {
        const char* what;
        std::string input;
        status_t fromStream = B_BAD_DATA; // a stream reads one message and leaves what follows
    };
    // Each case breaks one rule, and most sizes elsewhere in it are kept right so that the load
    // gets as far as that rule. For the leftover bytes the total is 20 + 25 + 2 = 47, which
    // matches the input, but the one field ends two bytes earlier. With item size 0, a count of
    // 0x7fffffff needs no bytes at all, so comparing the needed size with the remaining input
    // would not catch it. The count 0x80000000 is one more than an int32 can hold.
    const std::vector<Case> cases = {
        { "empty input", "" },
        { "bad magic", "WMSX" + good.substr(4) },
        { "unknown version", good.substr(0, 4) + U32(2) + good.substr(8) },
        { "total larger than the input", withTotal(static_cast<uint32>(good.size() + 1)) },
        { "total smaller than the input", withTotal(static_cast<uint32>(good.size() - 1)) },
        { "total smaller than a header", withTotal(3) },
        { "trailing garbage", good + "junk", B_OK },
        { "bytes left over inside the total",
            MessageBytes(0, { Variable(B_INT32_TYPE, "n", { std::string(4, '\0') }) }).substr(0, 8) + U32(20 + 25 + 2)
                + U32(0) + U32(1) + Variable(B_INT32_TYPE, "n", { std::string(4, '\0') }) + "xx" },
        { "huge field count", good.substr(0, 16) + U32(0xffffffff) + good.substr(20) },
        { "one field more than present", good.substr(0, 16) + U32(2) + good.substr(20) },
        { "huge value count", MessageBytes(0, { FieldBytes(B_RAW_TYPE, 0, "r", 0x7fffffff, U32(1) + "x") }) },
        { "value count past int32", MessageBytes(0, { FieldBytes(B_RAW_TYPE, 0, "r", 0x80000000, U32(0)) }) },
        { "count times item size wraps 32 bits",
            MessageBytes(0, { FieldBytes('QQQQ', 1, "q", 0x10001, U32(0x10000) + "abcd") }) },
        { "huge value length", MessageBytes(0, { FieldBytes(B_RAW_TYPE, 0, "r", 1, U32(0xffffffff) + "x") }) },
        { "zero item size", MessageBytes(0, { FieldBytes('QQQQ', 1, "q", 0x7fffffff, U32(0)) }) },
        { "no values", MessageBytes(0, { FieldBytes(B_RAW_TYPE, 0, "r", 0, "") }) },
        { "empty name", MessageBytes(0, { Variable(B_RAW_TYPE, "", { "x" }) }) },
        { "NUL inside a name", MessageBytes(0, { Variable(B_RAW_TYPE, std::string("a\0b", 3), { "x" }) }) },
        { "name longer than the input", MessageBytes(0, { U32(B_RAW_TYPE) + U32(0) + U32(0xfffffff0) + "abc" }) },
        { "the same name twice",
            MessageBytes(0, { Variable(B_RAW_TYPE, "r", { "x" }), Variable(B_RAW_TYPE, "r", { "y" }) }) },
        { "unknown flag", MessageBytes(0, { FieldBytes(B_RAW_TYPE, 2, "r", 1, U32(1) + "x") }) },
        { "int32 of two bytes", MessageBytes(0, { Fixed(B_INT32_TYPE, "n", 2, "ab") }) },
        { "bool of two bytes", MessageBytes(0, { Variable(B_BOOL_TYPE, "b", { "ab" }) }) },
        { "string without its NUL", MessageBytes(0, { Variable(B_STRING_TYPE, "s", { "abc" }) }) },
        { "empty string value", MessageBytes(0, { Variable(B_STRING_TYPE, "s", { "" }) }) },
        { "the wildcard type", MessageBytes(0, { Variable(B_ANY_TYPE, "w", { "x" }) }) },
        { "nested message that is not one", MessageBytes(0, { Variable(B_MESSAGE_TYPE, "m", { "WMSG" }) }) },
        { "nested message with a bad field",
            MessageBytes(0,
                { Variable(
                    B_MESSAGE_TYPE, "m", { MessageBytes(0, { Variable(B_STRING_TYPE, "s", { "no nul" }) }) }) }) },
        { "ref whose folder runs past its value",
            MessageBytes(0, { Variable(B_REF_TYPE, "r", { U32(100) + "/tmp" + U32(1) + "x" }) }) },
        { "ref with bytes after its name",
            MessageBytes(0, { Variable(B_REF_TYPE, "r", { U32(4) + "/tmp" + U32(1) + "x" + "!" }) }) },
        { "messages nested 100000 deep", deep },
    };
    BMessage kept('keep');
    kept.AddString("mine", "untouched");
    const std::string before = Flat(kept);
    for (const Case& c : cases) {
        // A fresh copy for each case, so that a load which wrongly succeeds does not spoil the
        // cases after it.
        BMessage message(kept);
        EXPECT_EQ(message.Unflatten(c.input.data(), static_cast<ssize_t>(c.input.size())), B_BAD_DATA) << c.what;
        EXPECT_EQ(Flat(message), before) << c.what;
        BMemoryIO stream(c.input.data(), c.input.size());
        EXPECT_EQ(message.Unflatten(&stream), c.fromStream) << c.what << ", from a stream";
        // Where the stream load succeeds, the message rightly holds new content and there is
        // nothing to compare. That applies only to the trailing garbage, which a stream leaves
        // unread.
        if (c.fromStream != B_OK) {
            EXPECT_EQ(Flat(message), before) << c.what << ", from a stream";
        }
    }
    BMessage message;
    EXPECT_EQ(message.Unflatten(nullptr, 0), B_BAD_VALUE);
    // The cast picks the stream overload. A null argument is B_BAD_VALUE, while empty input behind
    // a valid pointer is B_BAD_DATA.
    EXPECT_EQ(message.Unflatten(static_cast<BDataIO*>(nullptr)), B_BAD_VALUE);
}

TEST(MessageFlattenTest, AStreamIsReadOneMessageAtATime)
{
    BMessage first('1st ');
    first.AddString("name", "first");
    BMessage second('2nd ');
    second.AddInt32("number", 2);
    BMallocIO stream;
    ssize_t size = 0;
    ASSERT_EQ(first.Flatten(&stream, &size), B_OK);
    EXPECT_EQ(size, first.FlattenedSize());
    ASSERT_EQ(second.Flatten(&stream), B_OK);
    // Writing left the position at the end of the second message, and reading has to start at the
    // first.
    stream.Rewind();

    BMessage read;
    ASSERT_EQ(read.Unflatten(&stream), B_OK);
    EXPECT_EQ(Flat(read), Flat(first));
    // Works only if the first load took exactly its own total from the stream and not a byte of
    // the second message.
    ASSERT_EQ(read.Unflatten(&stream), B_OK);
    EXPECT_EQ(Flat(read), Flat(second));
    EXPECT_EQ(read.Unflatten(&stream), B_BAD_DATA) << "nothing more to read";
    // The failed third load leaves the second message in place.
    EXPECT_EQ(Flat(read), Flat(second));
}

TEST(MessageFlattenTest, AStreamIsNotTrustedWithItsSize)
{
    // A header that claims nearly 4 GiB, followed by a few bytes.
    LyingStream stream("WMSG" + U32(1) + U32(0xfffffff0) + U32(0) + U32(1) + "short");
    BMessage message;
    EXPECT_EQ(message.Unflatten(&stream), B_BAD_DATA);
    // The limit is 1 MiB for a single Read. A reader that took the header at its word would ask
    // for the rest of the claimed size in one go.
    EXPECT_LE(stream.LargestRequest(), 1u << 20) << "read in bounded pieces, not all at once";
}

TEST(MessageFlattenTest, RoundTripThroughAFile)
{
    TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    std::string path = folder / "settings";
    BMessage original = EveryType();
    {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        FdIO file(fd);
        EXPECT_EQ(original.Flatten(&file), B_OK);
        close(fd);
    }
    {
        int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        char magic[4];
        ASSERT_EQ(read(fd, magic, 4), 4);
        EXPECT_EQ(std::string(magic, 4), "WMSG");
        // Reading the magic moved the offset to 4, and the load needs the header from its first
        // byte.
        lseek(fd, 0, SEEK_SET);
        FdIO file(fd);
        // From here on this name hides read(2) in the block, so the magic has to be read before
        // it.
        BMessage read;
        EXPECT_EQ(read.Unflatten(&file), B_OK);
        EXPECT_EQ(Flat(read), Flat(original));
        close(fd);
    }
}

TEST(MessageFlattenTest, FlattenNeedsRoomForTheWholeMessage)
{
    BMessage message = EveryType();
    // One byte too small, the closest size that must still be refused.
    std::string buffer(static_cast<size_t>(message.FlattenedSize()) - 1, '\0');
    EXPECT_EQ(message.Flatten(buffer.data(), static_cast<ssize_t>(buffer.size())), B_BUFFER_OVERFLOW);
    // The cast picks the buffer overload. With size 0 the answer is about room, so a null buffer
    // gives B_BUFFER_OVERFLOW here and not B_BAD_VALUE as in Unflatten.
    EXPECT_EQ(message.Flatten(static_cast<char*>(nullptr), 0), B_BUFFER_OVERFLOW);
}
