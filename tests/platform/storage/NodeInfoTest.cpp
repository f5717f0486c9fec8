/*
 * Exercises BNodeInfo on a real file: the MIME type in "user.mime_type" and the two icons in
 * attributes of their own. The fixture opens one entry write-only and attaches fInfo to it. Cases
 * then make changes through fInfo and check the stored bytes with RawAttr, or plant bytes with
 * SetRawAttr and read them back with GetType. Two cases use further BNodeInfo objects, with no
 * node, a closed node or a read-only file, to see calls refused.
 */
#include "StorageFixture.h"

#include <storage/File.h>
#include <storage/NodeInfo.h>
#include <translation/Bitmap.h>

#include <vector>

using namespace std::string_literals;

namespace {

class NodeInfoTest : public StorageFixture {
protected:
    void SetUp() override
    {
        StorageFixture::SetUp();
        fPath = MakeFile("entry");
        ASSERT_EQ(fFile.SetTo(fPath.c_str(), B_WRITE_ONLY), B_OK);
        ASSERT_EQ(fInfo.SetTo(&fFile), B_OK);
    }

    std::string fPath;
    BFile fFile;
    // Declared after fFile and so destroyed first, while the file it was attached to still exists.
    BNodeInfo fInfo;
};

} // namespace

TEST_F(NodeInfoTest, TypeIsPlainTextInUserMimeType)
{
    EXPECT_EQ(fInfo.SetType("text/task"), B_OK);
    EXPECT_EQ(RawAttr(fPath, "user.mime_type"), "text/task") << "no type code, no NUL";
    // GetType is given no size, so the caller has to supply the full B_MIME_TYPE_LENGTH bytes.
    std::vector<char> type(B_MIME_TYPE_LENGTH);
    EXPECT_EQ(fInfo.GetType(type.data()), B_OK);
    EXPECT_STREQ(type.data(), "text/task");
    EXPECT_EQ(fInfo.SetType("text/appointment"), B_OK);
    EXPECT_EQ(RawAttr(fPath, "user.mime_type"), "text/appointment");
}

TEST_F(NodeInfoTest, GetTypeReadsWhatOtherToolsStore)
{
    // One byte short of the buffer, which leaves room for the NUL. longest plus a NUL and overlong
    // have the same raw size, but only the first ends in a NUL and so fits.
    std::string longest(B_MIME_TYPE_LENGTH - 1, 't');
    std::string overlong(B_MIME_TYPE_LENGTH, 't');
    struct Case {
        std::string raw;
        status_t status;
        std::string type;
    } cases[] = {
        { "application/x-person", B_OK, "application/x-person" },
        { "application/x-person\0"s, B_OK, "application/x-person" },
        { "", B_OK, "" },
        { longest, B_OK, longest },
        { longest + '\0', B_OK, longest },
        { overlong, B_BUFFER_OVERFLOW, "" },
        { std::string(1000, 't'), B_BUFFER_OVERFLOW, "" },
    };
    for (const Case& c : cases) {
        SetRawAttr(fPath, "user.mime_type", c.raw);
        // Exactly the documented size, so that ASan sees any write past it.
        std::vector<char> type(B_MIME_TYPE_LENGTH, 'x');
        EXPECT_EQ(fInfo.GetType(type.data()), c.status) << c.raw.size() << " bytes";
        // This reads up to the first NUL, so GetType has to terminate the buffer even when it
        // reports an overflow.
        EXPECT_EQ(std::string(type.data()), c.type) << c.raw.size() << " bytes";
    }
}

TEST_F(NodeInfoTest, MissingTypeIsAnError)
{
    std::vector<char> type(B_MIME_TYPE_LENGTH, 'x');
    EXPECT_EQ(fInfo.GetType(type.data()), B_ENTRY_NOT_FOUND);
    // The buffer was full of 'x', so the empty string shows that a failed read still clears the
    // result.
    EXPECT_STREQ(type.data(), "");
    EXPECT_EQ(fInfo.GetType(nullptr), B_BAD_VALUE);
}

TEST_F(NodeInfoTest, SetTypeRefusesOverlongAndNullRemoves)
{
    std::string overlong(B_MIME_TYPE_LENGTH, 't');
    ASSERT_EQ(fInfo.SetType("text/task"), B_OK);
    EXPECT_EQ(fInfo.SetType(overlong.c_str()), B_BAD_VALUE);
    // A refused type must leave the earlier one in place.
    EXPECT_EQ(RawAttr(fPath, "user.mime_type"), "text/task");
    EXPECT_EQ(fInfo.SetType(nullptr), B_OK);
    EXPECT_EQ(RawAttr(fPath, "user.mime_type"), std::nullopt);
    EXPECT_EQ(fInfo.SetType(nullptr), B_OK) << "removing a missing type is no failure";
}

TEST_F(NodeInfoTest, SetIconStoresThePixelsUnderTheIconAttribute)
{
    struct Case {
        icon_size which;
        const char* attribute;
        // The four characters expected ahead of the pixels in the stored value.
        std::string code;
    } cases[] = {
        { B_LARGE_ICON, "user.BEOS:L:STD_ICON", "ICON" },
        { B_MINI_ICON, "user.BEOS:M:STD_ICON", "MICN" },
    };
    for (const Case& c : cases) {
        // BRect edges are inclusive: a right edge of 31 gives 32 columns. The icon_size value
        // itself serves as the side length.
        BBitmap icon(BRect(0, 0, c.which - 1, c.which - 1), B_CMAP8);
        ASSERT_EQ(icon.InitCheck(), B_OK);
        auto* bits = static_cast<uint8*>(icon.Bits());
        std::string pixels;
        for (int32 i = 0; i < icon.BitsLength(); i++) {
            // The pattern wraps at 256 and starts at a different value for each icon: pixel 1 is
            // 39 in the large and 23 in the mini one, so shifted or mixed-up pixels show.
            bits[i] = static_cast<uint8>(i * 7 + c.which);
            pixels += static_cast<char>(bits[i]);
        }
        EXPECT_EQ(fInfo.SetIcon(&icon, c.which), B_OK) << c.attribute;
        EXPECT_EQ(RawAttr(fPath, c.attribute), c.code + pixels) << c.attribute;
    }
}

TEST_F(NodeInfoTest, SetIconWithoutBitmapRemovesTheIcon)
{
    BBitmap large(BRect(0, 0, 31, 31), B_CMAP8);
    BBitmap mini(BRect(0, 0, 15, 15), B_CMAP8);
    ASSERT_EQ(fInfo.SetIcon(&mini, B_MINI_ICON), B_OK);
    ASSERT_EQ(fInfo.SetIcon(&large, B_LARGE_ICON), B_OK);
    EXPECT_EQ(fInfo.SetIcon(nullptr, B_MINI_ICON), B_OK);
    EXPECT_EQ(RawAttr(fPath, "user.BEOS:M:STD_ICON"), std::nullopt);
    EXPECT_NE(RawAttr(fPath, "user.BEOS:L:STD_ICON"), std::nullopt) << "only the named icon goes";
    EXPECT_EQ(fInfo.SetIcon(nullptr, B_LARGE_ICON), B_OK);
    EXPECT_EQ(fInfo.SetIcon(nullptr, B_LARGE_ICON), B_OK) << "a missing icon is no failure";
    EXPECT_EQ(RawAttr(fPath, "user.BEOS:L:STD_ICON"), std::nullopt);
}

TEST_F(NodeInfoTest, SetIconRefusesBitmapsThatDoNotFit)
{
    // Edges are inclusive, so the bounds ending at column 32 span 33 columns, while their 32 rows
    // would fit.
    struct Case {
        const char* what;
        BRect bounds;
        color_space space;
        icon_size which;
    } cases[] = {
        { "mini as large", BRect(0, 0, 15, 15), B_CMAP8, B_LARGE_ICON },
        { "large as mini", BRect(0, 0, 31, 31), B_CMAP8, B_MINI_ICON },
        { "one column too many", BRect(0, 0, 32, 31), B_CMAP8, B_LARGE_ICON },
        { "not colour-mapped", BRect(0, 0, 31, 31), B_RGBA32, B_LARGE_ICON },
        { "no pixels", BRect(), B_CMAP8, B_LARGE_ICON },
    };
    for (const Case& c : cases) {
        BBitmap icon(c.bounds, c.space);
        EXPECT_EQ(fInfo.SetIcon(&icon, c.which), B_BAD_VALUE) << c.what;
    }
    BBitmap icon(BRect(0, 0, 31, 31), B_CMAP8);
    // This bitmap would do for a large icon, so the refusal comes from the size argument alone.
    EXPECT_EQ(fInfo.SetIcon(&icon, static_cast<icon_size>(24)), B_BAD_VALUE);
    EXPECT_EQ(RawAttr(fPath, "user.BEOS:L:STD_ICON"), std::nullopt);
    EXPECT_EQ(RawAttr(fPath, "user.BEOS:M:STD_ICON"), std::nullopt);
}

TEST_F(NodeInfoTest, IconOfABitmapAwayFromTheOrigin)
{
    // Columns 10 to 25 and rows 20 to 35 make 16 by 16 pixels; the size has to match, not the
    // position.
    BBitmap icon(BRect(10, 20, 25, 35), B_CMAP8);
    static_cast<uint8*>(icon.Bits())[0] = 9;
    EXPECT_EQ(fInfo.SetIcon(&icon, B_MINI_ICON), B_OK);
    std::optional<std::string> raw = RawAttr(fPath, "user.BEOS:M:STD_ICON");
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(raw->size(), 4u + 256u);
    // Index 4 is the first byte after the four-character code, hence the first pixel.
    EXPECT_EQ((*raw)[4], 9);
}

TEST_F(NodeInfoTest, NeedsAnOpenNode)
{
    BNodeInfo info;
    EXPECT_EQ(info.InitCheck(), B_NO_INIT);
    std::vector<char> type(B_MIME_TYPE_LENGTH, 'x');
    EXPECT_EQ(info.GetType(type.data()), B_NO_INIT);
    EXPECT_STREQ(type.data(), "");
    EXPECT_EQ(info.SetType("text/task"), B_NO_INIT);
    EXPECT_EQ(info.SetIcon(nullptr), B_NO_INIT);
    BNode closed;
    EXPECT_EQ(info.SetTo(&closed), B_BAD_VALUE);
    EXPECT_EQ(info.SetTo(nullptr), B_BAD_VALUE);
    // InitCheck now gives the status of the failed SetTo, no longer the B_NO_INIT of a fresh
    // object.
    EXPECT_EQ(info.InitCheck(), B_BAD_VALUE);
}

TEST_F(NodeInfoTest, ReadOnlyFileKeepsTypeAndIcons)
{
    ASSERT_EQ(fInfo.SetType("text/task"), B_OK);
    BFile readOnly(fPath.c_str(), B_READ_ONLY);
    BNodeInfo info(&readOnly);
    ASSERT_EQ(info.InitCheck(), B_OK);
    BBitmap icon(BRect(0, 0, 31, 31), B_CMAP8);
    // Any negative status will do; the case asks for a failure, not for a particular error.
    EXPECT_LT(info.SetType("text/appointment"), 0);
    EXPECT_LT(info.SetIcon(&icon, B_LARGE_ICON), 0);
    EXPECT_EQ(RawAttr(fPath, "user.mime_type"), "text/task");
    EXPECT_EQ(RawAttr(fPath, "user.BEOS:L:STD_ICON"), std::nullopt);
}

TEST_F(NodeInfoTest, ImmutableFileRefusesTypeAndIcons)
{
    // The type has to be stored before the flag is set, as the flag stops changes even through
    // fFile, which is already open for writing.
    ASSERT_EQ(fInfo.SetType("text/task"), B_OK);
    if (!MakeImmutable(fPath))
        GTEST_SKIP() << "cannot set FS_IMMUTABLE_FL here (needs root on a file system that has it)";
    BBitmap icon(BRect(0, 0, 15, 15), B_CMAP8);
    EXPECT_LT(fInfo.SetType("text/appointment"), 0);
    EXPECT_LT(fInfo.SetIcon(&icon, B_MINI_ICON), 0);
    EXPECT_EQ(RawAttr(fPath, "user.mime_type"), "text/task");
    EXPECT_EQ(RawAttr(fPath, "user.BEOS:M:STD_ICON"), std::nullopt);
}
