#pragma once

#include <Rect.h>
#include <SupportDefs.h>

#include <vector>

enum color_space { B_CMAP8 = 0x0004, B_RGBA32 = 0x2012 };

// A block of pixels in memory.
class BBitmap {
public:
    BBitmap(BRect bounds, color_space space);

    BRect Bounds() const { return fBounds; }
    color_space ColorSpace() const { return fSpace; }
    void* Bits() { return fBits.data(); }
    const void* Bits() const { return fBits.data(); }
    int32 BitsLength() const { return static_cast<int32>(fBits.size()); }
    int32 BytesPerRow() const { return fBytesPerRow; }

private:
    BRect fBounds;
    color_space fSpace;
    int32 fBytesPerRow;
    std::vector<uint8> fBits;
};
