/*
 * Turns the counts and lists of a sync into text. Summary joins the parts that are not zero or
 * empty into one line; Lines starts with that same line and then spells out the items behind it,
 * kind by kind. Neither changes the report.
 */
#include "syncing/SyncReport.h"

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
    // No part was added. Without errors this reads as all in step; with two errors the result is
    // "nothing done; 2 errors". Notes are not looked at here, so they show only in Lines.
    if (text.empty())
        text = errors.empty() ? "nothing to do, all in step" : "nothing done";
    // Errors follow a semicolon, apart from what was done: "3 uploaded, 1 conflict; 2 errors".
    if (!errors.empty())
        text += "; " + Count(errors.size(), "error", "errors");
    return text;
}

std::vector<std::string> SyncReport::Lines() const
{
    std::vector<std::string> lines = { Summary() };
    for (const std::string& line : conflicts)
        lines.push_back("conflict: " + line);
    for (const std::string& line : kept)
        lines.push_back("kept: " + line);
    for (const std::string& line : skipped)
        lines.push_back("left on the server: " + line);
    for (const std::string& line : notes)
        lines.push_back("note: " + line);
    for (const std::string& line : errors)
        lines.push_back("error: " + line);
    return lines;
}
