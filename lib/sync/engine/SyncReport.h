#pragma once

#include <cstddef>
#include <string>
#include <vector>

// What a sync did, in words a user understands: counts, then a line for each conflict, each item that
// could not be taken and each error. Failed() says that the run did not finish (the server could not be
// reached, refused the user, or answered wrongly): what was done stays done, and the next run goes on.
struct SyncReport {
    int uploaded = 0;
    int downloaded = 0;
    int deletedHere = 0;
    int deletedThere = 0;
    std::vector<std::string> conflicts;
    // Kept because one side changed what the other deleted.
    std::vector<std::string> kept;
    // Items of the server that are no entry (a journal, a time before the year 1): left alone there.
    std::vector<std::string> skipped;
    std::vector<std::string> errors;
    // Things worth knowing that are no fault (a kind that the account has no calendar for).
    std::vector<std::string> notes;
    bool failed = false;

    bool Failed() const { return failed || !errors.empty(); }
    // "3 uploaded, 2 downloaded, 1 deleted here, 1 conflict" or "nothing to do"; "... and 2 errors".
    std::string Summary() const;
    // The summary, then one line per conflict, kept item, skipped item, note and error: at most
    // kMostLines of each kind (then how many more), each cut to kLongestLine bytes, so that what a server
    // chose (a summary of megabytes, thousands of bad items) cannot flood the output.
    std::vector<std::string> Lines() const;

    static constexpr size_t kMostLines = 100;
    static constexpr size_t kLongestLine = 1000;
    // text, cut at a character's start to at most kLongestLine bytes, "…" at the end when cut.
    static std::string Shortened(const std::string& text);
};
