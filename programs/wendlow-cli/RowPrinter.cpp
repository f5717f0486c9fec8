/*
 * Turns entry rows into text on a FILE the caller supplies: aligned columns, tab-separated lines,
 * JSON objects or the full details of each row. PrintList picks the columns from the kinds asked
 * for, has Cell make each text and writes the rows in the order given. PrintDetails writes one
 * field a line, but for JSON hands its rows to PrintList, so both give the same objects. A time of
 * 0 stands for no date and gets a placeholder that depends on the form.
 */
#include "wendlow-cli/RowPrinter.h"

#include "wendlow-cli/DateText.h"
#include "wendlow-cli/OutputText.h"

#include <algorithm>

namespace {

// How much of a summary a table shows.
const size_t kSummaryColumns = 48;

// The quotes are part of the result, as null has to stand in the JSON without them.
std::string JsonTime(time_t when)
{
    return when == 0 ? "null" : "\"" + DateText::FormatWithOffset(when).Std() + "\"";
}

const char* KindName(entry_kind kind)
{
    return kind == ENTRY_TASK ? "task" : "appointment";
}

// An entry's own alarms: null when it has none of its own, [] when they are off, else the stored
// triggers as strings.
std::string JsonAlarms(const EntryRow& row)
{
    if (!row.Has(FIELD_ALARMS))
        return "null";
    std::string list;
    const std::string& text = row.alarms.Std();
    // The bound is <= so that an empty text also passes through once; after the last piece begin
    // is size + 1, which ends the loop. Blank pieces are dropped: " a,, b" gives ["a","b"], and an
    // empty text gives [].
    for (size_t begin = 0; begin <= text.size();) {
        size_t comma = text.find(',', begin);
        if (comma == std::string::npos)
            comma = text.size();
        std::string value = text.substr(begin, comma - begin);
        // For a piece of blanks alone find_first_not_of gives npos, so the whole piece goes; the
        // next line then gets npos + 1, which is 0, and erases from the start of an empty string.
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t") + 1);
        if (!value.empty())
            list += (list.empty() ? "" : ",") + OutputText::ForJson(BString(value));
        begin = comma + 1;
    }
    return "[" + list + "]";
}

// The same for a person: "default", "off" or the triggers.
std::string AlarmsText(const EntryRow& row)
{
    if (!row.Has(FIELD_ALARMS))
        return "default";
    // Present but blank means switched off, the case that JsonAlarms gives as [].
    if (row.alarms.Std().find_first_not_of(" \t") == std::string::npos)
        return "off";
    return OutputText::ForTerminal(row.alarms);
}

} // namespace

RowPrinter::RowPrinter(FILE* out, Format format)
    : fOut(out)
    , fFormat(format)
{
}

std::string RowPrinter::JsonObject(const EntryRow& row, const std::string& repeat)
{
    // Texts go through ForJson, which supplies their quotes; numbers and the results of JsonTime
    // and JsonAlarms go in as they are.
    std::string object = "{\"path\":" + OutputText::ForJson(row.path) + ",\"kind\":\"" + KindName(row.kind)
        + "\",\"summary\":" + OutputText::ForJson(row.summary) + ",\"description\":"
        + OutputText::ForJson(row.description) + ",\"category\":" + OutputText::ForJson(row.category);
    if (row.kind == ENTRY_TASK) {
        object += ",\"priority\":" + std::to_string(row.priority) + ",\"status\":" + std::to_string(row.status)
            + ",\"deadline\":" + JsonTime(row.deadline);
    } else {
        object += ",\"start\":" + JsonTime(row.start) + ",\"end\":" + JsonTime(row.end);
    }
    // The key is left out for an entry without a rule, unlike a missing date, which is written as
    // null.
    if (!repeat.empty())
        object += ",\"repeat\":" + OutputText::ForJson(BString(repeat));
    return object + ",\"alarms\":" + JsonAlarms(row) + "}";
}

std::string RowPrinter::Cell(const EntryRow& row, const std::string& column, bool repeats) const
{
    const bool table = fFormat == TABLE;
    auto text
        = [&](const BString& value) { return table ? OutputText::ForTerminal(value) : OutputText::ForTsv(value); };
    // A missing date still fills its cell, with "-" in a table and nothing in TSV, so the columns
    // after it do not shift.
    auto date = [&](time_t when) {
        if (when == 0)
            return std::string(table ? "-" : "");
        return (table ? DateText::FormatShort(when) : DateText::Format(when)).Std();
    };
    const bool task = row.kind == ENTRY_TASK;
    if (column == "kind")
        return KindName(row.kind);
    if (column == "priority")
        return task ? std::to_string(row.priority) : std::string(table ? "-" : "");
    if (column == "status")
        return task ? std::to_string(row.status) : std::string(table ? "-" : "");
    // A column that belongs to the other kind takes the placeholder of a missing date, by way of
    // date(0).
    if (column == "deadline")
        return task ? date(row.deadline) : date(0);
    if (column == "start")
        return task ? date(0) : date(row.start);
    if (column == "end")
        return task ? date(0) : date(row.end);
    if (column == "category")
        return text(row.category);
    if (column == "summary") {
        // A series is marked where people read it; a pipe's columns stay as they were.
        const std::string summary = (table && repeats ? "(repeats) " : "") + text(row.summary);
        // The cut comes after the mark, so "(repeats) " takes 10 of the 48 columns. TSV gets the
        // summary at full length.
        return table ? OutputText::Fit(summary, kSummaryColumns) : summary;
    }
    // A name not matched above ends here, "path" among them; a new column needs a branch of its
    // own or it shows the path.
    return text(row.path);
}

void RowPrinter::PrintList(const std::vector<EntryRow>& rows, const std::vector<uint32_t>& order, bool tasks,
    bool appointments, const std::vector<std::string>* repeats)
{
    // repeats is indexed by row, not by place in order, so it needs an element for each row that
    // order names.
    auto rule = [&](uint32_t index) { return repeats != nullptr ? (*repeats)[index] : std::string(); };
    if (fFormat == JSON) {
        fputs("[", fOut);
        // The comma goes before each object but the first, as JSON allows none after the last.
        for (size_t i = 0; i < order.size(); i++)
            fprintf(fOut, "%s\n%s", i == 0 ? "" : ",", JsonObject(rows[order[i]], rule(order[i])).c_str());
        fputs(order.empty() ? "]\n" : "\n]\n", fOut);
        return;
    }

    std::vector<std::string> columns;
    // With neither kind asked for, the columns of appointments are used.
    if (tasks && appointments)
        columns = { "kind", "priority", "status", "deadline", "start", "end", "category", "summary", "path" };
    else if (tasks)
        columns = { "priority", "status", "deadline", "category", "summary", "path" };
    else
        columns = { "start", "end", "category", "summary", "path" };

    std::vector<std::vector<std::string>> cells;
    cells.reserve(order.size() + 1);
    if (fFormat == TABLE) {
        std::vector<std::string> header;
        for (const std::string& column : columns) {
            std::string name = column;
            // A plain ASCII shift, right for the letters a to z alone, so column names must keep
            // to those.
            for (char& c : name)
                c = static_cast<char>(c - 'a' + 'A');
            header.push_back(name);
        }
        cells.push_back(std::move(header));
    }
    for (uint32_t index : order) {
        std::vector<std::string> line;
        line.reserve(columns.size());
        for (const std::string& column : columns)
            line.push_back(Cell(rows[index], column, !rule(index).empty()));
        cells.push_back(std::move(line));
    }

    if (fFormat == TSV) {
        std::string out;
        for (const auto& line : cells) {
            for (size_t i = 0; i < line.size(); i++) {
                out += line[i];
                // A tab between cells and a newline after the last, so a cell's own text must hold
                // neither.
                out += i + 1 < line.size() ? '\t' : '\n';
            }
        }
        fwrite(out.data(), 1, out.size(), fOut);
        return;
    }

    // The widest cell of each column, header included, must be known before the first line is laid
    // out, hence two passes over the cells.
    std::vector<size_t> widths(columns.size(), 0);
    for (const auto& line : cells) {
        for (size_t i = 0; i < line.size(); i++)
            widths[i] = std::max(widths[i], OutputText::Columns(line[i]));
    }
    std::string out;
    for (const auto& line : cells) {
        for (size_t i = 0; i < line.size(); i++) {
            out += line[i];
            // The last column gets no padding, so it adds no blanks at the end of a line. With
            // "task" and "appointment" in one column its width is 11: the first gets 11 - 4 + 2 =
            // 9 spaces, the second 2.
            if (i + 1 < line.size())
                out.append(widths[i] - OutputText::Columns(line[i]) + 2, ' ');
        }
        out += '\n';
    }
    fwrite(out.data(), 1, out.size(), fOut);
}

void RowPrinter::PrintDetails(const std::vector<EntryRow>& rows, const std::vector<std::string>* repeats)
{
    if (fFormat == JSON) {
        // PrintList wants an order, so this one is 0, 1, 2 and so on. The two flags passed with it
        // choose columns, which JSON does not use.
        std::vector<uint32_t> order;
        for (uint32_t i = 0; i < rows.size(); i++)
            order.push_back(i);
        PrintList(rows, order, true, true, repeats);
        return;
    }
    auto line = [&](const char* field, const std::string& value) { fprintf(fOut, "%s: %s\n", field, value.c_str()); };
    auto date = [](time_t when) { return when == 0 ? std::string("none") : DateText::Format(when).Std(); };
    for (size_t i = 0; i < rows.size(); i++) {
        const EntryRow& row = rows[i];
        if (i > 0)
            fputs("\n", fOut);
        line("path", OutputText::ForTerminal(row.path));
        line("kind", KindName(row.kind));
        line("summary", OutputText::ForTerminal(row.summary));
        line("category", OutputText::ForTerminal(row.category));
        if (row.kind == ENTRY_TASK) {
            line("priority", std::to_string(row.priority));
            line("status", std::to_string(row.status));
            line("deadline", date(row.deadline));
        } else {
            line("start", date(row.start));
            line("end", date(row.end));
        }
        line("alarms", AlarmsText(row));
        if (repeats != nullptr && !(*repeats)[i].empty())
            line("repeat", OutputText::ForTerminal(BString((*repeats)[i])));
        // Each line of the description on a line of its own, indented, so that none passes for a field.
        std::string description;
        size_t begin = 0;
        const std::string& text = row.description.Std();
        // Runs at least once, so an empty description still gets its field. Lines "a" and "b" come
        // out as "description: a" and then "b" behind two spaces. The text is split before
        // ForTerminal sees it, so the line breaks written are the ones added here.
        while (true) {
            const size_t end = text.find('\n', begin);
            const std::string part = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
            if (begin > 0)
                description += "\n  ";
            description += OutputText::ForTerminal(BString(part));
            if (end == std::string::npos)
                break;
            begin = end + 1;
        }
        line("description", description);
    }
}
