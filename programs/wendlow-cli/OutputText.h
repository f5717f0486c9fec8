#pragma once

#include <support/String.h>

#include <string>

// Text from entry files made safe for where it goes. Stored texts are bytes, not always UTF-8, and may
// hold anything, terminal escape sequences included; none of it reaches the output as it is.
class OutputText {
public:
    // For a terminal: valid UTF-8 (bad bytes as U+FFFD), every control character (tab and line
    // breaks too) as one space, so a text never moves the cursor or changes the terminal.
    static std::string ForTerminal(const BString& text);
    // For a tab-separated line: the bytes, with backslash, tab, line feed and carriage return written
    // as \\, \t, \n, \r and every other control character as \xHH: C1 controls (U+0080 to U+009F)
    // and bytes that are no UTF-8 but would be C1 in Latin-1 too, each byte of them.
    static std::string ForTsv(const BString& text);
    // A JSON string, quotes included: valid UTF-8 (bad bytes as U+FFFD), escaped as RFC 8259 asks.
    static std::string ForJson(const BString& text);
    // How many terminal columns UTF-8 text takes: East Asian wide and full-width characters two,
    // combining marks and format characters none.
    static size_t Columns(const std::string& text);
    // The text cut to at most columns terminal columns, ending in "…" when it was cut.
    static std::string Fit(const std::string& text, size_t columns);
};
