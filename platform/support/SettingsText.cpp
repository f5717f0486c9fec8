/*
 * Reads and writes the small values of text files without keeping any state. Durations are
 * trimmed, split into digits and unit, and checked against the caller's limit before they are
 * scaled. The two percent functions form a pair: what the encoder escapes, the decoder restores,
 * and the decoder also takes lowercase hex digits.
 */
#include "SettingsText.h"

#include <cctype>

std::string SettingsText::Trimmed(const std::string& text)
{
    size_t start = 0;
    // The cast matters because isspace is undefined for negative values, which a plain char can
    // hold for bytes above 0x7F.
    while (start < text.size() && isspace(static_cast<unsigned char>(text[start])))
        start++;
    size_t end = text.size();
    while (end > start && isspace(static_cast<unsigned char>(text[end - 1])))
        end--;
    return text.substr(start, end - start);
}

time_t SettingsText::ParseDuration(const std::string& text, time_t longest)
{
    std::string value = Trimmed(text);
    if (value.empty() || !isdigit(static_cast<unsigned char>(value[0])))
        return -1;
    time_t number = 0;
    size_t i = 0;
    for (; i < value.size() && isdigit(static_cast<unsigned char>(value[i])); i++) {
        number = number * 10 + (value[i] - '0');
        // Checked after each digit, so a long run of digits ends here before it can overflow,
        // provided that ten times the limit plus nine fits in time_t.
        if (number > longest)
            return -1;
    }
    // Trimmed again, so "2 h" reads like "2h".
    std::string unit = Trimmed(value.substr(i));
    time_t scale = 0;
    if (unit == "s")
        scale = 1;
    else if (unit.empty() || unit == "m" || unit == "min")
        scale = 60;
    else if (unit == "h")
        scale = 3600;
    else if (unit == "d")
        scale = 24 * 3600;
    else
        return -1;
    // Dividing the limit avoids overflow in the product. With a limit of 3600, "90m" fails because
    // 90 is more than 3600 / 60 = 60, while "60m" passes and gives 3600.
    if (number > longest / scale)
        return -1;
    return number * scale;
}

int SettingsText::ParseBool(const std::string& text)
{
    std::string value;
    for (char c : text)
        value += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (value == "yes" || value == "true" || value == "on" || value == "1")
        return 1;
    if (value == "no" || value == "false" || value == "off" || value == "0")
        return 0;
    return -1;
}

std::string SettingsText::PercentEncoded(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : text) {
        // Bytes above 0x7F pass unchanged, so UTF-8 text stays readable. A space, 0x20, becomes
        // "%20".
        if (c <= ' ' || c == '%' || c == 0x7F) {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 0xF];
        } else {
            encoded += static_cast<char>(c);
        }
    }
    return encoded;
}

bool SettingsText::PercentDecoded(const std::string& text, std::string* decoded)
{
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    std::string result;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '%') {
            result += text[i];
            continue;
        }
        // An escape cut off by the end of the text yields -1 here, so "%4" is refused rather than
        // read past the end.
        int high = i + 1 < text.size() ? digit(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? digit(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            return false;
        result += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (result.empty() || result.find('\0') != std::string::npos)
        return false;
    *decoded = result;
    return true;
}
