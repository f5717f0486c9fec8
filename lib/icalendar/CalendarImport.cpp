#include "icalendar/CalendarImport.h"

#include "entries/EntryStore.h"
#include "icalendar/CalendarComponent_p.h"
#include "icalendar/CalendarMapping.h"
#include "icalendar/EntryIndex.h"

#include <support/Utf8Text.h>

#include <libical/ical.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/limits.h>
#include <map>
#include <memory>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

const size_t CalendarImport::kMaxLineLength = 1 << 20;

namespace {

// A file past this size is refused before it is read.
const off_t kMaxFileSize = off_t(256) << 20;

std::string Where(const std::string& name, size_t line)
{
    return name + ":" + std::to_string(line) + ": ";
}

bool StartsWithNoCase(const std::string& line, const char* prefix)
{
    return strncasecmp(line.c_str(), prefix, strlen(prefix)) == 0;
}

std::string Upper(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// Where the components of one file begin: for each VCALENDAR, the lines of the components in it.
struct Layout {
    std::vector<size_t> calendars;
    struct Component {
        size_t line;
        std::string name;
    };
    std::vector<std::vector<Component>> components;
};

// The name after "BEGIN:" or "END:", upper case, without the blanks that some programs leave after it.
std::string ComponentName(const std::string& line, size_t prefix)
{
    std::string name = Upper(line.substr(prefix));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.pop_back();
    return name;
}

// One content line, unfolded, with the number of its first physical line.
struct ContentLine {
    size_t line;
    std::string text;
};

// Splits text into content lines: CRLF or LF line ends, a line that begins with a blank continuing the
// one before (a fold may fall inside a UTF-8 sequence). Refuses control bytes but tabs and line ends,
// and physical lines longer than any program writes.
bool Unfold(const std::string& name, const std::string& text, std::vector<ContentLine>* lines, std::string* error)
{
    size_t line = 1;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = start;
        while (end < text.size() && text[end] != '\n') {
            const unsigned char c = static_cast<unsigned char>(text[end]);
            if ((c < 0x20 && c != '\t' && c != '\r') || c == 0x7f) {
                *error = Where(name, line) + "binary data, not iCalendar text";
                return false;
            }
            // A carriage return ends a line only before its line feed; one inside a value would be read back
            // as a line break after an export.
            if (c == '\r' && end + 1 < text.size() && text[end + 1] != '\n') {
                *error = Where(name, line) + "a carriage return inside a line, not iCalendar text";
                return false;
            }
            end++;
            if (end - start > CalendarImport::kMaxLineLength) {
                *error = Where(name, line) + "a line longer than "
                    + std::to_string(CalendarImport::kMaxLineLength >> 20) + " MiB";
                return false;
            }
        }
        size_t length = end - start;
        if (length > 0 && text[end - 1] == '\r')
            length--;
        const bool continuation = length > 0 && (text[start] == ' ' || text[start] == '\t');
        if (continuation && !lines->empty())
            lines->back().text.append(text, start + 1, length - 1);
        else
            lines->push_back({ line, text.substr(start, length) });
        start = end + 1;
        line++;
    }
    return true;
}

// Checks what libical takes on trust: text (UTF-8, no control bytes but tabs and line ends), the
// length of each line, and that every BEGIN has its END.
bool CheckStructure(const std::string& name, const std::string& text, Layout* layout, std::string* error)
{
    std::vector<ContentLine> lines;
    if (!Unfold(name, text, &lines, error))
        return false;
    std::vector<std::pair<std::string, size_t>> open;
    for (const ContentLine& content : lines) {
        const size_t line = content.line;
        if (!Utf8Text::IsValid(content.text)) {
            *error = Where(name, line) + "not UTF-8 text";
            return false;
        }
        if (StartsWithNoCase(content.text, "BEGIN:")) {
            std::string component = ComponentName(content.text, 6);
            if (open.empty()) {
                if (component != "VCALENDAR") {
                    *error = Where(name, line) + "BEGIN:" + component + " outside of a VCALENDAR";
                    return false;
                }
                layout->calendars.push_back(line);
                layout->components.emplace_back();
            } else if (open.size() == 1) {
                layout->components.back().push_back({ line, component });
            }
            open.emplace_back(component, line);
            if (open.size() > CalendarMapping::kMaxDepth) {
                *error = Where(name, line) + "components nested more than " + std::to_string(CalendarMapping::kMaxDepth)
                    + " deep; no calendar nests so deep";
                return false;
            }
        } else if (StartsWithNoCase(content.text, "END:")) {
            std::string component = ComponentName(content.text, 4);
            if (open.empty()) {
                *error = Where(name, line) + "END:" + component + " without its BEGIN";
                return false;
            }
            if (open.back().first != component) {
                *error = Where(name, line) + "END:" + component + " where END:" + open.back().first + " (begun at line "
                    + std::to_string(open.back().second) + ") was expected";
                return false;
            }
            open.pop_back();
        } else if (open.empty() && !content.text.empty()) {
            *error = Where(name, line) + "text outside of a VCALENDAR";
            return false;
        }
    }
    if (!open.empty()) {
        *error = name + ": the file ends inside " + open.back().first + " (begun at line "
            + std::to_string(open.back().second) + "), without its END: it may have been cut short";
        return false;
    }
    if (layout->calendars.empty()) {
        *error = name + ": no VCALENDAR in it";
        return false;
    }
    return true;
}

// The first error libical found in a component or the components in it, depth first; empty when there
// is none. An empty value is no error: the text is empty. A stack of its own: the nesting is the file's.
std::string FirstError(icalcomponent* top)
{
    std::vector<icalcomponent*> stack { top };
    while (!stack.empty()) {
        icalcomponent* component = stack.back();
        stack.pop_back();
        for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_XLICERROR_PROPERTY); p != nullptr;
             p = icalcomponent_get_next_property(component, ICAL_XLICERROR_PROPERTY)) {
            const char* text = icalproperty_get_xlicerror(p);
            std::string message = text != nullptr ? text : "unreadable";
            // A rule that libical cannot read is dropped by it; the item keeps its first occurrence and
            // says so (CalendarComponent notes it).
            if (message.rfind("No value for ", 0) != 0 && !CalendarComponent::IsUnreadRule(message))
                return message;
        }
        std::vector<icalcomponent*> inside;
        for (icalcomponent* c = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT); c != nullptr;
             c = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT))
            inside.push_back(c);
        stack.insert(stack.end(), inside.rbegin(), inside.rend());
    }
    return std::string();
}

std::string WhyNotWritten(status_t status, const CalendarItem& item, const std::string& folder)
{
    std::error_code error;
    const std::string where = std::filesystem::absolute(folder, error).string();
    if (status == B_DEVICE_FULL && device_full_cause_at(where.c_str(), nullptr) == B_DISK_FULL)
        return "it could not be written: the disk is full";
    if (status == B_DEVICE_FULL || status == B_BUFFER_OVERFLOW) {
        size_t bytes = item.summary.Std().size() + item.description.Std().size() + item.category.Std().size()
            + item.otherCategories.Std().size() + item.uid.Std().size() + item.location.Std().size()
            + item.attendees.Std().size();
        return "its texts (" + std::to_string(bytes)
            + " bytes) do not fit in the file system's attribute space for one file";
    }
    return std::string("it could not be written: ") + strerror_status(status);
}

// A text that one attribute cannot hold whatever the file system: its value and NUL past the limit.
bool Oversized(const CalendarItem& item, std::string* why)
{
    const std::pair<const char*, const BString*> texts[]
        = { { "summary", &item.summary }, { "description", &item.description }, { "category", &item.category },
              { "other categories", &item.otherCategories }, { "UID", &item.uid }, { "location", &item.location },
              { "attendees", &item.attendees } };
    for (const auto& [what, text] : texts) {
        // The type code and the NUL come on top of the text.
        if (static_cast<size_t>(text->Length()) + 5 > XATTR_SIZE_MAX) {
            *why = std::string("its ") + what + " (" + std::to_string(text->Length())
                + " bytes) is larger than a file attribute can hold (" + std::to_string(XATTR_SIZE_MAX - 5) + " bytes)";
            return true;
        }
    }
    return false;
}

// Folds the changed occurrence that text (a calendar of it alone) holds into series.
bool FoldStored(const std::string& text, CalendarItem* series, std::string* why)
{
    std::unique_ptr<icalcomponent, void (*)(icalcomponent*)> root(CalendarComponent::Parse(text), icalcomponent_free);
    icalcomponent* calendar = root.get();
    if (calendar != nullptr && icalcomponent_isa(calendar) != ICAL_VCALENDAR_COMPONENT)
        calendar = icalcomponent_get_first_component(calendar, ICAL_VCALENDAR_COMPONENT);
    icalcomponent* component = nullptr;
    for (icalcomponent* c
         = calendar != nullptr ? icalcomponent_get_first_component(calendar, ICAL_ANY_COMPONENT) : nullptr;
         c != nullptr && component == nullptr; c = icalcomponent_get_next_component(calendar, ICAL_ANY_COMPONENT)) {
        if (icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY) != nullptr)
            component = c;
    }
    if (component == nullptr) {
        *why = "it does not read again";
        return false;
    }
    return CalendarComponent::FoldOverride(component, calendar, series, why);
}

} // namespace

CalendarImport::CalendarImport(std::string folder)
    : fFolder(std::move(folder))
{
}

bool CalendarImport::Add(const std::string& name, const std::string& file, std::string* error)
{
    // Some programs begin UTF-8 text with a byte order mark, which is no part of the calendar.
    const char kBom[] = "\xEF\xBB\xBF";
    const std::string text = file.compare(0, 3, kBom) == 0 ? file.substr(3) : file;
    Layout layout;
    if (!CheckStructure(name, text, &layout, error))
        return false;

    // Freed on every way out, after the messages taken from it are copied.
    std::unique_ptr<icalcomponent, void (*)(icalcomponent*)> owner(CalendarComponent::Parse(text), icalcomponent_free);
    icalcomponent* root = owner.get();
    if (root == nullptr) {
        *error = name + ": libical could not read it";
        return false;
    }
    std::vector<icalcomponent*> calendars;
    if (icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT) {
        calendars.push_back(root);
    } else {
        for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT); c != nullptr;
             c = icalcomponent_get_next_component(root, ICAL_VCALENDAR_COMPONENT))
            calendars.push_back(c);
    }
    if (calendars.size() != layout.calendars.size()) {
        *error = name + ": libical read " + std::to_string(calendars.size()) + " calendars of "
            + std::to_string(layout.calendars.size());
        return false;
    }

    std::vector<Pending> found;
    for (size_t c = 0; c < calendars.size(); c++) {
        icalcomponent* calendar = calendars[c];
        std::vector<icalcomponent*> components;
        for (icalcomponent* k = icalcomponent_get_first_component(calendar, ICAL_ANY_COMPONENT); k != nullptr;
             k = icalcomponent_get_next_component(calendar, ICAL_ANY_COMPONENT))
            components.push_back(k);
        const std::vector<Layout::Component>& lines = layout.components[c];
        // libical keeps every component it read; a count that differs means it read the text otherwise.
        if (components.size() != lines.size()) {
            *error = Where(name, layout.calendars[c]) + "libical read " + std::to_string(components.size())
                + " components of " + std::to_string(lines.size());
            return false;
        }
        for (icalproperty* p = icalcomponent_get_first_property(calendar, ICAL_XLICERROR_PROPERTY); p != nullptr;
             p = icalcomponent_get_next_property(calendar, ICAL_XLICERROR_PROPERTY)) {
            const char* message = icalproperty_get_xlicerror(p);
            if (message != nullptr && std::string(message).rfind("No value for ", 0) != 0) {
                *error = Where(name, layout.calendars[c]) + "VCALENDAR: " + message;
                return false;
            }
        }

        // The changed occurrences of this calendar, with where their report lines go.
        struct Override {
            icalcomponent* component;
            size_t at;
        };
        std::vector<Override> overrides;
        for (size_t k = 0; k < components.size(); k++) {
            icalcomponent* component = components[k];
            std::string problem = FirstError(component);
            if (!problem.empty()) {
                *error = Where(name, lines[k].line) + lines[k].name + ": " + problem;
                return false;
            }
            const icalcomponent_kind kind = icalcomponent_isa(component);
            if (kind == ICAL_VTIMEZONE_COMPONENT)
                continue;

            Pending pending;
            pending.report.source = name + ":" + std::to_string(lines[k].line);
            pending.report.component = lines[k].name;
            const char* summary = icalcomponent_get_summary(component);
            pending.report.summary = summary != nullptr ? summary : "";
            const char* uid = icalcomponent_get_uid(component);
            pending.report.uid = uid != nullptr ? uid : "";
            pending.report.outcome = ImportReport::Outcome::kSkipped;

            if (kind == ICAL_VJOURNAL_COMPONENT) {
                pending.report.message = "journal entries are not kept";
            } else if (kind != ICAL_VTODO_COMPONENT && kind != ICAL_VEVENT_COMPONENT) {
                pending.report.message = pending.report.component + " components are not kept";
            } else if (icalcomponent_get_first_property(component, ICAL_RECURRENCEID_PROPERTY) != nullptr) {
                // Folded into its series once the whole file is read, whatever their order.
                overrides.push_back({ component, found.size() });
            } else {
                std::string why;
                if (!CalendarComponent::Read(component, calendar, &pending.item, &why)
                    || Oversized(pending.item, &why)) {
                    pending.report.outcome = ImportReport::Outcome::kNotStored;
                    pending.report.message = why;
                } else {
                    pending.write = true;
                }
            }
            found.push_back(std::move(pending));
        }
        for (const Override& override : overrides)
            Fold(override.component, calendar, &found[override.at], &found);
    }

    for (Pending& pending : found)
        fPending.push_back(std::move(pending));
    return true;
}

void CalendarImport::Fold(
    icalcomponent_impl* component, icalcomponent_impl* calendar, Pending* pending, std::vector<Pending>* found)
{
    const CalendarItem::Kind kind = icalcomponent_isa(component) == ICAL_VTODO_COMPONENT
        ? CalendarItem::Kind::kTask
        : CalendarItem::Kind::kAppointment;
    // The series: its component in this file, else in one added before.
    Pending* series = nullptr;
    auto look = [&](std::vector<Pending>& in) {
        for (Pending& candidate : in) {
            if (series == nullptr && candidate.write && candidate.item.kind == kind
                && candidate.report.uid == pending->report.uid && candidate.item.series.Repeats())
                series = &candidate;
        }
    };
    look(*found);
    look(fPending);
    std::string why;
    if (series != nullptr && CalendarComponent::FoldOverride(component, calendar, &series->item, &why)) {
        pending->report.message = "a changed occurrence, kept in its series (" + series->report.source + ")";
        return;
    }
    if (series != nullptr) {
        pending->report.outcome = ImportReport::Outcome::kNotStored;
        pending->report.message = "a changed occurrence that its series could not take: " + why;
        return;
    }
    // Without its series it is an item of its own.
    if (!CalendarComponent::Read(component, calendar, &pending->item, &why) || Oversized(pending->item, &why)) {
        pending->report.outcome = ImportReport::Outcome::kNotStored;
        pending->report.message = why;
        return;
    }
    pending->item.notes.insert(pending->item.notes.begin(),
        "a changed occurrence whose series is not in the calendar; kept as an item of its own");
    pending->write = true;
    // Kept to fold it into its series, should an entry hold that (an invitation to one occurrence).
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Wendlow//Wendlow//EN\r\n";
    for (icalcomponent* zone = icalcomponent_get_first_component(calendar, ICAL_VTIMEZONE_COMPONENT); zone != nullptr;
         zone = icalcomponent_get_next_component(calendar, ICAL_VTIMEZONE_COMPONENT)) {
        const char* serialised = icalcomponent_as_ical_string(zone);
        text += serialised != nullptr ? serialised : "";
    }
    const char* serialised = icalcomponent_as_ical_string(component);
    text += serialised != nullptr ? serialised : "";
    pending->occurrence = text + "END:VCALENDAR\r\n";
}

bool CalendarImport::AddFile(const char* path, std::string* error)
{
    return AddFile(path, path, error);
}

bool CalendarImport::AddFile(const char* path, const std::string& shown, std::string* error)
{
    const std::string name = shown.empty() ? std::string(path) : shown;
    // Links are followed and pipes read (a calendar handed over as /dev/stdin or <(curl ...)); a folder or
    // a device that never ends is refused.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *error = name + ": " + strerror(errno);
        return false;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode) || S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
        *error = name + (S_ISDIR(info.st_mode) ? ": a folder, not a calendar file" : ": not a calendar file");
        close(fd);
        return false;
    }
    if (S_ISREG(info.st_mode) && info.st_size > kMaxFileSize) {
        *error = name + ": larger than " + std::to_string(kMaxFileSize >> 20) + " MiB, too large to be a calendar";
        close(fd);
        return false;
    }
    std::string text;
    if (S_ISREG(info.st_mode))
        text.reserve(static_cast<size_t>(info.st_size));
    char buffer[1 << 16];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *error = name + ": " + strerror(errno);
            close(fd);
            return false;
        }
        if (got == 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
        if (static_cast<off_t>(text.size()) > kMaxFileSize) {
            *error = name + ": larger than " + std::to_string(kMaxFileSize >> 20) + " MiB, too large to be a calendar";
            close(fd);
            return false;
        }
    }
    close(fd);
    return Add(name, text, error);
}

void CalendarImport::Apply(ImportReport* report)
{
    EntryIndex index;
    index.Scan(fFolder.c_str());

    // Within one import a UID is taken once per kind: the first item with it wins.
    std::map<std::pair<CalendarItem::Kind, std::string>, std::string> seen;

    for (Pending& pending : fPending) {
        ImportReport::Item& out = pending.report;
        if (!pending.write) {
            report->items.push_back(std::move(out));
            continue;
        }
        CalendarItem& item = pending.item;
        if (item.uid.IsEmpty())
            item.uid = EntryStore::NewUid();
        auto key = std::make_pair(item.kind, item.uid.Std());
        auto earlier = seen.find(key);
        if (earlier != seen.end()) {
            out.outcome = ImportReport::Outcome::kSkipped;
            out.message = "the same UID as the item at " + earlier->second + ", which was imported instead";
            report->items.push_back(std::move(out));
            continue;
        }
        seen.emplace(key, out.source);
        out.uid = item.uid;

        std::string notes;
        for (const std::string& note : item.notes)
            notes += (notes.empty() ? "" : "; ") + note;

        const EntryIndex::Entry* found = index.Find(item.kind, item.uid);
        CalendarItem folded;
        if (found != nullptr && !pending.occurrence.empty() && found->item.series.Repeats()) {
            // A changed occurrence of a series stored here goes into it; the series is never replaced by it.
            folded = found->item;
            std::string why;
            if (!FoldStored(pending.occurrence, &folded, &why)) {
                out.outcome = ImportReport::Outcome::kNotStored;
                out.message
                    = "a changed occurrence that its series (" + found->ref.Path().Std() + ") could not take: " + why;
                report->items.push_back(std::move(out));
                continue;
            }
            folded.notes = { "a changed occurrence, kept in its series" };
            item = folded;
            notes = "a changed occurrence, kept in its series";
        }
        if (found != nullptr && found->item.SameContent(item)) {
            out.outcome = ImportReport::Outcome::kUnchanged;
            out.ref = found->ref;
            out.category = item.category;
            out.message = notes;
            report->items.push_back(std::move(out));
            continue;
        }
        const entry_ref* existing = found != nullptr ? &found->ref : nullptr;
        entry_ref written;
        status_t status = EntryStore::Write(fFolder.c_str(), item, existing, &written);
        if (status != B_OK) {
            out.outcome = ImportReport::Outcome::kNotStored;
            out.message = WhyNotWritten(status, item, fFolder);
        } else {
            out.outcome = existing != nullptr ? ImportReport::Outcome::kUpdated : ImportReport::Outcome::kMade;
            out.ref = written;
            out.category = item.category;
            out.message = notes;
            if (existing == nullptr)
                index.Add(written, item);
        }
        report->items.push_back(std::move(out));
    }
    fPending.clear();
    EntryStore::ReleaseStaging();
}
