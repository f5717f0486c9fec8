/*
 * Checks how a BBitmap turns a rectangle and a color space into a row length, a buffer size and
 * blank pixels, and when it refuses to hold pixels. Both tests walk a table, building one bitmap
 * per row of it and passing the row's width or description to the expectations.
 */
#include <translation/Bitmap.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(BitmapTest, SizesFromInclusiveBounds)
{
    // Both edges count as pixels: BRect(10, 20, 41, 51) is 41 - 10 + 1 = 32 wide and 32 high, so
    // 32 * 32 = 1024 bytes at one byte a pixel. Three B_RGBA32 pixels already take 12 bytes and
    // need no padding.
    struct Case {
        BRect bounds;
        color_space space;
        int32 bytesPerRow;
        int32 length;
    } cases[] = {
        { BRect(0, 0, 31, 31), B_CMAP8, 32, 1024 },
        { BRect(0, 0, 15, 15), B_CMAP8, 16, 256 },
        { BRect(10, 20, 41, 51), B_CMAP8, 32, 1024 },
        { BRect(0, 0, 2, 1), B_CMAP8, 4, 8 }, // rows padded to four bytes
        { BRect(0, 0, 0, 0), B_CMAP8, 4, 4 },
        { BRect(0, 0, 15, 15), B_RGBA32, 64, 1024 },
        { BRect(0, 0, 2, 0), B_RGBA32, 12, 12 },
    };
    for (const Case& c : cases) {
        BBitmap bitmap(c.bounds, c.space);
        EXPECT_EQ(bitmap.InitCheck(), B_OK);
        EXPECT_EQ(bitmap.BytesPerRow(), c.bytesPerRow) << c.bounds.Width() << " wide";
        EXPECT_EQ(bitmap.BitsLength(), c.length) << c.bounds.Width() << " wide";
        EXPECT_EQ(bitmap.Bounds(), c.bounds);
        EXPECT_EQ(bitmap.ColorSpace(), c.space);
        const auto* bits = static_cast<const uint8*>(bitmap.Bits());
        int zeros = 0;
        for (int32 i = 0; i < bitmap.BitsLength(); i++)
            zeros += bits[i] == 0;
        EXPECT_EQ(zeros, c.length) << "a new bitmap is blank";
    }
}

TEST(BitmapTest, UnusableBoundsOrSpaceGiveNoPixels)
{
    // A NaN makes ordered comparisons false, so a test such as right < left does not catch it. The
    // huge case is finite, but its row of four-byte pixels does not fit an int32.
    float nan = std::numeric_limits<float>::quiet_NaN();
    float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        BRect bounds;
        color_space space;
    } cases[] = {
        { "default rectangle", BRect(), B_CMAP8 },
        { "right of left", BRect(5, 0, 4, 3), B_CMAP8 },
        { "not a number", BRect(0, 0, nan, 3), B_RGBA32 },
        { "infinite", BRect(0, 0, inf, inf), B_RGBA32 },
        { "huge", BRect(0, 0, 1e9f, 1e9f), B_RGBA32 },
        { "unknown space", BRect(0, 0, 3, 3), static_cast<color_space>(7) },
    };
    for (const Case& c : cases) {
        BBitmap bitmap(c.bounds, c.space);
        EXPECT_EQ(bitmap.InitCheck(), B_BAD_VALUE) << c.what;
        EXPECT_EQ(bitmap.BitsLength(), 0) << c.what;
        EXPECT_EQ(bitmap.BytesPerRow(), 0) << c.what;
    }
}
