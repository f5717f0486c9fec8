/*
 * Folds text for searching, looks for a folded needle in a text, and tidies text for storage or
 * display. Fold converts to UTF-16 and lets ICU normalize it, with a shortcut for pure ASCII.
 * Contains repeats that shortcut without building a string and otherwise calls Fold, so both paths
 * must fold ASCII alike.
 */
#include "catalog/TextFold.h"

#include <support/Utf8Text.h>

#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <vector>

namespace {

bool IsAscii(const std::string& text)
{
    // Read as unsigned, since a plain char may be signed and a byte from 0x80 up would then
    // compare as negative.
    for (unsigned char c : text) {
        if (c >= 0x80)
            return false;
    }
    return true;
}

char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

std::u16string TextFold::Fold(const BString& text)
{
    const std::string& bytes = text.Std();
    if (bytes.empty())
        return std::u16string();
    if (IsAscii(bytes)) {
        std::u16string result(bytes.size(), u'\0');
        for (size_t i = 0; i < bytes.size(); i++)
            result[i] = static_cast<char16_t>(AsciiLower(bytes[i]));
        return result;
    }
    UErrorCode error = U_ZERO_ERROR;
    std::vector<UChar> wide(bytes.size() + 1);
    int32_t wideLength = 0;
    u_strFromUTF8WithSub(wide.data(), static_cast<int32_t>(wide.size()), &wideLength, bytes.data(),
        static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr, &error);
    if (U_FAILURE(error))
        return std::u16string();
    const UNormalizer2* fold = unorm2_getNFKCCasefoldInstance(&error);
    // Without the folding data the text is still returned as UTF-16, with its case unchanged.
    if (U_FAILURE(error))
        return std::u16string(wide.begin(), wide.begin() + wideLength);
    // Folding may lengthen the text (ß to ss, ligatures to their letters); ask again when it does.
    std::vector<UChar> folded(static_cast<size_t>(wideLength) * 2 + 8);
    int32_t length
        = unorm2_normalize(fold, wide.data(), wideLength, folded.data(), static_cast<int32_t>(folded.size()), &error);
    // ICU has returned the full length needed. The error must be reset first, because ICU
    // functions do nothing when handed a failure code.
    if (error == U_BUFFER_OVERFLOW_ERROR) {
        error = U_ZERO_ERROR;
        folded.resize(static_cast<size_t>(length) + 1);
        length = unorm2_normalize(
            fold, wide.data(), wideLength, folded.data(), static_cast<int32_t>(folded.size()), &error);
    }
    if (U_FAILURE(error))
        return std::u16string(wide.begin(), wide.begin() + wideLength);
    return std::u16string(folded.begin(), folded.begin() + length);
}

bool TextFold::Contains(const BString& text, const std::u16string& folded)
{
    if (folded.empty())
        return true;
    const std::string& bytes = text.Std();
    if (bytes.empty())
        return false;
    bool asciiNeedle = true;
    for (char16_t c : folded) {
        if (c >= 0x80) {
            asciiNeedle = false;
            break;
        }
    }
    // The text must be ASCII as well as the needle: "ß" folds to "ss", so an ASCII needle can
    // match a text that is not.
    if (asciiNeedle && IsAscii(bytes)) {
        // The common case without a conversion: ASCII folds to its lower case.
        size_t n = folded.size();
        if (n > bytes.size())
            return false;
        for (size_t start = 0; start + n <= bytes.size(); start++) {
            size_t k = 0;
            while (k < n && static_cast<char16_t>(AsciiLower(bytes[start + k])) == folded[k])
                k++;
            if (k == n)
                return true;
        }
        return false;
    }
    return Fold(text).find(folded) != std::u16string::npos;
}

bool TextFold::IsValidUtf8(const BString& text)
{
    return Utf8Text::IsValid(text.Std());
}

BString TextFold::ValidUtf8(const BString& text)
{
    if (IsValidUtf8(text))
        return text;
    return BString(Utf8Text::Repaired(text.Std()));
}

BString TextFold::OneLine(const char* text)
{
    std::string line;
    bool broken = false;
    for (const char* c = text; *c != '\0'; c++) {
        // The cast keeps the bytes of multi-byte characters, 0x80 and up, from counting as control
        // characters where char is signed.
        const bool control = static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f;
        if (!control)
            line += *c;
        else if (!broken)
            line += ' ';
        // Remembers whether a run is open: "a\r\n\tb" becomes "a b". Ordinary spaces are copied as
        // they are, so "a \n b" keeps three.
        broken = control;
    }
    return BString(line.c_str());
}
