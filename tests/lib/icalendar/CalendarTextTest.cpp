/*
 * Checks the text layer that sits around the calendar parser and serialiser: folding and
 * unfolding, escaping of category names, cleaning of characters, preparation of input and repair
 * of badly folded line ends. Most tests run a table of inputs with the exact octets expected, and
 * where an operation has an inverse they also go back to the start. The last test reaches the
 * repair through CalendarMapping, with an item whose UID provokes the bad fold.
 */
#include "icalendar/CalendarText.h"
#include "icalendar/CalendarMapping.h"

#include <support/Utf8Text.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Splits at CRLF without unfolding. A last piece without a line end is kept, and text that ends in
// CRLF yields no empty line after it.
std::vector<std::string> PhysicalLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::string Repeated(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; i++)
        text += piece;
    return text;
}

} // namespace

TEST(CalendarTextTest, FoldsAt75OctetsNeverInsideACharacterAndUnfoldsBack)
{
    // "SUMMARY:" takes 8 octets, so 67 more make exactly 75 and 68 more need a fold. The last
    // three lines use characters of 2, 3 and 4 octets, with prefixes of 8, 9 and 10. The 2-octet
    // one would be cut at octet 75, as 67 is odd; the 3-octet one fits the first line exactly (9 +
    // 22 * 3 = 75) but not the next, where the leading space leaves 74.
    const std::string lines[] = {
        "SUMMARY:short",
        "SUMMARY:" + std::string(67, 'x'), // 75 octets: not folded
        "SUMMARY:" + std::string(68, 'x'),
        "DESCRIPTION:" + std::string(500, 'y'),
        "SUMMARY:" + Repeated("\xC3\xA9", 80),
        "SUMMARY:x" + Repeated("\xE2\x82\xAC", 60),
        "SUMMARY:xy" + Repeated("\xF0\x9F\x98\x80", 50),
    };
    for (const std::string& line : lines) {
        // Text already in the buffer shows that folding counts from the start of the line and not
        // of the buffer.
        std::string text = "BEFORE\r\n";
        CalendarText::AppendFolded(line, &text);
        ASSERT_EQ(text.rfind("BEFORE\r\n", 0), 0u) << "appends";
        ASSERT_GE(text.size(), 2u);
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
        // Drops the 8 octets of the BEFORE line and the final CRLF, 10 in all.
        const std::vector<std::string> physical = PhysicalLines(text.substr(8, text.size() - 10));
        EXPECT_EQ(physical.size() == 1, line.size() <= 75) << line;
        for (size_t i = 0; i < physical.size(); i++) {
            EXPECT_LE(physical[i].size(), 75u) << line;
            // A continuation line begins with the space that marks the fold; the first line must
            // not, or it would read as a continuation.
            EXPECT_EQ(i > 0, !physical[i].empty() && physical[i][0] == ' ') << line;
            EXPECT_TRUE(Utf8Text::IsValid(physical[i])) << "a character split at line " << i << " of " << line;
        }
        // Unfolding also takes off the final line end, so the result equals the input line itself.
        EXPECT_EQ(CalendarText::Unfolded(text.substr(8)), line);
    }
}

TEST(CalendarTextTest, CategoryNamesComeBackWholeThroughTheirEscapes)
{
    // The comma separates names, so a comma inside a name is escaped: "a,b" and "c" become a\,b,c.
    // The backslash is doubled as well, since a name that ends in one would otherwise escape the
    // separator after it.
    struct Case {
        std::vector<std::string> names;
        const char* joined;
    } cases[] = {
        { { "Work" }, "Work" },
        { { "Work", "Home" }, "Work,Home" },
        { { "a,b", "c" }, "a\\,b,c" },
        { { "semi;colon" }, "semi\\;colon" },
        { { "back\\slash", "end\\" }, "back\\\\slash,end\\\\" },
        { { "two\nlines" }, "two\\nlines" },
        { { "caf\xC3\xA9" }, "caf\xC3\xA9" },
    };
    for (const Case& c : cases) {
        const BString joined = CalendarText::JoinCategories(c.names);
        EXPECT_EQ(joined.Std(), c.joined);
        EXPECT_EQ(CalendarText::SplitCategories(joined), c.names) << c.joined;
    }
    // Empty text means no categories, not one category with an empty name.
    EXPECT_TRUE(CalendarText::SplitCategories(BString()).empty());
}

TEST(CalendarTextTest, CleanKeepsTextAndLineBreaksAndReplacesWhatACalendarCannotHold)
{
    // A character that cannot be kept becomes U+FFFD (EF BF BD) and sets the flag. Turning CRLF or
    // CR into LF does not set it, because no text is lost. The invalid pair C0 AF gives two
    // replacements, one per octet.
    struct Case {
        std::string text;
        std::string clean;
        bool changed;
    } cases[] = {
        { "plain\ttext", "plain\ttext", false },
        { "one\r\ntwo\rthree\nfour", "one\ntwo\nthree\nfour", false },
        { "bell\x07", "bell\xEF\xBF\xBD", true },
        { "del\x7F", "del\xEF\xBF\xBD", true },
        { std::string("nul\0!", 5), "nul\xEF\xBF\xBD!", true },
        { "caf\xE9", "caf\xEF\xBF\xBD", true },
        { "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", true },
        { "\xF0\x9F\x98\x80 \xE2\x82\xAC", "\xF0\x9F\x98\x80 \xE2\x82\xAC", false },
    };
    for (const Case& c : cases) {
        bool changed = false;
        EXPECT_EQ(CalendarText::Clean(c.text, &changed), c.clean) << c.text;
        EXPECT_EQ(changed, c.changed) << c.text;
    }
}

TEST(CalendarTextTest, TheParserGetsJoinedLinesOneCategoryALineAndNoDeepNesting)
{
    std::string text;
    // The input mixes LF and CRLF, folds with a space and with a tab, and has no final line end.
    // Commas split CATEGORIES unless they are escaped or, as in "x:y,z", inside a quoted
    // parameter; the parameter is repeated on both resulting lines.
    ASSERT_TRUE(CalendarText::PrepareForParser("BEGIN:VCALENDAR\nSUMMARY:fol\r\n ded\r\n\tagain\r\n"
                                               "CATEGORIES:a,b\\,c\r\nCATEGORIES;X-P=\"x:y,z\":d,e\r\nEND:VCALENDAR",
        8, &text));
    EXPECT_EQ(text,
        "BEGIN:VCALENDAR\r\nSUMMARY:foldedagain\r\nCATEGORIES:a\r\nCATEGORIES:b\\,c\r\n"
        "CATEGORIES;X-P=\"x:y,z\":d\r\nCATEGORIES;X-P=\"x:y,z\":e\r\nEND:VCALENDAR\r\n");

    // Opens depth components inside one another before closing any.
    auto nested = [](size_t depth) {
        std::string calendar;
        for (size_t i = 0; i < depth; i++)
            calendar += "BEGIN:X\r\n";
        for (size_t i = 0; i < depth; i++)
            calendar += "END:X\r\n";
        return calendar;
    };
    // The limit is inclusive: 8 levels pass and a ninth is refused.
    EXPECT_TRUE(CalendarText::PrepareForParser(nested(8), 8, &text));
    EXPECT_FALSE(CalendarText::PrepareForParser(nested(9), 8, &text));
    // Nesting counts what is open at once, not how many components there are.
    EXPECT_TRUE(CalendarText::PrepareForParser(nested(8) + nested(8), 8, &text));
}

TEST(CalendarTextTest, ALineEndSplitByAFoldIsPutBackWhole)
{
    // CR CR LF space LF is a line end with a fold (CR LF space) pushed between its CR and LF.
    // Taking out those three octets leaves CR LF. The first case also has a proper fold after
    // "UID:", which must survive.
    struct Case {
        const char* serialised;
        const char* mended;
    } cases[] = {
        { "UID:\r\n rbb\\\\0\r\r\n \nDTSTAMP:1\r\n", "UID:\r\n rbb\\\\0\r\nDTSTAMP:1\r\n" },
        { "A:1\r\r\n \nB:2\r\r\n \n", "A:1\r\nB:2\r\n" },
        // Folds that are whole stay as they are.
        { "SUMMARY:a\r\n b\r\n", "SUMMARY:a\r\n b\r\n" },
        { "", "" },
    };
    for (const Case& c : cases) {
        std::string text = c.serialised;
        CalendarText::MendFolds(&text);
        EXPECT_EQ(text, c.mended) << c.serialised;
    }
}

// libical folds the UID of this calendar between the CR and the LF of its line end.
TEST(CalendarTextTest, AnExportOfALineEndingOnTheFoldImportsAgain)
{
    // Ten backslashes, doubled as iCalendar text, bring this value to 1 + 20 + 3 + 48 + 1 = 73
    // octets, so the line end falls on the fold.
    const std::string uid = "r" + std::string(9, '\\') + "\xef\xbf\xbd" + std::string(48, 'b') + "\\0";
    CalendarItem item;
    item.kind = CalendarItem::Kind::kAppointment;
    item.uid = uid.c_str();
    item.start = 1735725600;
    item.end = 1735729200;
    std::string text;
    CalendarMapping::AppendComponent(item, &text);
    EXPECT_EQ(text.find("\r\r"), std::string::npos) << text;
    EXPECT_EQ(CalendarText::Unfolded(text).find("\r\r"), std::string::npos);
}
