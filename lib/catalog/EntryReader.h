#pragma once

#include "catalog/EntryRow.h"

#include <support/SupportDefs.h>

// What reading one file gave. ENTRY here is a task or an appointment (a record's file), not the kit's
// file-system entry, which every file and folder is.
enum entry_read : uint8 {
    READ_ENTRY, // a task or an appointment: the row is filled
    READ_NOT_AN_ENTRY, // a file of another type or none, a folder, a link: not listed
    READ_UNREADABLE, // a file whose type could not be read (no permission, I/O error): counted, not listed
    READ_GONE, // nothing there any more
};

// Reads an entry file's MIME type ("user.mime_type": text/task or text/appointment) and then the
// attributes of its kind into a row. Never writes, never follows a link at the leaf, never blocks on a
// FIFO. Numbers are taken whatever their stored type code (not text), at least their width, as the records
// read them. Thread-safe: it keeps nothing.
class EntryReader {
public:
    static entry_read Read(const char* path, EntryRow* row);
    // The same for the file (the folder's listing entry, which may be no task or appointment) called name
    // in the open folder folderFd whose absolute path is folderPath; what the scanner uses, so that each
    // file is found relative to its folder.
    static entry_read ReadAt(int folderFd, const char* folderPath, const char* name, EntryRow* row);
    // ReadAt for a name the listing has already seen to be a regular file, which saves a stat. The text
    // fields in skipFields (entry_field bits) are not read: they stay empty, their bits clear.
    static entry_read ReadAtKnown(
        int folderFd, const char* folderPath, const char* name, bool regularFile, EntryRow* row, uint32 skipFields = 0);
};
