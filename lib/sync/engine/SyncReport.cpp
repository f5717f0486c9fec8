/*
 * Turns a run's counts and message lists into text for the user. The one-line summary joins the
 * counts that are not zero; the full output starts with that line and adds the lists, capped in
 * number and with long items cut. Nothing here changes the report.
 */
#include "sync/engine/SyncReport.h"

namespace {

std::string Count(size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

std::string SyncReport::Summary() const
{
    std::vector<std::string> parts;
    if (uploaded > 0)
        parts.push_back(std::to_string(uploaded) + " uploaded");
    if (downloaded > 0)
        parts.push_back(std::to_string(downloaded) + " downloaded");
    if (deletedHere > 0)
        parts.push_back(std::to_string(deletedHere) + " deleted here");
    if (deletedThere > 0)
        parts.push_back(std::to_string(deletedThere) + " deleted on the server");
    if (!conflicts.empty())
        parts.push_back(Count(conflicts.size(), "conflict", "conflicts"));
    if (!kept.empty())
        parts.push_back(Count(kept.size(), "kept against a deletion", "kept against deletions"));
    if (!skipped.empty())
        parts.push_back(Count(skipped.size(), "item left on the server", "items left on the server"));
    std::string text;
    for (size_t i = 0; i < parts.size(); i++)
        text += (i == 0 ? "" : ", ") + parts[i];
    // Errors are not among the parts, so they decide the wording when nothing was carried: no
    // parts and two errors give "nothing done; 2 errors".
    if (text.empty())
        text = errors.empty() ? "nothing to do, all in step" : "nothing done";
    if (!errors.empty())
        text += "; " + Count(errors.size(), "error", "errors");
    return text;
}

std::string SyncReport::Shortened(const std::string& text)
{
    if (text.size() <= kLongestLine)
        return text;
    const char kEllipsis[] = "\xE2\x80\xA6";
    // sizeof counts the closing NUL, so 3 bytes are set aside for the ellipsis and the cut starts
    // at 997.
    size_t end = kLongestLine - (sizeof(kEllipsis) - 1);
    // Bytes of the form 10xxxxxx continue a UTF-8 character. Backing over them keeps a character
    // from being split: if a three-byte one begins at 996, end goes from 997 to 996.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        end--;
    return text.substr(0, end) + kEllipsis;
}

std::vector<std::string> SyncReport::Lines() const
{
    std::vector<std::string> lines = { Summary() };
    auto add = [&](const char* prefix, const std::vector<std::string>& items) {
        for (size_t i = 0; i < items.size() && i < kMostLines; i++)
            lines.push_back(Shortened(prefix + items[i]));
        // With 250 conflicts, 100 are listed and this line reads "conflict: and 150 more".
        if (items.size() > kMostLines)
            lines.push_back(prefix + std::string("and ") + std::to_string(items.size() - kMostLines) + " more");
    };
    add("conflict: ", conflicts);
    add("kept: ", kept);
    add("left on the server: ", skipped);
    add("note: ", notes);
    add("error: ", errors);
    return lines;
}
