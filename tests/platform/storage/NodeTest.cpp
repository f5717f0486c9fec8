/*
 * Pins down how BNode and BFile store attributes as Linux extended attributes: the name gets the
 * prefix "user.", and the value is a four-byte type code followed by the data. The fixture opens
 * one file for reading and writing; cases write through it and compare the stored bytes with
 * RawAttr, or plant bytes with SetRawAttr and read them through the class. The rest covers the
 * edges: malformed or oversized values, bad names, handles that may not write, file systems
 * without user attributes, a value that changes during reads, and the listing of names.
 */
#include "StorageFixture.h"

#include <storage/File.h>
#include <storage/Node.h>
#include <support/TypeConstants.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <linux/magic.h>
#include <set>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <thread>

using namespace std::string_literals;

namespace {

class NodeTest : public StorageFixture {
protected:
    void SetUp() override
    {
        StorageFixture::SetUp();
        fPath = MakeFile("entry");
        ASSERT_EQ(fFile.SetTo(fPath.c_str(), B_READ_WRITE), B_OK);
    }

    std::string fPath;
    BFile fFile;
};

// The explicit size keeps NUL bytes, which a string built from a plain char pointer would stop at.
std::string Bytes(const void* data, size_t size)
{
    return std::string(static_cast<const char*>(data), size);
}

} // namespace

TEST_F(NodeTest, WritesTypeCodeMostSignificantByteFirstThenTheData)
{
    int32 priority = 0x01020304;
    int16 status = 0x0506;
    int32 deadline = 1700000000;
    struct Case {
        const char* name;
        type_code type;
        std::string data;
    } cases[] = {
        { "TASK:priority", B_INT32_TYPE, Bytes(&priority, sizeof(priority)) },
        { "TASK:status", B_INT16_TYPE, Bytes(&status, sizeof(status)) },
        { "TASK:deadline", B_TIME_TYPE, Bytes(&deadline, sizeof(deadline)) },
        { "odd type", 0x00ff7f80, "x" },
        { "empty", B_RAW_TYPE, "" },
    };
    for (const Case& c : cases) {
        // The result counts the data without the type code: 4 for the int32, and 0 for the empty
        // value, which still stores its four code bytes.
        EXPECT_EQ(fFile.WriteAttr(c.name, c.type, 0, c.data.data(), c.data.size()), static_cast<ssize_t>(c.data.size()))
            << c.name;
        // Built by shifting and not by copying memory, so the expected order is the same on every
        // host: 0x00ff7f80 gives 00 ff 7f 80.
        std::string code = { static_cast<char>(c.type >> 24), static_cast<char>(c.type >> 16),
            static_cast<char>(c.type >> 8), static_cast<char>(c.type) };
        EXPECT_EQ(RawAttr(fPath, "user."s + c.name), code + c.data) << c.name;
    }
    // Numbers keep the host's order: on x86 the int32 reads LONG 04 03 02 01.
    if (std::endian::native == std::endian::little) {
        // The s suffix makes a std::string from the whole literal; it matters wherever an expected
        // value contains a NUL.
        EXPECT_EQ(RawAttr(fPath, "user.TASK:priority"), "LONG\x04\x03\x02\x01"s);
    }
}

TEST_F(NodeTest, WriteAttrStringStoresTextAndNul)
{
    BString summary("Buy milk");
    BString empty;
    EXPECT_EQ(fFile.WriteAttrString("TASK:summary", &summary), B_OK);
    EXPECT_EQ(fFile.WriteAttrString("TASK:category", &empty), B_OK);
    // 13 bytes are stored: four of type code, eight of text and the NUL.
    EXPECT_EQ(RawAttr(fPath, "user.TASK:summary"), "CSTRBuy milk\0"s);
    // An empty text still stores its NUL, so the attribute exists with five bytes and differs from
    // a bare type code.
    EXPECT_EQ(RawAttr(fPath, "user.TASK:category"), "CSTR\0"s);
}

TEST_F(NodeTest, GetfattrShowsTheStoredBytes)
{
    int32 priority = 2;
    // The quotes inside the text are there to show how getfattr escapes them.
    BString summary("Call \"Bob\"");
    ASSERT_EQ(fFile.WriteAttr("TASK:priority", B_INT32_TYPE, 0, &priority, sizeof(priority)), 4);
    ASSERT_EQ(fFile.WriteAttrString("TASK:summary", &summary), B_OK);
    std::optional<std::string> text = Run({ "getfattr", "-d", "-m", "-", "-e", "text", fPath });
    std::optional<std::string> hex = Run({ "getfattr", "-d", "-m", "-", "-e", "hex", fPath });
    if (!text || !hex)
        GTEST_SKIP() << "getfattr (package attr) did not run";
    // As text, getfattr drops one trailing NUL, escapes other NULs and quotes, and passes other bytes on.
    EXPECT_NE(text->find("user.TASK:summary=\"CSTRCall \\\"Bob\\\"\"\n"), std::string::npos) << *text;
    // 43535452 is "CSTR", and the closing 00 is the stored NUL that the text form leaves out.
    EXPECT_NE(hex->find("user.TASK:summary=0x4353545243616c6c2022426f622200\n"), std::string::npos) << *hex;
    if (std::endian::native == std::endian::little) {
        // The int32 2 is stored as 02 00 00 00. Of its three NULs the last is dropped and the
        // other two appear as \000.
        EXPECT_NE(text->find("user.TASK:priority=\"LONG\x02\\000\\000\"\n"), std::string::npos) << *text;
        EXPECT_NE(hex->find("user.TASK:priority=0x4c4f4e4702000000\n"), std::string::npos) << *hex;
    }
}

TEST_F(NodeTest, WriteReplacesTheWholeValue)
{
    ASSERT_EQ(fFile.WriteAttr("note", B_RAW_TYPE, 0, "a long first value", 18), 18);
    ASSERT_EQ(fFile.WriteAttr("note", B_INT8_TYPE, 0, "b", 1), 1);
    // The new value is shorter and of another type, so neither old data nor the old type code may
    // remain.
    EXPECT_EQ(RawAttr(fPath, "user.note"), "BYTEb"s);
}

TEST_F(NodeTest, WriteAttrOnlyAtOffsetZero)
{
    EXPECT_EQ(fFile.WriteAttr("note", B_RAW_TYPE, 1, "abc", 3), B_BAD_VALUE);
    EXPECT_EQ(fFile.WriteAttr("note", B_RAW_TYPE, -1, "abc", 3), B_BAD_VALUE);
    // The attribute did not exist before, so this shows that a refused offset creates nothing.
    EXPECT_EQ(RawAttr(fPath, "user.note"), std::nullopt);
}

TEST_F(NodeTest, ReadAttrReadsAtMostLengthBytesFromOffset)
{
    // Ten bytes are stored, but offsets and lengths count only the six after the type code: offset
    // 4 with length 8 leaves two bytes to read, and offset 6 leaves none.
    SetRawAttr(fPath, "user.note", "RAWTabcdef");
    struct Case {
        off_t offset;
        size_t length;
        ssize_t result;
        std::string buffer;
    } cases[] = {
        { 0, 6, 6, "abcdef.." },
        { 0, 3, 3, "abc....." },
        { 0, 8, 6, "abcdef.." }, // a shorter value fills only its own bytes
        { 2, 2, 2, "cd......" },
        { 4, 8, 2, "ef......" },
        { 6, 4, 0, "........" },
        { 100, 4, 0, "........" },
        { 0, 0, 0, "........" },
        { -1, 4, B_BAD_VALUE, "........" },
    };
    for (const Case& c : cases) {
        char buffer[8];
        // The dots mark bytes that ReadAttr did not write; comparing the whole buffer also shows a
        // write past the result.
        memset(buffer, '.', sizeof(buffer));
        EXPECT_EQ(fFile.ReadAttr("note", B_RAW_TYPE, c.offset, buffer, c.length), c.result)
            << "offset " << c.offset << " length " << c.length;
        EXPECT_EQ(Bytes(buffer, sizeof(buffer)), c.buffer) << "offset " << c.offset << " length " << c.length;
    }
}

TEST_F(NodeTest, ReadAttrIgnoresTheStoredType)
{
    // Another program stored a 16-bit number as 'LONG' with two bytes; the 32-bit field keeps its high half.
    SetRawAttr(fPath, "user.TASK:status", "LONG\x07\x00"s);
    // Has to start at zero, as only the first two of its four bytes are filled by the read.
    int32 value = 0;
    EXPECT_EQ(fFile.ReadAttr("TASK:status", B_INT16_TYPE, 0, &value, sizeof(value)), 2);
    // Compares memory and not the number, so the check holds in either byte order.
    EXPECT_EQ(memcmp(&value, "\x07\x00\x00\x00", 4), 0);
}

TEST_F(NodeTest, GetAttrInfoGivesTypeAndDataSize)
{
    int16 status = 50;
    ASSERT_EQ(fFile.WriteAttr("TASK:status", B_INT16_TYPE, 0, &status, sizeof(status)), 2);
    attr_info info = {};
    ASSERT_EQ(fFile.GetAttrInfo("TASK:status", &info), B_OK);
    EXPECT_EQ(info.type, static_cast<type_code>(B_INT16_TYPE));
    // Six bytes are stored, and the type code is not counted in the size.
    EXPECT_EQ(info.size, 2);
    EXPECT_EQ(fFile.GetAttrInfo("TASK:status", nullptr), B_BAD_VALUE);
}

TEST_F(NodeTest, ReadAttrStringTakesTextUpToTheFirstNul)
{
    // The terminating NUL is optional when reading, text after the first NUL is dropped, and a
    // type code other than CSTR is accepted.
    struct Case {
        std::string raw;
        const char* text;
    } cases[] = {
        { "CSTRhello\0"s, "hello" },
        { "CSTRhello", "hello" },
        { "CSTR\0"s, "" },
        { "CSTR", "" },
        { "CSTRab\0cd\0"s, "ab" },
        { "MIMStext/x-person\0"s, "text/x-person" },
    };
    for (const Case& c : cases) {
        SetRawAttr(fPath, "user.TASK:summary", c.raw);
        // Filled beforehand, so that the cases with empty text prove the string was really set.
        BString text("unchanged");
        EXPECT_EQ(fFile.ReadAttrString("TASK:summary", &text), B_OK) << c.text;
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(NodeTest, ReadAttrStringReadsWhatSetfattrWrote)
{
    // The value has no trailing NUL, because setfattr stores the argument exactly as given.
    std::optional<std::string> output = Run({ "setfattr", "-n", "user.TASK:summary", "-v", "CSTRhello", fPath });
    if (!output)
        GTEST_SKIP() << "setfattr (package attr) did not run";
    BString text;
    EXPECT_EQ(fFile.ReadAttrString("TASK:summary", &text), B_OK);
    EXPECT_EQ(text, "hello");
}

TEST_F(NodeTest, MissingAttribute)
{
    char buffer[4];
    attr_info info;
    BString text("kept");
    EXPECT_EQ(fFile.ReadAttr("missing", B_INT32_TYPE, 0, buffer, sizeof(buffer)), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(fFile.GetAttrInfo("missing", &info), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(fFile.ReadAttrString("missing", &text), B_ENTRY_NOT_FOUND);
    // A failed read leaves the caller's string as it was.
    EXPECT_EQ(text, "kept");
    // Removing a missing attribute is an error at this level, while BNodeInfo treats the removal
    // of a missing type as success.
    EXPECT_EQ(fFile.RemoveAttr("missing"), B_ENTRY_NOT_FOUND);
}

TEST_F(NodeTest, ValueShorterThanTypeCodeIsMalformed)
{
    // Zero and three bytes are both too few for the four-byte type code, so there is neither a
    // type to report nor data to give.
    for (const std::string& raw : { ""s, "LON"s }) {
        SetRawAttr(fPath, "user.broken", raw);
        char buffer[4];
        attr_info info;
        BString text;
        EXPECT_EQ(fFile.ReadAttr("broken", B_INT32_TYPE, 0, buffer, sizeof(buffer)), B_BAD_DATA) << raw.size();
        EXPECT_EQ(fFile.GetAttrInfo("broken", &info), B_BAD_DATA) << raw.size();
        EXPECT_EQ(fFile.ReadAttrString("broken", &text), B_BAD_DATA) << raw.size();
    }
}

TEST_F(NodeTest, RemoveAttrRemovesOnlyThatAttribute)
{
    ASSERT_EQ(fFile.WriteAttr("TASK:deadline", B_TIME_TYPE, 0, "1234", 4), 4);
    // Written without a type code, as another program might do it; it has to survive the removal
    // next to it.
    SetRawAttr(fPath, "user.other.tool", "keep");
    EXPECT_EQ(fFile.RemoveAttr("TASK:deadline"), B_OK);
    EXPECT_EQ(RawAttr(fPath, "user.TASK:deadline"), std::nullopt);
    EXPECT_EQ(RawAttr(fPath, "user.other.tool"), "keep");
}

TEST_F(NodeTest, BadNames)
{
    std::string longest(250, 'n'); // "user." makes it 255, the kernel's limit
    std::string tooLong(251, 'n');
    // One character more makes the full name 256 bytes, so the limit applies after the prefix has
    // been added.
    EXPECT_EQ(fFile.WriteAttr(longest.c_str(), B_RAW_TYPE, 0, "x", 1), 1);
    EXPECT_EQ(fFile.WriteAttr(tooLong.c_str(), B_RAW_TYPE, 0, "x", 1), B_NAME_TOO_LONG);
    EXPECT_EQ(fFile.WriteAttr(nullptr, B_RAW_TYPE, 0, "x", 1), B_BAD_VALUE);
    EXPECT_EQ(fFile.WriteAttr("", B_RAW_TYPE, 0, "x", 1), B_BAD_VALUE);
    char buffer[1];
    EXPECT_EQ(fFile.ReadAttr(nullptr, B_RAW_TYPE, 0, buffer, 1), B_BAD_VALUE);
    // The length is 1 here, so there would be a byte to read behind the null pointer.
    EXPECT_EQ(fFile.WriteAttr("null data", B_RAW_TYPE, 0, nullptr, 1), B_BAD_VALUE);
}

TEST_F(NodeTest, ValueTooLargeForTheFileSystemIsRefused)
{
    struct statfs fs;
    ASSERT_EQ(statfs(Folder().c_str(), &fs), 0);
    std::string probe = MakeFile("probe");
    // The write is tried only on an ext file system, and its failure shows that large values have
    // no room there. It uses a file of its own so that a success takes no space from fPath.
    const bool ext4Block = fs.f_type == EXT4_SUPER_MAGIC
        && setxattr(probe.c_str(), "user.big", std::string(4100, 'x').data(), 4100, 0) != 0;
    // Past ext4's one block for all attributes of a file (where it has one); past the kernel's 64 KiB
    // for one value anywhere.
    for (size_t size : { size_t(4100), size_t(70000) }) {
        SCOPED_TRACE(size);
        if (size == 4100 && !ext4Block) {
            std::printf("[ STEP ] 4100 bytes: not ext4 here, or an ext4 that stores large values (ea_inode)\n");
            // Goes on to the next size instead of skipping the case, because 70000 bytes have to
            // be refused on any file system.
            continue;
        }
        std::string big(size, 'x');
        ssize_t written = fFile.WriteAttr("TASK:description", B_STRING_TYPE, 0, big.data(), big.size());
        EXPECT_LT(written, 0) << "a refused write must not report success";
        BString text(big.c_str());
        status_t status = fFile.WriteAttrString("TASK:description", &text);
        EXPECT_NE(status, B_OK);
        EXPECT_LT(status, 0);
        // Neither of the two refused writes may leave a partial value behind.
        EXPECT_EQ(RawAttr(fPath, "user.TASK:description"), std::nullopt);
    }
}

TEST_F(NodeTest, ValueBeyondTheKernelLimitIsRefusedEverywhere)
{
    // The data alone is exactly 64 KiB, so it is the type code in front that takes the stored
    // value past the limit.
    std::string huge(65536, 'x');
    EXPECT_EQ(fFile.WriteAttr("huge", B_RAW_TYPE, 0, huge.data(), huge.size()), B_BUFFER_OVERFLOW);
    // Adding four to SIZE_MAX would wrap round to 3 and look like a small value, so the length has
    // to be checked before the sum. The buffer holds only 65536 bytes, so the refusal must also
    // come before the data is copied.
    EXPECT_EQ(fFile.WriteAttr("huge", B_RAW_TYPE, 0, huge.data(), SIZE_MAX), B_BUFFER_OVERFLOW);
    EXPECT_EQ(RawAttr(fPath, "user.huge"), std::nullopt);
}

TEST_F(NodeTest, FileSystemWithoutUserAttributes)
{
    // procfs refuses user attributes; which of its files says ENOTSUP rather than EPERM depends on
    // who asks.
    const char* path = nullptr;
    for (const char* candidate : { "/proc/self/status", "/proc/self/attr/current" }) {
        // errno is read straight after the failed call, before anything else can change it. Once a
        // path is found the null test stops further probes, so the first match is kept.
        if (path == nullptr && setxattr(candidate, "user.probe", "x", 1, 0) != 0 && errno == ENOTSUP)
            path = candidate;
    }
    if (path == nullptr)
        GTEST_SKIP() << "no file of /proc refuses user attributes with ENOTSUP here";
    // A plain BNode is enough here, as the case needs only the attribute calls and no file
    // content.
    BNode node(path);
    ASSERT_EQ(node.InitCheck(), B_OK);
    int32 value = 1;
    char buffer[4];
    BString text("x");
    EXPECT_EQ(node.WriteAttr("TASK:priority", B_INT32_TYPE, 0, &value, sizeof(value)), B_NOT_SUPPORTED_BY_FS);
    EXPECT_EQ(node.WriteAttrString("TASK:summary", &text), B_NOT_SUPPORTED_BY_FS);
    EXPECT_EQ(node.ReadAttr("TASK:priority", B_INT32_TYPE, 0, buffer, sizeof(buffer)), B_NOT_SUPPORTED_BY_FS);
    EXPECT_EQ(node.ReadAttrString("TASK:summary", &text), B_NOT_SUPPORTED_BY_FS);
    EXPECT_EQ(node.RemoveAttr("TASK:deadline"), B_NOT_SUPPORTED_BY_FS);
}

TEST_F(NodeTest, ReadOnlyFileRefusesWrites)
{
    SetRawAttr(fPath, "user.TASK:summary", "CSTRold\0"s);
    BFile file(fPath.c_str(), B_READ_ONLY);
    ASSERT_EQ(file.InitCheck(), B_OK);
    BString text("new");
    // The length 4 takes in the NUL of the literal.
    EXPECT_EQ(file.WriteAttr("TASK:summary", B_STRING_TYPE, 0, "new", 4), B_PERMISSION_DENIED);
    EXPECT_EQ(file.WriteAttrString("TASK:summary", &text), B_PERMISSION_DENIED);
    EXPECT_EQ(file.RemoveAttr("TASK:summary"), B_PERMISSION_DENIED);
    // The raw calls, which add neither prefix nor type code, have to respect the read-only mode as
    // well.
    EXPECT_EQ(file.WriteRawXattr("user.mime_type", "text/task", 9), B_PERMISSION_DENIED);
    EXPECT_EQ(file.RemoveRawXattr("user.TASK:summary"), B_PERMISSION_DENIED);
    EXPECT_EQ(RawAttr(fPath, "user.TASK:summary"), "CSTRold\0"s);
    EXPECT_EQ(RawAttr(fPath, "user.mime_type"), std::nullopt);
    // Reading still works through the same handle, and it replaces the "new" that text held.
    EXPECT_EQ(file.ReadAttrString("TASK:summary", &text), B_OK);
    EXPECT_EQ(text, "old");
}

TEST_F(NodeTest, PlainNodeWritesAttributesOfFilesAndFolders)
{
    // Linux does not open folders for writing, so a plain BNode has to write attributes without a
    // writable descriptor, unlike a BFile that was opened read-only.
    std::string folder = MakeFolder("folder");
    for (const std::string& path : { fPath, folder }) {
        BNode node(path.c_str());
        ASSERT_EQ(node.InitCheck(), B_OK) << path;
        EXPECT_EQ(node.WriteAttr("note", B_RAW_TYPE, 0, "n", 1), 1) << path;
        EXPECT_EQ(RawAttr(path, "user.note"), "RAWTn") << path;
    }
}

TEST_F(NodeTest, ImmutableFileRefusesAttributeWrites)
{
    // Planted before the flag is set, since afterwards no attribute can be changed. The final
    // comparison needs this old value.
    SetRawAttr(fPath, "user.TASK:summary", "CSTRold\0"s);
    if (!MakeImmutable(fPath))
        GTEST_SKIP() << "cannot set FS_IMMUTABLE_FL here (needs root on a file system that has it)";
    // fFile was opened for writing before the flag was set; the kernel refuses each change all the same.
    BString text("new");
    // Only the sign is tested, so any error the kernel's refusal is turned into will do.
    EXPECT_LT(fFile.WriteAttr("TASK:summary", B_STRING_TYPE, 0, "new", 4), 0);
    EXPECT_LT(fFile.WriteAttrString("TASK:summary", &text), 0);
    EXPECT_LT(fFile.RemoveAttr("TASK:summary"), 0);
    EXPECT_EQ(RawAttr(fPath, "user.TASK:summary"), "CSTRold\0"s);
    // A new open for writing fails already at the open, whereas fFile kept its descriptor and
    // fails at each change.
    BFile again(fPath.c_str(), B_WRITE_ONLY);
    EXPECT_EQ(again.InitCheck(), B_PERMISSION_DENIED);
}

TEST_F(NodeTest, UnsetNodeRefusesEverything)
{
    // A node that was never set and a file after Unset have to behave alike: B_NO_INIT instead of
    // a call on a descriptor that is not open.
    BNode node;
    EXPECT_EQ(node.InitCheck(), B_NO_INIT);
    char buffer[4];
    attr_info info;
    BString text;
    EXPECT_EQ(node.WriteAttr("a", B_RAW_TYPE, 0, "x", 1), B_NO_INIT);
    EXPECT_EQ(node.ReadAttr("a", B_RAW_TYPE, 0, buffer, 1), B_NO_INIT);
    EXPECT_EQ(node.GetAttrInfo("a", &info), B_NO_INIT);
    EXPECT_EQ(node.ReadAttrString("a", &text), B_NO_INIT);
    EXPECT_EQ(node.RemoveAttr("a"), B_NO_INIT);
    EXPECT_EQ(node.ReadRawXattr("user.a", buffer, 1), B_NO_INIT);

    fFile.Unset();
    EXPECT_EQ(fFile.InitCheck(), B_NO_INIT);
    // The descriptor has to be gone as well, not just the status changed.
    EXPECT_EQ(fFile.FileDescriptor(), -1);
    EXPECT_EQ(fFile.WriteAttr("a", B_RAW_TYPE, 0, "x", 1), B_NO_INIT);
}

TEST_F(NodeTest, ReadRawXattrRefusesValuesLongerThanTheBuffer)
{
    SetRawAttr(fPath, "user.mime_type", "text/task");
    // Exactly as long as the value: raw reads add no NUL, so nine bytes are enough for
    // "text/task".
    char buffer[9];
    EXPECT_EQ(fFile.ReadRawXattr("user.mime_type", buffer, sizeof(buffer)), 9);
    EXPECT_EQ(Bytes(buffer, 9), "text/task");
    // With one byte too few the call reports an error rather than giving a shortened value that
    // looks whole.
    EXPECT_EQ(fFile.ReadRawXattr("user.mime_type", buffer, 8), B_BUFFER_OVERFLOW);
}

// The value changes size between every read's size query and the read itself; each read must still give
// one whole value, never an error or a torn one.
TEST_F(NodeTest, ReadsSurviveAValueChangingSize)
{
    // The two values store 10 and 3005 bytes, so a buffer sized for the small one cannot hold the
    // large one.
    const std::string small = "CSTRshort\0"s;
    const std::string large = "CSTR" + std::string(3000, 'L') + '\0';
    SetRawAttr(fPath, "user.TASK:summary", small);
    // Atomic because the writer thread reads it while this thread sets it.
    std::atomic<bool> stop = false;
    std::thread writer([&] {
        bool big = false;
        while (!stop.load()) {
            const std::string& value = big ? large : small;
            // Replaces the value by path and not through fFile, so the writer thread never touches
            // the object under test.
            setxattr(fPath.c_str(), "user.TASK:summary", value.data(), value.size(), 0);
            big = !big;
        }
    });
    // Failures are only counted while the writer runs and checked after the join. Leaving the
    // function with the thread still joinable would end the whole process.
    int failures = 0;
    for (int i = 0; i < 3000; i++) {
        BString text;
        // Adding 4 skips the type code, and the BString ends at the NUL, which leaves the 3000
        // letters.
        if (fFile.ReadAttrString("TASK:summary", &text) != B_OK
            || (text != "short" && text != BString(large.c_str() + 4)))
            failures++;
        attr_info info;
        // Sizes without the type code: "short" and its NUL make 6, the 3000 letters and their NUL
        // 3001.
        if (fFile.GetAttrInfo("TASK:summary", &info) != B_OK || (info.size != 6 && info.size != 3001))
            failures++;
    }
    // Has to come before the join, because the writer loops until it sees the flag.
    stop = true;
    writer.join();
    EXPECT_EQ(failures, 0);
}

TEST_F(NodeTest, ListRawXattrsNamesEveryAttributeTheKernelHas)
{
    // None, a few, and more names than the first buffer holds (the list grows).
    const size_t counts[] = { 0, 3, 60 };
    for (size_t count : counts) {
        SCOPED_TRACE(count);
        const std::string path = MakeFile("listed" + std::to_string(count));
        std::set<std::string> made;
        for (size_t i = 0; i < count; i++) {
            const std::string name = "user.SERIES:a_rather_long_attribute_name_" + std::to_string(i);
            ASSERT_EQ(setxattr(path.c_str(), name.c_str(), "x", 1, 0), 0) << strerror(errno);
            made.insert(name);
        }
        BNode node(path.c_str());
        std::vector<std::string> names;
        ASSERT_EQ(node.ListRawXattrs(&names), B_OK);
        // A set drops repeats, so comparing its size with that of names further down shows whether
        // a name was listed twice.
        std::set<std::string> listed(names.begin(), names.end());
        // Whatever else the file system adds (security.selinux), every name made is there, once.
        for (const std::string& name : made)
            EXPECT_EQ(listed.count(name), 1u) << name;
        EXPECT_EQ(names.size(), listed.size());
        size_t user = 0;
        // rfind with position 0 can match only at the start, so this adds one for each name that
        // begins with "user.".
        for (const std::string& name : names)
            user += name.rfind("user.", 0) == 0;
        // Every name made was found above, so an equal count means that no other user attribute
        // was reported.
        EXPECT_EQ(user, count);
    }
    BNode unset;
    std::vector<std::string> names;
    EXPECT_NE(unset.ListRawXattrs(&names), B_OK);
}
