/*
 * Reads and writes the text that holds a series' changed occurrences, one a line. ParseAll splits
 * the text into lines and TAB-separated fields, then sorts the changes and joins those of the same
 * original start through Merge; FormatAll writes them back in the same order. Escape and Unescape
 * keep the two separators out of the field texts, so they must change together.
 */
#include "recurrence/OccurrenceChange.h"

#include "entries/SeriesStamp.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The backslash is escaped too, or a text that really holds a backslash and a "t" would come back
// as a TAB.
std::string Escape(const BString& value)
{
    std::string out;
    for (char c : value.Std()) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// Refuses a backslash at the very end and one before any character but a backslash, "t" or "n";
// out is then left as it was.
bool Unescape(const std::string& value, BString* out)
{
    std::string text;
    for (size_t i = 0; i < value.size(); i++) {
        if (value[i] != '\\') {
            text += value[i];
            continue;
        }
        if (++i == value.size())
            return false;
        if (value[i] == '\\')
            text += '\\';
        else if (value[i] == 't')
            text += '\t';
        else if (value[i] == 'n')
            text += '\n';
        else
            return false;
    }
    *out = BString(text);
    return true;
}

// Gives at least one part, an empty one for an empty text, so parts[0] can be used unchecked. Two
// separators in a row give an empty part between them.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t begin = 0;
    while (true) {
        const size_t end = text.find(separator, begin);
        parts.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos)
            return parts;
        begin = end + 1;
    }
}

} // namespace

// On false, changes holds the lines read before the bad one, neither sorted nor merged, so it is
// of use only on true.
bool OccurrenceChange::ParseAll(const BString& text, std::vector<OccurrenceChange>* changes, std::string* problem)
{
    changes->clear();
    if (text.IsEmpty())
        return true;
    for (const std::string& line : Split(text.Std(), '\n')) {
        if (line.empty())
            continue;
        const std::vector<std::string> parts = Split(line, '\t');
        OccurrenceChange change;
        if (!SeriesStamp::Parse(parts[0].c_str(), &change.original)) {
            *problem = "a changed occurrence is named by no moment: " + parts[0];
            return false;
        }
        for (size_t i = 1; i < parts.size(); i++) {
            // Cut at the first '=', so a summary may hold more of them. A part without any is an
            // error, even under an unknown name.
            const size_t equals = parts[i].find('=');
            const std::string field = parts[i].substr(0, equals);
            const std::string value = equals == std::string::npos ? std::string() : parts[i].substr(equals + 1);
            bool read = equals != std::string::npos;
            time_t when = 0;
            BString words;
            if (!read) {
            } else if (field == "start" || field == "end") {
                read = SeriesStamp::Parse(value.c_str(), &when);
                (field == "start" ? change.start : change.end) = when;
            } else if (field == "summary" || field == "description" || field == "category") {
                read = Unescape(value, &words);
                (field == "summary"              ? change.summary
                        : field == "description" ? change.description
                                                 : change.category)
                    = words;
            } else if (field == "priority") {
                // Exactly one digit: "5" is read, while "10", "-1" and an empty value are refused.
                read = value.size() == 1 && value[0] >= '0' && value[0] <= '9';
                change.priority = static_cast<uint32>(atoi(value.c_str()));
            } else {
                // A field of a later version is no reason to lose the others.
                continue;
            }
            if (!read) {
                *problem = "the changed occurrence " + parts[0] + " has an unreadable " + field;
                return false;
            }
        }
        changes->push_back(change);
    }
    // Stable, since lines with the same original start must stay in the order of the text for the
    // later one to win below.
    std::stable_sort(changes->begin(), changes->end(),
        [](const OccurrenceChange& a, const OccurrenceChange& b) { return a.original < b.original; });
    // One occurrence named twice (another program appended a line) is one change, the later line's
    // fields over the earlier's.
    std::vector<OccurrenceChange> merged;
    // Sorting has put equal starts side by side, so a look at the last one merged is enough. A
    // line with start and summary=A, then one with summary=B, give one change with the first's
    // start and summary B.
    for (const OccurrenceChange& change : *changes) {
        if (!merged.empty() && merged.back().original == change.original)
            merged.back().Merge(change);
        else
            merged.push_back(change);
    }
    *changes = merged;
    return true;
}

// Takes the list by value, so the sort leaves the caller's alone. Changes with the same original
// start are written as separate lines; joining them is left to ParseAll.
BString OccurrenceChange::FormatAll(std::vector<OccurrenceChange> changes)
{
    std::stable_sort(changes.begin(), changes.end(),
        [](const OccurrenceChange& a, const OccurrenceChange& b) { return a.original < b.original; });
    std::string text;
    for (const OccurrenceChange& change : changes) {
        if (!text.empty())
            text += '\n';
        text += SeriesStamp::Format(change.original).Std();
        if (change.start)
            text += "\tstart=" + SeriesStamp::Format(*change.start).Std();
        if (change.end)
            text += "\tend=" + SeriesStamp::Format(*change.end).Std();
        // Tests whether the field is set, not whether it holds text: an emptied summary is written
        // as "summary=" and reads back as an empty one, while an unset one leaves the series' own
        // in force.
        if (change.summary)
            text += "\tsummary=" + Escape(*change.summary);
        if (change.description)
            text += "\tdescription=" + Escape(*change.description);
        if (change.category)
            text += "\tcategory=" + Escape(*change.category);
        if (change.priority)
            text += "\tpriority=" + std::to_string(*change.priority);
    }
    return BString(text);
}

// A field that other lacks stays as it is, so a merge can replace a field but never unset one.
void OccurrenceChange::Merge(const OccurrenceChange& other)
{
    if (other.start)
        start = other.start;
    if (other.end)
        end = other.end;
    if (other.summary)
        summary = other.summary;
    if (other.description)
        description = other.description;
    if (other.category)
        category = other.category;
    if (other.priority)
        priority = other.priority;
}
