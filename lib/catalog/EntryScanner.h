#pragma once

#include "catalog/EntryRow.h"

#include <support/String.h>
#include <support/SupportDefs.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

// What a scan found besides its rows.
struct ScanSummary {
    // The top folder: B_OK, or why it could not be listed (B_ENTRY_NOT_FOUND, B_PERMISSION_DENIED,
    // B_NOT_A_DIRECTORY, B_LINK_LIMIT ...). Callers show it; an empty list alone says nothing.
    status_t status = B_NO_INIT;
    uint32 entries = 0; // rows handed out
    uint32 unreadable = 0; // files whose type or attributes could not be read
    uint32 unreadableFolders = 0; // subfolders that could not be listed
    std::vector<BString> unreadablePaths; // the files counted in unreadable, for a caller that names them
    bool canceled = false;
};

struct ScanOptions {
    // Reader threads; 0 picks one per core up to 8. A small folder is read on one thread regardless:
    // starting threads costs more than it saves below a few hundred files.
    int32 threads = 0;
    // Rows handed to a sink at a time.
    uint32 batchSize = 512;
    // Text fields (entry_field bits) left unread, empty with their bits clear: FIELD_DESCRIPTION for a
    // listing that neither shows nor searches descriptions saves one read a file.
    uint32 skipFields = 0;
    // The fields of kFieldsReadOnRequest to read as well.
    uint32 readFields = 0;
};

// Receives an asynchronous scan's rows in batches, on the scan's thread, and then the summary once. It
// must not delete its scanner.
class EntryScanSink {
public:
    virtual ~EntryScanSink();
    virtual void EntriesScanned(std::vector<EntryRow>&& batch) = 0;
    virtual void ScanFinished(const ScanSummary& summary) = 0;
};

// Finds the entries under a folder: the folder and its subfolders, those whose names begin with '.'
// skipped, links not followed; an entry is a file whose MIME type is text/task or text/appointment,
// whatever its name or folder. Files are read in parallel on reader threads, never on the caller's thread
// in Start, and never written. Rows come in no particular order (sort them, EntrySorter).
// Scan is synchronous (the calling thread lists folders and waits for the readers), for the command-line
// tool and the reminder service. Start runs a scan on a thread of its own and hands batches to a sink,
// for a window that must not wait; one scan at a time per scanner; Cancel and the destructor stop it and
// wait for its threads, after which the sink is called no more. Start, Cancel and Wait from the owner's
// thread only, never from the sink.
class EntryScanner {
public:
    EntryScanner();
    ~EntryScanner();
    EntryScanner(const EntryScanner&) = delete;
    EntryScanner& operator=(const EntryScanner&) = delete;

    static status_t Scan(
        const char* folder, std::vector<EntryRow>* rows, ScanSummary* summary, const ScanOptions& options = {});

    // B_BUSY while a scan runs.
    status_t Start(const char* folder, EntryScanSink* sink, const ScanOptions& options = {});
    void Cancel();
    void Wait();
    bool IsRunning() const;

private:
    struct Run;
    std::shared_ptr<Run> fRun;
    std::thread fThread;
};
