#include "entries/PimEntry.h"

#include "registry/CategoryRegistry.h"
#include "schema/EntryFormat.h"

#include <kernel/OS.h>
#include <storage/Directory.h>
#include <storage/Entry.h>
#include <storage/File.h>
#include <storage/Node.h>
#include <storage/NodeInfo.h>
#include <support/TypeConstants.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <linux/limits.h>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Taken names tried one by one before the folder is listed for the first free one: a few for the
// entries made in the same second, the listing for a run of them (a script, an import, other processes).
const int kTriesBeforeListing = 8;
// A folder whose listing keeps missing the names taken meanwhile gives up after this many listings.
const int kMostListings = 10000;

// The next decimal number after a decimal id; false for an id that is not a plain number.
bool NextId(BString* id)
{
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
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

struct NumberOrder {
    bool operator()(const std::string& a, const std::string& b) const { return NumberBefore(a, b); }
};

// Moves a candidate id on to the first number from it on that no name in the folder has. Another process
// may take that name before we do: the caller still creates it exclusively.
void SkipListedIds(const char* folder, BString* candidate)
{
    BDirectory directory(folder);
    if (directory.InitCheck() != B_OK)
        return;
    const std::string from = candidate->Std();
    std::set<std::string, NumberOrder> taken;
    BString name;
    node_kind kind;
    while (directory.GetNextEntry(&name, &kind) == B_OK) {
        const std::string leaf = name.Std();
        if (!leaf.empty() && leaf[0] != '0' && leaf.find_first_not_of("0123456789") == std::string::npos
            && !NumberBefore(leaf, from))
            taken.insert(leaf);
    }
    for (auto next = taken.find(from); next != taken.end() && *next == candidate->Std(); ++next) {
        if (!NextId(candidate))
            return;
    }
}

// The last id that a new record of this process took in each folder (by absolute path). Many new
// records within one second (an import) would otherwise each walk over every name taken before them.
std::mutex gLastIdLock;
std::map<std::string, std::string> gLastIds; // guarded by gLastIdLock

std::string AbsoluteFolder(const char* folder)
{
    if (folder[0] == '/')
        return folder;
    char* cwd = getcwd(nullptr, 0);
    if (cwd == nullptr)
        return std::string();
    std::string path = std::string(cwd) + "/" + folder;
    free(cwd);
    return path;
}

// A new record's kind folder ("Tasks/") that is missing is made by its first save; the folder that
// holds it must be there.
status_t MakeKindFolder(const char* folder)
{
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.empty())
        return B_ENTRY_NOT_FOUND;
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
        return status_from_errno(errno);
    return B_OK;
}

// Moves a candidate id past the last one this process took in the folder.
void SkipTakenIds(const std::string& folder, BString* candidate)
{
    std::lock_guard<std::mutex> lock(gLastIdLock);
    auto last = gLastIds.find(folder);
    if (last == gLastIds.end() || NumberBefore(last->second, candidate->Std()))
        return;
    BString next(last->second);
    if (NextId(&next))
        *candidate = next;
}

void KeepLastId(const std::string& folder, const BString& id)
{
    std::lock_guard<std::mutex> lock(gLastIdLock);
    std::string& last = gLastIds[folder];
    if (last.empty() || NumberBefore(last, id.Std()))
        last = id.Std();
}

// The type code of a typed attribute as the storage kit stores it, most significant byte first.
std::string TypeBytes(type_code type)
{
    std::string bytes(4, '\0');
    for (size_t i = 0; i < 4; i++)
        bytes[i] = static_cast<char>(type >> (8 * (3 - i)));
    return bytes;
}

std::string Typed(type_code type, const void* data, size_t size)
{
    return TypeBytes(type) + std::string(static_cast<const char*>(data), size);
}

const size_t kTypeSize = 4;

// The extended attribute's name of an attribute of the format.
std::string FullName(const char* name)
{
    return EntryFormat::XattrName(name);
}

const std::string& MimeTypeName()
{
    static const std::string name = FullName(EntryFormat::kMimeTypeAttribute);
    return name;
}

// Whether the file's value of one of the kind's attributes leaves the file an entry of its kind: the
// kind's MIME type; a value present where the record holds one, in the kind's form (type code, width,
// a text's NUL). Other programs may change values, not what makes the file an entry.
bool InKindsForm(const std::string& name, const std::optional<std::string>& theirs,
    const std::optional<std::string>& mine, type_code type, size_t width)
{
    if (name == MimeTypeName())
        return theirs == mine;
    if (!theirs)
        return !mine;
    if (theirs->size() < kTypeSize || theirs->compare(0, kTypeSize, TypeBytes(type)) != 0)
        return false;
    // Both widths of a time are the kind's form.
    if (type == B_TIME_TYPE)
        return theirs->size() == kTypeSize + sizeof(int32) || theirs->size() == kTypeSize + sizeof(int64);
    return width != 0 ? theirs->size() == kTypeSize + width : theirs->size() > kTypeSize && theirs->back() == '\0';
}

// A TIME attribute's moment; false for another type code or width.
bool StoredTime(const std::string& bytes, time_t* when)
{
    if (bytes.size() < kTypeSize || bytes.compare(0, kTypeSize, TypeBytes(B_TIME_TYPE)) != 0)
        return false;
    return PimEntry::DecodeTime(bytes.data() + kTypeSize, bytes.size() - kTypeSize, when);
}

// The whole value of an attribute; none when it is absent.
status_t ReadStored(const BNode& node, const std::string& name, std::optional<std::string>* value)
{
    // Most values fit a small buffer; a whole attribute's worth is zeroed only for the few that do not.
    char small[4096];
    std::vector<char> large;
    char* buffer = small;
    ssize_t size = node.ReadRawXattr(name.c_str(), small, sizeof(small));
    if (size == B_BUFFER_OVERFLOW) {
        large.resize(XATTR_SIZE_MAX);
        buffer = large.data();
        size = node.ReadRawXattr(name.c_str(), buffer, large.size());
    }
    if (size == B_ENTRY_NOT_FOUND) {
        value->reset();
        return B_OK;
    }
    if (size < 0)
        return static_cast<status_t>(size);
    *value = std::string(buffer, static_cast<size_t>(size));
    return B_OK;
}

// The names a file holds, listed once, so that the many a kind may carry and a file seldom does (a
// series', an alarm's) cost no read each; none when the file cannot list them, and each is read.
std::optional<std::set<std::string>> ListedNames(const BNode& node)
{
    std::vector<std::string> names;
    if (node.ListRawXattrs(&names) != B_OK)
        return std::nullopt;
    return std::set<std::string>(names.begin(), names.end());
}

status_t ReadListed(const BNode& node, const std::optional<std::set<std::string>>& listed, const std::string& name,
    std::optional<std::string>* value)
{
    if (listed && listed->count(name) == 0) {
        value->reset();
        return B_OK;
    }
    return ReadStored(node, name, value);
}

status_t WriteStored(BNode& node, const std::string& name, const std::optional<std::string>& value)
{
    if (value)
        return node.WriteRawXattr(name.c_str(), value->data(), value->size());
    status_t status = node.RemoveRawXattr(name.c_str());
    return status == B_ENTRY_NOT_FOUND ? B_OK : status;
}

// An attribute that a save changed, with the value it had before.
struct Change {
    std::string name;
    std::optional<std::string> before;
    std::optional<std::string> after;
};

size_t SizeOf(const std::optional<std::string>& value)
{
    return value ? value->size() : 0;
}

// Puts back what a failed save changed. The file system may have room for the old values only once the
// new ones are gone, so the changes that grew an attribute the most are undone first.
status_t PutBack(BNode& node, std::vector<Change> changes)
{
    std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) {
        return static_cast<ptrdiff_t>(SizeOf(a.after)) - static_cast<ptrdiff_t>(SizeOf(a.before))
            > static_cast<ptrdiff_t>(SizeOf(b.after)) - static_cast<ptrdiff_t>(SizeOf(b.before));
    });
    status_t first = B_OK;
    for (const Change& change : changes) {
        status_t status = WriteStored(node, change.name, change.before);
        if (first == B_OK)
            first = status;
    }
    return first;
}

} // namespace

PimEntry::PimEntry()
    : fModified(false)
{
}

PimEntry::PimEntry(const char* kindFolder, Origin origin)
    : fId(origin == Origin::kNew ? NewId() : BString())
    , fFolder(BString(kindFolder) + "/")
    , fModified(false)
{
}

PimEntry::~PimEntry() = default;

bool PimEntry::OpenToLoad(const entry_ref& ref, BFile* file)
{
    if (file->SetTo(&ref, B_READ_ONLY) != B_OK)
        return false;
    fRef = ref;
    fId = LoadId(ref);
    return true;
}

bool PimEntry::Save()
{
    return true;
}

BString PimEntry::NewId()
{
    return BString(std::to_string(static_cast<unsigned long long>(real_time_clock())));
}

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

status_t PimEntry::OpenForSave(BFile* file, bool* created)
{
    *created = false;
    if (fRef)
        return file->SetTo(&*fRef, B_WRITE_ONLY);
    if (fId.IsEmpty())
        return B_BAD_VALUE;

    const char* folder = fFolder.String();
    if (fFileMade) {
        BString path = BString(folder) + fId;
        status_t status = file->SetTo(path.String(), B_WRITE_ONLY);
        if (status != B_ENTRY_NOT_FOUND)
            return status;
        status = file->SetTo(path.String(), B_WRITE_ONLY | B_CREATE_FILE | B_FAIL_IF_EXISTS);
        if (status == B_OK)
            *created = true;
        else if (status == B_FILE_EXISTS)
            status = file->SetTo(path.String(), B_WRITE_ONLY);
        return status;
    }

    // Ids have one-second resolution: a name that is taken belongs to another entry.
    BString candidate = fId;
    const std::string absolute = AbsoluteFolder(folder);
    if (!absolute.empty())
        SkipTakenIds(absolute, &candidate);
    bool folderMade = false;
    for (int attempt = 1; attempt <= kTriesBeforeListing * kMostListings; attempt++) {
        BString path = BString(folder) + candidate;
        status_t status = file->SetTo(path.String(), B_WRITE_ONLY | B_CREATE_FILE | B_FAIL_IF_EXISTS);
        if (status == B_ENTRY_NOT_FOUND && !folderMade) {
            folderMade = true;
            status = MakeKindFolder(folder);
            if (status != B_OK)
                return status;
            status = file->SetTo(path.String(), B_WRITE_ONLY | B_CREATE_FILE | B_FAIL_IF_EXISTS);
        }
        if (status == B_OK) {
            fId = candidate;
            *created = true;
            if (!absolute.empty())
                KeepLastId(absolute, candidate);
            return B_OK;
        }
        if (status != B_FILE_EXISTS || !NextId(&candidate))
            return status;
        if (attempt % kTriesBeforeListing == 0)
            SkipListedIds(absolute.empty() ? folder : absolute.c_str(), &candidate);
    }
    return B_FILE_EXISTS;
}

BString PimEntry::GetSavePath() const
{
    if (fRef)
        return fRef->Path();
    // The base, which has no kind and so no folder, saves nowhere.
    if (fFolder.IsEmpty())
        return BString();
    const char* folder = fFolder.String();
    const std::string absolute = AbsoluteFolder(folder);
    return BString((absolute.empty() ? std::string(folder) : absolute).c_str()) + fId;
}

bool PimEntry::DecodeTime(const void* data, size_t size, time_t* when)
{
    if (size == sizeof(int32)) {
        int32 value;
        memcpy(&value, data, sizeof(value));
        *when = value;
        return true;
    }
    if (size == sizeof(int64)) {
        int64 value;
        memcpy(&value, data, sizeof(value));
        if (value < kFirstTime || value > kLastTime)
            return false;
        *when = static_cast<time_t>(value);
        return true;
    }
    return false;
}

status_t PimEntry::AddTime(std::vector<StoredValue>* values, const char* name, time_t value)
{
    if (value < kFirstTime || value > kLastTime)
        return B_BAD_VALUE;
    if (value >= INT32_MIN && value <= INT32_MAX) {
        int32 stored = static_cast<int32>(value);
        values->push_back({ FullName(name), Typed(B_TIME_TYPE, &stored, sizeof(stored)), B_TIME_TYPE, sizeof(stored) });
    } else {
        int64 stored = static_cast<int64>(value);
        values->push_back({ FullName(name), Typed(B_TIME_TYPE, &stored, sizeof(stored)), B_TIME_TYPE, sizeof(stored) });
    }
    return B_OK;
}

void PimEntry::AddInt32(std::vector<StoredValue>* values, const char* name, int32 value)
{
    values->push_back({ FullName(name), Typed(B_INT32_TYPE, &value, sizeof(value)), B_INT32_TYPE, sizeof(value) });
}

void PimEntry::AddInt16(std::vector<StoredValue>* values, const char* name, int16 value)
{
    values->push_back({ FullName(name), Typed(B_INT16_TYPE, &value, sizeof(value)), B_INT16_TYPE, sizeof(value) });
}

void PimEntry::AddText(std::vector<StoredValue>* values, const char* name, const BString& value)
{
    // The text and its NUL, as WriteAttrString stores it.
    values->push_back({ FullName(name), Typed(B_STRING_TYPE, value.String(), static_cast<size_t>(value.Length()) + 1),
        B_STRING_TYPE, 0 });
}

void PimEntry::AddOptionalText(std::vector<StoredValue>* values, const char* name, const std::optional<BString>& value)
{
    if (value)
        AddText(values, name, *value);
    else
        AddAbsent(values, name, B_STRING_TYPE, 0);
}

void PimEntry::LoadSeriesTexts(const StoredSnapshot& snapshot, const SeriesNames& names, SeriesFields* series)
{
    series->rule = LoadText(snapshot, names.rule);
    if (!series->Repeats())
        return;
    series->added = LoadText(snapshot, names.added);
    series->cancelled = LoadText(snapshot, names.cancelled);
    series->changed = LoadText(snapshot, names.changed);
    series->zone = LoadText(snapshot, names.zone);
}

void PimEntry::AddSeriesText(std::vector<StoredValue>* values, bool repeats, const char* name, const BString& value)
{
    if (repeats && !value.IsEmpty())
        AddText(values, name, value);
    else
        AddAbsent(values, name, B_STRING_TYPE);
}

void PimEntry::AddSeriesTexts(std::vector<StoredValue>* values, const SeriesNames& names, const SeriesFields& series)
{
    const bool repeats = series.Repeats();
    AddSeriesText(values, repeats, names.rule, series.rule);
    AddSeriesText(values, repeats, names.added, series.added);
    AddSeriesText(values, repeats, names.cancelled, series.cancelled);
    AddSeriesText(values, repeats, names.changed, series.changed);
    AddSeriesText(values, repeats, names.zone, series.zone);
}

void PimEntry::AddAbsent(std::vector<StoredValue>* values, const char* name, type_code type, size_t width)
{
    values->push_back({ FullName(name), std::nullopt, type, width });
}

void PimEntry::AddType(std::vector<StoredValue>* values, const char* mimeType)
{
    // The MIME type is plain text without its NUL, as BNodeInfo and other Linux tools keep it.
    values->push_back({ MimeTypeName(), std::string(mimeType) });
}

status_t PimEntry::GetStoredValues(std::vector<StoredValue>* values) const
{
    values->clear();
    return B_OK;
}

PimEntry::StoredSnapshot PimEntry::ReadSnapshot(const BNode& node) const
{
    StoredSnapshot snapshot;
    std::vector<StoredValue> values;
    if (GetStoredValues(&values) != B_OK)
        return snapshot;
    const std::optional<std::set<std::string>> listed = ListedNames(node);
    for (const StoredValue& value : values) {
        std::optional<std::string> stored;
        // An attribute that cannot be read loads as missing and has no base: a save writes it as the
        // record holds it.
        if (ReadListed(node, listed, value.name, &stored) == B_OK)
            snapshot[value.name] = stored;
    }
    return snapshot;
}

void PimEntry::LoadNumber(const StoredSnapshot& snapshot, const char* name, void* field, size_t width)
{
    // As ReadAttr reads it: whatever the type code, at most width bytes of the data after it.
    auto found = snapshot.find(FullName(name));
    if (found == snapshot.end() || !found->second || found->second->size() < kTypeSize)
        return;
    const std::string& bytes = *found->second;
    memcpy(field, bytes.data() + kTypeSize, std::min(width, bytes.size() - kTypeSize));
}

void PimEntry::LoadTime(const StoredSnapshot& snapshot, const char* name, time_t* field)
{
    // Whatever the type code, as the other numbers are read.
    auto found = snapshot.find(FullName(name));
    if (found == snapshot.end() || !found->second || found->second->size() < kTypeSize)
        return;
    const std::string& bytes = *found->second;
    time_t when = 0;
    if (DecodeTime(bytes.data() + kTypeSize, bytes.size() - kTypeSize, &when))
        *field = when;
}

BString PimEntry::LoadText(const StoredSnapshot& snapshot, const char* name)
{
    // As ReadAttrString reads it: up to the first NUL, or the whole value when it has none.
    auto found = snapshot.find(FullName(name));
    if (found == snapshot.end() || !found->second || found->second->size() < kTypeSize)
        return BString();
    const std::string& bytes = *found->second;
    return BString(bytes.data() + kTypeSize, static_cast<int32>(bytes.size() - kTypeSize));
}

void PimEntry::LoadTexts(
    const StoredSnapshot& snapshot, const char* summary, const char* description, const char* category)
{
    fSummary = LoadText(snapshot, summary);
    fDescription = LoadText(snapshot, description);
    fCategory = LoadText(snapshot, category);
}

void PimEntry::AddTexts(
    std::vector<StoredValue>* values, const char* summary, const char* description, const char* category) const
{
    AddText(values, summary, GetSummary());
    AddText(values, description, GetDescription());
    AddText(values, category, GetCategory());
}

void PimEntry::SetSummary(const BString& summary)
{
    if (summary == fSummary)
        return;
    fSummary = summary;
    SetModified(true);
}

void PimEntry::SetDescription(const BString& description)
{
    if (description == fDescription)
        return;
    fDescription = description;
    SetModified(true);
}

void PimEntry::SetCategory(const BString& category)
{
    if (category == fCategory)
        return;
    fCategory = category;
    SetModified(true);
}

void PimEntry::SetAlarms(const std::optional<BString>& alarms)
{
    if (alarms == fAlarms)
        return;
    fAlarms = alarms;
    SetModified(true);
}

void PimEntry::LoadAlarms(const StoredSnapshot& snapshot, const char* name)
{
    fAlarms = LoadOptionalText(snapshot, name);
}

std::optional<BString> PimEntry::LoadOptionalText(const StoredSnapshot& snapshot, const char* name)
{
    auto found = snapshot.find(FullName(name));
    if (found == snapshot.end() || !found->second || found->second->size() < kTypeSize)
        return std::nullopt;
    return LoadText(snapshot, name);
}

void PimEntry::LoadBase(const StoredSnapshot& snapshot)
{
    fBase.clear();
    std::vector<StoredValue> values;
    if (GetStoredValues(&values) != B_OK)
        return;
    for (const StoredValue& value : values) {
        auto found = snapshot.find(value.name);
        if (found == snapshot.end())
            continue;
        BaseValue base;
        base.stored = found->second;
        base.held = value.bytes;
        fBase[value.name] = base;
    }
}

void PimEntry::SetLeftAlone(const char* name, bool leave)
{
    if (leave)
        fLeftAlone.insert(FullName(name));
    else
        fLeftAlone.erase(FullName(name));
}

void PimEntry::SetExtraAttribute(const char* name, type_code type, const void* data, size_t size)
{
    const std::string full = FullName(name);
    for (StoredValue& extra : fExtras) {
        if (extra.name == full) {
            extra.bytes = Typed(type, data, size);
            return;
        }
    }
    fExtras.push_back({ full, Typed(type, data, size) });
}

void PimEntry::SetExtraAbsent(const char* name)
{
    const std::string full = FullName(name);
    for (StoredValue& extra : fExtras) {
        if (extra.name == full) {
            extra.bytes.reset();
            return;
        }
    }
    AddAbsent(&fExtras, name);
}

status_t PimEntry::WriteStoredValues(BNode& file, bool created)
{
    fConflicts.clear();
    std::vector<StoredValue> values;
    status_t status = GetStoredValues(&values);
    if (status != B_OK)
        return status;
    // Before the MIME type, which comes last: a file is typed once everything else is in it.
    auto type = values.empty() ? values.end() : values.end() - 1;
    values.insert(type, fExtras.begin(), fExtras.end());

    // What the file holds now, and what to write, before anything is written.
    std::vector<Change> writes;
    std::map<std::string, BaseValue> next;
    const std::optional<std::set<std::string>> listed = created ? std::nullopt : ListedNames(file);
    for (StoredValue& mine : values) {
        // Another module's attribute carries no form of the kind's.
        const bool isExtra = mine.type == 0 && mine.name != MimeTypeName();
        // A file this save made exclusively is empty: nothing in it to read.
        std::optional<std::string> theirs;
        status = created ? B_OK : ReadListed(file, listed, mine.name, &theirs);
        if (status != B_OK) {
            fConflicts.clear();
            return status;
        }

        if (fLeftAlone.count(mine.name) != 0) {
            next[mine.name] = { theirs, mine.bytes, theirs == mine.bytes };
            continue;
        }

        // A time the file holds at the record's moment keeps the width it has there.
        time_t stored = 0;
        time_t held = 0;
        if (mine.type == B_TIME_TYPE && theirs && mine.bytes && StoredTime(*theirs, &stored)
            && StoredTime(*mine.bytes, &held) && stored == held)
            mine.bytes = theirs;

        // A file this save made holds nobody's changes; a record new so far has no base either.
        BaseValue base;
        auto known = fBase.find(mine.name);
        bool hasBase = !created && known != fBase.end();
        if (hasBase)
            base = known->second;
        bool recordChanged = !hasBase || mine.bytes != base.held;
        bool othersChanged = hasBase ? theirs != base.stored : false;

        // Missing or not in the kind's form (the type most of all): written as the record holds it.
        // Nobody else changed it: written as the record holds it, unless the record's value is one
        // that an earlier save left behind for another program's. Only another program changed it:
        // kept. Both did, to different values: a conflict.
        bool write;
        if (!isExtra && !InKindsForm(mine.name, theirs, mine.bytes, mine.type, mine.width))
            write = true;
        else if (!othersChanged)
            write = recordChanged || base.synced;
        else if (!recordChanged || theirs == mine.bytes)
            write = false;
        else {
            fConflicts.push_back({ mine.name, theirs });
            continue;
        }
        write = write && theirs != mine.bytes;

        if (write) {
            writes.push_back({ mine.name, theirs, mine.bytes });
            next[mine.name] = { mine.bytes, mine.bytes, true };
        } else {
            // Kept as the file holds it: the record's value is the file's only if they are the same.
            next[mine.name] = { theirs, mine.bytes, theirs == mine.bytes };
        }
    }
    if (!fConflicts.empty())
        return B_MISMATCHED_VALUES;

    std::vector<Change> done;
    for (const Change& change : writes) {
        status = WriteStored(file, change.name, change.after);
        if (status != B_OK) {
            // Rolled back as far as the file system lets us; the first failure is what the user hears.
            PutBack(file, done);
            return status;
        }
        done.push_back(change);
    }
    fBase = std::move(next);
    return B_OK;
}

std::vector<BString> PimEntry::GetConflicts() const
{
    std::vector<BString> names;
    for (const Conflict& conflict : fConflicts)
        names.push_back(BString(conflict.name.substr(conflict.name.find('.') + 1)));
    return names;
}

void PimEntry::OverrideConflicts()
{
    for (const Conflict& conflict : fConflicts)
        fBase[conflict.name].stored = conflict.found;
    fConflicts.clear();
}

bool PimEntry::FinishSave(status_t status, bool created, const BString& category)
{
    fLastError = status;
    if (status != B_OK) {
        if (created) {
            BString path = fFolder + fId;
            if (unlink(path.String()) != 0)
                fFileMade = true;
        }
        return false;
    }
    if (created)
        fFileMade = true;
    SetModified(false);
    if (CategoryRegistry* registry = CategoryRegistry::Current())
        registry->AddCategory(category);
    return true;
}
