#pragma once

#include <support/String.h>
#include <support/SupportDefs.h>

struct entry_ref;

// What a folder's entry is, as the listing saw it; a link is a link, never what it points to.
enum node_kind : uint8 {
    B_NODE_UNKNOWN,
    B_NODE_FILE,
    B_NODE_DIRECTORY,
    B_NODE_LINK,
    B_NODE_OTHER, // a FIFO, socket or device
};

// A folder opened for listing its entries, "." and ".." left out, in the folder's own order. A link at the
// leaf is not followed: opening one gives B_LINK_LIMIT, a file B_NOT_A_DIRECTORY. The kind of an entry
// comes from the listing itself where the file system gives it, else from lstat. Used by one thread at a
// time; two BDirectory objects on the same folder are independent.
class BDirectory {
public:
    BDirectory();
    explicit BDirectory(const char* path);
    ~BDirectory();
    BDirectory(const BDirectory&) = delete;
    BDirectory& operator=(const BDirectory&) = delete;

    status_t SetTo(const char* path);
    // A subfolder of an open folder by its leaf name, opened relative to the parent's descriptor, so that a
    // folder renamed or replaced by a link meanwhile is never followed. Path() is the parent's path and name.
    status_t SetTo(const BDirectory& parent, const char* name);
    void Unset();
    status_t InitCheck() const { return fStatus; }

    // The next entry: its leaf name and kind. B_ENTRY_NOT_FOUND after the last one.
    status_t GetNextEntry(BString* name, node_kind* kind);
    status_t GetNextRef(entry_ref* ref);
    status_t Rewind();
    // The entries left after a Rewind; the listing starts over afterwards.
    int32 CountEntries();

    // The absolute path the folder was opened at.
    const BString& Path() const { return fPath; }
    // For reading the entries' attributes relative to the folder (openat and so on); -1 when not open.
    int FileDescriptor() const;

private:
    void* fDir = nullptr; // DIR*
    BString fPath;
    status_t fStatus = B_NO_INIT;
};
