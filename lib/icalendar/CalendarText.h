#pragma once

#include <support/String.h>

#include <string>
#include <vector>

// The text of iCalendar files below the level of components: escaping, folding and unfolding content
// lines, the values of CATEGORIES, and texts cleaned to what a calendar can hold. No state: thread-safe.
class CalendarText {
public:
    // A TEXT value escaped: backslash, comma and semicolon behind a backslash, a line feed as \n, the CR
    // of a CRLF dropped.
    static std::string Escape(const std::string& text);
    // Appends one content line folded at 75 octets, never inside a UTF-8 sequence, ended with CRLF.
    static void AppendFolded(const std::string& line, std::string* text);
    // libical folds a line whose CR falls on the fold between its CR and LF ("...\r\r\n \n"), which
    // leaves a CR inside the line for a strict reader: the line end put back whole.
    static void MendFolds(std::string* text);
    // A serialised property or component unfolded into one line, without its line ends.
    static std::string Unfolded(const std::string& text);
    // The lines of a text split at line feeds, empty ones left out.
    static std::vector<std::string> SplitLines(const std::string& text);

    // A text as iCalendar can hold it: UTF-8 without control characters but tab and line feed. A byte that
    // is not UTF-8 and a control character become U+FFFD (*changed set); CRLF and a lone CR a line feed.
    static std::string Clean(const std::string& text, bool* changed);

    // Joins names as a CATEGORIES value, each escaped; Split reverses it.
    static BString JoinCategories(const std::vector<std::string>& names);
    static std::vector<std::string> SplitCategories(const BString& value);

    // Calendar text made ready for libical's parser: folded lines joined, CRLF line ends, and each value
    // of a CATEGORIES line on a line of its own (libical 3.0 stops splitting a list at its commas once a
    // value in it holds an escaped comma). False when components nest deeper than maxDepth: libical
    // builds, frees and writes components by recursion.
    static bool PrepareForParser(const std::string& calendar, size_t maxDepth, std::string* text);
};
