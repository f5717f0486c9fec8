/*
 * Declares a value type over one std::string, copied and ordered by its contents. Changing methods
 * return the string itself for chaining, and the comparisons with C text treat null as empty.
 */
#pragma once

#include "SupportDefs.h"

#include <string>

// A byte string: compared byte for byte, may hold any bytes but keeps a NUL after them for C callers.
class BString {
public:
    BString() = default;
    // Not explicit, so C text converts silently wherever a BString is expected.
    BString(const char* text);
    BString(const char* text, int32 maxLength);
    BString(const std::string& text);

    // The pointer belongs to the string and may become invalid when the string is changed or
    // destroyed.
    const char* String() const { return fData.c_str(); }
    // Counts any NUL bytes inside, so it can exceed what strlen gives for String().
    int32 Length() const { return static_cast<int32>(fData.size()); }
    bool IsEmpty() const { return fData.empty(); }

    BString& SetTo(const char* text);
    BString& SetTo(const char* text, int32 maxLength);
    BString& Append(const char* text, int32 length);
    BString& Truncate(int32 newLength);
    BString& operator=(const char* text) { return SetTo(text); }
    BString& operator+=(const BString& other);
    BString& operator+=(const char* text);
    BString& operator+=(char c);

    // Negative, zero or positive, as for std::string; only the sign has meaning.
    int Compare(const BString& other) const { return fData.compare(other.fData); }
    bool operator==(const BString& other) const { return fData == other.fData; }
    bool operator!=(const BString& other) const { return fData != other.fData; }
    bool operator<(const BString& other) const { return fData < other.fData; }
    bool operator==(const char* other) const;
    bool operator!=(const char* other) const { return !(*this == other); }

    const std::string& Std() const { return fData; }

private:
    std::string fData;
};

BString operator+(const BString& a, const BString& b);
