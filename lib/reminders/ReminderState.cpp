/*
 * Writes the reminder service's state to a text file and reads it back. Save puts down the header,
 * the folder, the handled moment and then the snoozes; Load takes the same lines apart and fills
 * the state as it goes. Encode and Decode have to mirror each other, since the paths that Save
 * writes come back through Decode.
 */
#include "reminders/ReminderState.h"

#include "keyvalue/KeyValueFile.h"
#include "keyvalue/StatePath.h"

#include <storage/AtomicFile.h>
#include <storage/FindDirectory.h>
#include <support/SettingsText.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sys/stat.h>

namespace {

constexpr const char* kMagic = "wendlow-reminders 1";
constexpr size_t kMaxFileSize = 4 * 1024 * 1024;

// Digits only, and no more than a time_t holds.
bool ParseTime(const std::string& text, time_t* value)
{
    // from_chars would take a leading minus sign and stop quietly at the first foreign character,
    // so "-5" and "12x" are turned away before it runs.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    long long number = 0;
    const char* end = text.data() + text.size();
    std::from_chars_result parsed = std::from_chars(text.data(), end, number);
    // A number too long for long long sets ec; the comparison with the maximum matters where
    // time_t is the narrower type.
    if (parsed.ec != std::errc() || parsed.ptr != end
        || static_cast<unsigned long long>(number)
            > static_cast<unsigned long long>(std::numeric_limits<time_t>::max()))
        return false;
    *value = static_cast<time_t>(number);
    return true;
}

} // namespace

status_t ReminderState::PathFor(const BString& folder, BString* path, bool create)
{
    return StatePath::For("reminders", folder.Std(), path, create);
}

std::string ReminderState::Encode(const std::string& path)
{
    return SettingsText::PercentEncoded(path);
}

bool ReminderState::Decode(const std::string& text, std::string* path)
{
    return SettingsText::PercentDecoded(text, path);
}

status_t ReminderState::Load(const char* path, ReminderState* state)
{
    KeyValueFile file(KeyValueFile::Form::kSpace, KeyValueFile::Comments::kNone, true);
    status_t status = file.Read(path, kMaxFileSize, B_DONT_FOLLOW_LINKS);
    if (status != B_OK)
        return status;
    // Checked before any line is used, so a file of another kind leaves the state untouched.
    if (!file.HasHeader() || file.Header() != kMagic)
        return B_BAD_DATA;
    // A bad line clears good but does not end the loop, so the readable snoozes after it are still
    // kept. A file without a valid shown-until is bad as well, even when its other lines are in
    // order.
    bool good = true;
    bool shown = false;
    for (const KeyValueFile::Line& line : file.Lines()) {
        const std::string& key = line.key;
        const std::string& rest = line.value;
        if (key == "shown-until") {
            shown = ParseTime(rest, &state->shownUntil);
            good = good && shown;
        } else if (key == "snooze") {
            // The first space ends the time: "1766396400 Tasks/1766390000" splits at index 10. A
            // space within a path is written as %20 and cannot be mistaken for it.
            size_t gap = rest.find(' ');
            SnoozedReminder snoozed;
            if (gap != std::string::npos && ParseTime(rest.substr(0, gap), &snoozed.at)
                && Decode(rest.substr(gap + 1), &snoozed.path))
                state->snoozes.push_back(std::move(snoozed));
            else
                good = false;
        } else if (key == "snooze-occurrence") {
            // The occurrence of the snooze of that path just before: a line of its own, so that a
            // version that knows nothing of series still reads the snooze.
            size_t gap = rest.find(' ');
            time_t original = 0;
            std::string path;
            // The path has to match the last snooze read. If that entry's own snooze line was bad,
            // its occurrence would otherwise be attached to the snooze of another entry.
            if (gap != std::string::npos && ParseTime(rest.substr(0, gap), &original)
                && Decode(rest.substr(gap + 1), &path) && !state->snoozes.empty() && state->snoozes.back().path == path)
                state->snoozes.back().original = original;
            else
                good = false;
        }
        // Other keys ("folder", what a later version adds) are for people and later versions.
    }
    return good && shown ? B_OK : B_BAD_DATA;
}

status_t ReminderState::Save(const char* path, const BString& folder, const ReminderState& state)
{
    std::string content = std::string(kMagic) + "\n";
    content += "folder " + Encode(folder.Std()) + "\n";
    content += "shown-until " + std::to_string(static_cast<long long>(state.shownUntil)) + "\n";
    for (const SnoozedReminder& snoozed : state.snoozes) {
        content += "snooze " + std::to_string(static_cast<long long>(snoozed.at)) + " " + Encode(snoozed.path) + "\n";
        // Has to follow its snooze line directly, because Load attaches it to the last snooze
        // read. An original of 0 means the entry does not repeat, and Load's default already gives
        // that.
        if (snoozed.original != 0)
            content += "snooze-occurrence " + std::to_string(static_cast<long long>(snoozed.original)) + " "
                + Encode(snoozed.path) + "\n";
    }
    // Never through a link: what it names is not ours to replace.
    AtomicFile file(path, B_DONT_FOLLOW_LINKS);
    if (file.InitCheck() != B_OK)
        return file.InitCheck();
    file.SetMode(0600);
    return file.Replace(content.data(), content.size());
}
