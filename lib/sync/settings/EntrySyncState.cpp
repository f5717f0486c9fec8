/*
 * Keeps an entry's sync bookkeeping in attributes of its own file and computes the content hash
 * those attributes are compared with. Read and Write move a whole EntrySyncState between file and
 * memory; ContentHash works on a CalendarItem and touches no file. Write undoes nothing when a
 * step fails, so the order of its steps is what keeps a half-written state readable. The hashes
 * are stored, which ties ContentHash to the values earlier runs left on disk.
 */
#include "sync/settings/EntrySyncState.h"

#include "schema/EntryFormat.h"

#include <storage/Node.h>

#include <cinttypes>
#include <cstdio>

const char* const EntrySyncState::kHref = EntryFormat::SyncFormat::kHref;
const char* const EntrySyncState::kEtag = EntryFormat::SyncFormat::kEtag;
const char* const EntrySyncState::kHash = EntryFormat::SyncFormat::kHash;
const char* const EntrySyncState::kSent = EntryFormat::SyncFormat::kSent;
const char* const EntrySyncState::kUnlisted = EntryFormat::SyncFormat::kUnlisted;
const char* const EntrySyncState::kTaken = EntryFormat::SyncFormat::kTaken;

namespace {

// Each byte is xored in before the multiplication, so the order of the bytes counts too. The
// running value carries over from call to call, and unsigned overflow simply wraps.
void Mix(uint64_t* hash, const void* data, size_t size)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; i++) {
        *hash ^= bytes[i];
        *hash *= 0x100000001b3ULL;
    }
}

// Length first, so that "ab" + "c" and "a" + "bc" differ.
void MixText(uint64_t* hash, const BString& text)
{
    // An empty text still mixes the eight bytes of its zero length, so moving a text into an empty
    // neighbouring field changes the hash.
    uint64_t length = static_cast<uint64_t>(text.Length());
    Mix(hash, &length, sizeof(length));
    Mix(hash, text.String(), static_cast<size_t>(text.Length()));
}

void MixNumber(uint64_t* hash, int64_t value)
{
    Mix(hash, &value, sizeof(value));
}

// An attribute that is already gone counts as removed, so Write can clear an entry that never had
// it and go on.
status_t RemoveAttr(BNode& node, const char* name)
{
    status_t status = node.RemoveAttr(name);
    return status == B_ENTRY_NOT_FOUND ? B_OK : status;
}

} // namespace

status_t EntrySyncState::Read(const entry_ref& ref, EntrySyncState* state)
{
    *state = EntrySyncState();
    BNode node(&ref);
    if (node.InitCheck() != B_OK)
        return node.InitCheck();
    // The results of these reads are not checked: an entry that was never synced lacks the
    // attributes, and that is a valid state.
    BString href, etag, hash, sent, unlisted, taken;
    node.ReadAttrString(kHref, &href);
    node.ReadAttrString(kEtag, &etag);
    node.ReadAttrString(kHash, &hash);
    node.ReadAttrString(kSent, &sent);
    node.ReadAttrString(kUnlisted, &unlisted);
    node.ReadAttrString(kTaken, &taken);
    state->href = href.Std();
    state->etag = etag.Std();
    state->hash = hash.Std();
    state->sent = sent.Std();
    state->unlisted = unlisted == "1";
    state->taken = taken.Std();
    return B_OK;
}

status_t EntrySyncState::Write(const entry_ref& ref, const EntrySyncState& state)
{
    BNode node(&ref);
    status_t status = node.InitCheck();
    if (status != B_OK)
        return status;
    // What goes up is noted first and forgotten last: a run stopped between two of these writes still
    // knows its own upload when the server shows it.
    BString sent(state.sent.c_str()), taken(state.taken.c_str());
    if (!state.sent.empty())
        status = node.WriteAttrString(kSent, &sent);
    if (status == B_OK && !state.taken.empty())
        status = node.WriteAttrString(kTaken, &taken);
    if (status == B_OK && !state.Synced()) {
        // The href goes first here, the reverse of the branch below: Synced() looks at the href
        // alone, so a run stopped after this step leaves an entry that reads as unsynced.
        status = RemoveAttr(node, kHref);
        if (status == B_OK)
            status = RemoveAttr(node, kEtag);
        if (status == B_OK)
            status = RemoveAttr(node, kHash);
    } else if (status == B_OK) {
        // The href last: an entry is only taken as synced once its ETag and hash are in place.
        BString etag(state.etag.c_str()), hash(state.hash.c_str()), href(state.href.c_str());
        status = node.WriteAttrString(kEtag, &etag);
        if (status == B_OK)
            status = node.WriteAttrString(kHash, &hash);
        if (status == B_OK)
            status = node.WriteAttrString(kHref, &href);
    }
    if (status == B_OK && state.unlisted) {
        BString one("1");
        status = node.WriteAttrString(kUnlisted, &one);
    } else if (status == B_OK) {
        status = RemoveAttr(node, kUnlisted);
    }
    if (status == B_OK && state.sent.empty())
        status = RemoveAttr(node, kSent);
    if (status == B_OK && state.taken.empty())
        status = RemoveAttr(node, kTaken);
    return status;
}

std::string EntrySyncState::ContentHash(const CalendarItem& item)
{
    uint64_t hash = 0xcbf29ce484222325ULL;
    // The order of the fields is part of the stored format. Reordering them, or mixing in a new
    // one for every entry, would make unchanged entries differ from their SYNC:hash and look
    // edited.
    MixNumber(&hash, item.kind == CalendarItem::Kind::kTask ? 1 : 2);
    MixText(&hash, item.uid);
    MixText(&hash, item.summary);
    MixText(&hash, item.description);
    MixText(&hash, item.category);
    MixText(&hash, item.otherCategories);
    MixNumber(&hash, item.allDay ? 1 : 0);
    if (item.kind == CalendarItem::Kind::kTask) {
        MixNumber(&hash, item.priority);
        MixNumber(&hash, item.status);
        MixNumber(&hash, static_cast<int64_t>(item.deadline));
    } else {
        MixNumber(&hash, static_cast<int64_t>(item.start));
        MixNumber(&hash, static_cast<int64_t>(item.end));
    }
    // Only alarms of its own and a series add to it: the hashes of other entries are as they were.
    if (item.alarms)
        MixText(&hash, *item.alarms);
    if (item.series.Repeats()) {
        for (const BString* text :
            { &item.series.rule, &item.series.added, &item.series.cancelled, &item.series.changed, &item.series.zone })
            MixText(&hash, *text);
        MixNumber(&hash, static_cast<int64_t>(item.series.start));
    }
    // Sixteen digits and the closing null. Zero padding keeps the width fixed: 0xabc becomes
    // 0000000000000abc.
    char text[17];
    snprintf(text, sizeof(text), "%016" PRIx64, hash);
    return text;
}
