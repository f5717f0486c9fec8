#pragma once

#include <app/Message.h>
#include <support/String.h>
#include <support/SupportDefs.h>

#include <functional>
#include <mutex>

// The settings file: one flattened message whose fields belong to several parts of the program (the
// registry's "categories", the windows' own) and to other programs. No display and no Qt: the
// application and the command-line tool use it alike, each process with one object per file.
//
// Readers take the file as it is (Load); it is only ever replaced whole (AtomicFile), so nobody reads
// half of one. Writers go through Update only: under an exclusive lock that every process using this
// class takes (flock on the file's folder, waited for a few seconds at most), Update reads the file's
// current contents, lets the change edit that message, and replaces the file with the result. Two
// writers (two instances, the command-line tool) thus never undo each other's changes, and fields that
// the change does not touch are written back exactly as they were read. A change that leaves the message
// as it was writes nothing.
//
// A file that exists but does not load (cut short, another format, not readable, over 64 MiB) is left
// alone by Load, and by Update as long as nothing changes. An Update that changes something first keeps
// it beside itself as "NAME.bad" (replacing an older one) and says so in one line on stderr, then applies
// the change to the last contents this object loaded or wrote (an empty message with code 0 at first)
// and gives the new file the old one's permission bits plus read and write for its owner. A missing file
// counts as an empty message with code 0.
//
// The path may be a link to the file (see AtomicFile): the file it names is read and replaced. A path
// that is or names anything but a regular file (a link to /dev/null) is never written: Update gives
// B_NOT_ALLOWED and the node stays as it is.
//
// Any thread may use the object; its operations run one at a time.
class SettingsFile {
public:
    // The user's settings file, GetDefaultPath's.
    SettingsFile();
    explicit SettingsFile(const char* path);
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    // B_OK once there is a path (the settings folder could be found or made).
    status_t InitCheck() const { return fStatus; }
    const BString& Path() const { return fPath; }

    // The file's name in the user's settings folder.
    static constexpr const char* kFileName = "wendlow_settings";

    // kFileName in the user's settings folder (made when missing).
    static status_t GetDefaultPath(BString* path);

    // Reads the file into settings, which is left as it was on failure: B_ENTRY_NOT_FOUND when there is
    // none, B_BAD_DATA when it is no flattened message, B_NOT_ALLOWED when it is no regular file, the
    // read's status otherwise.
    status_t Load(BMessage* settings);

    // Edits the message in place; anything but B_OK abandons the update and is what Update returns.
    using Change = std::function<status_t(BMessage* settings)>;
    // Applies the change to the file's current contents and replaces the file with the result, as above.
    // On B_OK, result (when given) is what the file holds now. With create, a missing file is written
    // even when the change leaves the message as it was.
    status_t Update(const Change& change, BMessage* result = nullptr, bool create = false);

private:
    status_t Lock(int* folderFd) const;
    status_t KeepUnloadable(const BString& target, status_t why) const;

    BString fPath;
    status_t fStatus;
    std::mutex fMutex; // serialises Load and Update in this process
    BMessage fLast; // guarded by fMutex: what was last loaded or written
};
