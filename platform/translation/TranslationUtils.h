#pragma once

#include <support/SupportDefs.h>

#include <cstddef>
#include <string>

class BBitmap;

// The resource type of bitmaps.
enum : uint32 { B_TRANSLATOR_BITMAP = 'bits' };

class BTranslationUtils {
public:
    // The application's own bitmap resource of that type and name, or null. The caller owns it.
    // A bitmap resource is the resource ":/bitmaps/NAME": width, height and colour space as 32-bit
    // little-endian numbers, then the rows of pixels without padding. Anything else gives null.
    static BBitmap* GetBitmap(uint32 type, const char* name);

    // Gives the bytes of the resource at path (":/bitmaps/NAME"), at most maxSize; false when there is
    // none or it is longer. Called from any thread.
    using ResourceReader = bool (*)(const char* path, size_t maxSize, std::string* data);
    // Where resources come from. There is none at first, so that a program without Qt (the command-line
    // tool) finds no bitmap and needs no Qt library; the display kit installs ReadQtResource with its
    // loop, and a test with resources of its own may install it itself. Any thread.
    static void SetResourceReader(ResourceReader reader);
    // Qt's resources, the ones qt_add_resources compiles into the program. Using it links QtCore.
    static bool ReadQtResource(const char* path, size_t maxSize, std::string* data);
};
