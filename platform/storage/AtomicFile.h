#pragma once

#include <support/String.h>
#include <support/SupportDefs.h>

#include <string>
#include <sys/types.h>

// A file that is only ever written whole: settings, state files. Replace never leaves a part of the new
// content at the path; after a crash or a failure at any moment the path holds the old file whole or
// the new one whole. The new content goes into a temporary file in the target's folder, is written in
// full and flushed, takes the permission bits of the old file (0600 when there was none), and is renamed
// over the target; then the folder is flushed, so that the rename itself survives a crash. On failure
// the temporary is removed and the old file is untouched.
//
// The path may be a symbolic link, through any number of links (relative ones taken from their own
// folder): the file it names is read and replaced, and the links stay. Only a regular file, or nothing
// yet, is written: a path that is or names anything else (a device node such as /dev/null, a folder, a
// pipe, a socket) gives B_NOT_ALLOWED, and nothing is created, renamed or opened for writing there.
//
// Built with B_DONT_FOLLOW_LINKS the path is taken as it is: a link there is refused (B_NOT_ALLOWED) as
// anything else that is no regular file, and neither it nor what it names is read or replaced. For a
// file that is a program's own, not the user's, where a link can only be a mistake or a trap.
//
// Entry files are never written this way: a rename would drop the attributes other programs put on them.
// The object is the caller's; two processes replacing one file must agree on a lock of their own, the
// last rename wins.
enum atomic_file_links { B_FOLLOW_LINKS, B_DONT_FOLLOW_LINKS };

class AtomicFile {
public:
    explicit AtomicFile(const char* path, atomic_file_links links = B_FOLLOW_LINKS);

    // B_OK when Replace may write; B_NOT_ALLOWED as above, B_LINK_LIMIT for a loop of links, B_BAD_VALUE
    // for an empty path, or why the path could not be examined.
    status_t InitCheck() const { return fStatus; }
    // The file that is read and replaced: the path itself, or the file its links name.
    const BString& Target() const { return fTarget; }
    // True when the target exists (as a regular file).
    bool Exists() const { return fExists; }

    // The permission bits the next Replace gives the new file: the old file's, 0600 when there is none,
    // or what SetMode asked for.
    mode_t Mode() const { return fModeSet ? fMode : fOldMode; }
    void SetMode(mode_t mode);

    // Reads the whole target, at most maxSize bytes. B_ENTRY_NOT_FOUND when there is no file yet,
    // B_BUFFER_OVERFLOW when it is longer, B_PERMISSION_DENIED when it may not be read.
    status_t Read(std::string* data, size_t maxSize) const;
    // Replaces the target by data as described above. The target is examined again first, so that what
    // appeared at the path since the constructor is not renamed over either.
    status_t Replace(const void* data, size_t size);

private:
    status_t Examine();

    BString fPath;
    atomic_file_links fLinks;
    BString fTarget;
    status_t fStatus;
    bool fExists;
    mode_t fOldMode;
    bool fModeSet;
    mode_t fMode;
};
