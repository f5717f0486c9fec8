/*
 * Pins down how OutputText turns stored bytes into text for a terminal, a TSV field and a JSON
 * string, and how it measures and cuts text by terminal columns. Each test calls static functions
 * on fixed inputs and compares exact bytes, so no state passes between them. The three encoders
 * treat the same input differently: a byte that is not UTF-8 becomes U+FFFD for the terminal and
 * JSON, while TSV keeps it or writes it as an escape.
 */
#include "wendlow-cli/OutputText.h"

#include <gtest/gtest.h>

TEST(OutputTextTest, TerminalTextHoldsNoControlOrReorderingCharacters)
{
    // A literal is split where a hex digit follows an escape, because \x takes in every hex digit
    // after it: "\x9b31m" would read 9b31 as one value. The two bytes c2 9b come out as one space,
    // so replacement goes by character, not by byte.
    struct Case {
        std::string stored;
        std::string shown;
    } cases[] = {
        { "plain", "plain" },
        { "tab\tand\nline", "tab and line" },
        { "\x1b]0;title\x07", " ]0;title " },
        { "c1 \xc2\x9b"
          "31m",
            "c1  31m" },
        { "bidi \xe2\x80\xae"
          "txt",
            "bidi  txt" },
        { "bad \xff byte", "bad \xef\xbf\xbd byte" },
        { "Stra\xc3\x9f"
          "e",
            "Stra\xc3\x9f"
            "e" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(OutputText::ForTerminal(BString(c.stored)), c.shown) << c.stored;
}

TEST(OutputTextTest, ColumnsCountWhatATerminalShows)
{
    EXPECT_EQ(OutputText::Columns("abc"), 3u);
    EXPECT_EQ(OutputText::Columns("\xe6\x97\xa5\xe6\x9c\xac"), 4u); // two wide ideographs
    EXPECT_EQ(OutputText::Columns("e\xcc\x81"), 1u); // e and a combining acute
    EXPECT_EQ(OutputText::Columns(""), 0u);

    EXPECT_EQ(OutputText::Fit("short", 10), "short");
    EXPECT_EQ(OutputText::Fit("abcdefghij", 5), "abcd\xe2\x80\xa6");
    // A wide character that would straddle the edge is left out whole.
    EXPECT_EQ(OutputText::Fit("a\xe6\x97\xa5\xe6\x9c\xac", 4), "a\xe6\x97\xa5\xe2\x80\xa6");
    // The ellipsis takes one column but three bytes, so 47 letters remain and the result is 50
    // bytes long.
    EXPECT_EQ(OutputText::Columns(OutputText::Fit(std::string(100, 'x'), 48)), 48u);
}

TEST(OutputTextTest, TsvAndJsonEscapeWhatWouldBreakTheirFormat)
{
    EXPECT_EQ(OutputText::ForTsv(BString("a\tb\nc\rd\\e\x01\x7f")), "a\\tb\\nc\\rd\\\\e\\x01\\x7f");
    EXPECT_EQ(OutputText::ForTsv(BString("\xff")), "\xff");
    struct Case {
        const char* what;
        const char* text;
        const char* tsv;
    } cases[] = {
        { "the first and last C1 controls, byte by byte", "a\xc2\x80z\xc2\x9f", "a\\xc2\\x80z\\xc2\\x9f" },
        { "the first character past them stays", "\xc2\xa0", "\xc2\xa0" },
        { "continuation bytes of other characters stay", "\xe2\x82\xac \xf0\x9f\x98\x80 \xc3\xa9",
            "\xe2\x82\xac \xf0\x9f\x98\x80 \xc3\xa9" },
        { "a lone byte that Latin-1 reads as C1", "x\x85y\x9b", "x\\x85y\\x9b" },
        { "a cut sequence: its byte that Latin-1 reads as C1", "\xe2\x80", "\xe2\\x80" },
        { "a lone byte past C1 stays", "\xa9", "\xa9" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(OutputText::ForTsv(BString(c.text)), c.tsv) << c.what;
    EXPECT_EQ(OutputText::ForJson(BString("q\"b\\n\n\x01\xff")), "\"q\\\"b\\\\n\\n\\u0001\xef\xbf\xbd\"");
    EXPECT_EQ(OutputText::ForJson(BString("")), "\"\"");
}
