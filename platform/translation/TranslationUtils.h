#pragma once

#include <SupportDefs.h>

class BBitmap;

class BTranslationUtils {
public:
    // The application's own bitmap resource of that type and name, or null. The caller owns it.
    static BBitmap* GetBitmap(uint32 type, const char* name);
};
