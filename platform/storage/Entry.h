#pragma once

#include <support/String.h>
#include <support/SupportDefs.h>

// A reference to a file by its absolute folder and its leaf name; the file need not exist.
struct entry_ref {
    entry_ref() = default;
    entry_ref(const char* directory, const char* name);

    // The absolute path: directory, '/', name.
    BString Path() const;
    bool operator==(const entry_ref& other) const { return directory == other.directory && name == other.name; }
    bool operator!=(const entry_ref& other) const { return !(*this == other); }

    BString directory;
    BString name;
};

// Makes a ref for a path; a relative path is taken against the current working directory. The leaf
// is not resolved, so a link stays a link. B_BAD_VALUE for an empty path or one without a leaf name.
status_t get_ref_for_path(const char* path, entry_ref* ref);

// An entry in a folder, named by a ref; links are not followed. A ref whose folder is not absolute or whose
// name is not one leaf (empty, holding a slash or a NUL, "." or "..") gives B_BAD_VALUE.
class BEntry {
public:
    BEntry() = default;
    explicit BEntry(const entry_ref* ref, bool traverse = false);
    explicit BEntry(const char* path, bool traverse = false);

    status_t SetTo(const entry_ref* ref, bool traverse = false);
    status_t SetTo(const char* path, bool traverse = false);
    status_t InitCheck() const { return fStatus; }
    bool Exists() const;

    // Copies the leaf name, NUL included, into a buffer of B_FILE_NAME_LENGTH bytes.
    status_t GetName(char* buffer) const;
    status_t GetPath(BString* path) const;
    status_t GetRef(entry_ref* ref) const;

private:
    entry_ref fRef;
    status_t fStatus = B_NO_INIT;
};
