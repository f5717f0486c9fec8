/*
 * Decodes one sequence at a time from its lead byte, continuation bytes and value range.
 * Validation and repair both advance by the length this gives and take 0 as a bad byte, so they
 * agree on what is valid.
 */
#include <support/Utf8Text.h>

const char Utf8Text::kReplacement[] = "\xEF\xBF\xBD";

size_t Utf8Text::SequenceLength(std::string_view text, size_t i)
{
    if (i >= text.size())
        return 0;
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    unsigned int least = 0;
    unsigned int value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        least = 0x80;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        least = 0x800;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        least = 0x10000;
        value = lead & 0x07;
    } else {
        return 0;
    }
    // Cannot wrap, since i is below the size here; also keeps text[i + k] in bounds.
    if (length > text.size() - i)
        return 0;
    for (size_t k = 1; k < length; k++) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        value = value << 6 | (next & 0x3F);
    }
    // E0 80 80 decodes to 0, below 0x800, so it is overlong; ED A0 80 gives the surrogate 0xD800.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return length;
}

bool Utf8Text::IsValid(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        const size_t length = SequenceLength(text, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string Utf8Text::Repaired(std::string_view text)
{
    std::string repaired;
    repaired.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t length = SequenceLength(text, i);
        if (length == 0) {
            repaired += kReplacement;
            // Only one byte is skipped, so a cut-short E2 82 at the end becomes two replacements.
            i++;
        } else {
            repaired.append(text, i, length);
            i += length;
        }
    }
    return repaired;
}
