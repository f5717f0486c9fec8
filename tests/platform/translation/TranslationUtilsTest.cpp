/*
 * Checks which type and name pairs BTranslationUtils::GetBitmap turns into a bitmap and which give
 * null. The resource reader is state shared by the whole program, so the fixture installs the Qt
 * reader before a test and removes it afterwards. The bitmaps that come back are owned by the
 * caller, hence the unique_ptr around the calls.
 */
#include <translation/Bitmap.h>
#include <translation/TranslationUtils.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

// This program's resources hold the bitmaps under tests/platform/translation/bitmaps; every case but the
// first reads them through Qt's resources, as the program that shows windows does.
class TranslationUtilsTest : public ::testing::Test {
protected:
    void SetUp() override { BTranslationUtils::SetResourceReader(BTranslationUtils::ReadQtResource); }
    void TearDown() override { BTranslationUtils::SetResourceReader(nullptr); }
};

TEST(TranslationUtilsWithoutResourcesTest, NoReaderFindsNothing)
{
    // What a program without a display kit sees (the command-line tool): no resources, no Qt.
    BTranslationUtils::SetResourceReader(nullptr);
    EXPECT_EQ(std::unique_ptr<BBitmap>(BTranslationUtils::GetBitmap('bits', "test_dot")), nullptr);
}

TEST_F(TranslationUtilsTest, PriorityIconsAreNotShipped)
{
    for (const char* name : { "red_large", "red_mini", "yellow_large", "yellow_mini", "green_large", "green_mini" }) {
        std::unique_ptr<BBitmap> bitmap(BTranslationUtils::GetBitmap(B_TRANSLATOR_BITMAP, name));
        EXPECT_EQ(bitmap, nullptr) << name;
    }
}

TEST_F(TranslationUtilsTest, LoadsANamedBitmap)
{
    // The value of a multi-character literal is up to the compiler. This pins it to the letters in
    // order, 62 69 74 73 for b, i, t, s, which the lookups by 'bits' below rely on.
    ASSERT_EQ(B_TRANSLATOR_BITMAP, 0x62697473u);
    std::unique_ptr<BBitmap> dot(BTranslationUtils::GetBitmap('bits', "test_dot"));
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->Bounds(), BRect(0, 0, 2, 1));
    EXPECT_EQ(dot->ColorSpace(), B_CMAP8);
    ASSERT_EQ(dot->BytesPerRow(), 4);
    // Three pixels a row in a stride of four: the fourth byte of both rows is padding and stays 0,
    // so the second row's pixels begin at offset 4.
    const uint8 expected[] = { 1, 2, 3, 0, 4, 5, 6, 0 };
    EXPECT_EQ(memcmp(dot->Bits(), expected, sizeof(expected)), 0) << "rows land on padded rows";

    std::unique_ptr<BBitmap> rgba(BTranslationUtils::GetBitmap('bits', "test_rgba"));
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(rgba->ColorSpace(), B_RGBA32);
    EXPECT_EQ(memcmp(rgba->Bits(), "\x10\x20\x30\x40", 4), 0);
}

TEST_F(TranslationUtilsTest, NothingForOtherTypesNamesOrMalformedData)
{
    // The first two rows ask for an existing name under a wrong type. The names with slashes or
    // dots must not be resolved as paths, even where the path would lead to test_dot. Empty and
    // null names give null as well.
    struct Case {
        uint32 type;
        const char* name;
    } cases[] = {
        { 'RAWT', "test_dot" },
        { 0, "test_dot" },
        { 'bits', "unknown" },
        { 'bits', "test_truncated" },
        { 'bits', "test_unknown_space" },
        { 'bits', "../bitmaps/test_dot" },
        { 'bits', "/test_dot" },
        { 'bits', ".." },
        { 'bits', "" },
        { 'bits', nullptr },
    };
    for (const Case& c : cases) {
        std::unique_ptr<BBitmap> bitmap(BTranslationUtils::GetBitmap(c.type, c.name));
        EXPECT_EQ(bitmap, nullptr) << std::hex << c.type << " " << (c.name != nullptr ? c.name : "(null)");
    }
}
