#include <support/Utf8Text.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// U+FFFD, n times.
std::string Replaced(int n)
{
    std::string text;
    for (int i = 0; i < n; i++)
        text += "\xEF\xBF\xBD";
    return text;
}

std::string Shown(const std::string& bytes)
{
    std::string shown;
    char hex[8];
    for (unsigned char c : bytes) {
        snprintf(hex, sizeof(hex), "%02x ", c);
        shown += hex;
    }
    return shown;
}

} // namespace

TEST(Utf8TextTest, AcceptsWhatRfc3629AllowsAndReplacesEachBadByte)
{
    using namespace std::string_literals;
    struct Case {
        std::string text;
        size_t first; // the length of the sequence at byte 0
        bool valid;
        std::string repaired;
    } cases[] = {
        { "plain", 1, true, "plain" },
        { "a\0b"s, 1, true, "a\0b"s },
        { "\0"s, 1, true, "\0"s },
        // The first and last of each length.
        { "\x7F", 1, true, "\x7F" },
        { "\xC2\x80", 2, true, "\xC2\x80" },
        { "\xDF\xBF", 2, true, "\xDF\xBF" },
        { "\xE0\xA0\x80", 3, true, "\xE0\xA0\x80" },
        { "\xEF\xBF\xBF", 3, true, "\xEF\xBF\xBF" },
        { "\xF0\x90\x80\x80", 4, true, "\xF0\x90\x80\x80" },
        { "\xF4\x8F\xBF\xBF", 4, true, "\xF4\x8F\xBF\xBF" }, // U+10FFFF
        // Overlong forms, NUL's among them.
        { "\xC0\x80", 0, false, Replaced(2) },
        { "\xC0\xAF", 0, false, Replaced(2) },
        { "\xC1\xBF", 0, false, Replaced(2) },
        { "\xE0\x80\xAF", 0, false, Replaced(3) },
        { "\xE0\x9F\xBF", 0, false, Replaced(3) },
        { "\xF0\x8F\xBF\xBF", 0, false, Replaced(4) },
        // Surrogates, alone and as a pair written the CESU-8 way; their neighbours are fine.
        { "\xED\x9F\xBF", 3, true, "\xED\x9F\xBF" },
        { "\xED\xA0\x80", 0, false, Replaced(3) },
        { "\xED\xBF\xBF", 0, false, Replaced(3) },
        { "\xED\xA0\xBD\xED\xB8\x80", 0, false, Replaced(6) },
        { "\xEE\x80\x80", 3, true, "\xEE\x80\x80" },
        // Past U+10FFFF: U+10FFFF+1, a lead byte beyond F4, the five-byte form.
        { "\xF4\x90\x80\x80", 0, false, Replaced(4) },
        { "\xF5\x80\x80\x80", 0, false, Replaced(4) },
        { "\xF8\x88\x80\x80\x80", 0, false, Replaced(5) },
        { "\xFF", 0, false, Replaced(1) },
        // Cut short: at the end, before ASCII, before another sequence.
        { "\xC3", 0, false, Replaced(1) },
        { "\xE2\x82", 0, false, Replaced(2) },
        { "\xF0\x9F\x98", 0, false, Replaced(3) },
        { "\xE2\x82x", 0, false, Replaced(2) + "x" },
        { "\xE2\x82\xC3\xA9", 0, false, Replaced(2) + "\xC3\xA9" },
        // A continuation byte with nothing before it.
        { "\x80", 0, false, Replaced(1) },
        { "caf\xE9 ok", 1, false, "caf" + Replaced(1) + " ok" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Shown(c.text));
        EXPECT_EQ(Utf8Text::SequenceLength(c.text, 0), c.first);
        EXPECT_EQ(Utf8Text::IsValid(c.text), c.valid);
        const std::string repaired = Utf8Text::Repaired(c.text);
        EXPECT_EQ(Shown(repaired), Shown(c.repaired));
        EXPECT_TRUE(Utf8Text::IsValid(repaired));
        EXPECT_EQ(Utf8Text::SequenceLength(c.text, c.text.size()), 0u) << "past the end is no sequence";
    }
}

TEST(Utf8TextTest, ASequenceIsMeasuredWhereItStandsNotFromTheStart)
{
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xE2\x82";
    const size_t expected[] = { 1, 2, 0, 3, 0, 0, 4, 0, 0, 0, 0, 0 };
    ASSERT_EQ(std::size(expected), text.size());
    for (size_t i = 0; i < text.size(); i++)
        EXPECT_EQ(Utf8Text::SequenceLength(text, i), expected[i]) << "at byte " << i;
}

TEST(Utf8TextTest, ASequenceCutShortByTheEndOfAViewIsNoSequence)
{
    // The bytes after the view are the rest of the sequence: they must not be read.
    const char bytes[] = "\xE2\x82\xAC\xF0\x9F\x98\x80";
    EXPECT_TRUE(Utf8Text::IsValid(std::string_view(bytes, 7)));
    EXPECT_FALSE(Utf8Text::IsValid(std::string_view(bytes, 2)));
    EXPECT_FALSE(Utf8Text::IsValid(std::string_view(bytes, 6)));
    EXPECT_EQ(Utf8Text::SequenceLength(std::string_view(bytes, 6), 3), 0u);
    EXPECT_EQ(Utf8Text::Repaired(std::string_view(bytes, 2)), "\xEF\xBF\xBD\xEF\xBF\xBD");
}
