#include "sync/engine/SyncReport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// What a server chose, a summary of megabytes or thousands of bad items, cannot flood the output: each line is
// cut at a character's start, and each kind names so many lines, then how many more.
TEST(SyncReport, LinesAreBoundedInLengthAndNumber)
{
    SyncReport report;
    report.conflicts.push_back("\"" + std::string(100'000, 'x') + "\"");
    // Two bytes a character after "note: ", six: the cut at byte 997 falls inside one, and goes back to its start.
    std::string accents;
    for (int i = 0; i < 2'000; i++)
        accents += "\xC3\xA9";
    report.notes.push_back(accents);
    for (size_t i = 0; i < SyncReport::kMostLines + 150; i++)
        report.skipped.push_back("/c/" + std::to_string(i) + ".ics: not UTF-8");
    report.errors.push_back(std::string(SyncReport::kLongestLine - 7, 'e'));

    const std::vector<std::string> lines = report.Lines();
    ASSERT_EQ(lines.size(), 1 + 1 + SyncReport::kMostLines + 1 + 1 + 1);
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), SyncReport::kLongestLine) << line.substr(0, 40);
    }
    EXPECT_EQ(lines[1].substr(lines[1].size() - 3), "\xE2\x80\xA6");
    EXPECT_EQ(lines[1].rfind("conflict: \"xx", 0), 0u);
    EXPECT_EQ(lines[2], "left on the server: /c/0.ics: not UTF-8");
    EXPECT_EQ(lines[1 + 1 + SyncReport::kMostLines], "left on the server: and 150 more");
    const std::string& note = lines[lines.size() - 2];
    EXPECT_EQ(note.substr(note.size() - 3), "\xE2\x80\xA6");
    EXPECT_EQ(note.size(), 6 + 990 + 3u) << "cut between two characters";
    EXPECT_EQ(lines.back(), "error: " + std::string(SyncReport::kLongestLine - 7, 'e'))
        << "a line that fits stays whole";
}
