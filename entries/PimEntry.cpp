/*
 * Carries the rules shared by the entry records: how an id is chosen, how a file is opened for
 * saving, how attributes are read and written, and how a save ends. A derived Save calls
 * OpenForSave, then the write helpers, then FinishSave, passing the same id, fileMade and created
 * values through. Ids are decimal times in seconds, so a table of the last id taken per folder,
 * shared by the whole process under a lock, lets new records skip names already used.
 */
#include "entries/PimEntry.h"

#include "app/registry/CategoryRegistry.h"

#include <Entry.h>
#include <File.h>
#include <Node.h>
#include <NodeInfo.h>
#include <TypeConstants.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

// How far a new record's id may move on from its time when the names after it are taken.
const int kIdAttempts = 1000;

// The next decimal number after a decimal id; false for an id that is not a plain number.
bool NextId(BString* id)
{
    // Adds one to the text itself, so the length of the number is no limit. Trailing nines turn to
    // zeros and carry left: "1803888099" becomes "1803888100", and "999" leaves the loop as "000"
    // and becomes "1000".
    std::string digits = id->Std();
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    size_t position = digits.size();
    while (position > 0) {
        position--;
        if (digits[position] != '9') {
            digits[position]++;
            *id = BString(digits);
            return true;
        }
        digits[position] = '0';
    }
    *id = BString("1" + digits);
    return true;
}

// a < b for plain decimal numbers without leading zeros.
bool NumberBefore(const std::string& a, const std::string& b)
{
    // The shorter number is the smaller, which plain text order would get wrong: "999" comes
    // before "1000". At equal length, text order is number order.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The last id that a new record of this process took in each folder (by absolute path). Many new
// records within one second (an import) would otherwise each walk over every name taken before them.
std::mutex gLastIdLock;
std::map<std::string, std::string> gLastIds; // guarded by gLastIdLock

// Gives the key for gLastIds. A relative folder means another place once the working directory
// changes, so it is made absolute. An empty result means the directory is unknown, and the caller
// then does without the table.
std::string AbsoluteFolder(const char* folder)
{
    if (folder[0] == '/')
        return folder;
    // Given no buffer, getcwd allocates one, which is freed below.
    char* cwd = getcwd(nullptr, 0);
    if (cwd == nullptr)
        return std::string();
    std::string path = std::string(cwd) + "/" + folder;
    free(cwd);
    return path;
}

// Moves a candidate id past the last one this process took in the folder.
void SkipTakenIds(const std::string& folder, BString* candidate)
{
    std::lock_guard<std::mutex> lock(gLastIdLock);
    auto last = gLastIds.find(folder);
    // A candidate already beyond the last id stays as it is. An equal or smaller one moves on:
    // with 1803888004 taken last, 1803888000 becomes 1803888005.
    if (last == gLastIds.end() || NumberBefore(last->second, candidate->Std()))
        return;
    BString next(last->second);
    if (NextId(&next))
        *candidate = next;
}

void KeepLastId(const std::string& folder, const BString& id)
{
    std::lock_guard<std::mutex> lock(gLastIdLock);
    // A folder seen for the first time gets an empty entry here, hence the test for empty. The
    // stored id only grows, so threads arriving out of order cannot set it back.
    std::string& last = gLastIds[folder];
    if (last.empty() || NumberBefore(last, id.Std()))
        last = id.Std();
}

// A negative count is itself the error code; a write shorter than asked becomes B_IO_ERROR.
status_t CheckWrite(ssize_t written, size_t length)
{
    if (written < 0)
        return static_cast<status_t>(written);
    return static_cast<size_t>(written) == length ? B_OK : B_IO_ERROR;
}

} // namespace

PimEntry::PimEntry()
    : fModified(false)
{
}

PimEntry::~PimEntry() = default;

bool PimEntry::Save()
{
    return true;
}

// Two records made in the same second get the same id; OpenForSave separates them when they are
// first saved.
BString PimEntry::NewId()
{
    return BString(std::to_string(static_cast<unsigned long long>(time(nullptr))));
}

// The result of the read is dropped, so the caller's initial value serves as the default for a
// missing attribute.
void PimEntry::LoadNumber(const BNode& node, const char* name, type_code type, void* field, size_t width)
{
    node.ReadAttr(name, type, 0, field, width);
}

BString PimEntry::LoadText(const BNode& node, const char* name)
{
    BString text;
    if (node.ReadAttrString(name, &text) != B_OK)
        return BString();
    return text;
}

BString PimEntry::LoadId(const entry_ref& ref)
{
    BEntry entry(&ref, false);
    char name[B_FILE_NAME_LENGTH];
    if (entry.GetName(name) != B_OK)
        return NewId();
    return BString(name);
}

status_t PimEntry::OpenForSave(
    BFile* file, const entry_ref* ref, const char* folder, BString* id, bool fileMade, bool* created)
{
    *created = false;
    if (ref != nullptr)
        return file->SetTo(ref, B_WRITE_ONLY);
    // Without an id the path would name the folder itself.
    if (id->IsEmpty())
        return B_BAD_VALUE;

    if (fileMade) {
        BString path = BString(folder) + *id;
        status_t status = file->SetTo(path.String(), B_WRITE_ONLY);
        // Anything but a missing file ends here, success included.
        if (status != B_ENTRY_NOT_FOUND)
            return status;
        // Exclusive creation keeps *created exact: it is true only if this call made the file. If
        // the file reappeared in between, it is opened as an existing one.
        status = file->SetTo(path.String(), B_WRITE_ONLY | B_CREATE_FILE | B_FAIL_IF_EXISTS);
        if (status == B_OK)
            *created = true;
        else if (status == B_FILE_EXISTS)
            status = file->SetTo(path.String(), B_WRITE_ONLY);
        return status;
    }

    // Ids have one-second resolution: a name that is taken belongs to another entry.
    BString candidate = *id;
    const std::string absolute = AbsoluteFolder(folder);
    if (!absolute.empty())
        SkipTakenIds(absolute, &candidate);
    // Creating exclusively tests and takes the name in one step, so two processes cannot both get
    // it. The caller's id changes only on success.
    for (int attempt = 0; attempt < kIdAttempts; attempt++) {
        BString path = BString(folder) + candidate;
        status_t status = file->SetTo(path.String(), B_WRITE_ONLY | B_CREATE_FILE | B_FAIL_IF_EXISTS);
        if (status == B_OK) {
            *id = candidate;
            *created = true;
            if (!absolute.empty())
                KeepLastId(absolute, candidate);
            return B_OK;
        }
        // Only a taken name is worth another try. An id that is not a plain number cannot move on,
        // and then B_FILE_EXISTS is returned.
        if (status != B_FILE_EXISTS || !NextId(&candidate))
            return status;
    }
    return B_FILE_EXISTS;
}

status_t PimEntry::WriteTime(BNode& node, const char* name, time_t value)
{
    // Refused rather than cut off: 2147483647 is the last value that fits, and 2147483648 would
    // otherwise wrap to a negative time.
    if (value < INT32_MIN || value > INT32_MAX)
        return B_BAD_VALUE;
    int32 stored = static_cast<int32>(value);
    return CheckWrite(node.WriteAttr(name, B_TIME_TYPE, 0, &stored, sizeof(stored)), sizeof(stored));
}

status_t PimEntry::WriteInt32(BNode& node, const char* name, int32 value)
{
    return CheckWrite(node.WriteAttr(name, B_INT32_TYPE, 0, &value, sizeof(value)), sizeof(value));
}

status_t PimEntry::WriteInt16(BNode& node, const char* name, int16 value)
{
    return CheckWrite(node.WriteAttr(name, B_INT16_TYPE, 0, &value, sizeof(value)), sizeof(value));
}

status_t PimEntry::WriteText(BNode& node, const char* name, const BString& value)
{
    return node.WriteAttrString(name, &value);
}

status_t PimEntry::RemoveAttribute(BNode& node, const char* name)
{
    status_t status = node.RemoveAttr(name);
    if (status == B_ENTRY_NOT_FOUND || status == B_NAME_NOT_FOUND)
        return B_OK;
    return status;
}

status_t PimEntry::WriteType(BNode& node, const char* mimeType)
{
    BNodeInfo info(&node);
    status_t status = info.InitCheck();
    if (status != B_OK)
        return status;
    return info.SetType(mimeType);
}

bool PimEntry::FinishSave(
    status_t status, bool created, const char* folder, const BString& id, bool* fileMade, const BString& category)
{
    // Set on success as well, so that an earlier failure does not linger.
    fLastError = status;
    if (status != B_OK) {
        // Only a file made by this very save is removed; one that existed before stays, whatever
        // was written to it.
        if (created) {
            BString path = BString(folder) + id;
            // With the file still there, fileMade sends the next save to the same path; otherwise
            // it would find its own name taken and move to another id.
            if (unlink(path.String()) != 0)
                *fileMade = true;
        }
        return false;
    }
    if (created)
        *fileMade = true;
    // Reached only on success, so after a failed save the record still counts as modified if it
    // did before.
    SetModified(false);
    if (CategoryRegistry* registry = CategoryRegistry::Current())
        registry->AddCategory(category);
    return true;
}
