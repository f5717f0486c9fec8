#pragma once

#include <storage/AtomicFile.h>
#include <support/String.h>
#include <support/SupportDefs.h>

#include <string>
#include <vector>

// A small text file of one setting or one record a line: the settings people write ("key = value") and
// the state files the programs keep ("key value"). It reads the file, cuts it into lines (a last line
// without a newline is a line like the others), drops comments and blank lines by the caller's rule and
// splits each line into its key and its value; what a key means, unknown and repeated keys included,
// is the caller's. Line numbers count every line of the file, comments and blank ones too.
//
// An object reads one file; it is not shared between threads.
class KeyValueFile {
public:
    // How a line splits.
    enum class Form {
        // At the first '=', key and value trimmed of white space; a line without one is not split.
        kEquals,
        // At the first space, key and value exactly as written (the value empty when there is none).
        kSpace,
    };
    // Which text is a comment, taken off before a line is looked at.
    enum class Comments {
        kNone,
        // A line whose first character other than white space is '#'.
        kWholeLine,
        // From any '#' to the end of its line.
        kFromHash,
    };

    struct Line {
        size_t number = 0; // 1 for the file's first line
        std::string text; // the line as written, without its newline
        std::string key;
        std::string value;
        bool split = false; // false for a kEquals line without '=' (key and value are then empty)
    };

    // With header, the file's first line is no setting: Header() has it exactly as written.
    KeyValueFile(Form form, Comments comments, bool header = false);

    // Reads the file at path (through a link unless links says otherwise), at most maxSize bytes, then
    // Parse()s it. B_ENTRY_NOT_FOUND when there is none; AtomicFile's status when it cannot be read, and
    // no lines.
    status_t Read(const char* path, size_t maxSize, atomic_file_links links = B_FOLLOW_LINKS);
    // The file Read() read: the path itself, or where its link leads.
    const BString& Target() const { return fTarget; }

    // Cuts content into lines, as Read() does with the file's.
    void Parse(const std::string& content);

    // False for a file with no line at all (empty), when there is a header.
    bool HasHeader() const { return fHasHeader; }
    const std::string& Header() const { return fHeader; }
    // The lines that are neither comments nor blank, in the file's order.
    const std::vector<Line>& Lines() const { return fLines; }

private:
    bool Take(Line* line) const;

    Form fForm;
    Comments fComments;
    bool fWantHeader;
    BString fTarget;
    bool fHasHeader = false;
    std::string fHeader;
    std::vector<Line> fLines;
};
