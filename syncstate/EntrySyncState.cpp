/*
 * Stores what an entry's last sync left behind as attributes of the entry file itself, and
 * computes the fingerprint that tells a later edit. Read and Write move the three strings between
 * file and struct, and the href alone decides whether an entry counts as synced. ContentHash
 * touches no file: it folds the item's fields into one running 64-bit value, comparable with a
 * stored hash only while the fields and their order stay the same.
 */
#include "syncstate/EntrySyncState.h"

#include <Node.h>

#include <cinttypes>
#include <cstdio>

const char* const EntrySyncState::kHref = "SYNC:href";
const char* const EntrySyncState::kEtag = "SYNC:etag";
const char* const EntrySyncState::kHash = "SYNC:hash";

namespace {

// One FNV-1a pass, xor before multiply. The running value is carried in *hash, so successive calls
// chain and their order matters.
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
    uint64_t length = static_cast<uint64_t>(text.Length());
    Mix(hash, &length, sizeof(length));
    Mix(hash, text.String(), static_cast<size_t>(text.Length()));
}

void MixNumber(uint64_t* hash, int64_t value)
{
    Mix(hash, &value, sizeof(value));
}

status_t RemoveAttr(BNode& node, const char* name)
{
    status_t status = node.RemoveAttr(name);
    // An attribute that is already gone counts as removed, so clearing a half-written or never
    // synced entry succeeds.
    return status == B_ENTRY_NOT_FOUND ? B_OK : status;
}

} // namespace

status_t EntrySyncState::Read(const entry_ref& ref, EntrySyncState* state)
{
    *state = EntrySyncState();
    BNode node(&ref);
    if (node.InitCheck() != B_OK)
        return node.InitCheck();
    BString href, etag, hash;
    node.ReadAttrString(kHref, &href);
    node.ReadAttrString(kEtag, &etag);
    node.ReadAttrString(kHash, &hash);
    state->href = href.Std();
    state->etag = etag.Std();
    state->hash = hash.Std();
    return B_OK;
}

status_t EntrySyncState::Write(const entry_ref& ref, const EntrySyncState& state)
{
    BNode node(&ref);
    status_t status = node.InitCheck();
    if (status != B_OK)
        return status;
    if (!state.Synced()) {
        // The href goes first: if a later removal fails, the entry already reads as not synced.
        status = RemoveAttr(node, kHref);
        if (status == B_OK)
            status = RemoveAttr(node, kEtag);
        if (status == B_OK)
            status = RemoveAttr(node, kHash);
        return status;
    }
    // The href last: an entry is only taken as synced once its ETag and hash are in place.
    BString etag(state.etag.c_str()), hash(state.hash.c_str()), href(state.href.c_str());
    status = node.WriteAttrString(kEtag, &etag);
    if (status == B_OK)
        status = node.WriteAttrString(kHash, &hash);
    if (status == B_OK)
        status = node.WriteAttrString(kHref, &href);
    return status;
}

std::string EntrySyncState::ContentHash(const CalendarItem& item)
{
    uint64_t hash = 0xcbf29ce484222325ULL;
    MixNumber(&hash, item.kind == CalendarItem::Kind::kTask ? 1 : 2);
    MixText(&hash, item.uid);
    MixText(&hash, item.summary);
    MixText(&hash, item.description);
    MixText(&hash, item.category);
    MixText(&hash, item.otherCategories);
    MixNumber(&hash, item.allDay ? 1 : 0);
    // Only the fields of the item's own kind count, so a start time left in a task does not make
    // it look changed.
    if (item.kind == CalendarItem::Kind::kTask) {
        MixNumber(&hash, item.priority);
        MixNumber(&hash, item.status);
        MixNumber(&hash, static_cast<int64_t>(item.deadline));
    } else {
        MixNumber(&hash, static_cast<int64_t>(item.start));
        MixNumber(&hash, static_cast<int64_t>(item.end));
    }
    // Sixteen digits and the terminator; zero padding keeps the length fixed, so 0xff becomes
    // "00000000000000ff".
    char text[17];
    snprintf(text, sizeof(text), "%016" PRIx64, hash);
    return text;
}
