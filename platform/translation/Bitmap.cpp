#include "Bitmap.h"

#include <cmath>
#include <new>

namespace {

// Far beyond any icon or picture this kit handles; keeps the size arithmetic small.
constexpr float kMaxSide = 8192;

int32 BytesPerPixel(color_space space)
{
    switch (space) {
    case B_CMAP8:
        return 1;
    case B_RGBA32:
        return 4;
    }
    return 0;
}

// The pixel count along one side, or 0 when the extent is empty, not finite or too large.
int32 Side(float extent)
{
    if (!(extent >= 0 && extent < kMaxSide))
        return 0;
    return static_cast<int32>(std::floor(extent)) + 1;
}

} // namespace

BBitmap::BBitmap(BRect bounds, color_space space)
    : fBounds(bounds)
    , fSpace(space)
{
    int32 pixelBytes = BytesPerPixel(space);
    int32 width = Side(bounds.Width());
    int32 height = Side(bounds.Height());
    if (pixelBytes == 0 || width == 0 || height == 0)
        return;
    fBytesPerRow = space == B_CMAP8 ? (width + 3) & ~3 : width * pixelBytes;
    try {
        fBits.assign(static_cast<size_t>(fBytesPerRow) * static_cast<size_t>(height), 0);
    } catch (const std::bad_alloc&) {
        fBytesPerRow = 0;
        fStatus = B_NO_MEMORY;
        return;
    }
    fStatus = B_OK;
}
