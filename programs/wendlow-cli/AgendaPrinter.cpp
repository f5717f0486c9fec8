/*
 * Turns agenda items, in the order they are given, into one string and writes it to the stream in
 * a single fwrite. JSON is built directly from the items and returns early. The two text formats
 * share a grid of cells, whose text is escaped and dated to suit the format; TSV joins the cells
 * with tabs, while the table measures its columns first and then pads them.
 */
#include "wendlow-cli/AgendaPrinter.h"

#include "wendlow-cli/DateText.h"
#include "wendlow-cli/OutputText.h"

#include <algorithm>
#include <string>

namespace {

std::string Day(time_t when)
{
    // tm_year counts from 1900 and tm_mon from 0, so 5 March 2024 is held as 124, 2 and 5.
    struct tm local = {};
    localtime_r(&when, &local);
    char text[80];
    snprintf(text, sizeof(text), "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return text;
}

std::string JsonTime(time_t when, bool allDay)
{
    return "\"" + (allDay ? Day(when) : DateText::FormatWithOffset(when).Std()) + "\"";
}

} // namespace

AgendaPrinter::AgendaPrinter(FILE* out, Format format)
    : fOut(out)
    , fFormat(format)
{
}

void AgendaPrinter::Print(const std::vector<AgendaItem>& items)
{
    std::string out;
    if (fFormat == JSON) {
        out = "[";
        for (size_t i = 0; i < items.size(); i++) {
            const AgendaItem& item = items[i];
            const bool task = item.kind == ENTRY_TASK;
            // The separator goes before each object, so no comma follows the last one. An empty
            // agenda gives "[]" on a line of its own.
            out += i == 0 ? "\n" : ",\n";
            out += "{\"path\":" + OutputText::ForJson(item.path) + ",\"kind\":\"" + (task ? "task" : "appointment")
                + "\",\"summary\":" + OutputText::ForJson(item.summary)
                + ",\"category\":" + OutputText::ForJson(item.category);
            if (task)
                out += ",\"deadline\":" + JsonTime(item.start, false);
            else
                out += ",\"start\":" + JsonTime(item.start, item.allDay)
                    + ",\"end\":" + JsonTime(item.end, item.allDay);
            // occurrence is null unless the item recurs; then it holds the original start, which
            // still names the occurrence when its start has moved.
            out += std::string(",\"all_day\":") + (item.allDay ? "true" : "false")
                + ",\"recurring\":" + (item.recurring ? "true" : "false") + ",\"occurrence\":"
                + (item.recurring ? JsonTime(item.original, item.allDay && !task) : std::string("null")) + "}";
        }
        out += items.empty() ? "]\n" : "\n]\n";
        fwrite(out.data(), 1, out.size(), fOut);
        return;
    }

    const bool table = fFormat == TABLE;
    auto text
        = [&](const BString& value) { return table ? OutputText::ForTerminal(value) : OutputText::ForTsv(value); };
    auto date = [&](time_t when, bool allDay) {
        if (allDay)
            return Day(when);
        return (table ? DateText::FormatShort(when) : DateText::Format(when)).Std();
    };
    // The heading is a row like the others, so it counts towards the widths. TSV has none and
    // prints nothing for an empty agenda.
    std::vector<std::vector<std::string>> cells;
    if (table)
        cells.push_back({ "START", "END", "KIND", "REPEATS", "CATEGORY", "SUMMARY", "PATH" });
    // A task has no end: the table shows "-", while TSV leaves the cell empty to keep the columns
    // in place.
    for (const AgendaItem& item : items) {
        const bool task = item.kind == ENTRY_TASK;
        cells.push_back({ date(item.start, item.allDay && !task),
            task ? std::string(table ? "-" : "") : date(item.end, item.allDay), task ? "task" : "appointment",
            item.recurring ? "yes" : "no", text(item.category),
            table ? OutputText::Fit(text(item.summary), 48) : text(item.summary), text(item.path) });
    }
    if (!table) {
        for (const auto& line : cells) {
            for (size_t i = 0; i < line.size(); i++)
                out += line[i] + (i + 1 < line.size() ? "\t" : "\n");
        }
        fwrite(out.data(), 1, out.size(), fOut);
        return;
    }
    // The heading row makes cells.front() valid even without items.
    std::vector<size_t> widths(cells.front().size(), 0);
    for (const auto& line : cells) {
        for (size_t i = 0; i < line.size(); i++)
            widths[i] = std::max(widths[i], OutputText::Columns(line[i]));
    }
    for (const auto& line : cells) {
        for (size_t i = 0; i < line.size(); i++) {
            out += line[i];
            // No cell is wider than its column, so the subtraction can't wrap below zero. In a
            // KIND column 11 wide, "task" is followed by 11 - 4 + 2 = 9 spaces. The last cell gets
            // no padding.
            if (i + 1 < line.size())
                out.append(widths[i] - OutputText::Columns(line[i]) + 2, ' ');
        }
        out += '\n';
    }
    fwrite(out.data(), 1, out.size(), fOut);
}
