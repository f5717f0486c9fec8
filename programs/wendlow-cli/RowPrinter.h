#pragma once

#include "catalog/EntryRow.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Writes entry rows in the three forms of `list` and `show`:
// - TABLE, for a terminal: a header and aligned columns, texts made safe (OutputText::ForTerminal) and
//   long summaries cut;
// - TSV, for a pipe: one line a row, no header, fields separated by tabs (OutputText::ForTsv);
// - JSON: an array of objects, one a line, in the schema the README gives.
// The columns depend on the kinds listed: tasks "priority status deadline category summary path",
// appointments "start end category summary path", both "kind priority status deadline start end
// category summary path". Dates are local ISO 8601 (DateText); JSON's carry their offset.
class RowPrinter {
public:
    enum Format {
        TABLE,
        TSV,
        JSON,
    };

    RowPrinter(FILE* out, Format format);

    // The rows in the order given; tasks and appointments say which kinds' columns to write. repeats,
    // when given, holds each row's rule (empty for one that does not repeat): JSON writes it as
    // "repeat", a table marks the summary.
    void PrintList(const std::vector<EntryRow>& rows, const std::vector<uint32_t>& order, bool tasks, bool appointments,
        const std::vector<std::string>* repeats = nullptr);
    // Every field of each row, description included: "field: value" lines (continuation lines of a
    // description indented; a series' rule as "repeat"), a blank line between entries; or JSON as in
    // PrintList.
    void PrintDetails(const std::vector<EntryRow>& rows, const std::vector<std::string>* repeats = nullptr);

    static std::string JsonObject(const EntryRow& row, const std::string& repeat = std::string());

private:
    std::string Cell(const EntryRow& row, const std::string& column, bool repeats) const;

    FILE* fOut;
    Format fFormat;
};
