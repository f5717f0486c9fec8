/*
 * Checks how KeyValueFile cuts text into numbered key and value lines, and what it holds after
 * reading from disk. A table of cases runs Parse under both forms, the three comment rules and
 * with or without a header; SeenIn copies the result into comparable values. The remaining tests
 * reuse one object for several contents, because each Parse or Read must replace the last result,
 * even when it fails.
 */
#include "keyvalue/KeyValueFile.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Form = KeyValueFile::Form;
using Comments = KeyValueFile::Comments;

// A copy of the fields of a parsed line that the tests compare. The defaulted operator== lets
// whole vectors be compared in one EXPECT_EQ.
struct Seen {
    size_t number;
    std::string key;
    std::string value;
    bool split;
    bool operator==(const Seen&) const = default;
};

// GoogleTest finds PrintTo through the namespace of its argument and uses it in failure messages.
// The brackets make stray spaces in a key or value visible.
void PrintTo(const Seen& seen, std::ostream* out)
{
    *out << seen.number << ":[" << seen.key << "][" << seen.value << "]" << (seen.split ? "" : " unsplit");
}

std::vector<Seen> SeenIn(const KeyValueFile& file)
{
    std::vector<Seen> seen;
    for (const KeyValueFile::Line& line : file.Lines())
        seen.push_back({ line.number, line.key, line.value, line.split });
    return seen;
}

struct Case {
    const char* name;
    Form form;
    Comments comments;
    bool header;
    std::string content;
    std::vector<Seen> lines;
    std::optional<std::string> headerLine = std::nullopt; // nullopt: no header seen
};

// With kEquals the first "=" splits and both sides are trimmed, so "cmd = a=b =" gives "cmd" and
// "a=b =". A line without "=" is kept, empty and marked unsplit. With kSpace the first space
// splits and nothing is trimmed; a line without a space is all key and still counts as split.
// Blank lines and comments give no entry but are counted, so numbers match the file. A header is
// taken as written, before comments are looked for, and an empty file has none.
const Case kCases[] = {
    { "trimmed", Form::kEquals, Comments::kNone, false, "  key \t=  two words  \n",
        { { 1, "key", "two words", true } } },
    { "last line without newline", Form::kEquals, Comments::kNone, false, "a = 1\nb = 2",
        { { 1, "a", "1", true }, { 2, "b", "2", true } } },
    { "repeated keys in order", Form::kEquals, Comments::kNone, false, "a = 1\na = 2\n",
        { { 1, "a", "1", true }, { 2, "a", "2", true } } },
    { "no equals sign", Form::kEquals, Comments::kNone, false, "just words\n", { { 1, "", "", false } } },
    { "first equals sign splits", Form::kEquals, Comments::kNone, false, "cmd = a=b =\n",
        { { 1, "cmd", "a=b =", true } } },
    { "empty key and value", Form::kEquals, Comments::kNone, false, " = \n", { { 1, "", "", true } } },
    { "carriage return trimmed", Form::kEquals, Comments::kNone, false, "a = 1\r\n", { { 1, "a", "1", true } } },
    { "blank lines counted", Form::kEquals, Comments::kNone, false, "\n \t\n\na = 1\n", { { 4, "a", "1", true } } },
    { "whole-line comments", Form::kEquals, Comments::kWholeLine, false,
        "# note\n   # indented = no\nurl = http://h/p#part\n", { { 3, "url", "http://h/p#part", true } } },
    { "from hash", Form::kEquals, Comments::kFromHash, false, "snooze = 5m # five\n# all = x\nbare # = x\n",
        { { 1, "snooze", "5m", true }, { 3, "", "", false } } },
    { "no comments", Form::kEquals, Comments::kNone, false, "# a = b\n", { { 1, "# a", "b", true } } },
    { "space as written", Form::kSpace, Comments::kNone, false, "snooze  5 /p q \n",
        { { 1, "snooze", " 5 /p q ", true } } },
    { "space missing", Form::kSpace, Comments::kNone, false, "shown-until\n", { { 1, "shown-until", "", true } } },
    { "leading space", Form::kSpace, Comments::kNone, false, " key v", { { 1, "", "key v", true } } },
    { "tab is no separator", Form::kSpace, Comments::kNone, false, "key\tv\n", { { 1, "key\tv", "", true } } },
    { "header", Form::kSpace, Comments::kNone, true, "magic 1\nx y\n", { { 2, "x", "y", true } }, "magic 1" },
    { "header as written", Form::kSpace, Comments::kNone, true, " magic  1 \n", {}, " magic  1 " },
    { "blank header", Form::kSpace, Comments::kNone, true, "\nmagic 1\n", { { 2, "magic", "1", true } }, "" },
    { "comment as header", Form::kEquals, Comments::kWholeLine, true, "# a = b\nc = d", { { 2, "c", "d", true } },
        "# a = b" },
    { "empty file", Form::kSpace, Comments::kNone, true, "", {} },
    { "one newline", Form::kEquals, Comments::kNone, false, "\n", {} },
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class KeyValueFileCase : public testing::TestWithParam<Case> { };

TEST_P(KeyValueFileCase, Parses)
{
    const Case& c = GetParam();
    KeyValueFile file(c.form, c.comments, c.header);
    file.Parse(c.content);
    EXPECT_EQ(SeenIn(file), c.lines);
    EXPECT_EQ(file.HasHeader(), c.headerLine.has_value());
    if (c.headerLine) {
        EXPECT_EQ(file.Header(), *c.headerLine);
    }
}

// Test names may hold only letters, digits and underscores, so "no equals sign" becomes
// "no_equals_sign". Case names must still differ after that. The cast is needed because isalnum is
// undefined for negative char values.
INSTANTIATE_TEST_SUITE_P(Lines, KeyValueFileCase, testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    for (char c : std::string(info.param.name))
        name += isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

TEST(KeyValueFileTest, ParseForgetsTheLastContent)
{
    KeyValueFile file(Form::kSpace, Comments::kNone, true);
    file.Parse("magic\na b\n");
    file.Parse("");
    EXPECT_FALSE(file.HasHeader());
    EXPECT_TRUE(file.Lines().empty());
}

// Returns void because the ASSERT macros need it. A failed one leaves only this helper, and the
// calling test goes on.
void WriteBytes(const std::string& path, const std::string& bytes)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

TEST(KeyValueFileTest, ReadsTheFile)
{
    TempFolder folder;
    const std::string path = folder / "settings";
    WriteBytes(path, "# kept aside\na = 1\nb=2");
    KeyValueFile file(Form::kEquals, Comments::kWholeLine);
    ASSERT_EQ(file.Read(path.c_str(), 1024), B_OK);
    EXPECT_EQ(SeenIn(file), (std::vector<Seen> { { 2, "a", "1", true }, { 3, "b", "2", true } }));
    EXPECT_EQ(file.Target().Std(), path);
}

TEST(KeyValueFileTest, FailedReadsLeaveNoLines)
{
    TempFolder folder;
    const std::string path = folder / "state";
    const std::string link = folder / "link";
    WriteBytes(path, "magic\na b\n");
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    KeyValueFile file(Form::kSpace, Comments::kNone, true);

    // A good read fills the object first, so the empty result after the failure shows that the old
    // lines and header were cleared, not that there were none.
    ASSERT_EQ(file.Read(path.c_str(), 1024), B_OK);
    EXPECT_EQ(file.Lines().size(), 1u);
    EXPECT_EQ(file.Read((folder / "missing").c_str(), 1024), B_ENTRY_NOT_FOUND);
    EXPECT_TRUE(file.Lines().empty());
    EXPECT_FALSE(file.HasHeader());

    ASSERT_EQ(file.Read(path.c_str(), 1024), B_OK);
    // The file has 10 bytes and the limit is 4. It must be refused as a whole, not cut to the part
    // that fits.
    EXPECT_NE(file.Read(path.c_str(), 4), B_OK) << "larger than allowed";
    EXPECT_TRUE(file.Lines().empty());

    EXPECT_EQ(file.Read(link.c_str(), 1024, B_DONT_FOLLOW_LINKS), B_NOT_ALLOWED);
    EXPECT_TRUE(file.Lines().empty());
    // Links are followed by default, and Target then names the file that was read, not the link.
    ASSERT_EQ(file.Read(link.c_str(), 1024), B_OK);
    EXPECT_EQ(file.Target().Std(), path);
    EXPECT_EQ(SeenIn(file), (std::vector<Seen> { { 2, "a", "b", true } }));
}

} // namespace
