/*
 * Wraps a std::string so that null C pointers are harmless: setting from null empties the string,
 * and appending null leaves it alone. The constructors from C text go through SetTo and so share
 * its rules. Lengths count bytes, not characters.
 */
#include "String.h"

#include <cstring>

BString::BString(const char* text)
{
    SetTo(text);
}

BString::BString(const char* text, int32 maxLength)
{
    SetTo(text, maxLength);
}

BString::BString(const std::string& text)
    : fData(text)
{
}

BString& BString::SetTo(const char* text)
{
    if (text == nullptr)
        fData.clear();
    else
        fData.assign(text);
    return *this;
}

BString& BString::SetTo(const char* text, int32 maxLength)
{
    if (text == nullptr || maxLength <= 0) {
        fData.clear();
        return *this;
    }
    // Stops at a NUL or after maxLength bytes, so the source needs no terminator within that
    // length.
    fData.assign(text, strnlen(text, static_cast<size_t>(maxLength)));
    return *this;
}

BString& BString::Append(const char* text, int32 length)
{
    // Unlike SetTo, this copies exactly length bytes, including any NUL among them.
    if (text != nullptr && length > 0)
        fData.append(text, static_cast<size_t>(length));
    return *this;
}

BString& BString::Truncate(int32 newLength)
{
    // This can only shorten. The cut falls on a byte and may split a UTF-8 character.
    if (newLength >= 0 && static_cast<size_t>(newLength) < fData.size())
        fData.resize(static_cast<size_t>(newLength));
    return *this;
}

BString& BString::operator+=(const BString& other)
{
    fData += other.fData;
    return *this;
}

BString& BString::operator+=(const char* text)
{
    if (text != nullptr)
        fData += text;
    return *this;
}

BString& BString::operator+=(char c)
{
    fData += c;
    return *this;
}

bool BString::operator==(const char* other) const
{
    // Null compares equal to an empty string.
    return fData == (other != nullptr ? other : "");
}

BString operator+(const BString& a, const BString& b)
{
    BString result(a);
    result += b;
    return result;
}
