/*
 * Rewrites stored text for a terminal, a tab-separated line or a JSON string, and measures and
 * cuts text by terminal columns. ForTerminal and ForJson first repair the text to valid UTF-8,
 * while ForTsv works on the stored bytes so that they can be recovered from its escapes. Columns
 * and Fit share CharColumns, so a text is measured and cut by the same widths.
 */
#include "wendlow-cli/OutputText.h"

#include "catalog/TextFold.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdio>

namespace {

// Zero, one or two columns: the combining acute U+0301 takes none, "a" one, "漢" two. Characters of
// ambiguous East Asian width count as one.
int CharColumns(UChar32 c)
{
    const int8_t category = u_charType(c);
    if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR || c == 0x200B)
        return 0;
    const int width = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    return width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
}

// Covers C0, delete, C1 and the Unicode line and paragraph separators. C1 matters because some
// terminals take U+009B as the start of an escape sequence.
bool IsControl(UChar32 c)
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029;
}

} // namespace

std::string OutputText::ForTerminal(const BString& text)
{
    const std::string valid = TextFold::ValidUtf8(text).Std();
    std::string result;
    result.reserve(valid.size());
    int32_t offset = 0;
    const int32_t length = static_cast<int32_t>(valid.size());
    while (offset < length) {
        const int32_t begin = offset;
        UChar32 c;
        // U8_NEXT moves offset past the character it decodes, so the bytes from begin up to offset
        // are that character's.
        U8_NEXT(reinterpret_cast<const uint8_t*>(valid.data()), offset, length, c);
        // Bidirectional overrides would reorder what follows them on the line.
        if (IsControl(c) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069))
            result += ' ';
        else
            result.append(valid, static_cast<size_t>(begin), static_cast<size_t>(offset - begin));
    }
    return result;
}

std::string OutputText::ForTsv(const BString& text)
{
    const std::string& bytes = text.Std();
    std::string result;
    result.reserve(bytes.size());
    // The unsigned parameter keeps the escape at two digits; a negative char would be widened to
    // int and print as ffffff9b instead of 9b.
    auto escape = [&result](unsigned char c) {
        char escaped[8];
        snprintf(escaped, sizeof(escaped), "\\x%02x", c);
        result += escaped;
    };
    int32_t offset = 0;
    const int32_t length = static_cast<int32_t>(bytes.size());
    while (offset < length) {
        const int32_t begin = offset;
        const unsigned char c = static_cast<unsigned char>(bytes[static_cast<size_t>(offset)]);
        if (c < 0x80) {
            offset++;
            switch (c) {
            // The backslash has to be doubled, or a stored backslash followed by t could not be
            // told from an escaped tab.
            case '\\':
                result += "\\\\";
                break;
            case '\t':
                result += "\\t";
                break;
            case '\n':
                result += "\\n";
                break;
            case '\r':
                result += "\\r";
                break;
            default:
                if (c < 0x20 || c == 0x7f)
                    escape(c);
                else
                    result += static_cast<char>(c);
            }
            continue;
        }
        UChar32 code;
        U8_NEXT(reinterpret_cast<const uint8_t*>(bytes.data()), offset, length, code);
        // C1 controls (U+0080 to U+009F) byte by byte, so that the escapes give the stored bytes back; so
        // are bytes that are no UTF-8 but would be C1 controls in Latin-1. Other bytes stay as stored.
        if (code >= 0x80 && code < 0xa0) {
            // U+0085, stored as the bytes c2 85, comes out as \xc2\x85.
            for (int32_t i = begin; i < offset; i++)
                escape(static_cast<unsigned char>(bytes[static_cast<size_t>(i)]));
        } else if (code < 0) {
            // A negative code marks bytes that are not well-formed UTF-8. A lone 9b becomes \x9b,
            // while a lone ff is passed on unchanged.
            for (int32_t i = begin; i < offset; i++) {
                const unsigned char byte = static_cast<unsigned char>(bytes[static_cast<size_t>(i)]);
                if (byte < 0xa0)
                    escape(byte);
                else
                    result += static_cast<char>(byte);
            }
        } else {
            result.append(bytes, static_cast<size_t>(begin), static_cast<size_t>(offset - begin));
        }
    }
    return result;
}

std::string OutputText::ForJson(const BString& text)
{
    const std::string valid = TextFold::ValidUtf8(text).Std();
    std::string result = "\"";
    // Going byte by byte is enough: in UTF-8 the bytes of a multi-byte character are all 0x80 or
    // above, so none can be mistaken for a quote, a backslash or a control character.
    for (unsigned char c : valid) {
        switch (c) {
        case '"':
            result += "\\\"";
            break;
        case '\\':
            result += "\\\\";
            break;
        case '\n':
            result += "\\n";
            break;
        case '\r':
            result += "\\r";
            break;
        case '\t':
            result += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char escaped[8];
                snprintf(escaped, sizeof(escaped), "\\u%04x", c);
                result += escaped;
            } else {
                result += static_cast<char>(c);
            }
        }
    }
    result += '"';
    return result;
}

size_t OutputText::Columns(const std::string& text)
{
    size_t columns = 0;
    int32_t offset = 0;
    const int32_t length = static_cast<int32_t>(text.size());
    while (offset < length) {
        UChar32 c;
        U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), offset, length, c);
        // A malformed sequence counts as one column, here and in Fit.
        columns += static_cast<size_t>(c < 0 ? 1 : CharColumns(c));
    }
    return columns;
}

std::string OutputText::Fit(const std::string& text, size_t columns)
{
    if (Columns(text) <= columns)
        return text;
    std::string result;
    size_t used = 0;
    int32_t offset = 0;
    const int32_t length = static_cast<int32_t>(text.size());
    while (offset < length) {
        const int32_t begin = offset;
        UChar32 c;
        U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), offset, length, c);
        const size_t width = static_cast<size_t>(c < 0 ? 1 : CharColumns(c));
        // One column is held back for the "…". Cutting "abcdef" to 4 stops at d, since 3 + 1 + 1
        // is more than 4, and gives "abc…". A wide character is never split, so "漢字漢" cut to 4
        // gives "漢…", only 3 columns.
        if (used + width + 1 > columns)
            break;
        result.append(text, static_cast<size_t>(begin), static_cast<size_t>(offset - begin));
        used += width;
    }
    return result + "…";
}
