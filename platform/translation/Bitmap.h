#pragma once

#include <support/Rect.h>
#include <support/SupportDefs.h>

#include <vector>

enum color_space { B_CMAP8 = 0x0004, B_RGBA32 = 0x2012 };

// A block of pixels in memory, zeroed when made. Bounds are inclusive: (0, 0, 31, 31) is 32 by 32 pixels.
// B_CMAP8 takes one byte a pixel, rows padded to a multiple of four bytes; B_RGBA32 four bytes a pixel.
// Bounds that are empty, not finite or too large, or an unknown colour space, leave it without pixels and
// InitCheck is B_BAD_VALUE.
class BBitmap {
public:
    BBitmap(BRect bounds, color_space space);

    status_t InitCheck() const { return fStatus; }
    BRect Bounds() const { return fBounds; }
    color_space ColorSpace() const { return fSpace; }
    void* Bits() { return fBits.data(); }
    const void* Bits() const { return fBits.data(); }
    int32 BitsLength() const { return static_cast<int32>(fBits.size()); }
    int32 BytesPerRow() const { return fBytesPerRow; }

private:
    BRect fBounds;
    color_space fSpace;
    int32 fBytesPerRow = 0;
    status_t fStatus = B_BAD_VALUE;
    std::vector<uint8> fBits;
};
