/*
 * Cuts a text into numbered lines and each line into key and value. Read fetches the file's
 * content and hands it to Parse, which sets the header line aside and lets Take drop or split each
 * of the others. Parse starts from nothing each time, so the lines are those of the last content
 * only.
 */
#include "keyvalue/KeyValueFile.h"

#include <support/SettingsText.h>

#include <cctype>

namespace {

bool Blank(const std::string& text)
{
    // Unsigned, as isspace is undefined for negative values.
    for (unsigned char c : text) {
        if (!isspace(c))
            return false;
    }
    return true;
}

} // namespace

KeyValueFile::KeyValueFile(Form form, Comments comments, bool header)
    : fForm(form)
    , fComments(comments)
    , fWantHeader(header)
{
}

status_t KeyValueFile::Read(const char* path, size_t maxSize, atomic_file_links links)
{
    // Empties the object first, so that a failure below leaves no lines or header of an earlier
    // read.
    Parse(std::string());
    AtomicFile file(path, links);
    fTarget = file.Target();
    if (file.InitCheck() != B_OK)
        return file.InitCheck();
    std::string content;
    status_t status = file.Read(&content, maxSize);
    if (status != B_OK)
        return status;
    Parse(content);
    return B_OK;
}

void KeyValueFile::Parse(const std::string& content)
{
    fHasHeader = false;
    fHeader.clear();
    fLines.clear();
    size_t number = 0;
    // A final newline makes no extra line: for "a" and a newline, start becomes 2, the size, and
    // the loop ends.
    for (size_t start = 0; start < content.size();) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        Line line;
        line.number = ++number;
        line.text = content.substr(start, end - start);
        start = end + 1;
        // Comes before Take, which would drop a header that is blank or looks like a comment.
        if (fWantHeader && number == 1) {
            fHasHeader = true;
            fHeader = line.text;
            continue;
        }
        if (Take(&line))
            fLines.push_back(std::move(line));
    }
}

// Splits the line; false for a comment or a blank line.
bool KeyValueFile::Take(Line* line) const
{
    // Only this copy loses its comment; line->text stays as written.
    std::string text = line->text;
    if (fComments == Comments::kFromHash) {
        size_t hash = text.find('#');
        if (hash != std::string::npos)
            text.resize(hash);
    }
    if (Blank(text))
        return false;
    if (fComments == Comments::kWholeLine && SettingsText::Trimmed(text)[0] == '#')
        return false;
    if (fForm == Form::kEquals) {
        size_t equals = text.find('=');
        line->split = equals != std::string::npos;
        if (line->split) {
            line->key = SettingsText::Trimmed(text.substr(0, equals));
            line->value = SettingsText::Trimmed(text.substr(equals + 1));
        }
    } else {
        size_t space = text.find(' ');
        line->split = true;
        // Without a space, npos makes the whole line the key. With two, as in "a  b", the value
        // keeps the second: " b".
        line->key = text.substr(0, space);
        line->value = space == std::string::npos ? std::string() : text.substr(space + 1);
    }
    return true;
}
