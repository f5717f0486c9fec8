/*
 * Turns text into iCalendar content lines and back, byte by byte on plain strings. On the way in,
 * PrepareForParser rebuilds whole lines from folded ones and spreads category lists over several
 * lines before libical sees them. On the way out, values are escaped first and lines folded
 * afterwards, because the fold counts the octets actually written. The joining and splitting of
 * categories rest on the same escaping, which leaves a bare comma free to separate names.
 */
#include "icalendar/CalendarText.h"

#include <support/Utf8Text.h>

#include <strings.h>

namespace {

// The longest line RFC 5545 recommends, its line end not counted.
const size_t kFoldOctets = 75;

bool IsCategoriesLine(const std::string& line)
{
    static const char kName[] = "CATEGORIES";
    const size_t length = sizeof(kName) - 1;
    // The character after the name has to end it, so that a longer name such as CATEGORIESX is not
    // taken for this one. The size test before it keeps line[length] inside the text.
    return line.size() > length && strncasecmp(line.c_str(), kName, length) == 0
        && (line[length] == ':' || line[length] == ';');
}

// Writes one CATEGORIES line as one line per value: the name and parameters (up to the first colon
// outside quotes), then each value as written, escapes kept.
void AppendCategoriesLines(const std::string& line, std::string* text)
{
    size_t colon = 0;
    bool quoted = false;
    // A colon inside a quoted parameter does not end the head: in CATEGORIES;X-A="a:b":Work the
    // head runs up to the colon before Work.
    while (colon < line.size() && (quoted || line[colon] != ':')) {
        if (line[colon] == '"')
            quoted = !quoted;
        colon++;
    }
    // Without a colon outside quotes there is no value to split, so the line goes out as it came.
    if (colon >= line.size()) {
        text->append(line).append("\r\n");
        return;
    }
    const std::string head = line.substr(0, colon + 1);
    size_t start = colon + 1;
    for (size_t i = start; i <= line.size(); i++) {
        if (i < line.size() && line[i] == '\\') {
            i++;
            continue;
        }
        // CATEGORIES:a\,b,c becomes CATEGORIES:a\,b and CATEGORIES:c. The escaped comma was
        // stepped over above, and the turn at i == line.size() writes the value that no comma
        // ends.
        if (i == line.size() || line[i] == ',') {
            text->append(head).append(line, start, i - start).append("\r\n");
            start = i + 1;
        }
    }
}

} // namespace

std::string CalendarText::Escape(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '\\' || c == ',' || c == ';') {
            escaped += '\\';
            escaped += c;
        } else if (c == '\n') {
            // A raw line feed would end the content line in the middle of the value, so it is
            // written as a backslash and an n.
            escaped += "\\n";
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        } else {
            escaped += c;
        }
    }
    return escaped;
}

void CalendarText::AppendFolded(const std::string& line, std::string* text)
{
    size_t start = 0;
    size_t room = kFoldOctets;
    // 160 ASCII octets come out as pieces of 75, 74 and 11. As more than room octets are left,
    // line[cut] below is always inside the line.
    while (line.size() - start > room) {
        size_t cut = start + room;
        // Steps back while the octet at the cut continues a UTF-8 sequence, so the whole character
        // moves to the next line. The bound start + 1 leaves at least one octet on each line;
        // without it a long run of continuation octets would keep the loop from advancing.
        while (cut > start + 1 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            cut--;
        text->append(line, start, cut - start);
        text->append("\r\n ");
        start = cut;
        // The blank that opens a continuation line counts towards its 75 octets.
        room = kFoldOctets - 1;
    }
    text->append(line, start, std::string::npos);
    text->append("\r\n");
}

void CalendarText::MendFolds(std::string* text)
{
    static const std::string kBroken = "\r\r\n \n";
    // The search goes on behind the two characters just written, so a mended line end is not
    // looked at again.
    for (size_t at = text->find(kBroken); at != std::string::npos; at = text->find(kBroken, at + 2))
        text->replace(at, kBroken.size(), "\r\n");
}

std::string CalendarText::Unfolded(const std::string& text)
{
    std::string line;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            i++;
            // Only one blank belongs to the fold; a second one is part of the value and is kept.
            if (i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\t'))
                i++;
            continue;
        }
        if (text[i] == '\n')
            continue;
        line += text[i];
    }
    return line;
}

std::vector<std::string> CalendarText::SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        // Only the line feed is cut off: the CR of a CRLF stays at the end of its line.
        if (end > start)
            lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// *changed is only ever set to true, so the caller has to set it to false first and may use one
// flag for several texts. Rewritten line breaks do not set it.
std::string CalendarText::Clean(const std::string& text, bool* changed)
{
    std::string clean;
    clean.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r') {
            // CRLF and a lone CR (old Mac text) are both one line break.
            clean += '\n';
            i += i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
            continue;
        }
        // Has to come before the UTF-8 check, which control characters would pass as valid
        // one-byte sequences.
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7f) {
            clean += Utf8Text::kReplacement;
            *changed = true;
            i++;
            continue;
        }
        const size_t length = Utf8Text::SequenceLength(text, i);
        if (length == 0) {
            clean += Utf8Text::kReplacement;
            *changed = true;
            // Only one byte is given up, so a valid character right behind a broken one is still
            // found.
            i++;
            continue;
        }
        clean.append(text, i, length);
        i += length;
    }
    return clean;
}

BString CalendarText::JoinCategories(const std::vector<std::string>& names)
{
    std::string value;
    for (const std::string& name : names) {
        if (!value.empty())
            value += ',';
        // The names "a,b" and "c" give a\,b,c, in which only the bare comma separates.
        value += Escape(name);
    }
    return BString(value);
}

std::vector<std::string> CalendarText::SplitCategories(const BString& value)
{
    std::vector<std::string> names;
    const std::string& text = value.Std();
    // An empty value means no names; the code below would return one empty name.
    if (text.empty())
        return names;
    std::string name;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        // A backslash at the very end has nothing to escape and is kept as it stands.
        if (c == '\\' && i + 1 < text.size()) {
            char next = text[++i];
            name += next == 'n' || next == 'N' ? '\n' : next;
        } else if (c == ',') {
            names.push_back(std::move(name));
            // A moved-from string has no guaranteed content, so it is emptied before the next name
            // is collected.
            name.clear();
        } else {
            name += c;
        }
    }
    names.push_back(std::move(name));
    return names;
}

// A line is held back in line until the next one shows that no continuation follows. On false,
// *text holds only the part before the nesting became too deep.
bool CalendarText::PrepareForParser(const std::string& calendar, size_t maxDepth, std::string* text)
{
    text->clear();
    text->reserve(calendar.size() + calendar.size() / 16);
    std::string line;
    auto flush = [&]() {
        if (IsCategoriesLine(line))
            AppendCategoriesLines(line, text);
        else
            text->append(line).append("\r\n");
        line.clear();
    };
    bool first = true;
    size_t start = 0;
    size_t depth = 0;
    auto nests = [&](const std::string& line) {
        if (strncasecmp(line.c_str(), "BEGIN:", 6) == 0)
            depth++;
        else if (strncasecmp(line.c_str(), "END:", 4) == 0 && depth > 0)
            depth--;
        return depth <= maxDepth;
    };
    while (start < calendar.size()) {
        size_t end = calendar.find('\n', start);
        if (end == std::string::npos)
            end = calendar.size();
        size_t length = end - start;
        if (length > 0 && calendar[end - 1] == '\r')
            length--;
        // A blank at the start of the very first line continues nothing, so that line is taken as
        // it is.
        if (length > 0 && (calendar[start] == ' ' || calendar[start] == '\t') && !first) {
            // Joined as bytes, so a character that another program's fold cut in two becomes whole
            // again.
            line.append(calendar, start + 1, length - 1);
        } else {
            if (!first) {
                if (!nests(line))
                    return false;
                flush();
            }
            line.assign(calendar, start, length);
            first = false;
        }
        start = end + 1;
    }
    // No line follows the last one to push it out. Empty input leaves first true and writes
    // nothing.
    if (!first)
        flush();
    return true;
}
