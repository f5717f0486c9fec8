/*
 * Turns the outcomes gathered in items into text for people: a line for an item, a line of counts,
 * and the categories touched. The counts are not stored but worked out from items at each call, so
 * they cannot drift from the list.
 */
#include "icalendar/ImportReport.h"

#include <algorithm>

int ImportReport::Count(Outcome outcome) const
{
    return static_cast<int>(
        std::count_if(items.begin(), items.end(), [outcome](const Item& item) { return item.outcome == outcome; }));
}

std::string ImportReport::Describe(const Item& item)
{
    std::string line = item.source + ": " + item.component;
    if (!item.summary.IsEmpty()) {
        // One line per item, whatever the summary holds.
        std::string summary = item.summary.Std();
        // Changes a copy, so the item keeps its line breaks; a summary of "Call", a newline and
        // "Ana" prints as "Call Ana".
        std::replace(summary.begin(), summary.end(), '\n', ' ');
        std::replace(summary.begin(), summary.end(), '\r', ' ');
        line += " \"" + summary + "\"";
    }
    line += ": ";
    switch (item.outcome) {
    case Outcome::kMade:
        line += "made " + item.ref.Path().Std();
        break;
    case Outcome::kUpdated:
        line += "updated " + item.ref.Path().Std();
        break;
    case Outcome::kUnchanged:
        line += "unchanged " + item.ref.Path().Std();
        break;
    case Outcome::kSkipped:
        line += "skipped";
        break;
    case Outcome::kNotStored:
        line += "not stored";
        break;
    }
    if (!item.message.empty()) {
        // For an item left out the message is the reason and follows a colon; for the others it is
        // a side note in brackets.
        const bool why = item.outcome == Outcome::kSkipped || item.outcome == Outcome::kNotStored;
        line += why ? ": " + item.message : " (" + item.message + ")";
    }
    return line;
}

std::string ImportReport::Summary() const
{
    return std::to_string(Count(Outcome::kMade)) + " made, " + std::to_string(Count(Outcome::kUpdated)) + " updated, "
        + std::to_string(Count(Outcome::kUnchanged)) + " unchanged, " + std::to_string(Count(Outcome::kSkipped))
        + " skipped, " + std::to_string(Count(Outcome::kNotStored)) + " not stored";
}

std::vector<BString> ImportReport::Categories() const
{
    std::vector<BString> names;
    for (const Item& item : items) {
        // An entry found unchanged adds no category, as the import wrote nothing to it.
        if ((item.outcome != Outcome::kMade && item.outcome != Outcome::kUpdated) || item.category.IsEmpty())
            continue;
        // A search through the list, not a set, keeps the order of first use.
        if (std::find(names.begin(), names.end(), item.category) == names.end())
            names.push_back(item.category);
    }
    return names;
}
