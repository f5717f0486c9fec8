/*
 * Checks BString's comparison, raw byte storage, length-limited construction and truncation.
 */
#include <support/String.h>

#include <gtest/gtest.h>

TEST(StringTest, ComparesByteForByte)
{
    EXPECT_NE(BString("Work"), BString("work"));
    EXPECT_EQ(BString("Work"), BString("Work"));
    EXPECT_TRUE(BString("") == nullptr);
    EXPECT_LT(BString("A"), BString("a"));
}

TEST(StringTest, KeepsBytesBeyondAscii)
{
    const char bytes[] = "caf\xc3\xa9 \xff";
    BString text(bytes);
    // Length counts bytes, not characters: 3 for caf, 2 for é, the space and the lone 0xff make 7.
    EXPECT_EQ(text.Length(), 7);
    EXPECT_EQ(memcmp(text.String(), bytes, 8), 0) << "the NUL after the bytes is kept too";
}

TEST(StringTest, LengthLimitedConstructionStopsAtNul)
{
    // Whichever comes first ends the copy, the NUL or the given length.
    EXPECT_EQ(BString("abc\0def", 7), BString("abc"));
    EXPECT_EQ(BString("abcdef", 3), BString("abc"));
    EXPECT_TRUE(BString("abc", 0).IsEmpty());
    EXPECT_TRUE(BString(nullptr, 5).IsEmpty());
}

TEST(StringTest, TruncateNeverGrows)
{
    BString text("abcdef");
    text.Truncate(10);
    EXPECT_EQ(text, "abcdef");
    text.Truncate(2);
    EXPECT_EQ(text, "ab");
    // A negative length leaves the text unchanged.
    text.Truncate(-1);
    EXPECT_EQ(text, "ab");
}
