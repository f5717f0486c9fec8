#pragma once

#include <SupportDefs.h>

class BBitmap;

// The resource type of bitmaps.
enum : uint32 { B_TRANSLATOR_BITMAP = 'bits' };

class BTranslationUtils {
public:
    // The application's own bitmap resource of that type and name, or null. The caller owns it.
    // A bitmap resource is the Qt resource ":/bitmaps/NAME": width, height and colour space as 32-bit
    // little-endian numbers, then the rows of pixels without padding. Anything else gives null.
    static BBitmap* GetBitmap(uint32 type, const char* name);
};
