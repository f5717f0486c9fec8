/*
 * Writes what a sync remembers between runs as lines of words, and reads it back. Saving encodes
 * each text value into exactly one word, so loading can split lines at white space, count the
 * words and decode them by position. The order of lines matters too: a collection's items follow
 * its own line and carry no name of it. Loading is all or nothing, and a failed load leaves the
 * caller with an empty state.
 */
#include "sync/engine/SyncState.h"

#include "keyvalue/KeyValueFile.h"
#include "keyvalue/StatePath.h"

#include <storage/AtomicFile.h>
#include <storage/FindDirectory.h>
#include <support/SettingsText.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr const char* kMagic = "wendlow-sync 1";
constexpr size_t kMaxFileSize = 64 * 1024 * 1024;

std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream stream(line);
    std::string word;
    while (stream >> word)
        words.push_back(word);
    return words;
}

} // namespace

status_t SyncState::PathFor(const std::string& folder, const std::string& account, BString* path, bool create)
{
    // The line break keeps the two parts apart: without it, folder "/a" with account "bc" and
    // folder "/ab" with account "c" would give the same key.
    return StatePath::For("sync", folder + '\n' + account, path, create);
}

// An empty value is "-", so that every field of a line is a word; a value of "-" itself is escaped.
std::string SyncState::Encode(const std::string& value)
{
    // Written as nothing, an empty value would vanish between the blanks, and Load would find one
    // word too few in the line.
    if (value.empty())
        return "-";
    // Percent-encoding leaves '-' as it is, so this value would come back from Decode as empty.
    // "%2D" is not the marker and decodes to "-".
    if (value == "-")
        return "%2D";
    return SettingsText::PercentEncoded(value);
}

bool SyncState::Decode(const std::string& text, std::string* value)
{
    if (text == "-") {
        value->clear();
        return true;
    }
    return SettingsText::PercentDecoded(text, value);
}

status_t SyncState::Load(const char* path, SyncState* state)
{
    *state = SyncState();
    KeyValueFile file(KeyValueFile::Form::kSpace, KeyValueFile::Comments::kNone, true);
    status_t status = file.Read(path, kMaxFileSize);
    if (status != B_OK)
        return status;
    if (!file.HasHeader())
        return B_BAD_DATA;
    std::vector<std::string> magic = Words(file.Header());
    // The header must be exactly these two words, though the white space between them may vary:
    // "wendlow-sync 10" or a third word is refused.
    if (magic.size() != 2 || magic[0] + " " + magic[1] != kMagic)
        return B_BAD_DATA;
    // Lines are gathered here and handed over only after the last one is accepted, so a bad line
    // halfway through leaves *state empty, not half filled.
    SyncState read;
    // The collection that "known" and "skipped" lines belong to. It points into read.collections;
    // a std::map does not move its elements when others are added, so the pointer stays valid
    // throughout the loop.
    Collection* current = nullptr;
    for (const KeyValueFile::Line& line : file.Lines()) {
        // Fields are words apart, however much white space stands between them.
        std::vector<std::string> words = Words(line.text);
        if (words.empty())
            continue;
        const std::string& key = words[0];
        std::string a, b;
        if (key == "discovered") {
            if (words.size() != 4 || !Decode(words[1], &read.discoveredFrom) || !Decode(words[2], &read.discoveredTasks)
                || !Decode(words[3], &read.discoveredEvents))
                return B_BAD_DATA;
        } else if (key == "entry") {
            CachedEntry entry;
            std::string path, kind;
            // The key and ten fields, in the order Save writes them. Words 2 to 4 are the plain
            // decimal numbers, so they are not decoded. A new field must be added in both places,
            // and this count raised with it.
            if (words.size() != 11 || !Decode(words[1], &path) || !Decode(words[5], &kind)
                || !Decode(words[6], &entry.uid) || !Decode(words[7], &entry.hash) || !Decode(words[8], &entry.href)
                || !Decode(words[9], &entry.etag) || !Decode(words[10], &entry.syncedHash))
                return B_BAD_DATA;
            char* end = nullptr;
            entry.inode = strtoull(words[2].c_str(), &end, 10);
            entry.changed = strtoll(words[3].c_str(), &end, 10);
            entry.readAt = strtoll(words[4].c_str(), &end, 10);
            // Save writes "task" or "appointment"; a word other than "task" is read as an
            // appointment.
            entry.task = kind == "task";
            read.entries[path] = entry;
        } else if (key == "collection" || key == "known" || key == "skipped") {
            if (words.size() != 3 || !Decode(words[1], &a) || !Decode(words[2], &b))
                return B_BAD_DATA;
            if (key == "collection") {
                // Makes the collection if it is new. A second line with the same href would
                // replace the token and go on adding to the same items.
                current = &read.collections[a];
                current->token = b;
            } else if (current == nullptr) {
                // An item before the first collection line has no owner, so the whole file is
                // refused.
                return B_BAD_DATA;
            } else {
                (key == "known" ? current->known : current->skipped)[a] = b;
            }
        }
        // Other keys ("folder", "account", what a later version adds) are for people and later versions.
    }
    *state = std::move(read);
    return B_OK;
}

status_t SyncState::Save(
    const char* path, const std::string& folder, const std::string& account, const SyncState& state)
{
    std::string content = std::string(kMagic) + "\n";
    content += "folder " + Encode(folder) + "\n";
    content += "account " + Encode(account) + "\n";
    // The address decides whether there is a line at all. With an address but no collection for
    // one kind, that field is written as "-" and read back as empty.
    if (!state.discoveredFrom.empty())
        content += "discovered " + Encode(state.discoveredFrom) + " " + Encode(state.discoveredTasks) + " "
            + Encode(state.discoveredEvents) + "\n";
    for (const auto& [href, collection] : state.collections) {
        // This line has to come before its items, since Load files them under the collection it
        // read last. An empty token is written as "-", which keeps the line at three words.
        content += "collection " + Encode(href) + " " + Encode(collection.token) + "\n";
        for (const auto& [item, etag] : collection.known)
            content += "known " + Encode(item) + " " + Encode(etag) + "\n";
        for (const auto& [item, etag] : collection.skipped)
            content += "skipped " + Encode(item) + " " + Encode(etag) + "\n";
    }
    for (const auto& [entryPath, entry] : state.entries) {
        content += "entry " + Encode(entryPath) + " " + std::to_string(entry.inode) + " "
            + std::to_string(entry.changed) + " " + std::to_string(entry.readAt) + " "
            + (entry.task ? "task" : "appointment") + " " + Encode(entry.uid) + " " + Encode(entry.hash) + " "
            + Encode(entry.href) + " " + Encode(entry.etag) + " " + Encode(entry.syncedHash) + "\n";
    }
    AtomicFile file(path);
    if (file.InitCheck() != B_OK)
        return file.InitCheck();
    // Only the owner may read or write the file, which lists the account's address, the user's
    // entry paths and the hrefs on the server.
    file.SetMode(0600);
    return file.Replace(content.data(), content.size());
}
