#pragma once

#include <support/String.h>

#include <string>

// Text as the search compares it: UTF-8 made UTF-16, then Unicode's NFKC case folding (ICU), so that
// "STRASSE" finds "straße", "ΣΟΦΟΣ" finds "σοφος" and "ﬁ" finds "fi", whatever the process's locale.
// Bytes that are not UTF-8 become U+FFFD. Thread-safe.
class TextFold {
public:
    static std::u16string Fold(const BString& text);
    // Whether text, folded, holds folded (a result of Fold). An empty needle is found everywhere.
    static bool Contains(const BString& text, const std::u16string& folded);
    // Whether text is valid UTF-8 (no overlong forms, no surrogates): Utf8Text::IsValid for a BString.
    static bool IsValidUtf8(const BString& text);
    // A copy that is valid UTF-8: each bad byte becomes U+FFFD (Utf8Text::Repaired). Valid text comes back
    // unchanged.
    static BString ValidUtf8(const BString& text);
    // Text for one line: each run of line breaks, tabs and other control characters becomes one space.
    static BString OneLine(const char* text);
};
